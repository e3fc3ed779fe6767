#pragma once
// INI files as the client keeps them: "[section]" lines open sections, "key=value" lines hold
// values. Section and key names match without regard to case, values come back without
// surrounding blanks and at most 1023 characters long, and anything missing reads as "".
// Text is UTF-8 inside the program and GBK on disk, so files stay readable by the lobby's
// tools. A write replaces the whole file at once: a crash leaves the old file or the new one,
// never a mix. A file larger than 16 MiB is not a settings file: it reads as missing and is
// never replaced.

#include <string>
#include <vector>

namespace pellora {

struct IniEntry {
    std::string key;
    std::string value;
};

class classIniFile {
  public:
    std::string INIFileName;

    // Creates the file, the section or the key as needed; a file that cannot be written is
    // left as it was.
    void WriteIniKey(const std::string& section, const std::string& key, const std::string& value);
    // Several keys of one section in one replace of the file: a crash leaves all of them
    // written or none, and a long file is rewritten once rather than once per key.
    void WriteIniKeys(const std::string& section, const std::vector<IniEntry>& entries);
    std::string GetIniKey(const std::string& section, const std::string& key) const;
    // The values of several keys of one section, read from one reading of the file.
    std::vector<std::string> GetIniKeys(const std::string& section,
                                        const std::vector<std::string>& keys) const;
    void DelIniKey(const std::string& section, const std::string& key);
    void DelIniSec(const std::string& section);
};

// The longest value a read returns, in characters.
inline constexpr std::size_t kIniValueLimit = 1023;

}  // namespace pellora
