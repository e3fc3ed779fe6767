// Typing and sending: the Enter key, the send button, whispers and the pause after Enter.

#include "chat/chat.h"

#include <gtest/gtest.h>

#include "chat_fixture.h"
#include "ui/main_events.h"
#include "wire/text.h"

namespace pellora {
namespace {

// Each outgoing case runs twice, once sent with the Enter key and once with the send button.
enum class Via { Enter, Button };

struct OutgoingCase {
    const char* what;
    // Positions are relative to the user; position 1 is the seat whose bit is 2 in the fixture.
    int whisperTo;      // relative position clicked first, 0 = none
    bool targetHasBit;  // false: the clicked seat has seat bit 0
    std::string typed;  // appended to what the click put into the box
    bool sent;
    std::string text;  // what the packet carries
    // Seat bit of the receiver; 0 sends the line to everyone.
    std::uint8_t target;
};

class OutgoingTest : public ChatTest, public ::testing::WithParamInterface<Via> {};

TEST_P(OutgoingTest, LinesAreComposedForEveryoneOrTheWhisperTarget) {
    const std::string hundred = Repeat("中", 100);
    // A public line gets the sender name and a fixed phrase before the text; a whisper carries
    // only the typed text. Lines that are empty or only blanks after the prefix are not sent.
    const OutgoingCase cases[] = {
        {"public", 0, true, "hello", true, "Ann说道： hello", 0},
        {"whisper", 1, true, "hi there", true, "hi there", 2},
        {"whisper to a seat without a bit goes to everyone", 1, false, "hi", true,
         "Ann对Bob说 ：hi", 0},
        {"empty", 0, true, "", false, "", 0},
        {"blanks", 0, true, "   ", false, "", 0},
        {"prefix alone", 2, true, "", false, "", 0},
        {"prefix and blanks", 2, true, "  ", false, "", 0},
        {"cut to 100 characters", 0, true, hundred, true,
         FirstCharacters("Ann说道： " + hundred, 100), 0},
    };
    for (const OutgoingCase& k : cases) {
        SCOPED_TRACE(k.what);
        // The chat state is reset for each case so a prefix or pause from the previous case cannot
        // leak into this one.
        S().chat = ChatState{};
        S().chat.ChatReady = true;
        Box().clear();
        // Setting bit 0 on seat 1 makes the whisper fall back to a public line that names both
        // players.
        S().seats[1].seatMask = k.targetHasBit ? 2 : 0;
        if (k.whisperTo != 0) Tou_Click(*client, k.whisperTo);
        Box() += k.typed;
        const std::string before = Box();
        if (GetParam() == Via::Enter) {
            Chat_KeyPress(*client, kKeyReturn);
        } else {
            AnNiu_Click(*client, 0);
        }
        const auto queued = Queued();
        ASSERT_EQ(queued.size(), k.sent ? 1u : 0u);
        if (k.sent) {
            // Byte 6 is the sender's seat bit, which is 1 for the user.
            EXPECT_EQ(queued[0][6], 1);
            EXPECT_EQ(queued[0][11], k.target);
            EXPECT_EQ(TextOf(queued[0]), k.text);
            EXPECT_TRUE(S().chat.WhisperPrefix.empty());
            EXPECT_TRUE(Box().empty());
        } else {
            // Enter leaves an unsent line where it was; the button always empties the box.
            EXPECT_EQ(Box(), GetParam() == Via::Enter ? before : "");
            // An unsent whisper keeps its prefix until something is sent.
            EXPECT_EQ(S().chat.WhisperPrefix.empty(), k.whisperTo == 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EnterAndButton, OutgoingTest, ::testing::Values(Via::Enter, Via::Button));

TEST_F(ChatTest, AHundredDoubleByteCharactersFillTheTextFieldAndNoMore) {
    // A whisper carries the message alone, so every character is double-byte.
    Tou_Click(*client, 1);
    Box() += Repeat("中", 120);
    AnNiu_Click(*client, 0);
    const auto queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(TextOf(queued[0]), Repeat("中", 100));
    // One hundred double-byte characters fill bytes 16 to 215 exactly, so byte 215 is used and
    // everything from 216 on stays zero.
    EXPECT_NE(queued[0][215], 0);
    for (std::size_t i = 216; i < kPacketSize; ++i) ASSERT_EQ(queued[0][i], 0) << i;
}

TEST_F(ChatTest, CharactersOutsideGbkBecomeOneByteAndNeverShiftTheLine) {
    Box() =
        "a\xF0\x9F\x98\x80"
        "b";  // an emoji between two letters
    AnNiu_Click(*client, 0);
    const auto queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    // The emoji has no GBK code, so it becomes a single "?" and the letter after it keeps its
    // place.
    EXPECT_EQ(TextOf(queued[0]), "Ann说道： a?b");
}

TEST_F(ChatTest, EnterPausesForEightHundredMillisecondsAndLosesWhatIsTypedMeanwhile) {
    Box() = "one";
    Chat_KeyPress(*client, kKeyReturn);
    Box() = "two";
    // At 799 ms the pause is still on: the second Enter sends nothing, empties the box and adds
    // one notice line with the history scrolled to the top.
    platform.Advance(*client, 799);
    Chat_KeyPress(*client, kKeyReturn);
    EXPECT_EQ(Queued().size(), 1u);
    EXPECT_TRUE(Box().empty());
    ASSERT_EQ(History(), std::vector<std::string>{"（发送消息太快！）"});
    EXPECT_EQ(client->ui.Talk.Text1.topIndex, 0);

    // An empty box during the pause adds nothing.
    Chat_KeyPress(*client, kKeyReturn);
    EXPECT_EQ(History().size(), 1u);

    // The send button is not paused.
    Box() = "button";
    AnNiu_Click(*client, 0);
    EXPECT_EQ(Queued().size(), 1u);

    // At 800 ms the chat timer ends the pause and turns itself off, so Enter sends again.
    platform.Advance(*client, 1);
    EXPECT_TRUE(S().chat.ChatReady);
    EXPECT_FALSE(Main().TimerChat.enabled);
    Box() = "three";
    Chat_KeyPress(*client, kKeyReturn);
    EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(ChatTest, EnterWithNothingToSendStillStartsThePause) {
    // Even with nothing to send, Enter starts the pause, so the Enter right after it only adds the
    // notice.
    Chat_KeyPress(*client, kKeyReturn);
    EXPECT_FALSE(S().chat.ChatReady);
    Box() = "soon";
    Chat_KeyPress(*client, kKeyReturn);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(History().size(), 1u);
}

TEST_F(ChatTest, ASpectatorsEnterSendsNothingButTheButtonDoes) {
    S().connection.Spectator = true;
    Box() = "watching";
    // A spectator's Enter leaves the box and the pause untouched; only the button sends.
    Chat_KeyPress(*client, kKeyReturn);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(Box(), "watching");
    EXPECT_TRUE(S().chat.ChatReady);
    AnNiu_Click(*client, 0);
    ASSERT_EQ(Queued().size(), 1u);
}

TEST_F(ChatTest, AKeyPressClearsAHistoryOfMoreThanAHundredLines) {
    // One hundred lines are kept; a key press clears the history once it has 101.
    History().assign(100, "old");
    Chat_KeyPress(*client, 'a');
    EXPECT_EQ(History().size(), 100u);
    History().push_back("one more");
    Chat_KeyPress(*client, 'a');
    EXPECT_TRUE(History().empty());
}

TEST_F(ChatTest, AnAvatarClickStartsAWhisperAndASecondOneChangesOnlyTheTarget) {
    Box() = "hello";
    Tou_Click(*client, 1);
    // The prefix goes before the text already typed, the caret moves to the end and the box takes
    // focus; the target is the seat bit, 2 here.
    EXPECT_EQ(Box(), "你对Bob说 ：hello");
    EXPECT_EQ(S().chat.WhisperTarget, 2);
    EXPECT_EQ(Main().Chat.selStart, CharacterCount(Box()));
    EXPECT_TRUE(Main().Chat.hasFocus);

    // A second click replaces only the prefix and the target, 8 for position 3, and keeps the
    // typed text.
    Tou_Click(*client, 3);
    EXPECT_EQ(Box(), "你对Dan说 ：hello");
    EXPECT_EQ(S().chat.WhisperTarget, 8);
}

TEST_F(ChatTest, AnAvatarClickDoesNothingForTheUserAnEmptySeatOrBeforeVerification) {
    S().players[2].nickname.clear();
    // Position 0 is the user, position 2 has no nickname, and 4 and -1 are out of range, so none
    // of these clicks changes anything.
    for (int index : {0, 2, 4, -1}) Tou_Click(*client, index);
    S().connection.Verified = false;
    Tou_Click(*client, 1);
    EXPECT_TRUE(Box().empty());
    EXPECT_TRUE(S().chat.WhisperPrefix.empty());
    EXPECT_EQ(S().chat.WhisperTarget, 0);
}

// Backspace as the input box does it: the key press first, then the change of text.
void Backspace(Client& c, std::size_t caret) {
    ui::TextBox& box = c.ui.main.Chat;
    box.selStart = caret;
    Chat_KeyPress(c, kKeyBackspace);
    // The caret must be at least 1, as it is for a real backspace; the character just before it is
    // removed.
    box.text = FirstCharacters(box.text, caret - 1) + DropCharacters(box.text, caret);
    box.selStart = caret - 1;
    Chat_Change(c);
}

TEST_F(ChatTest, BackspaceInsideTheWhisperPrefixRemovesTheWholePrefix) {
    // "你对Bob说 ：" is eight characters.
    struct {
        std::size_t caret;
        std::string box;
        std::uint8_t target;
    } const cases[] = {
        {8, "hello", 0},
        {3, "hello", 0},
        {1, "hello", 0},
        {9, "你对Bob说 ：ello", 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.caret);
        S().chat = ChatState{};
        Box().clear();
        Tou_Click(*client, 1);
        Box() += "hello";
        Backspace(*client, k.caret);
        EXPECT_EQ(Box(), k.box);
        EXPECT_EQ(S().chat.WhisperTarget, k.target);
        EXPECT_EQ(S().chat.WhisperPrefix.empty(), k.target == 0);
        if (k.target == 0) {
            EXPECT_EQ(Main().Chat.selStart, 5u);
        }
    }
}

TEST_F(ChatTest, TheInputBoxHoldsAtMostAHundredCharacters) {
    Box() = Repeat("语", 130);
    Main().Chat.selStart = 130;
    // The box is cut to its first 100 characters and the caret is pulled back to the new end.
    Chat_Change(*client);
    EXPECT_EQ(Box(), Repeat("语", 100));
    EXPECT_EQ(Main().Chat.selStart, 100u);
}

}  // namespace
}  // namespace pellora
