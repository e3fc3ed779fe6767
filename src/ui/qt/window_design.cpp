#include "ui/qt/window_design.h"

namespace pellora::ui::qt {
namespace {

constexpr std::uint32_t kParchment = 0xF4E9C8;
constexpr std::uint32_t kGold = 0xF2C14E;
constexpr std::uint32_t kPaleBlue = 0xBFD7EA;

}  // namespace

void ApplyWindowDesign(ui::Windows& windows) {
    ui::MainForm& m = windows.main;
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
