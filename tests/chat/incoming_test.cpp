// Lines relayed by the server: composition, the filter, the chat window, the message lines,
// the voice phrase and the blinking chat button.

#include <gtest/gtest.h>

#include <random>

#include "chat/chat.h"
#include "chat/filter.h"
#include "chat_fixture.h"
#include "wire/text.h"

namespace pellora {
namespace {

// Each case clears the history, both message lines and the blink task, sets the user's seat bit,
// feeds one relayed line, then checks the history, the upper message line and the blink. The cases
// need the sender to come from the low nibble: 0x30 acts as a system line and 0x92 as seat bit 2,
// Bob. A sender of 0 skips both the name swap and the filter, so the system line keeps its words.
TEST_F(ChatTest, IncomingLinesAreComposedFilteredAndShown) {
    struct {
        const char* what;
        std::uint8_t userBit;
        std::uint8_t sender;
        std::uint8_t target;
        std::string text;
        std::string shown;
        bool blinks;
    } const cases[] = {
        {"system line, as it came", 1, 0, 0, "Ann fuck 王八", "Ann fuck 王八", false},
        {"sender nibble 0 under a high nibble", 1, 0x30, 0, "Ann", "Ann", false},
        {"own line", 1, 1, 0, "Ann说道： hello Ann", "你说道： hello 你", false},
        {"own line, name inside a word", 1, 1, 0, "Ann说道： Annie", "你说道： 你ie", false},
        {"another's line naming the user", 1, 2, 0, "Bob说道： hi Annie", "Bob说道： hi Annie",
         true},
        {"whisper from the user", 1, 1, 2, "hi", "你对Bob说道： hi", false},
        {"whisper to the user", 1, 2, 1, "hi Ann", "Bob对你说道： hi 你", true},
        {"whisper between others", 1, 2, 4, "hi Ann", "Bob对Cat说道： hi Ann", true},
        {"filtered words close up", 1, 8, 0, "Dan说道： what the fuck, shit",
         "Dan说道： what the , ", true},
        {"positions follow the user's seat", 4, 8, 2, "yo", "Dan对Bob说道： yo", true},
        {"high bits of the sender byte", 1, 0x92, 0, "Bob说道： x", "Bob说道： x", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        History().clear();
        for (auto& l : Main().Sysmsg) l.Clear();
        S().tasks.BlinkTask.Stop();
        S().seats[0].seatMask = k.userBit;
        // With the user at seat bit 4, Dan (bit 8) sits at position 1 and Bob (bit 2) at 3.
        if (k.userBit == 4) {
            S().players[1].nickname = "Dan";
            S().players[3].nickname = "Bob";
        }
        OnChatMessage(*client, Line(k.sender, k.target, k.text));
        EXPECT_EQ(History(), std::vector<std::string>{k.shown});
        EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{k.shown});
        EXPECT_EQ(S().tasks.BlinkTask.enabled, k.blinks);
        if (k.blinks) {
            // Every case that blinks expects the blink count to be set to 8.
            EXPECT_EQ(S().clock.BlinkCount, 8);
        }
        // Put the default names back so the next case again finds Bob at position 1 and Dan at
        // position 3.
        S().players[1].nickname = "Bob";
        S().players[3].nickname = "Dan";
    }
}

// The filtered word also disappears from the sender's name in the composed line. In the second
// line the user's own name is swapped for 你 before filtering: filtering first would leave Ann说道：,
// which no longer matches fuckAnn.
TEST_F(ChatTest, AFilteredWordInsideANicknameLeavesTheShownLine) {
    S().players[2].nickname = "王八Cat";
    OnChatMessage(*client, Line(4, 1, "hello"));
    EXPECT_EQ(History(), std::vector<std::string>{"Cat对你说道： hello"});
    S().players[0].nickname = "fuckAnn";
    OnChatMessage(*client, Line(1, 0, "fuckAnn说道： hi"));
    EXPECT_EQ(History().back(), "你说道： hi");
}

TEST_F(ChatTest, TheFilterHasFifteenWordsLongerFormsFirst) {
    // Indices 8 and 9 hold a word and its own prefix. Because the longer word comes first,
    // filtering words[8] followed by "!" leaves only "!" and no leftover tail.
    const auto words = FilterWords();
    ASSERT_EQ(words.size(), 15u);
    EXPECT_EQ(words[13], "fuck");
    EXPECT_EQ(words[14], "shit");
    // The four-character insult is removed whole before its own first half.
    EXPECT_EQ(words[8].substr(0, words[9].size()), words[9]);
    EXPECT_EQ(FilterChat(std::string(words[8]) + "!"), "!");
    EXPECT_EQ(FilterChat("nothing here"), "nothing here");
}

TEST_F(ChatTest, TheTextFieldEndsAtItsLastByteAndALoneLeadByteThereIsDropped) {
    // One hundred two-byte characters fill the 200-byte text field, bytes 16 through 215. The
    // random test's 16 + rng() % 200 assumes the same field.
    Packet full = Line(2, 0, Repeat("中", 100));
    full[216] = 'X';  // past the field: never read
    OnChatMessage(*client, full);
    const std::string whole = Repeat("中", 100);
    // Joined, with their leading spaces removed, the wrapped history lines give back all 100
    // characters. The first line holds 23 of them.
    EXPECT_EQ(CharacterCount(History()[0]), 23u);
    std::string joined;
    for (const std::string& l : History()) joined += l;
    EXPECT_EQ(ReplaceAll(joined, " ", ""), whole);

    History().clear();
    // 199 letters fill bytes 16 through 214. Byte 215, the field's last, gets a lead byte whose
    // partner would sit at 216, outside the field, so only the letters may come back.
    Packet odd = Line(2, 0, std::string(199, 'a'));
    odd[215] = 0xB0;
    odd[216] = 0xA1;
    OnChatMessage(*client, odd);
    joined.clear();
    for (const std::string& l : History()) joined += l;
    EXPECT_EQ(ReplaceAll(joined, " ", ""), std::string(199, 'a'));
}

TEST_F(ChatTest, ControlBytesInALineShowAsBlanks) {
    // Newline, tab and escape each turn into exactly one blank.
    OnChatMessage(*client, Line(2, 0, "Bob说道： a\nb\tc\x1b"));
    EXPECT_EQ(History(), std::vector<std::string>{"Bob说道： a b c "});
}

// The two lists hold the two newest lines, the older one above. After the third line, the second
// moves up and the new 50-character line is cut to its first 45.
TEST_F(ChatTest, TheMessageLinesShowTheFirst45CharactersOfTheTwoNewestLines) {
    OnChatMessage(*client, Line(0, 0, "first"));
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"first"});
    EXPECT_TRUE(Main().Sysmsg[1].lines.empty());
    OnChatMessage(*client, Line(0, 0, "second"));
    EXPECT_EQ(Main().Sysmsg[1].lines, std::vector<std::string>{"second"});
    const std::string longLine = Repeat("长", 50);
    OnChatMessage(*client, Line(0, 0, longLine));
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"second"});
    EXPECT_EQ(Main().Sysmsg[1].lines, std::vector<std::string>{Repeat("长", 45)});

    // A line some other message left in the upper list stays above the next chat line.
    for (auto& l : Main().Sysmsg) l.Clear();
    Main().Sysmsg[0].AddItem("游戏将在15秒内开始");
    ShowInMessageLines(*client, "third");
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"游戏将在15秒内开始"});
    EXPECT_EQ(Main().Sysmsg[1].lines, std::vector<std::string>{"third"});
}

