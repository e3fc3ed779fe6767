#pragma once
// Card pictures of the four seats' card image arrays.

namespace pellora {

class Client;

// Sets image `imageIndex` of seat `seat`'s card image array (cardImage0..3) to the picture of
// card code `code`. A seat outside 0..3 or an image index beyond the array does nothing. A code
// that no card picture exists for changes nothing: the table is minimised and the lobby
// restored, because a card the client cannot draw means the deal is no longer trustworthy.
void ShowCard(Client& c, int seat, int imageIndex, int code);

}  // namespace pellora
