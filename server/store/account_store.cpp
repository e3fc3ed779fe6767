/*
 * Builds newcomers' records and keeps the report lines and the set of unreadable accounts that
 * every store shares, both behind one mutex. The memory store keeps records in a map. Get copies a
 * stored record or hands back a fresh one without storing it, so only Put keeps it. PutSettlement
 * stores its records at once and returns ticket 0, which Durable accepts like any other.
 */
#include "store/account_store.h"

#include <utility>

#include "game/settlement.h"

namespace pellora::server {

PlayerRecord NewAccount(const std::string& account, std::uint64_t startGold) {
    PlayerRecord p;
    p.account = account;
    p.nickname = account;
    // A face from the name, so that a table of newcomers does not look alike.
    unsigned sum = 0;
    // Unsigned arithmetic wraps on long names, so any name gives a value. For "ab": 97*31+98 =
    // 3105, which is odd, so gender 0 and avatar "w6" (3105%10+1). 3105/2 = 1552 is even, so voice
    // set "01".
    for (char ch : account) sum = sum * 31 + static_cast<unsigned char>(ch);
    p.gender = static_cast<std::uint8_t>(sum % 2 == 0 ? 1 : 0);
    p.avatar = std::to_string(sum % 10 + 1);
    p.avatar.insert(0, 1, p.gender == 1 ? 'm' : 'w');
    p.gold = startGold;
    p.title = LevelTitle(1);
    p.group = "新手";
    // Voice set "00" + "01"/"02": the client names a bomb's announcement from these codes and
    // the gender, and common/ has both sets for both genders.
    p.voiceCode1 = "00";
    p.voiceCode2 = (sum / 2) % 2 == 0 ? "01" : "02";
    return p;
}

std::vector<std::string> AccountStore::TakeReports() {
    std::lock_guard lock(m_reportsMutex);
    // Leaves the list empty, so each line is handed out once.
    return std::exchange(m_reports, {});
}

void AccountStore::Report(const std::string& line) {
    std::lock_guard lock(m_reportsMutex);
    m_reports.push_back(line);
}

void AccountStore::ReportUnreadable(const std::string& account, const std::string& why) {
    std::lock_guard lock(m_reportsMutex);
    // A second report for the same account finds it in the set and adds no line; the mark stays
    // for the store's lifetime.
    if (!m_unreadable.insert(account).second) return;
    m_reports.push_back("account " + account + " cannot be read (" + why +
                        "); it is kept as it is and the player cannot sit down");
}

bool AccountStore::IsUnreadable(const std::string& account) {
    std::lock_guard lock(m_reportsMutex);
    return m_unreadable.count(account) != 0;
}

AccountStore::Lookup MemoryAccountStore::Get(const std::string& account, PlayerRecord* out) {
    const auto it = m_players.find(account);
    if (it != m_players.end()) {
        *out = it->second;
        return Lookup::Found;
    }
    *out = NewAccount(account, m_startGold);
    return Lookup::New;
}

void MemoryAccountStore::Put(const PlayerRecord& player) {
    m_players[player.account] = player;
}

std::uint64_t MemoryAccountStore::PutSettlement(std::uint32_t, int,
                                                const std::vector<PlayerRecord>& players) {
    for (const PlayerRecord& p : players) Put(p);
    return 0;
}

}  // namespace pellora::server
