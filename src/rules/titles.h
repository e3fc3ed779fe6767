#pragma once
// The forty rank titles a player climbs through. The server names a player's title from it
// and the client shows the title of the level a settlement reports, so both read one table.

#include <array>
#include <string_view>

namespace pellora::rules {

inline constexpr int kMaxLevel = 40;

// Titles of levels 1..40; entry 0 is unused.
inline constexpr std::array<std::string_view, kMaxLevel + 1> kRankTitles{
    "",           "第一级",     "第二级",     "第三级",     "第四级",     "第五级",
    "第六级",     "第七级",     "第八级",     "第九级",     "第十级",     "第十一级",
    "第十二级",   "第十三级",   "第十四级",   "第十五级",   "第十六级",   "第十七级",
    "第十八级",   "第十九级",   "第二十级",   "第二十一级", "第二十二级", "第二十三级",
    "第二十四级", "第二十五级", "第二十六级", "第二十七级", "第二十八级", "第二十九级",
    "第三十级",   "第三十一级", "第三十二级", "第三十三级", "第三十四级", "第三十五级",
    "第三十六级", "第三十七级", "第三十八级", "第三十九级", "第四十级"};

}  // namespace pellora::rules
