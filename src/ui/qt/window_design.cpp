#include "ui/qt/window_design.h"

#include <initializer_list>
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
    f.Label1.caption = "局 数";
    f.Label1.fontSize = 10;
    f.Label1.Move(kScoreMargin, 60, kNumWidth, 20);
    f.Label2.caption = "输赢总分：";
    f.Label2.Move(kScoreMargin, kListTop + kListHeight + 8, kNumWidth, 20);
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

constexpr int kCloseCross = 1011;  // the title-bar cross, 27 x 19
constexpr int kCloseWords = 174;   // "关闭", 64 x 26
constexpr double kCrossWidth = 27;
constexpr double kCrossHeight = 19;
constexpr double kWordsWidth = 64;
constexpr double kWordsHeight = 26;

// Either picture button closes the window: a cross in the top right corner and "关闭" at the
// foot. The window grows by the foot's height.
void DesignCloseButtons(ui::PlayerListForm& f) {
    f.Image1[0].picture = kCloseCross;
    f.Image1[0].Move(f.width - kCrossWidth - 4, 4, kCrossWidth, kCrossHeight);
    f.height += kWordsHeight + 6;
    f.Image1[1].picture = kCloseWords;
    f.Image1[1].Move((f.width - kWordsWidth) / 2, f.height - kWordsHeight - 6, kWordsWidth,
                     kWordsHeight);
}

// The player information pop-up: nine captions and their values in two columns.
void DesignInformation(ui::InformationForm& f) {
    static const char* const kCaptions[] = {"玩家昵称", "性    别", "所 在 地",
                                            "积    分", "信 用 度", "登录次数",
                                            "掉线次数", "胜场次数", "败场次数"};
    constexpr double kRow = 22;
    f.width = 230;
    f.height = 9 * kRow + 16;
    for (std::size_t i = 0; i < 9; ++i) {
        const double top = 8 + kRow * static_cast<double>(i);
        f.Labels[i].caption = kCaptions[i];
        f.Labels[i].fontSize = 10;
        f.Labels[i].foreColor = 0x6B4F1D;
        f.Labels[i].Move(12, top + 2, 76, kRow);
        f.Inf[i].Move(96, top);
    }
}

// The sound settings: a caption per switch, the switch beside it, OK and cancel at the foot
// (their places come with the window's load).
void DesignSoundSettings(ui::VosSetForm& f) {
    static const char* const kCaptions[] = {"背景音乐", "系统声音", "功能声音", "牌桌颜色"};
    f.caption = "音效设置";
    f.width = 230;
    f.height = 310;
    for (std::size_t i = 0; i < 4; ++i) {
        ui::Label& caption = f.Image1[i];
        caption.caption = kCaptions[i];
        caption.fontSize = 12;
        caption.foreColor = 0x3A2A0A;
        caption.Move(28, 40 + 52 * static_cast<double>(i), 80, 30);
    }
}

// The small dialogs: their text over two buttons side by side at the foot.
constexpr double kDialogWidth = 300;
constexpr double kDialogHeight = 150;

void PlaceButtons(ui::Image& ok, ui::Image& cancel, double width) {
    const double gap = 30;
    const double left = (kDialogWidth - 2 * width - gap) / 2;
    ok.Move(left, kDialogHeight - 48, width, 30);
    cancel.Move(left + width + gap, kDialogHeight - 48, width, 30);
}

void DesignDialogs(ui::Windows& w) {
    for (ui::Form* f :
         std::initializer_list<ui::Form*>{&w.frmExit, &w.frmOtherExit, &w.frmReconnect}) {
        f->width = kDialogWidth;
        f->height = kDialogHeight;
    }
    w.frmExit.Label2.Move(20, 20, kDialogWidth - 40, 22);
    w.frmExit.Label2.foreColor = 0xB00000;
    w.frmExit.Label1.Move(20, 50, kDialogWidth - 40, 22);
    PlaceButtons(w.frmExit.pbCloseMe, w.frmExit.pbCancel, 65);
    w.frmOtherExit.Label1.Move(20, 24, kDialogWidth - 40, 48);
    PlaceButtons(w.frmOtherExit.imgOK, w.frmOtherExit.imgCancel, 70);
    w.frmReconnect.lbReconnect.Move(20, 20, kDialogWidth - 40, 22);
    w.frmReconnect.lbTime.Move(20, 50, kDialogWidth - 40, 22);
    PlaceButtons(w.frmReconnect.pbReconnect, w.frmReconnect.pbCancel, 65);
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
    windows.Score.caption = "战绩板";
    windows.Hero.caption = "英雄榜";
    DesignCloseButtons(windows.Score);
    DesignCloseButtons(windows.Hero);
    DesignInformation(windows.Information);
    DesignSoundSettings(windows.VosSet);
    DesignDialogs(windows);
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
