#pragma once
// Look-ahead for 高手: each move it considers is played out to the end of the deal in many
// guessed deals. The guesses are drawn only from the cards the bot cannot see (the deck less
// its hand and the cards played), dealt in the counts every seat is known to hold; the
// others are assumed to play the first hint, as most players at a table do.

#include <cstdint>
#include <optional>
#include <vector>

#include "game/bot_view.h"
#include "game/deal.h"

namespace pellora::server {

// Index of the move in `moves` (nullopt: pass) with the best average outcome for the view's
// seat over `worlds` guessed deals. The same seed and view give the same answer.
std::size_t ChooseBySimulation(const BotView& view,
                               const std::vector<std::optional<PlayChoice>>& moves, int worlds,
                               std::uint64_t seed);

}  // namespace pellora::server
