#pragma once
// What a bot does on its turn, and what the server does for a seat whose time ran out. Both
// use the hint routines the client offers its user, so a bot never plays a card the client
// would refuse.

#include <optional>
#include <vector>

#include "game/deal.h"

namespace pellora::server {

// The play a bot makes: when leading, the lead hint's group (falling back to the lowest
// natural single, then wild cards); when following, the first hint candidate that is legal.
// nullopt means pass. `hand` must be in hand order.
std::optional<PlayChoice> ChooseBotPlay(const std::vector<CardValue>& hand,
                                        const rules::PlayToBeat& table);

// The play made for an idle seat: when leading, the same lead as a bot; when following, pass.
std::optional<PlayChoice> ChooseTimeoutPlay(const std::vector<CardValue>& hand,
                                            const rules::PlayToBeat& table);

}  // namespace pellora::server
