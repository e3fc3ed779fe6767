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

// Left edge of position p of an own play of n cards whose images are `width` wide: the fan is
// centred on seat 0's playLeft, each card 22 % of its width right of the previous one.
double PlayedCardLeft(const Client& c, int n, int p, double width);

// Lays the remaining own hand out again after a play (hide, move to its place, show): slot i
// at PlayedCardLeft(cardCount, i, its width); tops are kept.
void RelayoutHandAfterPlay(Client& c);

// True when the image of own hand slot `slot` stands above HandTop.
bool IsSlotRaised(const Client& c, int slot);

// Puts every raised card of the own hand back to HandTop.
void LowerAllCards(Client& c);

}  // namespace pellora
