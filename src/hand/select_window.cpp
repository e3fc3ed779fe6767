/*
 * Runs the choice window for the readings of a wild-card play and the notice for a refused play.
 * OpenSelectWindow rebuilds the window from its design through frmSelect_Load, captions one entry
 * per reading of the last classification, shows the first page and disables the main window.
 * lbNext_Click flips between the pages, and lbSelect_Click closes the window, counts the raised
 * hand cards, then sends the reading or shows the rule notice. Every handler re-reads
 * c.state.turn.classification, so it must stay unchanged while the window is open.
 */
#include "hand/select_window.h"

#include <algorithm>
#include <array>
#include <span>

#include "client/client.h"
#include "hand/play.h"
#include "rules/cards.h"
#include "rules/compare.h"

namespace pellora {

namespace {

// Entries 0..3 form the first page, 4..8 the second.
constexpr int kEntries = 9;
constexpr int kFirstPageEntries = 4;
constexpr const char* kNextPage = "下一页";
constexpr const char* kPreviousPage = "上一页";

// Design geometry of the two windows (pixels of the window's client area).
constexpr double kSelectWidth = 200;
constexpr double kSelectHeight = 190;
constexpr double kEntryLeft = 24;
constexpr double kEntryTop = 16;
constexpr double kEntryWidth = 152;
constexpr double kEntryHeight = 20;
constexpr double kNoticeWidth = 220;
constexpr double kNoticeHeight = 90;

// Clamped to 0..9 so entry indices stay within the nine labels that frmSelect_Load creates; a
// negative count gives no entries.
int ReadingCount(const Client& c) {
    return std::clamp<int>(c.state.turn.classification.InterpretationCount, 0, kEntries);
}

// Half-open range [from, to); an empty range, such as from 4 to a count of 2, does nothing.
// Enabled always follows visible.
void ShowEntries(ui::SelectForm& f, int from, int to, bool show) {
    for (int i = from; i < to; ++i) {
        ui::Label& l = f.lbSelect[static_cast<std::size_t>(i)];
        l.visible = show;
        l.enabled = show;
    }
}

ui::SelectForm DesignSelectForm() {
    ui::SelectForm f;
    f.caption = "";
    f.width = kSelectWidth;
    f.height = kSelectHeight;
    f.lbSelect[0].Move(kEntryLeft, kEntryTop, kEntryWidth, kEntryHeight);
    f.lbNext.caption = kNextPage;
    f.lbNext.Move(kEntryLeft, kSelectHeight - 40, 60, kEntryHeight);
    f.lbCancel.caption = "取 消";
    f.lbCancel.Move(kSelectWidth - kEntryLeft - 60, kSelectHeight - 40, 60, kEntryHeight);
    return f;
}

}  // namespace

std::string InterpretationText(const rules::InterpretationRow& row, int n) {
    std::string text;
    // Clamped so a large n never reads past the row's position columns; n of zero or less gives an
    // empty string.
    const int positions = std::clamp(n, 0, rules::kPositionColumns);
    for (int p = 0; p < positions; ++p) text += rules::RankName(rules::PositionRank(row, p));
    return text;
}

void frmSelect_Load(Client& c) {
    // Every opening starts from the design: first page, no entries left from before.
    ui::SelectForm& f = c.ui.frmSelect;
    f = DesignSelectForm();
    f.loaded = true;
    f.topmost = true;
    f.CentreOver(c.ui.main);
    // Elements 1..8 are created as copies of entry 0, taking its size and position before the loop
    // below offsets them.
    f.lbSelect.Load(kEntries - 1);
    ShowEntries(f, 0, kEntries, false);
    for (int i = 1; i < kEntries; ++i) {
        ui::Label& prev = f.lbSelect[static_cast<std::size_t>(i - 1)];
        ui::Label& l = f.lbSelect[static_cast<std::size_t>(i)];
        l.left = prev.left;
        // Rows are 1.2 heights apart, and entry 4 restarts at entry 0's top to begin the second
        // page. With height 20 and top 16, entries 0..3 get tops 16, 40, 64, 88, and entries 4..8
        // get 16, 40, 64, 88, 112.
        l.top = i == kFirstPageEntries ? f.lbSelect[0].top : prev.top + 1.2 * l.height;
    }
    const int count = ReadingCount(c);
    if (count == kEntries) {
        // Five entries on the second page: it starts one row higher.
        ui::Label& fifth = f.lbSelect[kFirstPageEntries];
        fifth.top -= 1.2 * fifth.height;
        for (int i = kFirstPageEntries + 1; i < kEntries; ++i) {
            f.lbSelect[static_cast<std::size_t>(i)].top -= 1.2 * fifth.height;
        }
    }
    f.lbNext.visible = count > kFirstPageEntries;
}

void OpenSelectWindow(Client& c, int n) {
    frmSelect_Load(c);
    ui::SelectForm& f = c.ui.frmSelect;
    const int count = ReadingCount(c);
    for (int i = 0; i < count; ++i) {
        f.lbSelect[static_cast<std::size_t>(i)].caption = InterpretationText(
            c.state.turn.classification.Interpretations[static_cast<std::size_t>(i)], n);
    }
    ShowEntries(f, 0, std::min(count, kFirstPageEntries), true);
    f.lbNext.visible = count > kFirstPageEntries;
    f.lbNext.enabled = count > kFirstPageEntries;
    c.ui.main.enabled = false;
    f.Show();
}

void lbNext_Click(Client& c) {
    ui::SelectForm& f = c.ui.frmSelect;
    // Only a loaded window has its entries; a click cannot come from one that is not.
    if (!f.loaded) return;
    const int count = ReadingCount(c);
    // The caption records which page is up: it reads as the next-page text while the first page
    // shows.
    if (f.lbNext.caption == kNextPage) {
        f.lbNext.caption = kPreviousPage;
        ShowEntries(f, 0, kFirstPageEntries, false);
        ShowEntries(f, kFirstPageEntries, count, true);
    } else {
        f.lbNext.caption = kNextPage;
        ShowEntries(f, kFirstPageEntries, count, false);
        ShowEntries(f, 0, std::min(count, kFirstPageEntries), true);
    }
}

void UnloadSelectWindow(Client& c) {
    c.ui.frmSelect.Hide();
    // With loaded cleared, lbNext_Click ignores any further clicks until the window is opened
    // again.
    c.ui.frmSelect.loaded = false;
    c.ui.main.enabled = true;
}

void lbCancel_Click(Client& c) {
    UnloadSelectWindow(c);
}

void lbSelect_Click(Client& c, int i) {
    const TurnState& t = c.state.turn;
    if (i < 0 || i >= ReadingCount(c)) return;
    // The window closes before the check, so a refused reading leaves only the rule notice, with
    // the cards still raised.
    UnloadSelectWindow(c);
    int n = 0;
    const SeatState& seat = c.state.seats[0];
    const ui::MainForm& m = c.ui.main;
    // n counts the raised cards: hand slots whose image lies above HandTop. Slots whose image
    // index falls outside the array are not counted.
    for (int s = 0; s < std::clamp<int>(seat.cardCount, 0, kHandSlots); ++s) {
        const std::int16_t index = seat.hand[static_cast<std::size_t>(s)].imageIndex;
        if (index >= 0 && static_cast<std::size_t>(index) < m.cardImage[0].size() &&
            m.cardImage[0][static_cast<std::size_t>(index)].top < t.HandTop) {
            ++n;
        }
    }
    const rules::InterpretationRow& row =
        t.classification.Interpretations[static_cast<std::size_t>(i)];
    if (rules::PlayAllowed(row, n, t.toBeat)) {
        // Index i is passed on unchanged, because OpenSelectWindow captioned entry i from
        // Interpretations[i].
        SendPlay(c, i);
        HideRuleNotice(c);
    } else {
        ChuPai_Load(c);
    }
}

void ChuPai_Load(Client& c) {
    ui::RuleNoticeForm& f = c.ui.ChuPai;
    // Caption and geometry are set on the first showing only. Later showings reuse them, but are
    // centred again over the main window's current position.
    if (!f.loaded) {
        f.caption = "出牌非法";
        f.width = kNoticeWidth;
        f.height = kNoticeHeight;
        f.Label1.Move(0, 0, kNoticeWidth, kNoticeHeight);
        f.Label2.Move(20, 30, kNoticeWidth - 40, 24);
        f.loaded = true;
    }
    f.Show();
    f.topmost = true;
    f.CentreOver(c.ui.main);
    f.Label2.caption = "不符合规则！";
    f.BringToFront(f.Label2);
    // Label1 covers the whole notice and comes in front last, so a click anywhere on the notice
    // reaches ChuPai_Label1_Click, which hides it.
    f.BringToFront(f.Label1);
}

void HideRuleNotice(Client& c) {
    c.ui.ChuPai.Hide();
}

void ChuPai_Label1_Click(Client& c) {
    HideRuleNotice(c);
}

}  // namespace pellora
