#pragma once
// The main window's load, activate and unload events: the client's start-up from the
// lobby's command line to the first connection attempt.
//
// Command line: the program's arguments joined with single blanks, then trimmed, holding 13
// fields each ended by "$":
//   account$key$host$port$caption$proxyKind$proxyHost$proxyPort$proxyUser$proxyPassword$
//   customLobby$lobbyTitle$windowCaption$
// A spectator (a client that only watches) is started with the same 13 fields followed by the
// spectator number, a decimal integer, with no "$" after it:
//   account$key$...$windowCaption$12345
// So every command line that does not end with "$" marks a spectator, and a spectator's
// fields sit where a player's do.

#include <string>

namespace pellora {

class Client;

// The environment variable a lobby may pass the command line in instead of the arguments.
inline constexpr const char* kFieldsVariable = "PELLORA_FIELDS";

// The command line the lobby gave: the arguments after the program name joined with single
// blanks and trimmed, or, when there are none, the value of PELLORA_FIELDS. The variable is
// removed from the environment either way and its bytes overwritten, so no later copy of the
// environment (a child process, /proc/self/environ) holds the key.
std::string TakeCommandLine(int argc, char** argv);

// The standard lobby's window title, used unless the lobby supplies its own.
inline constexpr const char* kStandardLobbyTitle = "Tarnholm";

// Runs the whole start-up. May end the program (second instance, no or malformed command
// line): call it through Client::RunEvent like every other event. The caller's copy of the
// command line holds the connection key: the caller erases it (EraseSecret) afterwards.
void Form_Load(Client& c, const std::string& commandLine);
void Form_Activate(Client& c);
// Ends the program; call it through Client::RunEvent.
void Form_Unload(Client& c);

// Overwrites the text's bytes with zeros, then empties it: clearing alone would leave the
// bytes in the buffer.
void EraseSecret(std::string& text);

}  // namespace pellora
