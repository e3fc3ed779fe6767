/*
 * Drives the choice window that opens when the raised cards can be read as more than one pattern,
 * through the same click handlers the window calls. The fixture either deals real cards and lets
 * the play button classify them, or writes readings straight into the turn's classification and
 * opens the window itself. Each test then checks what is shown (captions, paging, layout), what is
 * sent, and whether the main window is enabled again. Tests that look at sent packets rely on the
 * order deal, open the turn, raise, then click.
 */
#include <gtest/gtest.h>

#include "hand/hand_fixture.h"
#include "hand/play.h"
#include "hand/select_window.h"

namespace pellora {
namespace {

using rules::kBigJoker;
using rules::PatternCode;

class SelectWindowTest : public HandTest {
  protected:
    const ui::SelectForm& Window() const { return client->ui.frmSelect; }
    // Returns the indices of the shown entries and also checks that each entry is enabled exactly
    // when it is visible, so a hidden entry can never be clicked.
    std::vector<int> VisibleEntries() const {
        std::vector<int> v;
        for (std::size_t i = 0; i < Window().lbSelect.size(); ++i) {
            const ui::Label& l = Window().lbSelect[i];
            EXPECT_EQ(l.visible, l.enabled) << i;
            if (l.visible) v.push_back(static_cast<int>(i));
        }
        return v;
    }
    // Readings 3-4-5, 4-5-6, ... as a classification of three cards would leave them.
    void FakeReadings(int count) {
        auto& cl = S().turn.classification;
        // Clearing first matters because the paging test calls this repeatedly, and rows left over
        // from a larger count would otherwise survive.
        cl = {};
        for (int i = 0; i < count; ++i) {
            auto& row = cl.Interpretations[static_cast<std::size_t>(i)];
            row[0] = static_cast<std::int16_t>(PatternCode::Straight);
            for (int p = 0; p < 3; ++p)
                row[static_cast<std::size_t>(5 + p)] = static_cast<std::int16_t>(3 + i + p);
        }
        cl.InterpretationCount = static_cast<std::int16_t>(count);
        client->RunEvent([&] { OpenSelectWindow(*client, 3); });
    }
    void Next() {
        client->RunEvent([&] { lbNext_Click(*client); });
    }

