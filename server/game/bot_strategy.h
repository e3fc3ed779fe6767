#pragma once
// The thinking bots (普通 and 高手): both split their hand into the plays it can be shed in
// and choose the move that leaves the cheapest rest; 高手 also counts what has been played,
// so it knows which of its plays nobody can beat, and searches the ending once the deck is
// empty and its hand is small.

#include <optional>

#include "game/bot_view.h"
#include "game/deal.h"

namespace pellora::server {

struct StrategyOptions {
    bool countCards = false;  // judge plays against the cards still unseen
    bool planEnding = false;  // search for a forced win when few cards are left
    // Guessed deals each short-listed move is played out in; 0: no look-ahead.
    int worlds = 0;
    int shortlist = 3;  // moves (besides a pass) played out
};

std::optional<PlayChoice> ChooseStrategicPlay(const BotView& view, const StrategyOptions& options);

}  // namespace pellora::server
