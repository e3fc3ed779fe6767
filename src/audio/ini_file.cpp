#include "audio/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/gbk.h"

namespace pellora {
namespace {

// One line of the file: its bytes as found (without the line break) and its text, decoded for
// telling sections, keys and values apart. Only lines a write changes are encoded again.
struct Line {
    std::vector<std::uint8_t> bytes;
    std::string text;
};
using Lines = std::vector<Line>;

bool IsBlank(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Names compare as the profile functions compare them: blanks around them do not count, and
// neither does the case of Latin letters.
bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return line.substr(1, close - 1);
}

// The key name of a "key=value" line.
std::optional<std::string_view> KeyName(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || SectionName(line)) return std::nullopt;
    return line.substr(0, eq);
}

// A settings file is a few kilobytes; one this large is not ours, and reading it whole would
// only cost memory.
constexpr std::size_t kLargestFile = 16u << 20;

struct FileLines {
    FileRead::Outcome outcome = FileRead::Outcome::Missing;
    std::string problem;
    Lines lines;
};

Line MakeLine(std::vector<std::uint8_t> bytes) {
    std::string text = GbkBytesToUtf8(bytes);
    return {std::move(bytes), std::move(text)};
}

FileLines ReadLines(const std::string& path, FileOwners owners) {
    FileRead file = ReadAcceptedFile(path, kLargestFile, owners);
    FileLines out{file.outcome, std::move(file.problem), {}};
    // Split on the bytes before anything is decoded: a line break is never part of a GBK
    // character (a trail byte is 0x40 or above), while a lead byte at the end of a line or a
    // 0 byte would otherwise take the line break or the rest of the file with it.
    const std::vector<std::uint8_t>& bytes = file.bytes;
    auto start = bytes.begin();
    while (start != bytes.end()) {
        const auto end = std::find(start, bytes.end(), std::uint8_t{'\n'});
        auto last = end;
        if (last != start && *(last - 1) == '\r') --last;
        out.lines.push_back(MakeLine({start, last}));
        if (end == bytes.end()) break;
        start = end + 1;
    }
    return out;
}

// A section: the index of its header line and one past its last line.
struct SectionRange {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionRange> FindSection(const Lines& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].text);
        if (!name || !SameName(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end].text)) ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const Lines& lines, SectionRange range, std::string_view key) {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto name = KeyName(lines[i].text);
        if (name && SameName(*name, key)) return i;
    }
    return std::nullopt;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a temporary file beside the target, flushes it to the disk and renames it over the
// target, so a reader (or a crash) only ever sees the old file or the complete new one. Why it
// failed, or "".
std::string ReplaceFile(const std::string& path, const Lines& lines) {
    std::vector<std::uint8_t> bytes;
    for (const Line& line : lines) {
        bytes.insert(bytes.end(), line.bytes.begin(), line.bytes.end());
        bytes.push_back('\r');
        bytes.push_back('\n');
    }
    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / (target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return path + ": " + std::strerror(errno);
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 0777) : 0644;
    const bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int failure = ok ? errno : error;
        ::unlink(temp.c_str());
        return path + ": " + std::strerror(failure);
    }
    // The rename itself reaches the disk only with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return "";
}

Line EncodedLine(const std::string& text) {
    return {Utf8ToGbk(text), text};
}

// Sets one key in the lines, creating its section as needed.
void SetKey(Lines& lines, const std::string& section, const std::string& key,
            const std::string& value) {
    // A line break in any of them would forge lines of its own.
    const Line entry = EncodedLine(BlankControls(key) + "=" + BlankControls(value));
    const auto range = FindSection(lines, section);
    if (!range) {
        lines.push_back(EncodedLine("[" + BlankControls(section) + "]"));
        lines.push_back(entry);
    } else if (const auto at = FindKey(lines, *range, key)) {
        lines[*at] = entry;
    } else {
        // After the section's last non-blank line, so blank separator lines stay between
        // sections.
        std::size_t end = range->end;
        while (end > range->header + 1 && Trim(lines[end - 1].text).empty()) --end;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), entry);
    }
}

// The value of a key line as a read returns it.
std::string ValueOf(const std::string& line) {
    const std::string_view value = Trim(std::string_view(line).substr(line.find('=') + 1));
    // Cut at a character boundary: at most 1023 characters, as a 1024-character buffer holds.
    std::size_t cut = 0;
    std::size_t characters = 0;
    for (std::string_view ch : Utf8Characters(value)) {
        if (characters == kIniValueLimit) break;
        cut += ch.size();
        ++characters;
    }
    std::string out(Trim(value.substr(0, cut)));
    std::erase(out, '\0');
    return out;
}

// Every operation ends here: whatever goes wrong with the file, the feature goes on without
// it and LastProblem says why.
template <typename Operation>
void Guarded(std::string& problem, Operation operation) {
    problem.clear();
    try {
        operation();
    } catch (const std::exception& e) {
        problem = std::string("the file could not be used: ") + e.what();
    }
}

// Removes what `change` removes from the file; a file without it is left as it was.
template <typename Change>
void RemoveFromFile(const std::string& path, std::string& problem, Change change) {
    Guarded(problem, [&] {
        const std::string target = ReplaceableFile(path, &problem);
        if (target.empty()) return;
        FileLines file = ReadLines(target, FileOwners::User);
        problem = file.problem;
        if (file.outcome != FileRead::Outcome::Read || !change(file.lines)) return;
        problem = ReplaceFile(target, file.lines);
    });
}

}  // namespace

void classIniFile::WriteIniKey(const std::string& section, const std::string& key,
                               const std::string& value) {
    WriteIniKeys(section, {{key, value}});
}

void classIniFile::WriteIniKeys(const std::string& section, const std::vector<IniEntry>& entries) {
    Guarded(LastProblem, [&] {
        const std::string target = ReplaceableFile(INIFileName, &LastProblem);
        if (target.empty()) return;
        FileLines file = ReadLines(target, FileOwners::User);
        // A file that cannot be read is left alone rather than replaced by what little we
        // write.
        if (file.outcome == FileRead::Outcome::Refused) {
            LastProblem = file.problem;
            return;
        }
        for (const IniEntry& e : entries) SetKey(file.lines, section, e.key, e.value);
        LastProblem = ReplaceFile(target, file.lines);
    });
}

std::string classIniFile::GetIniKey(const std::string& section, const std::string& key) const {
    return GetIniKeys(section, {key}).front();
}

std::vector<std::string> classIniFile::GetIniKeys(const std::string& section,
                                                  const std::vector<std::string>& keys) const {
    std::vector<std::string> values(keys.size());
    Guarded(LastProblem, [&] {
        const FileLines file = ReadLines(INIFileName, Owners);
        LastProblem = file.problem;
        const auto range = FindSection(file.lines, section);
        if (!range) return;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (const auto at = FindKey(file.lines, *range, keys[i])) {
                values[i] = ValueOf(file.lines[*at].text);
            }
        }
    });
    return values;
}

void classIniFile::DelIniKey(const std::string& section, const std::string& key) {
    RemoveFromFile(INIFileName, LastProblem, [&](Lines& lines) {
        const auto range = FindSection(lines, section);
        if (!range) return false;
        const auto at = FindKey(lines, *range, key);
        if (!at) return false;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
        return true;
    });
}

void classIniFile::DelIniSec(const std::string& section) {
    RemoveFromFile(INIFileName, LastProblem, [&](Lines& lines) {
        const auto range = FindSection(lines, section);
        if (!range) return false;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                    lines.begin() + static_cast<std::ptrdiff_t>(range->end));
        return true;
    });
}

}  // namespace pellora