    const std::uint32_t c7 = Card(kClubs, 7, 0x17), h8 = Card(kHearts, 8, 0x28),
                        joker = Joker(kBigJoker, true, 0xB9), s3 = Card(kSpades, 3);
};

// Ranks 11 to 14 print as J, Q, K and A, rank 15 as 2, and 16 and 17 as the two jokers, so {9, 10,
// 11} gives "910J".
TEST_F(SelectWindowTest, ReadingsAreListedAsRankNames) {
    rules::InterpretationRow row{};
    const struct {
        std::vector<int> ranks;
        const char* text;
    } cases[] = {
        {{9, 10, 11}, "910J"},  {{3, 4, 5, 6, 7}, "34567"},
        {{12, 13, 14}, "QKA"},  {{15, 15}, "22"},
        {{16, 17}, "小王大王"}, {{1, 2}, ""},  // the rocket's placeholder ranks have no name
    };
    for (const auto& k : cases) {
        // The row is zeroed each time so that ranks from a longer earlier case do not trail past
        // the length passed to InterpretationText.
        row.fill(0);
        for (std::size_t p = 0; p < k.ranks.size(); ++p)
            row[5 + p] = static_cast<std::int16_t>(k.ranks[p]);
        EXPECT_EQ(InterpretationText(row, static_cast<int>(k.ranks.size())), k.text);
    }
}

// Raising 7, 8 and the joker gives two straights, with the joker standing in for the 6 or the 9.
// Nothing is sent until one is picked, and the main window stays disabled while the choice is
// open.
TEST_F(SelectWindowTest, SeveralReadingsOpenTheChoiceAndAClickPlaysOne) {
    Deal({c7, h8, joker, s3});
    OpenTurn();
    Raise({c7, h8, joker});
    Operation_Click(*client, 0);
    EXPECT_TRUE(SentPackets().empty());
    ASSERT_TRUE(Window().visible);
    EXPECT_TRUE(Window().topmost);
    EXPECT_FALSE(Main().enabled);
    EXPECT_EQ(VisibleEntries(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Window().lbSelect[0].caption, "678");
    EXPECT_EQ(Window().lbSelect[1].caption, "789");
    EXPECT_FALSE(Window().lbNext.visible);

    // Choosing entry 1 (789) sends one play packet, closes the window, re-enables the main window
    // and leaves only the 3 of spades in hand.
    client->RunEvent([&] { lbSelect_Click(*client, 1); });
    EXPECT_FALSE(Window().visible);
    EXPECT_TRUE(Main().enabled);
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], PacketWith({{3, 7},
                                   {6, 1},
                                   {15, 2},
                                   {16, 1},
                                   {17, 3},
                                   {18, 3},
                                   {20, 0x07},
                                   {21, 0x08},
                                   {22, 0xB9},
                                   {40, 9 * 16},
                                   {41, 17},
                                   {42, 1},
                                   {43, 0xB9}}));
    EXPECT_EQ(HandValues(), std::vector<std::uint32_t>{s3});
}

// Against a table straight of 3-4-5, both 6-7-8 and 7-8-9 are higher, so the window still offers
// both readings.
TEST_F(SelectWindowTest, FollowingAStraightAlsoOffersTheChoice) {
    Deal({c7, h8, joker, s3});
    OpenTurn(PatternCode::Straight, {3, 4, 5});
    Raise({c7, h8, joker});
    Operation_Click(*client, 0);
    EXPECT_EQ(VisibleEntries(), (std::vector<int>{0, 1}));
}

// With 6-7-8 on the table, reading 0 only ties it. The window closes, the not-beaten notice
// appears, nothing is sent and the cards stay raised, so the user can retry with reading 1.
TEST_F(SelectWindowTest, AReadingThatDoesNotBeatTheTableShowsTheNotice) {
    Deal({c7, h8, joker, s3});
    OpenTurn(PatternCode::Straight, {6, 7, 8});
    Raise({c7, h8, joker});
    Operation_Click(*client, 0);
    ASSERT_TRUE(Window().visible);
    client->RunEvent([&] { lbSelect_Click(*client, 0); });  // 6-7-8 does not beat 6-7-8
    EXPECT_FALSE(Window().visible);
    EXPECT_TRUE(Main().enabled);
    EXPECT_TRUE(client->ui.ChuPai.visible);
    EXPECT_TRUE(SentPackets().empty());
    for (std::uint32_t card : {c7, h8, joker}) EXPECT_TRUE(Raised(card));

    Operation_Click(*client, 0);  // hides the notice, opens the choice again
    EXPECT_FALSE(client->ui.ChuPai.visible);
    client->RunEvent([&] { lbSelect_Click(*client, 1); });
    EXPECT_EQ(SentPackets().size(), 1u);
    EXPECT_FALSE(client->ui.ChuPai.visible);
}

// Cancelling must leave the turn as it was: cards raised and the play button still enabled.
TEST_F(SelectWindowTest, CancelSendsNothingAndKeepsTheCardsRaised) {
    Deal({c7, h8, joker, s3});
    OpenTurn();
    Raise({c7, h8, joker});
    Operation_Click(*client, 0);
    client->RunEvent([&] { lbCancel_Click(*client); });
    EXPECT_FALSE(Window().visible);
    EXPECT_TRUE(Main().enabled);
    EXPECT_TRUE(SentPackets().empty());
    for (std::uint32_t card : {c7, h8, joker}) EXPECT_TRUE(Raised(card));
    EXPECT_TRUE(S().turn.PlayEnabled);
}

// A page holds four entries unless the readings number nine. Six readings show 0 to 3 and then 4
// to 5, while nine show 0 to 3 and then 4 to 8. The paging button toggles between its two captions
// and, after two presses, returns to page one.
TEST_F(SelectWindowTest, PagesOfFourOrFiveEntries) {
    struct Case {
        int count;
        std::vector<int> firstPage;
        bool paging;
        std::vector<int> secondPage;
    };
    const Case cases[] = {
        {2, {0, 1}, false, {}},
        {4, {0, 1, 2, 3}, false, {}},
        {6, {0, 1, 2, 3}, true, {4, 5}},
        {9, {0, 1, 2, 3}, true, {4, 5, 6, 7, 8}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.count);
        FakeReadings(k.count);
        EXPECT_EQ(VisibleEntries(), k.firstPage);
        EXPECT_EQ(Window().lbNext.visible, k.paging);
        EXPECT_EQ(Window().lbNext.enabled, k.paging);
        EXPECT_EQ(Window().lbNext.caption, "下一页");
        EXPECT_EQ(Window().lbSelect[0].caption, "345");
        if (!k.paging) continue;
        Next();
        EXPECT_EQ(VisibleEntries(), k.secondPage);
        EXPECT_EQ(Window().lbNext.caption, "上一页");
        // Entry 4 is reading 4, whose ranks are 7, 8 and 9.
        EXPECT_EQ(Window().lbSelect[4].caption, "789");
        Next();
        EXPECT_EQ(VisibleEntries(), k.firstPage);
        EXPECT_EQ(Window().lbNext.caption, "下一页");
    }
}

// Entries are spaced 1.2 entry heights apart. Entry 4 begins the second page, so it is excluded
// from the stacking check: with six readings it sits where entry 0 does, and with nine it sits one
// row higher so that five entries fit.
TEST_F(SelectWindowTest, EntriesStackAndTheSecondPageStartsHigherForNine) {
    for (int count : {6, 9}) {
        SCOPED_TRACE(count);
        FakeReadings(count);
        const auto& e = Window().lbSelect;
        const double row = 1.2 * e[0].height;
        for (std::size_t i : {1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
            EXPECT_DOUBLE_EQ(e[i].top, e[i - 1].top + row) << i;
            EXPECT_DOUBLE_EQ(e[i].left, e[0].left);
        }
        EXPECT_DOUBLE_EQ(e[4].top, count == 9 ? e[0].top - row : e[0].top);
    }
}

// The page is reset on each opening. Otherwise the window would reopen on the second page left
// over from the earlier opening.
TEST_F(SelectWindowTest, EveryOpeningStartsOnTheFirstPage) {
    FakeReadings(6);
    Next();
    client->RunEvent([&] { lbCancel_Click(*client); });
    FakeReadings(6);
    EXPECT_EQ(VisibleEntries(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Window().lbNext.caption, "下一页");
}

// Both the choice window and the notice are centred on the main window: 100 + 1024 / 2 = 612
// across and 50 + 768 / 2 = 434 down.
TEST_F(SelectWindowTest, TheWindowIsCentredOverTheTable) {
    Main().left = 100;
    Main().top = 50;
    Main().width = 1024;
    Main().height = 768;
    FakeReadings(2);
    EXPECT_DOUBLE_EQ(Window().left + Window().width / 2, 100 + 512);
    EXPECT_DOUBLE_EQ(Window().top + Window().height / 2, 50 + 384);
    client->RunEvent([&] { ChuPai_Load(*client); });
    const auto& notice = client->ui.ChuPai;
    EXPECT_DOUBLE_EQ(notice.left + notice.width / 2, 100 + 512);
    EXPECT_DOUBLE_EQ(notice.top + notice.height / 2, 50 + 384);
}

// The turn clock picks the last reading when the time runs out with the window open.
TEST_F(SelectWindowTest, TheLastReadingCanBeChosenForTheUser) {
    Deal({c7, h8, joker, s3});
    OpenTurn();
    Raise({c7, h8, joker});
    Operation_Click(*client, 0);
    // Two readings are offered here, so the last index is 1, and the packet must carry the same
    // byte 40 as the 7-8-9 play above.
    const int last = S().turn.classification.InterpretationCount - 1;
    client->RunEvent([&] { lbSelect_Click(*client, last); });
    const auto sent = SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][40], 9 * 16);
    // A reading beyond the list does nothing.
    client->RunEvent([&] { lbSelect_Click(*client, 9); });
    // This expects SentPackets to report only what was sent since it was last read, so the earlier
    // play does not count here.
    EXPECT_TRUE(SentPackets().empty());
}

}  // namespace
}  // namespace pellora
