#pragma once
// A text field's caret blinks while the user types and for a few seconds after, then stays
// lit: a blinking caret wakes the program twice a second for as long as the field has the
// focus, and the chat field keeps it through a whole evening at the table.

class QLineEdit;

namespace pellora::ui::qt {

inline constexpr int kCaretBlinkMs = 10000;

// Stops the caret of `field` blinking `ms` after the last key, click or focus on it. The
// field's caret is the program's only one, so the application's flash time is what changes.
void RestCaretAfterTyping(QLineEdit& field, int ms = kCaretBlinkMs);

}  // namespace pellora::ui::qt
