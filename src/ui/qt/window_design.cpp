#include "ui/qt/window_design.h"

#include <string>
#include <utility>

namespace pellora::ui::qt {
namespace {

constexpr std::uint32_t kParchment = 0xF4E9C8;
constexpr std::uint32_t kGold = 0xF2C14E;
constexpr std::uint32_t kPaleBlue = 0xBFD7EA;

// The settlement window: one column per position, avatar and name over the breakdown, the
// final line at the foot.
constexpr double kScoreColumn = 158;
constexpr double kScoreMargin = 8;
constexpr double kLineHeight = 14;
constexpr int kBreakdownLines = 15;

void DesignSettlement(ui::ScoreForm& f) {
    f.width = 2 * kScoreMargin + 4 * kScoreColumn;
    const double listTop = 84;
    const double listHeight = kBreakdownLines * kLineHeight + 4;
    const double finalTop = listTop + listHeight + 6;
    f.height = finalTop + 2 * kLineHeight + kScoreMargin;
    for (std::size_t p = 0; p < 4; ++p) {
        const double left = kScoreMargin + kScoreColumn * static_cast<double>(p);
        const double width = kScoreColumn - 8;
        f.Tou[p].Move(left + (width - 48) / 2, kScoreMargin, 48, 48);
        f.Tou[p].stretch = true;
        f.ID[p].Move(left, 60, width, 20);
        f.ID[p].fontSize = 10;
        f.State[p].Move(left, listTop, width, listHeight);
        f.State[p + 4].Move(left, finalTop, width, 2 * kLineHeight);
        f.State[p + 4].fontSize = 10;
    }
}

// The standings window: the deal numbers, then one column per position with each deal's
// result and the running total at the foot.
void DesignStandings(ui::HeroForm& f) {
    constexpr double kColumn = 120;
    constexpr double kNumWidth = 60;
    constexpr double kListTop = 84;
    constexpr double kListHeight = 16 * kLineHeight + 4;
    f.width = 2 * kScoreMargin + kNumWidth + 4 * kColumn;
    f.height = kListTop + kListHeight + 30 + kScoreMargin;
    f.Num.Move(kScoreMargin, kListTop, kNumWidth, kListHeight);
    for (std::size_t p = 0; p < 4; ++p) {
        const double left = kScoreMargin + kNumWidth + kColumn * static_cast<double>(p);
        const double width = kColumn - 8;
        f.Tou[p].Move(left + (width - 48) / 2, kScoreMargin, 48, 48);
        f.Tou[p].stretch = true;
        f.ID[p].Move(left, 60, width, 20);
        f.ID[p].fontSize = 10;
        f.Grade[p].Move(left, kListTop, width, kListHeight);
        f.sunScore[p].Move(left, kListTop + kListHeight + 6, width, 20);
        f.sunScore[p].fontSize = 10;
    }
}

// A small window whose label across the top closes it, over one list.
constexpr double kStripHeight = 22;
constexpr std::uint32_t kInk = 0x2A2418;
constexpr std::uint32_t kStrip = 0x6B4E1F;

void DesignClosingStrip(ui::Label& strip, double width, std::string caption) {
    strip.Move(0, 0, width, kStripHeight);
    strip.caption = std::move(caption);
    strip.foreColor = kStrip;
    strip.fontSize = 10;
}

void DesignListUnderStrip(ui::ListBox& list, double width, double height) {
    list.Move(kScoreMargin, kStripHeight + 2, width - 2 * kScoreMargin,
              height - kStripHeight - 2 - kScoreMargin);
    list.foreColor = kInk;
}

// The chat history: lines are cut at 44 half-width units, which this width holds with room
// for the indenting blank. Low enough to leave the table's message lines in view below it.
void DesignChat(ui::ChatForm& f) {
    f.caption = "聊天";
    f.width = 340;
    f.height = 175;
    DesignClosingStrip(f.Label1, f.width, "聊天记录（点此关闭）");
    DesignListUnderStrip(f.Text1, f.width, f.height);
}

// The quick phrases: a dozen lines without scrolling.
void DesignPhrases(ui::PhraseForm& f) {
    f.caption = "快捷短语";
    f.width = 250;
    f.height = 205;
    DesignClosingStrip(f.Label1, f.width, "双击后发送你想说的话");
    DesignListUnderStrip(f.List1, f.width, f.height);
    DesignListUnderStrip(f.List2, f.width, f.height);
    f.List2.visible = false;
}

}  // namespace

void ApplyWindowDesign(ui::Windows& windows) {
    DesignSettlement(windows.Score);
    DesignStandings(windows.Hero);
    DesignChat(windows.Talk);
    DesignPhrases(windows.huifu);
    ui::MainForm& m = windows.main;
    // The multiplier stands on the table's top left corner, below the top strip in both
    // layouts and clear of the left seat's cards; its number sits in the picture's box.
    m.imgBeishu.Move(16, 112);
    m.lblBeishu.Move(m.imgBeishu.left + 52, m.imgBeishu.top + 2);
    // A custom lobby replaces the caption; the standard one keeps the program's name.
    m.caption = "Pellora";
    for (auto& l : m.Nid) l.foreColor = kParchment;
    for (auto& l : m.Cash) l.foreColor = kGold;
    for (auto& l : m.Level) l.foreColor = kPaleBlue;
    m.Location.foreColor = kParchment;
    m.lblBeishu.foreColor = kGold;
    m.LblShuffle.foreColor = kParchment;
    m.Lbchat.foreColor = kParchment;
}

}  // namespace pellora::ui::qt
