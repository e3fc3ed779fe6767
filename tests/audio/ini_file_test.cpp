#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/ini_file.h"
#include "wire/gbk.h"

namespace pellora {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
  protected:
    IniFileTest() {
        folder = fs::temp_directory_path() /
                 ("pellora-ini-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ini.INIFileName = (folder / "info.zv").string();
    }
    ~IniFileTest() override { fs::remove_all(folder); }

    void WriteRaw(const std::string& bytes) {
        std::ofstream(ini.INIFileName, std::ios::binary) << bytes;
    }
    std::string ReadRaw() const {
        std::ifstream in(ini.INIFileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    }

    fs::path folder;
    classIniFile ini;
};

TEST_F(IniFileTest, MissingFileSectionOrKeyReadsEmpty) {
    EXPECT_EQ(ini.GetIniKey("chat", "num"), "");
    WriteRaw("[chat]\r\nnum=3\r\n");
    EXPECT_EQ(ini.GetIniKey("other", "num"), "");
    EXPECT_EQ(ini.GetIniKey("chat", "1"), "");
    EXPECT_EQ(ini.GetIniKey("chat", "num"), "3");
}

TEST_F(IniFileTest, NamesMatchWithoutCaseAndValuesComeBackTrimmed) {
    WriteRaw("; phrases\n[Chat]\n  Num =   3  \nfirst=a=b\n[juNum:1]\nCOUNT( 0 )=5\n");
    EXPECT_EQ(ini.GetIniKey("chat", "NUM"), "3");
    EXPECT_EQ(ini.GetIniKey("CHAT", "num"), "3");
    EXPECT_EQ(ini.GetIniKey("chat", "first"), "a=b");
    EXPECT_EQ(ini.GetIniKey("junum:1", "count( 0 )"), "5");

    ini.WriteIniKey("JUNUM:1", "Count( 0 )", "6");
    EXPECT_EQ(ini.GetIniKey("juNum:1", "count( 0 )"), "6");
    EXPECT_EQ(ini.GetIniKey("chat", "num"), "3");
    // One entry, rewritten in place, not a second one.
    const std::string raw = ReadRaw();
    EXPECT_EQ(raw.find("COUNT( 0 )=5"), std::string::npos);
    EXPECT_EQ(raw.find("=6"), raw.rfind("=6"));
}

TEST_F(IniFileTest, LongValuesAreCutAt1023Characters) {
    for (std::size_t length : {1023u, 1024u, 5000u}) {
        ini.WriteIniKey("s", "k", std::string(length, 'v'));
        EXPECT_EQ(ini.GetIniKey("s", "k"), std::string(std::min<std::size_t>(length, 1023), 'v'))
            << length;
    }
    // Characters, not bytes: a cut never splits one.
    ini.WriteIniKey("s", "k", std::string(1030, 'x').replace(1020, 3, "中文字"));
    const std::string cut = ini.GetIniKey("s", "k");
    EXPECT_EQ(Utf8Characters(cut).size(), 1023u);
    EXPECT_EQ(cut.substr(cut.size() - 9), "中文字");
}

TEST_F(IniFileTest, WritesCreateAndExtendSectionsAndTextIsGbkOnDisk) {
    ini.WriteIniKey("chat", "num", "2");
    ini.WriteIniKey("chat", "1", "你好");
    ini.WriteIniKey("other", "k", "v");
    ini.WriteIniKey("chat", "2", "再见");
    EXPECT_EQ(ini.GetIniKey("chat", "1"), "你好");
    EXPECT_EQ(ini.GetIniKey("chat", "2"), "再见");
    EXPECT_EQ(ini.GetIniKey("other", "k"), "v");
    const std::string raw = ReadRaw();
    EXPECT_EQ(raw, std::string("[chat]\r\nnum=2\r\n1=\xC4\xE3\xBA\xC3\r\n2=\xD4\xD9\xBC\xFB\r\n"
                               "[other]\r\nk=v\r\n"));
}

TEST_F(IniFileTest, GbkTrailBytesThatLookLikeBracketsDoNotOpenSections) {
    // "癧" is 0xB0 0x5B in GBK: its trail byte is "[". A line starting with it is a key.
    const auto text = Utf8ToGbk("癧");
    ASSERT_EQ(text.size(), 2u);
    ASSERT_EQ(text[1], '[');
    const std::string gbk(text.begin(), text.end());
    WriteRaw("[s]\r\n" + gbk + "]=1\r\nk=" + gbk + "\r\n");
    EXPECT_EQ(ini.GetIniKey("s", "k"), "癧");
    EXPECT_EQ(ini.GetIniKey("s", "癧]"), "1");
}

TEST_F(IniFileTest, DeletingKeysAndSections) {
    ini.WriteIniKey("a", "x", "1");
    ini.WriteIniKey("a", "y", "2");
    ini.WriteIniKey("b", "z", "3");
    ini.DelIniKey("A", "X");
    EXPECT_EQ(ini.GetIniKey("a", "x"), "");
    EXPECT_EQ(ini.GetIniKey("a", "y"), "2");
    ini.DelIniSec("a");
    EXPECT_EQ(ini.GetIniKey("a", "y"), "");
    EXPECT_EQ(ini.GetIniKey("b", "z"), "3");
    EXPECT_EQ(ReadRaw(), "[b]\r\nz=3\r\n");
    // Deleting what is not there leaves the file alone and creates none.
    ini.DelIniSec("missing");
    ini.DelIniKey("b", "missing");
    EXPECT_EQ(ReadRaw(), "[b]\r\nz=3\r\n");
    ini.INIFileName = (folder / "none.zv").string();
    ini.DelIniKey("b", "z");
    EXPECT_FALSE(fs::exists(ini.INIFileName));
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryBehind) {
    ini.WriteIniKey("s", "k", "old");
    const std::string before = ReadRaw();

    // A file-size limit makes the write of the new file fail half way, as a full disk would.
    // (Running as root, permissions cannot be used to make a write fail.)
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ini.WriteIniKey("s", "k", std::string(500, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadRaw(), before);
    EXPECT_EQ(ini.GetIniKey("s", "k"), "old");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"info.zv"});

    // A folder that does not exist: nothing is written, nothing fails loudly.
    ini.INIFileName = (folder / "gone" / "info.zv").string();
    ini.WriteIniKey("s", "k", "v");
    EXPECT_EQ(ini.GetIniKey("s", "k"), "");
}

TEST_F(IniFileTest, RewriteKeepsTheFilesPermissions) {
    ini.WriteIniKey("s", "k", "1");
    fs::permissions(ini.INIFileName,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ini.WriteIniKey("s", "k", "2");
    EXPECT_EQ(fs::status(ini.INIFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFileTest, SeveralKeysGoInAndComeOutWithOneReadingOfTheFile) {
    ini.WriteIniKey("other", "k", "stays");
    ini.WriteIniKeys("juNum:1", {{"count( 0 )", "2"},
                                 {"count( 0 )( 0 )", "  a  "},
                                 {"COUNT( 0 )( 1 )", "b"},
                                 {"count( 0 )", "3"}});
    EXPECT_EQ(
        ini.GetIniKeys("JUNUM:1", {"count( 0 )", "count( 0 )( 0 )", "count( 0 )( 1 )", "missing"}),
        (std::vector<std::string>{"3", "a", "b", ""}));
    EXPECT_EQ(ini.GetIniKeys("absent", {"k", "k"}), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(ini.GetIniKey("other", "k"), "stays");
}

TEST_F(IniFileTest, AFileTooLargeForSettingsReadsAsMissingAndIsNeverReplaced) {
    WriteRaw("[s]\r\nk=v\r\n");
    fs::resize_file(ini.INIFileName, (16u << 20) + 1);
    EXPECT_EQ(ini.GetIniKey("s", "k"), "");
    ini.WriteIniKey("s", "k", "new");
    ini.DelIniSec("s");
    EXPECT_EQ(fs::file_size(ini.INIFileName), (16u << 20) + 1);
    EXPECT_EQ(ReadRaw().substr(0, 10), std::string("[s]\r\nk=v\r\n"));
}

}  // namespace
}  // namespace pellora
