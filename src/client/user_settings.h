#pragma once
// The user's settings between runs: read once at start-up, written whole whenever the user
// changes one. Values come from a file anyone could have edited; anything but a value this
// program writes leaves that setting at its default.

#include <map>
#include <string>

#include "client/table_state.h"

namespace pellora {

class Client;

UserSettings ParseUserSettings(const std::map<std::string, std::string>& values);
std::map<std::string, std::string> UserSettingsValues(const UserSettings& settings);

// Reads the settings through the settings port; without one, or with nothing readable, the
// defaults stay.
void LoadUserSettings(Client& c);
// Writes the current settings; a failure is logged and the run goes on with them.
void SaveUserSettings(Client& c);

// The switches of the settings window: each takes effect at once and is kept for later runs.
void SetTurnAlert(Client& c, bool on);
// Every card on the table changes to the chosen deck's face.
void SetFourColourDeck(Client& c, bool on);

}  // namespace pellora
