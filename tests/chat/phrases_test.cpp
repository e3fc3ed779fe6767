// Quick phrases from chat.txt, and where the chat and phrase windows open.

#include "chat/phrases.h"
#include "support/other_user.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "chat/chat.h"
#include "chat_fixture.h"
#include "hand/play.h"
#include "ui/main_events.h"
#include "wire/text.h"

namespace pellora {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temp folder, named from the gtest random seed and the test name. The
// folder serves as the fake platform's program folder and is removed with its contents when the
// test ends.
class PhrasesTest : public ChatTest {
  protected:
    PhrasesTest() {
        folder = fs::temp_directory_path() /
                 ("pellora-phrases-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        platform.files.folder = folder.string();
    }
    ~PhrasesTest() override { fs::remove_all(folder); }

    // Writes chat.txt beside the program, GBK on disk as the installation ships it.
    void WritePhrases(const std::string& utf8) {
        // Each UTF-8 character is converted to GBK on its own and written byte by byte. The path
        // then goes into the fake platform's file set, which a case clears to make the file count
        // as missing.
        const std::string path = (folder / "chat.txt").string();
        std::ofstream out(path, std::ios::binary);
        for (std::string_view ch : Utf8Characters(utf8)) {
            for (std::uint8_t b : Utf8ToGbk(ch)) out.put(static_cast<char>(b));
        }
        platform.files.files.insert(path);
    }

    std::vector<std::string>& Phrases() { return client->ui.huifu.List1.lines; }

    fs::path folder;
};

// Ties round to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.6 gives 3. Negative
// counts and text that is not wholly a decimal number (abc, 12abc, nan, inf, 0x10, empty) give 0.
// 1e9 is read and capped at kMaxPhrases.
TEST(PhraseCount, ReadsADecimalNumberRoundedAndBounded) {
    struct {
        const char* num;
        std::size_t n;
    } const cases[] = {
        {"3", 3},    {"2.6", 3}, {"2.5", 2},   {"3.5", 4}, {"0", 0},   {"-2", 0},
        {"", 0},     {"abc", 0}, {"12abc", 0}, {"nan", 0}, {"inf", 0}, {"1e9", kMaxPhrases},
        {"0x10", 0},
    };
    for (const auto& k : cases) EXPECT_EQ(PhraseCount(k.num), k.n) << k.num;
}

// Key 3 is absent, so its slot holds an empty string and key 4 stays in fourth place. After
// closing and reopening, the rewritten file with num=1 is not read again, and the list keeps its
// four entries.
TEST_F(PhrasesTest, PhrasesLoadOnceInFileOrderWithEmptyLinesForMissingKeys) {
    WritePhrases("[chat]\r\nnum=4\r\n1=你好！\r\n2=Nice play\r\n4=再来一局\r\n");
    OpenPhraseWindow(*client);
    EXPECT_EQ(Phrases(), (std::vector<std::string>{"你好！", "Nice play", "", "再来一局"}));
    EXPECT_TRUE(client->ui.huifu.visible);
    EXPECT_TRUE(client->ui.huifu.List1.visible);
    EXPECT_FALSE(client->ui.huifu.List2.visible);

    WritePhrases("[chat]\nnum=1\n1=changed\n");
    huifu_Label1_Click(*client);
    OpenPhraseWindow(*client);
    EXPECT_EQ(Phrases().size(), 4u);
}

// Reads the chat.txt in the source tree's common folder instead of a temp file.
TEST_F(PhrasesTest, TheShippedFileHoldsAFullListOfPhrases) {
    platform.files.folder = std::string(PELLORA_SOURCE_DIR) + "/common";
    platform.files.files.insert(platform.files.folder + "/chat.txt");
    OpenPhraseWindow(*client);
    ASSERT_GE(Phrases().size(), 10u);
    for (const std::string& phrase : Phrases()) {
        EXPECT_FALSE(phrase.empty());
        // A phrase goes out after the name and "说道： ", all within 100 characters.
        EXPECT_LE(CharacterCount(phrase), 40u) << phrase;
    }
    EXPECT_EQ(Phrases()[0], "大家好，很高兴认识各位！");
}

// Resetting the form to a default PhraseForm drops any list the previous case loaded. The four
// cases are no file, a count that is not a number, the wrong section name and bytes that are no
// text. Each must still open the window with an empty list.
TEST_F(PhrasesTest, AMissingOrMalformedFileGivesAnEmptyList) {
    const char* files[] = {
        nullptr,
        "[chat]\nnum=lots\n1=hello\n",
        "[other]\nnum=2\n1=a\n",
        "\xff\xfe\x00garbage\x81",
    };
    for (const char* content : files) {
        SCOPED_TRACE(content ? content : "no file");
        client->ui.huifu = ui::PhraseForm{};
        platform.files.files.clear();
        if (content) WritePhrases(content);
        OpenPhraseWindow(*client);
        EXPECT_TRUE(client->ui.huifu.visible);
        EXPECT_TRUE(Phrases().empty());
    }
}

// How often a file is opened while `run` runs, as the kernel reports it.
int OpensDuring(const std::string& path, const std::function<void()>& run) {
    // The watch is nonblocking, so the read loop below ends once the queued events run out instead
    // of waiting. -1 reports that the watch could not be set up.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || ::inotify_add_watch(fd, path.c_str(), IN_OPEN) < 0) return -1;
    run();
    int opens = 0;
    // Events vary in length: each is an inotify_event header followed by len name bytes, so the
    // offset moves past both.
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) ++opens;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(fd);
    return opens;
}

TEST_F(PhrasesTest, AFullListIsReadWithOneReadingOfTheFileForAllPhrases) {
    // The file holds kMaxPhrases numbered phrases, and the last expected is 第500句, so kMaxPhrases
    // is 500. At most two opens are allowed, so reading a phrase may not mean opening the file
    // again.
    std::string file = "[chat]\r\nnum=" + std::to_string(kMaxPhrases) + "\r\n";
    for (std::size_t i = 1; i <= kMaxPhrases; ++i) {
        file += std::to_string(i) + "=第" + std::to_string(i) + "句\r\n";
    }
    WritePhrases(file);
    const int opens =
        OpensDuring((folder / "chat.txt").string(), [&] { OpenPhraseWindow(*client); });
    ASSERT_EQ(Phrases().size(), kMaxPhrases);
    EXPECT_EQ(Phrases().back(), "第500句");
    // The count, then every phrase at once.
    EXPECT_LE(opens, 2);
}

// A phrase file that is no file, or not one to trust, never stops the window: it opens with an
// empty list at once, and the log says why, once.
TEST_F(PhrasesTest, AFileThatIsNoPhraseFileGivesAnEmptyListAndOneLogLine) {
    // Each case replaces chat.txt with something no phrase file may be: a directory, a FIFO, a
    // link to an endless device, or a file one byte over 16 MiB (16u << 20 is 16777216). The last
    // is a link to another user's file, which needs root and is skipped when it cannot be made.
    const std::string path = (folder / "chat.txt").string();
    const fs::path theirs = folder / "theirs.txt";
    struct {
        const char* what;
        std::function<void()> make;
        bool needsRoot = false;
    } const cases[] = {
        {"a folder", [&] { fs::create_directory(path); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }},
        {"larger than a settings file",
         [&] {
             WritePhrases("[chat]\r\nnum=1\r\n1=hi\r\n");
             fs::resize_file(path, (16u << 20) + 1);
         }},
        {"a link to another user's file",
         [&] {
             std::ofstream(theirs) << "[chat]\r\nnum=1\r\n1=theirs\r\n";
             ASSERT_EQ(::chown(theirs.c_str(), test_support::kNobody, test_support::kNobody), 0);
             fs::create_symlink(theirs, path);
         },
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.needsRoot && test_support::CannotMakeOtherUsersFiles(k.what)) continue;
        fs::remove_all(path);
        fs::remove_all(theirs);
        client->ui.huifu = ui::PhraseForm{};
        platform.log.lines.clear();
        // Resetting FilesState lets each case log its own single line.
        S().files = FilesState{};
        k.make();
        platform.files.files.insert(path);
        // The window is opened twice with loaded cleared each time, so the file is tried twice.
        // Still, only one log line naming the path may appear.
        for (int open = 0; open < 2; ++open) {
            client->ui.huifu.loaded = false;
            OpenPhraseWindow(*client);
            huifu_Label1_Click(*client);
        }
        EXPECT_TRUE(Phrases().empty());
        ASSERT_EQ(platform.log.lines.size(), 1u);
        EXPECT_NE(platform.log.lines[0].find(path), std::string::npos) << platform.log.lines[0];
    }
}

// Phrase 2 is empty. Double-clicking the first phrase must queue exactly one packet, empty the
// text box and the whisper prefix, and hide the window.
TEST_F(PhrasesTest, ADoubleClickedPhraseGoesToEveryoneOrTheWhisperTarget) {
    WritePhrases("[chat]\nnum=2\n1=Good game\n2=\n");
    OpenPhraseWindow(*client);
    auto& list = client->ui.huifu.List1;
    struct {
        const char* what;
        int whisperTo;
        bool targetHasBit;
        std::string typed;
        std::string text;
        std::uint8_t target;
    } const cases[] = {
        {"to everyone", 0, true, "typed", "Ann说道： Good game", 0},
        {"to the whisper target, typed text discarded", 1, true, "half a thought", "Good game", 2},
        {"to a target without a seat bit", 1, false, "", "Ann对Bob说 ：Good game", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        S().chat = ChatState{};
        Box().clear();
        // Seat 1 with bit 2 gives the whisper 2 in byte 11. Without the bit, byte 11 stays 0 and
        // the target's name goes into the text instead.
        S().seats[1].seatMask = k.targetHasBit ? 2 : 0;
        if (k.whisperTo) Tou_Click(*client, k.whisperTo);
        Box() += k.typed;
        client->ui.huifu.Show();
        list.listIndex = 0;
        List1_DblClick(*client);
        const auto queued = Queued();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(TextOf(queued[0]), k.text);
        EXPECT_EQ(queued[0][11], k.target);
        EXPECT_TRUE(Box().empty());
        EXPECT_TRUE(S().chat.WhisperPrefix.empty());
        EXPECT_FALSE(client->ui.huifu.visible);
    }

    // Neither the pause after Enter nor watching the table stops a phrase.
    S().chat.ChatReady = false;
    // The phrase still queues with ChatReady false and Spectator true both set.
    S().connection.Spectator = true;
    list.listIndex = 0;
    List1_DblClick(*client);
    EXPECT_EQ(Queued().size(), 1u);

    // Without a phrase there is nothing to send.
    client->ui.huifu.Show();
    // -1 is no selection, 1 is the empty phrase and 2 lies past the two-entry list. None of them
    // sends, and the window stays open.
    for (int index : {-1, 1, 2}) {
        list.listIndex = index;
        List1_DblClick(*client);
    }
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(client->ui.huifu.visible);
}

// The layouts are 1024 by 768 at scale 1 and 800 by 600 at 0.78125, which is 800 / 1024. The chat
// window lands at 307.2, 506.88 in the first and at 216, 360 in the second. The phrase window adds
// the form's left 10 and top 20, giving 226, 380 in the small layout.
TEST_F(PhrasesTest, WindowsOpenOverTheLowerTableInBothLayouts) {
    struct {
        double scale;
        double width, height;
        double talkLeft, talkTop;
        double phraseLeft, phraseTop;
    } const cases[] = {
        {1.0, 1024, 768, 0.3 * 1024, 0.66 * 768, 10 + 0.3 * 1024, 20 + 0.66 * 768},
        {0.78125, 800, 600, 0.27 * 800, 0.6 * 600, 10 + 0.27 * 800, 20 + 0.6 * 600},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scale);
        ui::MainForm& m = Main();
        S().display.ScaleX = S().display.ScaleY = k.scale;
        m.width = k.width;
        m.height = k.height;
        m.left = 10;
        m.top = 20;
        m.Pic1.Move(0, 0, k.width, k.height);
        ui::ChatForm& talk = client->ui.Talk;
        talk.Hide();
        AnNiu_Click(*client, 1);
        EXPECT_TRUE(talk.visible);
        EXPECT_TRUE(talk.topmost);
        EXPECT_DOUBLE_EQ(talk.left, k.talkLeft);
        EXPECT_DOUBLE_EQ(talk.top, k.talkTop);

        // The phrase window takes the chat window's place.
        client->ui.huifu.Hide();
        OpenPhraseWindow(*client);
        EXPECT_FALSE(talk.visible);
        EXPECT_TRUE(client->ui.huifu.topmost);
        EXPECT_DOUBLE_EQ(client->ui.huifu.left, k.phraseLeft);
        EXPECT_DOUBLE_EQ(client->ui.huifu.top, k.phraseTop);

        // Two toggles in a row leave the chat window hidden again.
        ToggleChatWindow(*client);
        ToggleChatWindow(*client);
        EXPECT_FALSE(talk.visible);
    }
}

// Key codes 18 and 67 are Alt and C. The form has the small layout's size and ScaleY, yet the
// window lands at 240, 396, the large layout's 0.3 and 0.66, and both latches end cleared.
TEST_F(PhrasesTest, AltThenCOpensTheChatWindowOnTheTableAndClosesItInTheHistory) {
    ui::MainForm& m = Main();
    m.width = 800;
    m.height = 600;
    S().display.ScaleY = 0.78125;
    Pic1_KeyDown(*client, 18);
    Pic1_KeyDown(*client, 67);
    ui::ChatForm& talk = client->ui.Talk;
    ASSERT_TRUE(talk.visible);
    // The keys place it as the large layout does, whatever the layout.
    EXPECT_DOUBLE_EQ(talk.left, 0.3 * 800);
    EXPECT_DOUBLE_EQ(talk.top, 0.66 * 600);
    EXPECT_FALSE(m.altLatch || m.cLatch);

    // In the text box, an A between Alt and C breaks the sequence, so the window stays open. Alt
    // followed directly by C closes it.
    Talk_Text1_KeyDown(*client, 18);
    Talk_Text1_KeyDown(*client, 65);
    Talk_Text1_KeyDown(*client, 67);
    EXPECT_TRUE(talk.visible);
    Talk_Text1_KeyDown(*client, 18);
    Talk_Text1_KeyDown(*client, 67);
    EXPECT_FALSE(talk.visible);

    // Opened again by a toggle, the window also closes from a click on its label.
    ToggleChatWindow(*client);
    Talk_Label1_Click(*client);
    EXPECT_FALSE(talk.visible);
}

}  // namespace
}  // namespace pellora
