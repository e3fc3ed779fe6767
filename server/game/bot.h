#pragma once
// What a bot does on its turn, and what the server does for a seat whose time ran out. Both
// use the hint routines the client offers its user, so a bot never plays a card the client
// would refuse.

#include <optional>
#include <string_view>
#include <vector>

#include "game/bot_view.h"
#include "game/deal.h"

namespace pellora::server {

// How well a server's bots play. 新手 plays the first hint; 普通 keeps its groups together and
// its bombs back; 高手 also counts the cards played, plans its last plays and holds bombs for
// the moments that decide the deal.
enum class BotLevel { Novice, Normal, Expert };

// Accepts the Chinese names and novice/normal/expert (any case); nullopt for anything else.
std::optional<BotLevel> ParseBotLevel(std::string_view text);
// The Chinese name, UTF-8, as players see it.
const char* BotLevelName(BotLevel level);

// The play of a bot of `level` that sees `view` (nullopt: pass). Novice bots play as
// ChooseBotPlay below, on the view's hand and table.
std::optional<PlayChoice> ChooseBotPlay(const BotView& view, BotLevel level);

// The play a bot makes: when leading, the lead hint's group (falling back to the lowest
// natural single, then wild cards); when following, the first hint candidate that is legal.
// nullopt means pass. `hand` must be in hand order.
std::optional<PlayChoice> ChooseBotPlay(const std::vector<CardValue>& hand,
                                        const rules::PlayToBeat& table);

// The play made for an idle seat: when leading, the same lead as a bot; when following, pass.
std::optional<PlayChoice> ChooseTimeoutPlay(const std::vector<CardValue>& hand,
                                            const rules::PlayToBeat& table);

}  // namespace pellora::server
