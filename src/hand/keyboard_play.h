#pragma once
// Playing without a mouse: Left and Right move a focus ring over the own hand, Space raises
// or lowers the card under it, Enter presses the play button, P the pass button and H the
// hint button. Only the table's own keys: the chat input keeps every key while it has the
// keyboard, and the keys the table knew before (Esc, F1, Alt then C) keep their meaning.

namespace pellora {

class Client;

inline constexpr int kKeySpace = 32;
inline constexpr int kKeyLeft = 37;
inline constexpr int kKeyRight = 39;
inline constexpr int kKeyH = 72;
inline constexpr int kKeyP = 80;

// A key going down on the table; true when it was one of the keys above and acted.
bool KeyboardPlay(Client& c, int keyCode);

// Puts the focus ring around the card it stands on, after anything may have moved the hand;
// hides it when that card is gone. Does nothing until a key has called for the ring.
void PlaceKeyFocus(Client& c);

}  // namespace pellora
