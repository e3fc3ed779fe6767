/*
 * Gives the display name of a rank by indexing a table whose position equals the rank number.
 */
#include "rules/cards.h"

#include <array>

namespace pellora::rules {

std::string_view RankName(Rank r) {
    static constexpr std::array<std::string_view, 18> kNames = {"",  "",  "",  "3", "4",    "5",
                                                                "6", "7", "8", "9", "10",   "J",
                                                                "Q", "K", "A", "2", "小王", "大王"};
    // Ranks outside 3..17 return an empty view instead of indexing the 18 entries.
    if (r < kLowestRank || r > kBigJoker) return {};
    return kNames[static_cast<std::size_t>(r)];
}

}  // namespace pellora::rules
