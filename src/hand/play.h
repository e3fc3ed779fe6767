#pragma once
// The user's hand during a deal: selecting cards, the six operation buttons, the right-click
// play, the hint, and the play and pass messages (type 7).
//
// Also the routines the turn clock uses for its automatic action: LowerAllCards
// (card_layout.h), then HintLeadPress + SubmitPlay when leading, or HintButtonPress (which
// passes when nothing can follow) + SubmitPlay when following, and lbSelect_Click
// (select_window.h) with the last reading when the choice window opens.

#include <cstddef>
#include <cstdint>

#include "chat/chat.h"
#include "pictures/picture_tables.h"

namespace pellora {

class Client;

inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;

inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyF1 = 112;

enum class OperationButton { Play = 0, Hint = 1, Pass = 2, Sort = 3, LastTrick = 4, Restore = 5 };
inline constexpr int kOperationButtons = 6;
constexpr std::size_t Index(OperationButton b) {
    return static_cast<std::size_t>(b);
}

// Plays the raised cards of the own hand: nothing when the socket is down or nothing is
// raised; the rule notice when they are no pattern or do not beat the table; the choice window
// when the wild cards allow several readings; otherwise SendPlay(c, 0).
void SubmitPlay(Client& c);

// Sends reading k (0-based index into the last classification's Interpretations) of the
// raised cards (collected again here: naturals in slot order, then wild cards) and shows it at
// once: stops the turn clock, builds the play packet (pattern
// code and card assignment of reading k, wild cards with the rank they stand for), queues it
// and moves the cards from the hand to the played area, then lays the hand out again. While
// TurnPending is clear only the clock and button steps happen: nothing is sent or moved.
// A k outside 0..InterpretationCount-1 does nothing.
void SendPlay(Client& c, int k);

// The pass button's action: sends the pass packet (when TurnPending is set), stops the clock,
// lowers all cards and hides the hint and pass buttons.
void SendPass(Client& c);

// The hint press: lowers all cards, then raises the lead hint when leading, or the next
// follow candidate (cycling); with no candidate acts as the pass button.
void HintButtonPress(Client& c);

// The lead hint alone: raises the lowest group of equal cards (HandTop - 20). Lowers nothing
// first; the caller lowers the hand when it needs to.
void HintLeadPress(Client& c);

// Mouse on a card image of the own array (cardImage0): the left button toggles a hand card,
// the right button plays the raised cards during the own turn.
void cardImage0_MouseDown(Client& c, int index, int button);
// Any button on the table surface; the right button plays during the own turn.
void Pic1_MouseDown(Client& c, int button);
// Right button on the small table picture plays during the own turn.
void Pic2_MouseDown(Client& c, int button);
// Keys on the table surface: Esc (exit dialog), F1 (boss key), Alt then C (chat window).
void Pic1_KeyDown(Client& c, int keyCode);
// Keys on the small table picture: F1 (boss key).
void Pic2_KeyDown(Client& c, int keyCode);

// The six operation buttons: 0 play, 1 hint, 2 pass, 3 sort, 4 last trick, 5 restore.
void Operation_Click(Client& c, int index);
// Hover picture on buttons 0, 1, 3, 4, 5 (the pass button has none).
void Operation_MouseMove(Client& c, int index);
// Gives every hovered operation button its normal picture back (mouse over the table).
void RestoreOperationPictures(Client& c);

// Picture ids of operation button i (0..5) from the action pictures; the hover picture of
// the pass button is kNoPicture (it has none).
int OperationNormalPicture(const PictureTables& pictures, int index);
int OperationHoverPicture(const PictureTables& pictures, int index);

// Timerformer: ends the last-trick view (current plays in front again) and re-arms the button.
void Timerformer_Timer(Client& c);

}  // namespace pellora
