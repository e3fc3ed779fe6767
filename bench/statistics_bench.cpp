// Writing one deal's settlement into a statistics file that already holds earlier deals: the
// eight lists (72 keys) in one replace of the file, against one replace per key. And reading a
// full list of quick phrases (500) in one reading of the file, against one reading per phrase.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/ini_file.h"

namespace {

namespace fs = std::filesystem;
using pellora::classIniFile;
using pellora::IniEntry;

// What a settlement writes: eight lists, four of 15 lines and four of one.
std::vector<IniEntry> DealEntries() {
    std::vector<IniEntry> entries;
    for (int i = 0; i < 8; ++i) {
        const int lines = i < 4 ? 15 : 1;
        const std::string count = "count( " + std::to_string(i) + " )";
        entries.push_back({count, std::to_string(lines)});
        for (int j = 0; j < lines; ++j) {
            entries.push_back({count + "( " + std::to_string(j) + " )", "总分：- 1200金币"});
        }
    }
    return entries;
}

class File {
  public:
    explicit File(int earlierDeals) {
        folder = fs::temp_directory_path() / ("pellora-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ini.INIFileName = (folder / "info.zv").string();
        for (int deal = 1; deal <= earlierDeals; ++deal) {
            ini.WriteIniKeys("juNum:" + std::to_string(deal), DealEntries());
        }
    }
    ~File() { fs::remove_all(folder); }
    fs::path folder;
    classIniFile ini;
};

void BM_WriteDealAtOnce(benchmark::State& state) {
    File file(static_cast<int>(state.range(0)));
    const std::vector<IniEntry> entries = DealEntries();
    for (auto _ : state) file.ini.WriteIniKeys("juNum:999", entries);
    state.counters["keys"] = static_cast<double>(entries.size());
}

void BM_WriteDealKeyByKey(benchmark::State& state) {
    File file(static_cast<int>(state.range(0)));
    const std::vector<IniEntry> entries = DealEntries();
    for (auto _ : state) {
        for (const IniEntry& e : entries) file.ini.WriteIniKey("juNum:999", e.key, e.value);
    }
}

// A phrase file with the most phrases the client reads.
class PhraseFile {
  public:
    PhraseFile() {
        folder =
            fs::temp_directory_path() / ("pellora-bench-phrases-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        ini.INIFileName = (folder / "chat.txt").string();
        std::vector<IniEntry> entries{{"num", std::to_string(kPhrases)}};
        for (int i = 1; i <= kPhrases; ++i) {
            entries.push_back(
                {std::to_string(i), "大家好，很高兴认识各位！第" + std::to_string(i)});
            keys.push_back(std::to_string(i));
        }
        ini.WriteIniKeys("chat", entries);
    }
    ~PhraseFile() { fs::remove_all(folder); }
    static constexpr int kPhrases = 500;
    fs::path folder;
    classIniFile ini;
    std::vector<std::string> keys;
};

void BM_ReadPhrasesAtOnce(benchmark::State& state) {
    PhraseFile file;
    for (auto _ : state) benchmark::DoNotOptimize(file.ini.GetIniKeys("chat", file.keys));
}

void BM_ReadPhrasesKeyByKey(benchmark::State& state) {
    PhraseFile file;
    for (auto _ : state) {
        for (const std::string& key : file.keys) {
            benchmark::DoNotOptimize(file.ini.GetIniKey("chat", key));
        }
    }
}

BENCHMARK(BM_ReadPhrasesAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPhrasesKeyByKey)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_WriteDealAtOnce)
    ->ArgName("earlierDeals")
    ->Arg(1)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDealKeyByKey)
    ->ArgName("earlierDeals")
    ->Arg(1)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
