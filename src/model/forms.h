#pragma once
// The client's windows with the controls the routines touch. Names are the client's own
// control names, so a routine reads like the table it drives.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "model/controls.h"

namespace pellora::ui {

inline constexpr std::size_t kHandSlots = 14;

struct WebView : Control {
    WebView() { visible = false; }
    std::string address;
    // Bumped for every navigation, so the same address can be loaded again.
    int navigations = 0;
};

struct MainForm : Form {
    MainForm() {
        HideDuringDesign();
        for (Control* control :
             std::initializer_list<Control*>{&Skin, &ImgIcon, &LbMove, &lcaption}) {
            control->visible = false;
        }
        for (auto* array : {&ImgClose, &ImgMin}) {
            for (Image& image : *array) image.visible = false;
        }
        Chat.maxLength = 100;
    }

    // The painted frame of a window larger than the table: the skin picture whose pieces make
    // the borders and the title strip, and the title bar's controls. Their coordinates are
    // pixels of the window, not of the table surface.
    Image Skin;
    Image ImgIcon;
    // Element 0 is shown; 1, 2 and 3 keep its normal, highlighted and pressed pictures.
    ControlArray<Image> ImgClose{4};
    ControlArray<Image> ImgMin{4};
    Label LbMove;  // the title bar's drag area
    Label lcaption;
    // The title-bar buttons show their normal pictures.
    bool ChromeNormal = false;
    // The drag area shows the four-way arrow once a drag has started from it.
    bool LbMoveSizeAll = false;

    Image Pic1;  // the table surface
    Image Pic2;  // the small table picture
    Image imgDinglan;
    Image imgDilan;

    ControlArray<ListBox> Sysmsg{2};
    WebView WebBrowser1;
    Image Bird;
    TextBox Chat;
    Label Lbchat;

    // Arrays start at their final sizes, so no routine can reach an element that the layout
    // has not created yet; the layout's Load calls then only place them.
    std::array<ControlArray<Image>, 4> cardImage{
        ControlArray<Image>{kHandSlots}, ControlArray<Image>{kHandSlots},
        ControlArray<Image>{kHandSlots}, ControlArray<Image>{kHandSlots}};
    ControlArray<Image> shanImage{3};
    ControlArray<Image> Operation{6};
    // Five frames (0..4): at most five wild cards on the table carry one.
    ControlArray<Image> imgZvkuang{5};
    ControlArray<Image> Speak{4};
    ControlArray<Image> AnNiu{9};
    ControlArray<Image> Tou{4};
    ControlArray<Image> OK{4};
    ControlArray<Label> Nid{4};
    ControlArray<Label> Cash{4};
    ControlArray<Label> Level{4};

    Image Time_Img;
    Label Number;
    Label lblBeishu;
    Image imgBeishu;
    Image imgAllCards;
    Label Location;
    Image imgLocation;
    Image imgword1;
    Image imgword2;
    Image ImgShuffle;
    Label LblShuffle;
    // The round trip of the user's last play or pass: a light and the milliseconds.
    Image imgRoundTrip;
    Label lblRoundTrip;
    // The ring around the hand card the keyboard stands on.
    Image imgKeyFocus;
    // The avatar menu: mute or unmute that player.
    PopupMenu TouMenu;

    Timer TimerBong{.interval = 50};  // the pump
    Timer TimerKeepAlive{.interval = 5000};
    Timer TimerChat{.interval = 800};   // the pause after a line sent with Enter
    Timer TimerMusic{.interval = 500};  // the follow-up sound after a bomb voice
    Timer Timerformer;
    Timer TimerShuffle;

    double fontSize = 9;
    // The window is larger than the 1024 x 768 design in some dimension: it gets its frame
    // (borders and title strip) drawn around the table surface.
    bool framed = false;
    // Bumped each time the window is to come above other windows without staying on top.
    int raiseCount = 0;

    // Cleared while the choice window is open, so no second play can start: the view passes
    // no input to the main window while it is clear.
    bool enabled = true;
    // Hover state of the six operation buttons.
    std::array<bool, 6> OperationHover{};
    // Alt then C opens the chat window: Alt sets the first latch, C the second.
    bool altLatch = false;
    bool cLatch = false;

