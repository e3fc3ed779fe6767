// The statistics file: every settlement is kept, an earlier deal's breakdown comes back from
// the standings window, and a damaged file never takes more than its own lists with it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "audio/ini_file.h"
#include "client/files.h"
#include "deal/deal_fixture.h"
#include "deal/player_windows.h"
#include "deal/statistics.h"
#include "transport/lobby_link.h"

namespace pellora {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test gets its own bin and state folders under the temp directory, named by process id and
// test name so that tests and parallel runs never share a file.
class StatisticsTest : public DealTest {
  protected:
    StatisticsTest() {
        folder = fs::temp_directory_path() /
                 ("pellora-stats-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left over from an earlier run with the same name is removed before the folders
        // are created.
        fs::remove_all(folder);
        fs::create_directories(folder / "bin");
        fs::create_directories(folder / "state");
        // bin acts as the program folder and state as the fallback folder; StatisticsFilePath
        // chooses between them.
        platform.files.folder = (folder / "bin").string();
        platform.files.stateFolder = (folder / "state").string();
    }
    ~StatisticsTest() override { fs::remove_all(folder); }

    // The path that StatisticsFilePath returns while the program folder is writable.
    std::string File() const { return (folder / "bin" / "info.zv").string(); }
    // A classIniFile aimed at that path, used to write crafted sections or to read what the client
    // wrote.
    classIniFile Ini() const {
        classIniFile ini;
        ini.INIFileName = File();
        return ini;
    }

    // One whole deal: dealt, then settled with the user winning `final` gold.
    void PlayDeal(int deal, std::uint64_t final, const std::string& note = "") {
        DealStandardHand(static_cast<std::uint32_t>(deal));
        // Seat bits 1, 2, 4 and 8 get one packet each; seat 0 wins `final` and every other seat
        // gets final / 3 with result 0, so a final of 300 gives each loser 100.
        for (std::uint8_t seat = 0; seat < 4; ++seat) {
            Settlement st;
            st.seatBit = static_cast<std::uint8_t>(1 << seat);
            st.result = seat == 0 ? 1 : 0;
            st.final = seat == 0 ? final : final / 3;
            st.total = st.final;
            // Without a note, each deal gets its own note, so deals can be told apart in the file.
            st.note = note.empty() ? "第" + std::to_string(deal) + "局" : note;
            Receive(SettlementPacket(st));
        }
    }

    std::array<Lines, 8> ScoreLists() const {
        std::array<Lines, 8> lists;
        for (std::size_t i = 0; i < 8; ++i) lists[i] = client->ui.Score.State[i].lines;
        return lists;
    }

    fs::path folder;
};

// Sections are named "juNum:<deal>"; "count( i )" holds the line count of list i and "count( i )(
// j )" holds its line j. Each count and each last line is checked against what the window showed.
TEST_F(StatisticsTest, EverySettlementIsKeptAndReadBackAsTheWindowShowedIt) {
    std::vector<std::array<Lines, 8>> shown;
    for (int deal = 1; deal <= 3; ++deal) {
        PlayDeal(deal, 100u * static_cast<std::uint64_t>(deal));
        shown.push_back(ScoreLists());
    }
    ASSERT_EQ(S().seating.DealNumber, 3);
    const classIniFile ini = Ini();
    for (int deal = 1; deal <= 3; ++deal) {
        const std::string section = "juNum:" + std::to_string(deal);
        for (std::size_t i = 0; i < 8; ++i) {
            const Lines& lines = shown[static_cast<std::size_t>(deal - 1)][i];
            const std::string count = "count( " + std::to_string(i) + " )";
            EXPECT_EQ(ini.GetIniKey(section, count), std::to_string(lines.size())) << section;
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(
                ini.GetIniKey(section, count + "( " + std::to_string(lines.size() - 1) + " )"),
                lines.back());
        }
        EXPECT_EQ(ini.GetIniKey(section, "count( 8 )"), "") << "eight lists only";
    }

    // The standings' second row brings deal 2 back, even after the window was closed.
    client->ui.Score.Hide();
    // Rows count from 0, so row 1 is deal 2.
    client->ui.Hero.Num.listIndex = 1;
    Num_DblClick(*client);
    EXPECT_TRUE(client->ui.Score.visible);
    for (std::size_t i = 0; i < 8; ++i) {
        Lines expected = shown[1][i];
        for (std::string& line : expected) {
            if (line.empty()) line = " ";  // an empty line comes back as one blank
        }
        EXPECT_EQ(client->ui.Score.State[i].lines, expected) << i;
    }
}

TEST_F(StatisticsTest, ReadingResizesEachListAndDealZeroChangesNothing) {
    classIniFile ini = Ini();
    // List 1's count is written as "2.0", and the expected lines show it read as 2.
    std::vector<IniEntry> entries{{"count( 0 )", "12"}, {"count( 1 )", "2.0"}};
    for (int j = 0; j < 12; ++j) {
        entries.push_back({"count( 0 )( " + std::to_string(j) + " )", "line " + std::to_string(j)});
    }
    entries.push_back({"count( 1 )( 0 )", ""});
    entries.push_back({"count( 1 )( 1 )", "second"});
    ini.WriteIniKeys("juNum:4", entries);

    auto& state = client->ui.Score.State;
    // List 0 starts with 15 lines and its last line selected, so shrinking the list to 12 can be
    // seen to drop the selection.
    for (int j = 0; j < 15; ++j) state[0].AddItem("old " + std::to_string(j));
    state[0].listIndex = 14;
    state[2].AddItem("kept");
    const auto before = ScoreLists();

    // Deal 0 names no section, and every list is left untouched.
    ReadStatistics(*client, 0);
    EXPECT_EQ(ScoreLists(), before);

    ReadStatistics(*client, 4);
    ASSERT_EQ(state[0].lines.size(), 12u);
    EXPECT_EQ(state[0].lines[11], "line 11");
    EXPECT_EQ(state[0].listIndex, -1) << "the selection went with the removed lines";
    // The empty first line of list 1 comes back as a single blank.
    EXPECT_EQ(state[1].lines, (Lines{" ", "second"}));
    EXPECT_EQ(state[2].lines, Lines{"kept"}) << "list 2 has no count: reading stopped";
}

TEST_F(StatisticsTest, ADamagedCountStopsReadingAtItsList) {
    // Each count is empty, not a plain number, negative, too large at 257 (while 12 is accepted)
    // or beyond any integer type. Reading keeps list 0 as it was read and stops at list 1, so
    // lists 1 to 7 keep their earlier content.
    const char* counts[] = {"", "abc", "-1", "3x", "1e9", "257", "99999999999999999999"};
    for (const char* count : counts) {
        // The file is removed for each case, so no key from the previous count remains.
        fs::remove(File());
        classIniFile ini = Ini();
        ini.WriteIniKeys("juNum:1", {{"count( 0 )", "1"},
                                     {"count( 0 )( 0 )", "first"},
                                     {"count( 1 )", count},
                                     {"count( 1 )( 0 )", "never"}});
        for (ui::ListBox& list : client->ui.Score.State) list.lines = {"before"};
        ReadStatistics(*client, 1);
        EXPECT_EQ(client->ui.Score.State[0].lines, Lines{"first"}) << count;
        for (std::size_t i = 1; i < 8; ++i) {
            EXPECT_EQ(client->ui.Score.State[i].lines, Lines{"before"}) << count;
        }
    }
}

TEST_F(StatisticsTest, ANoteFromTheServerStaysOneLineOnScreenAndInTheFile) {
    // Twenty bytes that would end the line and forge the next list's count.
    PlayDeal(1, 100, "x\ncount( 1 )=0\r\t");
    // After display, no line holds CR, LF or tab, and the note shows with its newline turned into
    // a space.
    const auto shown = ScoreLists();
    ASSERT_GT(shown[1].size(), 1u);
    bool noteShown = false;
    for (const Lines& list : shown) {
        for (const std::string& line : list) {
            EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << line;
            noteShown = noteShown || line.find("x count( 1 )=0") != std::string::npos;
        }
    }
    EXPECT_TRUE(noteShown);
    for (ui::ListBox& list : client->ui.Score.State) list.Clear();
    // The lists are cleared and read back; list 1 has the length it was shown with, so the forged
    // count text never became a key.
    ReadStatistics(*client, 1);
    EXPECT_EQ(ScoreLists()[1].size(), shown[1].size());
}

// An info.zv that is no file of the user's never stops a settlement: the window shows it, the
// thing at info.zv stays as it was, and the log says why once.
TEST_F(StatisticsTest, AFileThatIsNoStatisticsFileLeavesEverySettlementOnScreen) {
    const std::string path = File();
    // The file path is made a directory, a FIFO or a symlink to /dev/zero.
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(path); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }},
    };
    // deal keeps counting across cases, so every deal number is new.
    int deal = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(path);
        k.make();
        // symlink_status does not follow the link, so it is the link itself that must stay
        // unchanged.
        const auto kind = fs::symlink_status(path).type();
        platform.log.lines.clear();
        // The files state is reset for each case, so the single log message can be counted afresh.
        S().files = FilesState{};
        for (int i = 0; i < 2; ++i) {
            client->ui.Score.Hide();
            PlayDeal(++deal, 100);
            EXPECT_TRUE(client->ui.Score.visible);
            EXPECT_FALSE(client->ui.Score.State[0].lines.empty());
        }
        client->ui.Hero.Num.listIndex = 0;
        // Reading back through the standings must also leave the thing unchanged and add no second
        // log line.
        Num_DblClick(*client);
        EXPECT_EQ(fs::symlink_status(path).type(), kind);
        ASSERT_EQ(platform.log.lines.size(), 1u);
        EXPECT_NE(platform.log.lines[0].find(path), std::string::npos) << platform.log.lines[0];
    }
}

TEST_F(StatisticsTest, TheFileLivesInTheProgramFolderOnlyWhenItIsWritable) {
    EXPECT_EQ(StatisticsFilePath(*client), File());
    // With the program folder not writable, the path moves to the state folder.
    platform.files.folderWritable = false;
    const std::string state = (folder / "state" / "info.zv").string();
    EXPECT_EQ(StatisticsFilePath(*client), state);

    PlayDeal(1, 300);
    // The settlement was written to the state folder, and the bin path was never created.
    EXPECT_FALSE(fs::exists(File()));
    ASSERT_TRUE(fs::exists(state));

    // The full reset deletes the file where it was written.
    platform.files.files.insert(state);
    platform.files.files.insert(File());
    client->RunEvent([&] { FullReset(*client); });
    EXPECT_EQ(platform.files.files, std::set<std::string>{File()});

    // With no state folder either, no path is left.
    platform.files.stateFolder.clear();
    EXPECT_EQ(StatisticsFilePath(*client), "");
    client->RunEvent([&] { WriteStatistics(*client, 2); });  // nowhere to write: nothing
}

}  // namespace
}  // namespace pellora