// The expected lines for width 44 allow up to 23 double-byte characters, or ab plus 22, or 45
// letters on the first line. Each continuation line starts with one space. For a hundred
// characters the parts are 23 + 21 + 22 + 22 + 12 = 100.
TEST_F(ChatTest, HistoryLinesWrapByHalfWidthUnits) {
    const std::string zhong = "中";
    struct {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } const cases[] = {
        {"empty", "", {}},
        {"one character", "a", {"a"}},
        {"short", "hello", {"hello"}},
        {"single-byte", std::string(50, 'a'), {std::string(45, 'a'), " aaaaa"}},
        {"a hundred double-byte",
         Repeat(zhong, 100),
         {Repeat(zhong, 23), " " + Repeat(zhong, 21), " " + Repeat(zhong, 22),
          " " + Repeat(zhong, 22), " " + Repeat(zhong, 12)}},
        {"two letters first",
         "ab" + Repeat(zhong, 30),
         {"ab" + Repeat(zhong, 22), " " + Repeat(zhong, 8)}},
        {"letters at the limit",
         Repeat(zhong, 21) + "abc" + Repeat(zhong, 10),
         {Repeat(zhong, 21) + "abc", " " + Repeat(zhong, 10)}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ui::ListBox list;
        AddWrappedLines(list, k.text, 44);
        EXPECT_EQ(list.lines, k.lines);
    }
}

// After 8 ticks the button shows ButtonPictures[3]. After 64 more the blink has run out, the
// button is back on ButtonPictures[2] and the task is off.
TEST_F(ChatTest, ALineFromAnotherPlayerBlinksTheChatButtonUntilItEndsOnItsNormalPicture) {
    OnChatMessage(*client, Line(2, 0, "Bob说道： hi"));
    Pump(8);
    EXPECT_EQ(Main().AnNiu[1].picture, S().pictures.ButtonPictures[3]);
    Pump(8 * 8);
    EXPECT_EQ(Main().AnNiu[1].picture, S().pictures.ButtonPictures[2]);
    EXPECT_FALSE(S().tasks.BlinkTask.enabled);
}

// Byte 9 set to 1 marks a voice phrase, byte 13 carries a letter and byte 15 a number. The
// expected file name joins the voice folder, the sender's two voice codes, the letter k and the
// number 12.
TEST_F(ChatTest, AVoicePhrasePlaysTheSendersFileAndAMissingFileOnlyStaysSilent) {
    S().sound.SoundDevice = true;
    S().sound.SoundOn = true;
    S().sound.VoiceFolder = "/v/";
    S().players[1].voiceCode1 = "a";
    S().players[1].voiceCode2 = "b";
    S().players[1].gender = 1;
    Packet p = Line(2, 0, "Bob说道： hi");
    p[9] = 1;
    p[13] = 'k';
    p[15] = 12;
    OnChatMessage(*client, p);
    EXPECT_EQ(platform.sound.events.back(), "play /v/vab10k12.wav");
    EXPECT_EQ(platform.sound.volume, 0);

    platform.sound.events.clear();
    // Only an unrelated file exists now, so the phrase file is missing. Sound stays on, the line
    // still reaches the history and no play event is recorded.
    platform.sound.existingFiles = {"/somewhere/else.wav"};
    OnChatMessage(*client, p);
    EXPECT_TRUE(S().sound.SoundOn);
    EXPECT_EQ(History().size(), 2u);
    for (const std::string& e : platform.sound.events)
        EXPECT_EQ(e.rfind("play", 0), std::string::npos);

    // No voice for the user's own line, nor for a letter that is no letter.
    platform.sound.existingFiles.clear();
    platform.sound.events.clear();
    Packet own = p;
    // Byte 6 is the sender byte, and 1 is the user's own seat bit here.
    own[6] = 1;
    OnChatMessage(*client, own);
    // A slash and a zero byte are not taken as phrase letters, so neither plays.
    p[13] = '/';
    OnChatMessage(*client, p);
    p[13] = 0;
    OnChatMessage(*client, p);
    EXPECT_TRUE(platform.sound.events.empty());
}

TEST_F(ChatTest, RandomChatPacketsNeverBreakTheClient) {
    // The fixed seed makes all 3000 rounds repeat exactly. Each round randomizes every byte but
    // keeps byte 3 fixed. It often forces the sender and target to single seat bits or zero,
    // sometimes sets the voice flag or cuts the text with a zero byte, and may give the user
    // several seat bits or none.
    std::mt19937 rng(20240611u);
    S().players[0].nickname = "中a";
    for (int round = 0; round < 3000; ++round) {
        Packet p;
        for (auto& b : p) b = static_cast<std::uint8_t>(rng());
        p[3] = 19;
        if (rng() % 2) p[6] = static_cast<std::uint8_t>(1u << (rng() % 4));
        if (rng() % 2) p[11] = static_cast<std::uint8_t>(rng() % 2 ? 0 : 1u << (rng() % 4));
        if (rng() % 4 == 0) p[9] = 1;
        if (rng() % 3 == 0) p[16 + rng() % 200] = 0;
        S().seats[0].seatMask =
            static_cast<std::uint8_t>(rng() % 2 ? 1u << (rng() % 4) : rng() % 256);
        OnChatMessage(*client, p);
        Chat_KeyPress(*client, 'a');  // keeps the history from growing without end
        // The newest line sits in the lower list unless that list is still empty, and it may never
        // exceed 45 characters.
        ASSERT_LE(CharacterCount(Main().Sysmsg[1].lines.empty() ? Main().Sysmsg[0].lines.at(0)
                                                                : Main().Sysmsg[1].lines.at(0)),
                  45u);
    }
    EXPECT_FALSE(client->Ended());
}

}  // namespace
}  // namespace pellora
