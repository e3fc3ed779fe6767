#pragma once
// Every drawable control of a window with its name and array index, in creation order. The
// surface paints them in z-order from this list and hit-tests against it, so a click reaches
// the handler by the same name and index the control carries in the window model.

#include <string_view>
#include <vector>

#include "ui/model/forms.h"

namespace pellora::ui::qt {

struct ControlRef {
    std::string_view name;
    int index = -1;  // -1: not an array element
    ui::Control* control = nullptr;
    ui::Image* image = nullptr;  // exactly one of image and label is set
    ui::Label* label = nullptr;
};

// A list box of a secondary window; lists are drawn by list widgets over the window's surface.
struct ListRef {
    std::string_view name;
    int index = -1;
    ui::ListBox* list = nullptr;
};

// The controls on the table surface Pic1 (Pic1 itself is the surface, not in the list).
std::vector<ControlRef> TableControls(ui::MainForm& m);
// The painted frame's title bar, in window coordinates (only element 0 of each button array
// is on show).
std::vector<ControlRef> FrameControls(ui::MainForm& m);
std::vector<ControlRef> PlayerListControls(ui::PlayerListForm& f);
std::vector<ControlRef> InformationControls(ui::InformationForm& f);
std::vector<ControlRef> SoundSettingsControls(ui::VosSetForm& f);
std::vector<ControlRef> StandingsControls(ui::HeroForm& f);
std::vector<ControlRef> SelectControls(ui::SelectForm& f);
std::vector<ControlRef> RuleNoticeControls(ui::RuleNoticeForm& f);
std::vector<ListRef> SettlementLists(ui::ScoreForm& f);
std::vector<ListRef> StandingsLists(ui::HeroForm& f);
std::vector<ControlRef> ExitControls(ui::ExitForm& f);
std::vector<ControlRef> OtherExitControls(ui::OtherExitForm& f);
std::vector<ControlRef> ReconnectControls(ui::ReconnectForm& f);
std::vector<ControlRef> ChatControls(ui::ChatForm& f);
std::vector<ListRef> ChatLists(ui::ChatForm& f);
std::vector<ControlRef> PhraseControls(ui::PhraseForm& f);
std::vector<ListRef> PhraseLists(ui::PhraseForm& f);

// The refs in painting order: lowest z first; equal z in creation order.
std::vector<ControlRef> InPaintOrder(std::vector<ControlRef> refs);

}  // namespace pellora::ui::qt
