/*
 * Runs the sound settings dialog with six switches: music, effects, sounds, table colour, turn
 * alert and four-colour deck. A click takes effect at once and flips that switch's Changed flag.
 * Cancel turns back every switch whose flag is still set, so a switch clicked twice is left alone.
 * OK keeps the changes, and both buttons hide the dialog and clear the flags.
 */
#include "audio/sound_settings.h"

#include "audio/sound.h"
#include "client/client.h"
#include "client/resources.h"
#include "client/user_settings.h"
#include "pictures/design_pictures.h"

namespace pellora {
namespace {

// Indices into Command2, Image1 and Changed alike.
constexpr int kSwitches = 6;
constexpr int kMusic = 0;
constexpr int kEffects = 1;
constexpr int kSounds = 2;
constexpr int kTableColour = 3;
constexpr int kTurnAlert = 4;
constexpr int kFourColour = 5;

// The picture id comes from DialogPictures, indexed by the enum's value.
void ShowDialogPicture(Client& c, DialogPicture picture, ui::Image& button) {
    LoadResourcePicture(c, c.state.pictures.DialogPictures[static_cast<std::size_t>(picture)],
                        button);
}

// A switch's button offers the change: "off" while the sound is on, "on" while it is off.
// The colour button names the colour on show.
void ShowSwitch(Client& c, int i) {
    const SoundState& s = c.state.sound;
    ui::Image& button = c.ui.VosSet.Command2[static_cast<std::size_t>(i)];
    if (i == kTableColour) {
        ShowDialogPicture(c, s.GreenTable ? DialogPicture::GreenTable : DialogPicture::BlueTable,
                          button);
        return;
    }
    const UserSettings& u = c.state.settings;
    // Any index not named here, kSounds included, shows SoundOn.
    const bool on = i == kMusic        ? s.MusicOn
                    : i == kEffects    ? s.EffectsOn
                    : i == kTurnAlert  ? u.TurnAlert
                    : i == kFourColour ? u.FourColourDeck
                                       : s.SoundOn;
    ShowDialogPicture(c, on ? DialogPicture::Off : DialogPicture::On, button);
}

// The large layout is told apart only by ScaleX equalling kLargeScale.
bool LargeLayout(const Client& c) {
    return c.state.display.ScaleX == kLargeScale;
}

void PaintTable(Client& c, bool green) {
    ui::MainForm& m = c.ui.main;
    // Only the large table pictures are used, which is why Toggle calls this in the large layout
    // only.
    LoadResourcePicture(
        c, DesignPictureId(green ? DesignPicture::TableGreenLarge : DesignPicture::TableBlueLarge),
        m.Pic1);
    // Keeps the table picture behind every other control of the form.
    m.SendToBack(m.Pic1);
}

// Turns switch i over, with its effect.
void Toggle(Client& c, int i) {
    SoundState& s = c.state.sound;
    switch (i) {
        case kMusic:
            s.MusicOn = !s.MusicOn;
            // Music on starts SoundTable[1] looping at full volume; off stops whatever sound is
            // loaded.
            if (s.MusicOn) {
                PlaySound(c, s.SoundTable[1], true);
                SetSoundVolume(c, kFullVolume);
            } else {
                StopSound(c);
            }
            break;
        case kEffects:
            // These two only flip their flags; the sounds played read them later.
            s.EffectsOn = !s.EffectsOn;
            break;
        case kSounds:
            s.SoundOn = !s.SoundOn;
            break;
        case kTableColour:
            // The small layout has one table picture only.
            if (!LargeLayout(c)) return;
            s.GreenTable = !s.GreenTable;
            PaintTable(c, s.GreenTable);
            break;
        case kTurnAlert:
            SetTurnAlert(c, !c.state.settings.TurnAlert);
            break;
        case kFourColour:
            SetFourColourDeck(c, !c.state.settings.FourColourDeck);
            break;
        default:
            // Any other index returns without redrawing a button.
            return;
    }
    ShowSwitch(c, i);
}

}  // namespace

void VosSet_Form_Load(Client& c) {
    ui::VosSetForm& f = c.ui.VosSet;
    f.loaded = true;
    ShowDialogPicture(c, DialogPicture::OkNormal, f.Command1[0]);
    ShowDialogPicture(c, DialogPicture::CancelNormal, f.Command1[1]);
    for (ui::Image& button : f.Command1) {
        button.width = 70;
        button.height = 29;
    }
    f.Command1[0].left = 28;
    f.Command1[0].top = 368;
    f.Command1[1].top = f.Command1[0].top;
    // 1.4 button widths from the OK button's left edge: 28 + 1.4 × 70 = 126.
    f.Command1[1].left = f.Command1[0].left + 1.4 * f.Command1[0].width;
    for (int i = 0; i < kSwitches; ++i) {
        const auto at = static_cast<std::size_t>(i);
        f.Command2.Load(at);
        ui::Image& button = f.Command2[at];
        const ui::Label& caption = f.Image1[at];
        button.visible = true;
        f.Changed[at] = false;
        button.width = 65;
        button.height = 30;
        // Each switch button sits 3 below its caption's top and 20 right of the caption's end.
        button.top = caption.top + 3;
        button.left = caption.left + caption.width + 20;
        ShowSwitch(c, i);
    }
}

void Command2_Click(Client& c, int i) {
    // Checked before Changed is indexed.
    if (i < 0 || i >= kSwitches) return;
    bool& changed = c.ui.VosSet.Changed[static_cast<std::size_t>(i)];
    changed = !changed;
    Toggle(c, i);
}

void Command1_Click(Client& c, int i) {
    ui::VosSetForm& f = c.ui.VosSet;
    // Any other index leaves the dialog open.
    if (i != 0 && i != 1) return;
    f.Hide();
    if (i == 1) {
        for (int k = 0; k < kSwitches; ++k) {
            if (f.Changed[static_cast<std::size_t>(k)]) Toggle(c, k);
        }
    }
    f.Changed = {};
}

}  // namespace pellora