  private:
    // Controls that only mean something during a deal (play buttons, clock, multiplier, cards,
    // bubbles, ready marks, wild frames, the seat-change picture) start hidden, so the table
    // shows none of them before the routines that place them have run.
    void HideDuringDesign() {
        for (auto& images : cardImage) {
            for (Image& card : images) card.visible = false;
        }
        for (auto* array : {&shanImage, &Operation, &imgZvkuang, &Speak, &OK}) {
            for (Image& image : *array) image.visible = false;
        }
        for (Control* control : std::initializer_list<Control*>{
                 &imgBeishu, &lblBeishu, &imgAllCards, &Time_Img, &Number, &ImgShuffle, &LblShuffle,
                 &imgRoundTrip, &lblRoundTrip, &imgKeyFocus}) {
            control->visible = false;
        }
    }
};

// A result or player window with an avatar and a name per position.
struct PlayerListForm : Form {
    // A seat without player data still shows which column is whose.
    PlayerListForm() {
        for (std::size_t p = 0; p < ID.size(); ++p) ID[p].caption = "玩家" + std::to_string(p);
    }
    ControlArray<Image> Tou{4};
    ControlArray<Label> ID{4};
    // Two picture buttons that close the window.
    ControlArray<Image> Image1{2};
};

// The settlement window: the full breakdown per position in State(0..3), the final line per
// position in State(4..7).
struct ScoreForm : PlayerListForm {
    // Loaded once; a later settlement shows it where the user left it.
    bool loaded = false;
    ControlArray<ListBox> State{8};
};

// The standings window: deal numbers, each position's results and running totals.
struct HeroForm : PlayerListForm {
    bool loaded = false;
    Label Label1;    // "局 数" over the deal numbers
    Label Label2;    // "输赢总分：" beside the totals
    Label lblSteps;  // "逐步回看": the deals of this run play by play
    ListBox Num;
    ControlArray<ListBox> Grade{4};
    ControlArray<Label> sunScore{4};
};

// Nine facts about one player: fixed captions Label1..Label9 and the values Inf(0..8).
struct InformationForm : Form {
    bool loaded = false;
    // Unloaded, a window forgets what it was; its load handler runs again at the next showing.
    void Unload() {
        Hide();
        loaded = false;
    }
    ControlArray<Label> Labels{9};  // Label1 .. Label9
    ControlArray<Label> Inf{9};
};

// The sound settings: captions Image1(0..5), their switches Command2(0..5) (the last two: the
// turn alert and the four-colour deck), OK Command1(0) and cancel Command1(1).
struct VosSetForm : Form {
    bool loaded = false;
    // The switches toggled since the last closing are forgotten with the window.
    void Unload() {
        Hide();
        loaded = false;
    }
    ControlArray<Label> Image1{6};
    ControlArray<Image> Command2{1};
    ControlArray<Image> Command1{2};
    // Switch i has been toggled an odd number of times since the window was last closed.
    std::array<bool, 6> Changed{};
};

struct NoticeForm : Form {
    Label Label1;
    Label Label2;  // frmExit: the warning that leaving during a deal costs points
};

// The user's own way off the table.
struct ExitForm : NoticeForm {
    ExitForm() {
        caption = "退出";
        Label1.caption = "您真的要退出吗？";
        Label2.caption = "游戏正在进行，逃跑会扣分！";
    }
    // The dialog has no load handler; every opening decides its warning line afresh.
    void Unload() {
        Hide();
        Label2.visible = false;
    }
    Image pbCloseMe;
    Image pbCancel;
};

// The notice that the client must leave; whoever shows it sets Label1.
struct OtherExitForm : NoticeForm {
    OtherExitForm() { caption = "退出"; }
    Image imgOK;
    Image imgCancel;
};

// Loaded hidden when the link drops during a deal; its timers run the reconnect attempts.
struct ReconnectForm : Form {
    ReconnectForm() {
        lbReconnect.caption = "发现网络断开，需要重连吗？";
        lbTime.caption = "30 秒后自动重连";
    }
    bool loaded = false;
    Label lbReconnect;
    Label lbTime;
    Image pbReconnect;
    Image pbCancel;
    Timer TimerReconnect{.interval = 1};
    Timer TimerCount{.interval = 3000};
};

// The chat history; its label across the top closes it.
struct ChatForm : Form {
    ListBox Text1;
    Label Label1;
};

// The quick phrases: a double-click on a line of List1 sends it. List2 is part of the window
// but never shown or filled.
struct PhraseForm : Form {
    bool loaded = false;
    ListBox List1;
    ListBox List2;
    Label Label1;
};

// The choice between readings of a wild-card play: one entry per reading, two pages.
struct SelectForm : Form {
    bool loaded = false;
    ControlArray<Label> lbSelect{1};
    Label lbNext;
    Label lbCancel;
};

// The notice of a play refused by the rules.
struct RuleNoticeForm : Form {
    bool loaded = false;
    void Unload() {
        Hide();
        loaded = false;
    }
    Label Label1;
    Label Label2;
};

// The last deals step by step: a heading, the plays so far, and a row of word buttons
// (previous deal, previous step, next step, next deal, close).
struct DealStepsForm : Form {
    Label Label1;
    ListBox List1;
    ControlArray<Label> Buttons{5};
};

struct Windows {
    // Moves on with every event that may have written the windows, so a view redraws only
    // after it moved: routines that never write them (bytes arriving, a keep-alive) leave it.
    std::uint64_t changes = 0;
    MainForm main;
    ScoreForm Score;
    HeroForm Hero;
    OtherExitForm frmOtherExit;
    ExitForm frmExit;
    ReconnectForm frmReconnect;
    ChatForm Talk;
    PhraseForm huifu;
    SelectForm frmSelect;
    RuleNoticeForm ChuPai;
    InformationForm Information;
    VosSetForm VosSet;
    DealStepsForm Steps;
};

}  // namespace pellora::ui
