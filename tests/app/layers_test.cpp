// The client's folders stand in floors: a folder includes only folders on lower floors, so
// each floor can be read, built and tested with what lies under it. The Qt binding and the
// program's main() stand at the edge and may include anything.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace pellora {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, int>& Floors() {
    static const std::map<std::string, int> floors = {
        {"wire", 0},   {"rules", 0},     {"model", 0}, {"pictures", 0}, {"platform", 0},
        {"client", 1}, {"transport", 2}, {"audio", 2}, {"table", 3},    {"chat", 3},
        {"hand", 4},   {"deal", 5},      {"ui", 6},    {"app", 7},
    };
    return floors;
}

// The folder of src/ a path belongs to: "model/forms.h" is in "model".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The Qt binding and main() wire everything together.
bool AtTheEdge(const std::string& path) {
    return FolderOf(path).empty() || FolderOf(path) == "qt";
}

TEST(Layers, EveryFolderIncludesOnlyLowerFloors) {
    const fs::path src = fs::path(PELLORA_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string path = fs::relative(entry.path(), src).generic_string();
        if (AtTheEdge(path)) continue;
        const std::string from = FolderOf(path);
        ASSERT_EQ(Floors().count(from), 1u) << path << " is in a folder without a floor";
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string to = FolderOf(m[1].str());
            if (to.empty() || to == from) continue;
            ASSERT_EQ(Floors().count(to), 1u) << path << " includes " << m[1].str();
            EXPECT_LT(Floors().at(to), Floors().at(from))
                << path << " includes " << m[1].str() << " from the floor above or beside it";
        }
    }
    EXPECT_GT(files, 0) << "no source found under " << src;
}

}  // namespace
}  // namespace pellora
