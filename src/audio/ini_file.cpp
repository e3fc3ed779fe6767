#include "audio/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/gbk.h"

namespace pellora {
namespace {

using Lines = std::vector<std::string>;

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
constexpr std::uintmax_t kLargestFile = 16u << 20;

enum class FileState { Missing, Read, TooLarge };

struct FileLines {
    FileState state = FileState::Missing;
    Lines lines;
};

FileLines ReadLines(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kLargestFile) return {FileState::TooLarge, {}};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // Decoded as a whole: a GBK trail byte may look like "[", "]" or "=".
    const std::string text = GbkToUtf8(bytes);
    FileLines out{FileState::Read, {}};
    Lines& lines = out.lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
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
        const auto name = SectionName(lines[i]);
        if (!name || !SameName(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end])) ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const Lines& lines, SectionRange range, std::string_view key) {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto name = KeyName(lines[i]);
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
// target, so a reader (or a crash) only ever sees the old file or the complete new one.
void ReplaceFile(const std::string& path, const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const std::vector<std::uint8_t> bytes = Utf8ToGbk(text);

    const std::filesystem::path target(path);
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / (target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return;
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    const bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    // The rename itself reaches the disk only with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Sets one key in the lines, creating its section as needed.
void SetKey(Lines& lines, const std::string& section, const std::string& key,
            const std::string& value) {
    const std::string entry = key + "=" + value;
    const auto range = FindSection(lines, section);
    if (!range) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else if (const auto at = FindKey(lines, *range, key)) {
        lines[*at] = entry;
    } else {
        // After the section's last non-blank line, so blank separator lines stay between
        // sections.
        std::size_t end = range->end;
        while (end > range->header + 1 && Trim(lines[end - 1]).empty()) --end;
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

}  // namespace

void classIniFile::WriteIniKey(const std::string& section, const std::string& key,
                               const std::string& value) {
    WriteIniKeys(section, {{key, value}});
}

void classIniFile::WriteIniKeys(const std::string& section, const std::vector<IniEntry>& entries) {
    FileLines file = ReadLines(INIFileName);
    // A file too large to read is left alone rather than replaced by what little we write.
    if (file.state == FileState::TooLarge) return;
    for (const IniEntry& e : entries) SetKey(file.lines, section, e.key, e.value);
    ReplaceFile(INIFileName, file.lines);
}

std::string classIniFile::GetIniKey(const std::string& section, const std::string& key) const {
    return GetIniKeys(section, {key}).front();
}

std::vector<std::string> classIniFile::GetIniKeys(const std::string& section,
                                                  const std::vector<std::string>& keys) const {
    std::vector<std::string> values(keys.size());
    const FileLines file = ReadLines(INIFileName);
    const auto range = FindSection(file.lines, section);
    if (!range) return values;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (const auto at = FindKey(file.lines, *range, keys[i])) {
            values[i] = ValueOf(file.lines[*at]);
        }
    }
    return values;
}

void classIniFile::DelIniKey(const std::string& section, const std::string& key) {
    FileLines file = ReadLines(INIFileName);
    const auto range = FindSection(file.lines, section);
    if (!range) return;
    const auto at = FindKey(file.lines, *range, key);
    if (!at) return;
    file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(*at));
    ReplaceFile(INIFileName, file.lines);
}

void classIniFile::DelIniSec(const std::string& section) {
    FileLines file = ReadLines(INIFileName);
    const auto range = FindSection(file.lines, section);
    if (!range) return;
    file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                     file.lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    ReplaceFile(INIFileName, file.lines);
}

}  // namespace pellora
