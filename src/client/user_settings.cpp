/*
 * Converts between UserSettings and the settings port's key-value map, storing each switch as
 * "true" or "false" under a fixed key. Loading replaces the whole struct. Each setter changes one
 * field and then saves them all. Switching the deck also rebuilds the picture tables and re-points
 * the card images already shown.
 */
#include "client/user_settings.h"

#include "client/client.h"

namespace pellora {
namespace {

constexpr const char* kTurnAlert = "alert/turn";
constexpr const char* kFourColour = "cards/fourColour";

// A missing key, or any value other than exactly "true" or "false", leaves out at the default
// ParseUserSettings gave it.
void ReadSwitch(const std::map<std::string, std::string>& values, const char* key, bool& out) {
    const auto it = values.find(key);
    if (it == values.end()) return;
    if (it->second == "true") out = true;
    if (it->second == "false") out = false;
}

}  // namespace

UserSettings ParseUserSettings(const std::map<std::string, std::string>& values) {
    UserSettings s;
    ReadSwitch(values, kTurnAlert, s.TurnAlert);
    ReadSwitch(values, kFourColour, s.FourColourDeck);
    return s;
}

std::map<std::string, std::string> UserSettingsValues(const UserSettings& s) {
    return {{kTurnAlert, s.TurnAlert ? "true" : "false"},
            {kFourColour, s.FourColourDeck ? "true" : "false"}};
}

void LoadUserSettings(Client& c) {
    if (c.ports.settings == nullptr) return;
    c.state.settings = ParseUserSettings(c.ports.settings->Load());
}

void SaveUserSettings(Client& c) {
    if (c.ports.settings == nullptr) return;
    if (!c.ports.settings->Save(UserSettingsValues(c.state.settings))) {
        WriteLog(c.ports, "the settings could not be written");
    }
}

void SetTurnAlert(Client& c, bool on) {
    c.state.settings.TurnAlert = on;
    SaveUserSettings(c);
}

void SetFourColourDeck(Client& c, bool on) {
    TableState& s = c.state;
    // If the value is unchanged, nothing is saved or rebuilt.
    if (s.settings.FourColourDeck == on) return;
    s.settings.FourColourDeck = on;
    SaveUserSettings(c);
    // The old tables map each shown image back to its card code. An image that shows the old
    // picture for a code gets the new picture for that same code.
    const PictureTables before = s.pictures;
    BuildPictureTables(s.pictures, s.display.ScaleX, on);
    // Cards are the only pictures the two decks draw differently; each shown card swaps to
    // its face in the other deck.
    for (auto& images : c.ui.main.cardImage) {
        for (ui::Image& image : images) {
            for (std::size_t code = 0; code < before.CardPictures.size(); ++code) {
                const int was = before.CardPictures[code];
                if (was != kNoPicture && image.picture == was) {
                    image.picture = s.pictures.CardPictures[code];
                    break;
                }
            }
        }
    }
}

}  // namespace pellora
