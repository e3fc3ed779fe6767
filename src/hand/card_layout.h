#pragma once
// Where card images stand: the own hand along the bottom, a play in front of a seat, and the
// three hand orders (after a deal or draw, and the sort button's orders A and B).

namespace pellora {

class Client;

// Sorts slots first .. first + n - 1 of `seat` (descending order key) and lays them out: seat
// 0 as the hand from 400 x ScaleX, all lowered; seats 1..3 face up in their played area (the
// settlement's reveal). `flag` is accepted for the callers' sake and has no effect.
void LayoutHand(Client& c, int seat, int n, int flag, int first);

// Sort button, first order: the hand sorted, from 300 x ScaleX, all lowered.
void ArrangeHandA(Client& c, int n);

// Sort button, second order: four black (then four red) cards of a rank grouped at the front,
// all four jokers first when held, the rest sorted. Positions stay; raised cards stay raised.
void ArrangeHandB(Client& c, int n);

// The width of a hand card in the table's design coordinates (1024 x 768).
inline constexpr double kDesignCardWidth = 90;

// Left edge of the own hand's card number `slot` after a deal or draw, from 400 x ScaleX. ScaleX
// scales the step too though the card width is scaled already: the small hand stands closer.
double HandCardLeft(const Client& c, int slot);

// A fan of face-up cards: each card stands FanStep(its width) right of the one before, so a
// fan of n cards 90 x ScaleX wide spans twice FanHalfWidth(n).
double FanHalfWidth(const Client& c, int n);
double FanStep(double width);

// Left edge of position p of an own play of n cards whose images are `width` wide: the fan is
// centred on seat 0's playLeft.
double PlayedCardLeft(const Client& c, int n, int p, double width);

// A wild card shown at (left, top) in position pos's play gets the next wild-card frame of
// the deal. Frames are numbered deal-wide by the sum of the four positions' counts and only
// kWildFrameImages exist: a later wild card records its number but gets no frame, and its
// position's count stays.
void PlaceWildFrame(Client& c, int pos, double left, double top);

// Lays the remaining own hand out again after a play (hide, move to its place, show): slot i
// at PlayedCardLeft(cardCount, i, its width); tops are kept.
void RelayoutHandAfterPlay(Client& c);

// True when the image of own hand slot `slot` stands above HandTop.
bool IsSlotRaised(const Client& c, int slot);

// Puts every raised card of the own hand back to HandTop.
void LowerAllCards(Client& c);

}  // namespace pellora
