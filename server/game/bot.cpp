/*
 * Chooses bot plays by turning the hint routines' slot masks into raised cards and keeping the
 * first reading the rules allow. Following tries each HintFollow candidate in order and steers
 * LegalChoice toward that candidate's pattern. Leading goes through Lead, which falls back to
 * single natural cards and then wild cards. The level overload hands Normal and Expert to
 * ChooseStrategicPlay and uses the plain chooser for Novice, and ChooseTimeoutPlay reuses Lead or
 * passes.
 */
#include "game/bot.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "game/bot_strategy.h"
#include "rules/hint.h"

namespace pellora::server {
namespace {

// Turns a slot mask into the selected cards. SelectedCards fills a fixed buffer and returns how
// many it used, and that count cuts the vector; a mask with three slots set yields those three
// cards.
std::vector<CardValue> Raised(const std::vector<CardValue>& hand, rules::SlotMask mask) {
    std::array<CardValue, rules::kHandSlots> out{};
    const int n = rules::SelectedCards(hand, mask, out);
    return {out.begin(), out.begin() + n};
}

// The first reading of the raised cards that may be played now; `preferred` (when set) is
// tried first, as the candidate the hint meant.
std::optional<PlayChoice> LegalChoice(const std::vector<CardValue>& hand,
                                      const rules::PlayToBeat& table,
                                      const std::vector<CardValue>& raised,
                                      PatternCode preferred = PatternCode::None) {
    if (raised.empty()) return std::nullopt;
    rules::Classification c;
    if (rules::ClassifyCards(c, table.PatternToBeat, raised, static_cast<int>(hand.size())) == 0) {
        return std::nullopt;
    }
    // In the first round only rows of the preferred pattern are tried, and the second round tries
    // every row. A preferred pattern with no legal reading still falls back to any legal one, and
    // with no preference both rounds walk all rows.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < c.InterpretationCount; ++i) {
            const auto& row = c.Interpretations[static_cast<std::size_t>(i)];
            if (round == 0 && preferred != PatternCode::None &&
                rules::RowPattern(row) != preferred) {
                continue;
            }
            if (!rules::PlayAllowed(row, static_cast<int>(raised.size()), table)) continue;
            PlayChoice choice = AssignPositions(raised, row);
            // A reading must also pass CheckPlay against the whole hand, the same check a real
            // play goes through.
            if (!choice.cards.empty() && CheckPlay(hand, table, choice) == PlayError::None) {
                return choice;
            }
        }
    }
    return std::nullopt;
}

std::optional<PlayChoice> Lead(const std::vector<CardValue>& hand, const rules::PlayToBeat& table) {
    if (auto choice = LegalChoice(hand, table, Raised(hand, rules::HintLead(hand)))) return choice;
    // The lead hint passes over ranks held more than four times; any natural single leads.
    for (std::size_t i = hand.size(); i-- > 0;) {
        if (!rules::IsWild(hand[i])) {
            if (auto choice = LegalChoice(hand, table, {hand[i]})) return choice;
        }
    }
    // Only wild cards are left: two make a rocket, a last one is a single.
    std::vector<CardValue> wild;
    for (CardValue c : hand) {
        // Collects at most two wild cards; with none, the empty vector makes LegalChoice return
        // nullopt.
        if (rules::IsWild(c) && wild.size() < 2) wild.push_back(c);
    }
    return LegalChoice(hand, table, wild);
}

}  // namespace

std::optional<PlayChoice> ChooseBotPlay(const std::vector<CardValue>& hand,
                                        const rules::PlayToBeat& table) {
    // An empty hand always passes, and a table with no pattern to beat means the bot leads.
    if (hand.empty()) return std::nullopt;
    if (table.PatternToBeat == PatternCode::None) return Lead(hand, table);
    rules::HintState state;
    rules::HintFollow(state, table.PatternToBeat, table.CountToBeat, table.CardsToBeat, hand);
    for (int i = 0; i < state.HintCount; ++i) {
        const auto& row = state.HintCandidates[static_cast<std::size_t>(i)];
        const auto code = static_cast<PatternCode>(row[rules::kPatternColumn]);
        // The candidate's pattern and the count to beat give how many slots CandidateSlots takes
        // from the row.
        const int length = rules::CandidateLength(code, table.CountToBeat);
        const auto raised = Raised(hand, rules::CandidateSlots(row, length, hand));
        if (auto choice = LegalChoice(hand, table, raised, code)) return choice;
    }
    return std::nullopt;
}

std::optional<BotLevel> ParseBotLevel(std::string_view text) {
    std::string lower(text);
    // Lowercasing works byte by byte and changes only ASCII letters, so the UTF-8 Chinese names
    // pass through unchanged and must match exactly.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "新手" || lower == "novice") return BotLevel::Novice;
    if (lower == "普通" || lower == "normal") return BotLevel::Normal;
    if (lower == "高手" || lower == "expert") return BotLevel::Expert;
    return std::nullopt;
}

const char* BotLevelName(BotLevel level) {
    switch (level) {
        case BotLevel::Novice:
            return "新手";
        case BotLevel::Normal:
            return "普通";
        case BotLevel::Expert:
            return "高手";
    }
    // Reached only for a value outside the enum, which falls back to the novice name.
    return "新手";
}

std::optional<PlayChoice> ChooseBotPlay(const BotView& view, BotLevel level) {
    switch (level) {
        case BotLevel::Novice:
            break;
        case BotLevel::Normal:
            return ChooseStrategicPlay(view, {});
        case BotLevel::Expert:
            return ChooseStrategicPlay(
                view, {.countCards = true, .planEnding = true, .worlds = 200, .shortlist = 3});
    }
    return ChooseBotPlay(view.hand, view.table);
}

std::optional<PlayChoice> ChooseTimeoutPlay(const std::vector<CardValue>& hand,
                                            const rules::PlayToBeat& table) {
    // Following on a timeout always passes, while a lead must play something, so it uses the bot's
    // lead.
    if (hand.empty() || table.PatternToBeat != PatternCode::None) return std::nullopt;
    return Lead(hand, table);
}

}  // namespace pellora::server
