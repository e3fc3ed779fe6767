// INI files as found on disk: any bytes, read, written and deleted through classIniFile. The
// input's first line names the section and key to use; the rest is the file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "audio/ini_file.h"
#include "fuzz_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellora;
    static const std::string path =
        "/dev/shm/pellora-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view names = input.substr(0, newline);
    const std::string_view file =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    const auto bar = names.find('|');
    const std::string section(names.substr(0, bar));
    const std::string key(bar == std::string_view::npos ? std::string_view{}
                                                        : names.substr(bar + 1));
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    classIniFile ini;
    ini.INIFileName = path;
    const std::string before = ini.GetIniKey(section, key);
    pellora::fuzz::Check(before.size() <= kIniValueLimit * 4, "value longer than its limit");
    ini.WriteIniKey(section, key, "v=" + before.substr(0, 40));
    ini.GetIniKey(section, key);
    ini.DelIniKey(section, key);
    ini.DelIniSec(section);
    ini.GetIniKey(section, key);
    std::remove(path.c_str());
    return 0;
}
