#pragma once
// INI files as the client keeps them: "[section]" lines open sections, "key=value" lines hold
// values. Section and key names match without regard to case, values come back without
// surrounding blanks and at most 1023 characters long, and anything missing reads as "".
// Text is UTF-8 inside the program and GBK on disk, so files stay readable by the lobby's
// tools. Lines are told apart on the bytes of the file, and a write keeps every line it does
// not change byte for byte, so nothing the client cannot read is lost by a write. A write
// replaces the whole file at once: a crash leaves the old file or the new one, never a mix.
// A value is one line: control characters in it are stored as blanks.
//
// Only a regular file of an accepted owner is read (see ReadAcceptedFile): a folder, a FIFO,
// a device, another user's file, a file larger than 16 MiB or one that cannot be read reads as
// missing and is never replaced, and LastProblem says why.

#include <string>
#include <vector>

#include "client/files.h"

namespace pellora {

struct IniEntry {
    std::string key;
    std::string value;
};

class classIniFile {
  public:
    std::string INIFileName;
    // Whose file it may be; the phrases an installation ships may also be the system's.
    FileOwners Owners = FileOwners::User;
    // Why the last operation could not use the file, naming it; "" when it could or when the
    // file is simply not there.
    mutable std::string LastProblem;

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
