#pragma once
// The client's windows with the controls the routines touch. Names are the client's own
// control names, so a routine reads like the table it drives.

#include <array>
#include <string>

#include "ui/model/controls.h"

namespace pellora::ui {

inline constexpr std::size_t kHandSlots = 14;

struct WebView : Control {
    WebView() { visible = false; }
    std::string address;
};

struct MainForm : Form {
    Image Pic1;    // the table surface
    Image Pic2;    // the small table picture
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
    ControlArray<Image> imgZvkuang{4};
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

    Timer TimerBong;
    Timer TimerKeepAlive;
    Timer TimerChat;
    Timer TimerMusic;
    Timer Timerformer;
    Timer TimerShuffle;

    double fontSize = 9;
};

// A result or player window with an avatar and a name per position.
struct PlayerListForm : Form {
    ControlArray<Image> Tou{4};
    ControlArray<Label> ID{4};
};

struct NoticeForm : Form {
    Label Label1;
};

struct ReconnectForm : Form {
    bool loaded = false;
    Label Label1;
    Timer Timer1;
    Timer Timer2;
};

struct ChatForm : Form {
    ListBox history;
};

struct Windows {
    MainForm main;
    PlayerListForm Score;
    PlayerListForm Hero;
    NoticeForm frmOtherExit;
    NoticeForm frmExit;
    ReconnectForm frmReconnect;
    ChatForm Talk;
    Form frmSelect;
    Form ChuPai;
};

}  // namespace pellora::ui
