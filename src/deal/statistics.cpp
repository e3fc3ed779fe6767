#include "deal/statistics.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "audio/ini_file.h"
#include "client/client.h"
#include "client/files.h"

namespace pellora {
namespace {

constexpr std::size_t kLists = 8;
// A settlement writes about fifteen lines per list; a count far beyond that comes from a
// damaged or foreign file and would only fill the window with blanks.
constexpr long kMostLines = 256;

std::string Section(int n) {
    return "juNum:" + std::to_string(n);
}

std::string CountKey(std::size_t i) {
    return "count( " + std::to_string(i) + " )";
}

std::string LineKey(std::size_t i, std::size_t j) {
    return CountKey(i) + "( " + std::to_string(j) + " )";
}

// The integer part of a stored count: digits, optionally followed by a fraction. Anything
// else, and counts beyond any settlement's, are no count at all.
std::optional<std::size_t> ParseCount(const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || value < 0 || value > kMostLines) return std::nullopt;
    if (rest != end) {
        if (*rest != '.') return std::nullopt;
        for (const char* p = rest + 1; p != end; ++p) {
            if (*p < '0' || *p > '9') return std::nullopt;
        }
    }
    return static_cast<std::size_t>(value);
}

classIniFile StatisticsFile(Client& c) {
    classIniFile ini;
    ini.INIFileName = StatisticsFilePath(c);
    return ini;
}

}  // namespace

void WriteStatistics(Client& c, int n) {
    classIniFile ini = StatisticsFile(c);
    if (ini.INIFileName.empty()) return;
    std::vector<IniEntry> entries;
    for (std::size_t i = 0; i < kLists; ++i) {
        const auto& lines = c.ui.Score.State[i].lines;
        entries.push_back({CountKey(i), std::to_string(lines.size())});
        for (std::size_t j = 0; j < lines.size(); ++j) entries.push_back({LineKey(i, j), lines[j]});
    }
    // One replace per deal: a crash never leaves half a deal in the file.
    ini.WriteIniKeys(Section(n), entries);
    LogFileProblem(c, ini.LastProblem);
}

void ReadStatistics(Client& c, int n) {
    if (n == 0) return;
    const classIniFile ini = StatisticsFile(c);
    if (ini.INIFileName.empty()) return;
    const std::string section = Section(n);
    std::vector<std::string> countKeys;
    for (std::size_t i = 0; i < kLists; ++i) countKeys.push_back(CountKey(i));
    const std::vector<std::string> counts = ini.GetIniKeys(section, countKeys);

    std::vector<std::size_t> sizes;
    std::vector<std::string> lineKeys;
    for (std::size_t i = 0; i < kLists; ++i) {
        const auto count = ParseCount(counts[i]);
        if (!count) break;
        sizes.push_back(*count);
        for (std::size_t j = 0; j < *count; ++j) lineKeys.push_back(LineKey(i, j));
    }
    const std::vector<std::string> values = ini.GetIniKeys(section, lineKeys);
    LogFileProblem(c, ini.LastProblem);
    std::size_t next = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ui::ListBox& list = c.ui.Score.State[i];
        list.lines.resize(sizes[i], " ");
        if (list.listIndex >= static_cast<int>(sizes[i])) list.listIndex = -1;
        for (std::string& line : list.lines) {
            const std::string& value = values[next++];
            line = value.empty() ? " " : value;
        }
    }
}

}  // namespace pellora
