/*
 * Builds flat lists that pair each form control with its name and index for the Qt view: -1 for a
 * single control, or the element's position for an array member. Each entry also carries the
 * control through exactly one of an image or a label pointer. InPaintOrder sorts such a list by z,
 * keeping registration order among equal z. The order the lists are built in therefore decides
 * which control covers which.
 */
#include "ui/qt/control_registry.h"

#include <algorithm>
#include <iterator>

namespace pellora::ui::qt {
namespace {

class Builder {
  public:
    // An image entry fills the image pointer and leaves the label pointer null; the label overload
    // does the reverse.
    Builder& Add(std::string_view name, ui::Image& c, int index = -1) {
        refs.push_back({name, index, &c, &c, nullptr});
        return *this;
    }
    Builder& Add(std::string_view name, ui::Label& c, int index = -1) {
        refs.push_back({name, index, &c, nullptr, &c});
        return *this;
    }
    // Every element of an array goes in under the array's one name, with its own index.
    template <typename T>
    Builder& Add(std::string_view name, ui::ControlArray<T>& array) {
        for (std::size_t i = 0; i < array.size(); ++i) Add(name, array[i], static_cast<int>(i));
        return *this;
    }
    // Names are string views, so only text that outlives the list may go in; every name here is a
    // literal or a static array.
    std::vector<ControlRef> refs;
};

}  // namespace

std::vector<ControlRef> TableControls(ui::MainForm& m) {
    Builder b;
    // Backgrounds first: with equal z, later controls cover earlier ones.
    b.Add("Pic2", m.Pic2).Add("imgDinglan", m.imgDinglan).Add("imgDilan", m.imgDilan);
    b.Add("imgLocation", m.imgLocation).Add("Location", m.Location);
    b.Add("imgword1", m.imgword1).Add("imgword2", m.imgword2);
    b.Add("Bird", m.Bird).Add("Lbchat", m.Lbchat);
    b.Add("Tou", m.Tou).Add("Nid", m.Nid).Add("Cash", m.Cash).Add("Level", m.Level);
    b.Add("imgAllCards", m.imgAllCards).Add("imgBeishu", m.imgBeishu).Add("lblBeishu", m.lblBeishu);
    // One name per hand, since cardImage is an array of arrays and an entry holds a single index.
    static constexpr std::string_view kCardArrays[] = {"cardImage0", "cardImage1", "cardImage2",
                                                       "cardImage3"};
    for (std::size_t p = 0; p < m.cardImage.size(); ++p) b.Add(kCardArrays[p], m.cardImage[p]);
    b.Add("imgZvkuang", m.imgZvkuang);
    b.Add("OK", m.OK).Add("Speak", m.Speak);
    b.Add("Operation", m.Operation).Add("AnNiu", m.AnNiu);
    b.Add("Time_Img", m.Time_Img).Add("Number", m.Number);
    b.Add("shanImage", m.shanImage);
    b.Add("ImgShuffle", m.ImgShuffle).Add("LblShuffle", m.LblShuffle);
    return b.refs;
}

std::vector<ControlRef> PlayerListControls(ui::PlayerListForm& f) {
    Builder b;
    b.Add("Tou", f.Tou).Add("ID", f.ID).Add("Image1", f.Image1);
    return b.refs;
}

std::vector<ControlRef> StandingsControls(ui::HeroForm& f) {
    // The hero window's own controls go after the shared player-list ones, so they cover them at
    // equal z.
    std::vector<ControlRef> refs = PlayerListControls(f);
    Builder b;
    b.Add("sunScore", f.sunScore).Add("Label1", f.Label1).Add("Label2", f.Label2);
    refs.insert(refs.end(), b.refs.begin(), b.refs.end());
    return refs;
}

std::vector<ControlRef> FrameControls(ui::MainForm& m) {
    Builder b;
    b.Add("ImgIcon", m.ImgIcon).Add("lcaption", m.lcaption).Add("LbMove", m.LbMove);
    b.Add("ImgClose", m.ImgClose[0], 0).Add("ImgMin", m.ImgMin[0], 0);
    return b.refs;
}

std::vector<ControlRef> InformationControls(ui::InformationForm& f) {
    Builder b;
    static constexpr std::string_view kCaptions[] = {
        "Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7", "Label8", "Label9"};
    // Bounded by both the form's labels and the nine names, so labels past the ninth get no entry.
    for (std::size_t i = 0; i < f.Labels.size() && i < std::size(kCaptions); ++i) {
        b.Add(kCaptions[i], f.Labels[i]);
    }
    b.Add("Inf", f.Inf);
    return b.refs;
}

std::vector<ControlRef> SoundSettingsControls(ui::VosSetForm& f) {
    Builder b;
    b.Add("Image1", f.Image1).Add("Command2", f.Command2).Add("Command1", f.Command1);
    return b.refs;
}

std::vector<ControlRef> SelectControls(ui::SelectForm& f) {
    Builder b;
    b.Add("lbSelect", f.lbSelect).Add("lbNext", f.lbNext).Add("lbCancel", f.lbCancel);
    return b.refs;
}

std::vector<ControlRef> RuleNoticeControls(ui::RuleNoticeForm& f) {
    Builder b;
    b.Add("Label2", f.Label2).Add("Label1", f.Label1);
    return b.refs;
}

std::vector<ListRef> SettlementLists(ui::ScoreForm& f) {
    std::vector<ListRef> refs;
    for (std::size_t i = 0; i < f.State.size(); ++i) {
        // One list entry per State list, indexed like the array controls.
        refs.push_back({"State", static_cast<int>(i), &f.State[i]});
    }
    return refs;
}

std::vector<ListRef> StandingsLists(ui::HeroForm& f) {
    // Num is a single list, so its index is -1; each Grade list gets its own index.
    std::vector<ListRef> refs{{"Num", -1, &f.Num}};
    for (std::size_t i = 0; i < f.Grade.size(); ++i) {
        refs.push_back({"Grade", static_cast<int>(i), &f.Grade[i]});
    }
    return refs;
}

std::vector<ControlRef> ExitControls(ui::ExitForm& f) {
    Builder b;
    b.Add("Label2", f.Label2).Add("Label1", f.Label1);
    b.Add("pbCloseMe", f.pbCloseMe).Add("pbCancel", f.pbCancel);
    return b.refs;
}

std::vector<ControlRef> OtherExitControls(ui::OtherExitForm& f) {
    Builder b;
    b.Add("Label1", f.Label1).Add("imgOK", f.imgOK).Add("imgCancel", f.imgCancel);
    return b.refs;
}

std::vector<ControlRef> ReconnectControls(ui::ReconnectForm& f) {
    Builder b;
    b.Add("lbReconnect", f.lbReconnect).Add("lbTime", f.lbTime);
    b.Add("pbReconnect", f.pbReconnect).Add("pbCancel", f.pbCancel);
    return b.refs;
}

std::vector<ControlRef> ChatControls(ui::ChatForm& f) {
    Builder b;
    b.Add("Label1", f.Label1);
    return b.refs;
}

std::vector<ListRef> ChatLists(ui::ChatForm& f) {
    return {{"Text1", -1, &f.Text1}};
}

std::vector<ControlRef> PhraseControls(ui::PhraseForm& f) {
    Builder b;
    b.Add("Label1", f.Label1);
    return b.refs;
}

std::vector<ListRef> PhraseLists(ui::PhraseForm& f) {
    return {{"List1", -1, &f.List1}, {"List2", -1, &f.List2}};
}

std::vector<ControlRef> InPaintOrder(std::vector<ControlRef> refs) {
    // stable_sort keeps the built order among equal z, which the backgrounds-first order of
    // TableControls relies on. The list comes in by value and goes back sorted.
    std::stable_sort(refs.begin(), refs.end(), [](const ControlRef& a, const ControlRef& b) {
        return a.control->z < b.control->z;
    });
    return refs;
}

}  // namespace pellora::ui::qt
