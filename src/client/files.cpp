#include "client/files.h"

#include <algorithm>

#include "client/client.h"

namespace pellora {
namespace {

constexpr const char* kStatisticsFile = "info.zv";

char Lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string StatisticsFilePath(Client& c) {
    FilesPort& files = *c.ports.files;
    const std::string program = files.ProgramFolder();
    if (!program.empty() && files.FolderWritable(program)) return program + "/" + kStatisticsFile;
    const std::string state = files.StateFolder();
    if (state.empty()) return "";
    return state + "/" + kStatisticsFile;
}

bool IsWebAddress(const std::string& address) {
    std::size_t rest = 0;
    if (StartsWithNoCase(address, "https://")) {
        rest = 8;
    } else if (StartsWithNoCase(address, "http://")) {
        rest = 7;
    } else {
        return false;
    }
    // Blanks and control characters have no place in an address; a browser or a shell may
    // read them as the end of one argument and the start of the next.
    const bool clean = std::none_of(address.begin(), address.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u <= 0x20 || u == 0x7f;
    });
    const std::size_t hostEnd = address.find_first_of("/?#", rest);
    const std::string authority = address.substr(rest, hostEnd - rest);
    const std::size_t at = authority.rfind('@');
    const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    return clean && !host.empty() && host.front() != ':';
}

std::string AddressForLog(const std::string& address) {
    std::string out = address.substr(0, address.find_first_of("?#"));
    // The user name and password some addresses carry before the host go too.
    if (const auto scheme = out.find("://"); scheme != std::string::npos) {
        const std::size_t hostStart = scheme + 3;
        const std::size_t hostEnd = std::min(out.find('/', hostStart), out.size());
        const std::size_t at = out.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
        if (at != std::string::npos && at >= hostStart) out.erase(hostStart, at + 1 - hostStart);
    }
    // A log line stays one line, whatever the address held.
    for (char& ch : out) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f) ch = '?';
    }
    return out;
}

}  // namespace pellora
