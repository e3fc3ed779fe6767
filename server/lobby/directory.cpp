/*
 * Converts table views to and from the lobby's JSON list entries. GrantBook keeps seat grants in
 * two maps, one keyed by (table, seat) and one by account, which its methods update together under
 * one mutex. A grant is live only while its expiry is after the `now` passed in, in Unix seconds.
 * Lookups ignore expired grants, but they stay stored until Expire, Put, Reserve or a release
 * removes them. Shown lays live grants over a table view to give what the lobby publishes.
 */
#include "lobby/directory.h"

#include <QJsonArray>

namespace pellora::server {

QJsonObject TableJson(const TableView& view) {
    QJsonArray seats;
    QJsonArray bots;
    for (std::size_t i = 0; i < view.seats.size(); ++i) {
        // A free seat is written as JSON null rather than an empty string; reading it back gives
        // an empty string again, so the seat stays free across a round trip.
        seats.append(view.seats[i].isEmpty() ? QJsonValue() : QJsonValue(view.seats[i]));
        bots.append(view.bots[i]);
    }
    return QJsonObject{
        {"table", view.table}, {"server", view.server},     {"seats", seats},
        {"bots", bots},        {"watchers", view.watchers}, {"playing", view.playing}};
}

TableView TableFromJson(const QJsonObject& entry) {
    TableView view;
    view.table = entry.value(QStringLiteral("table")).toInt();
    view.server = entry.value(QStringLiteral("server")).toString();
    const QJsonArray seats = entry.value(QStringLiteral("seats")).toArray();
    const QJsonArray bots = entry.value(QStringLiteral("bots")).toArray();
    // Exactly four seats are read; missing array entries become an empty seat and false, so a
    // short or absent array reads as four free seats.
    for (int i = 0; i < 4; ++i) {
        view.seats[static_cast<std::size_t>(i)] = seats.at(i).toString();
        view.bots[static_cast<std::size_t>(i)] = bots.at(i).toBool();
    }
    view.watchers = entry.value(QStringLiteral("watchers")).toInt();
    view.playing = entry.value(QStringLiteral("playing")).toBool();
    return view;
}

void GrantBook::Put(const Grant& grant) {
    std::lock_guard lock(m_mutex);
    const auto key = std::make_pair(grant.table, grant.seat);
    // Clears both the grant on this seat and the account's grant elsewhere, so the maps stay
    // one-to-one: if A held (3,1) and B held (5,2), Put({B,3,1}) leaves only B, at (3,1).
    auto held = m_bySeat.find(key);
    if (held != m_bySeat.end()) {
        m_byAccount.erase(held->second.account);
        m_bySeat.erase(held);
    }
    auto own = m_byAccount.find(grant.account);
    if (own != m_byAccount.end()) {
        m_bySeat.erase(own->second);
        m_byAccount.erase(own);
    }
    m_bySeat[key] = grant;
    m_byAccount[grant.account] = key;
}

GrantBook::Result GrantBook::Reserve(const QString& account, int table, int seat, qint64 expires,
                                     qint64 now) {
    std::lock_guard lock(m_mutex);
    const auto key = std::make_pair(table, seat);
    auto held = m_bySeat.find(key);
    // A live grant for another account blocks; an expired one, or the caller's own, is
    // overwritten. With now=100 and A's grant on (3,1) expiring at 150, B gets SeatTaken; at
    // now=160 B is Granted.
    if (held != m_bySeat.end() && held->second.expires > now && held->second.account != account)
        return Result::SeatTaken;
    auto own = m_byAccount.find(account);
    if (own != m_byAccount.end() && own->second != key) {
        auto other = m_bySeat.find(own->second);
        // A live grant on a different seat refuses; an expired one is dropped so the account can
        // move.
        if (other != m_bySeat.end() && other->second.expires > now) return Result::AlreadySeated;
        if (other != m_bySeat.end()) m_bySeat.erase(other);
        m_byAccount.erase(own);
    }
    m_bySeat[key] = Grant{account, table, seat, expires};
    m_byAccount[account] = key;
    return Result::Granted;
}

// Returns the table of the dropped grant so the caller can republish it; nullopt when the account
// held nothing.
std::optional<int> GrantBook::Release(const QString& account) {
    std::lock_guard lock(m_mutex);
    auto own = m_byAccount.find(account);
    if (own == m_byAccount.end()) return std::nullopt;
    const int table = own->second.first;
    m_bySeat.erase(own->second);
    m_byAccount.erase(own);
    return table;
}

bool GrantBook::ReleaseSeat(const QString& account, int table, int seat) {
    std::lock_guard lock(m_mutex);
    auto held = m_bySeat.find({table, seat});
    if (held == m_bySeat.end() || held->second.account != account) return false;
    m_byAccount.erase(account);
    m_bySeat.erase(held);
    return true;
}

std::vector<int> GrantBook::Expire(qint64 now) {
    std::lock_guard lock(m_mutex);
    std::vector<int> tables;
    for (auto it = m_bySeat.begin(); it != m_bySeat.end();) {
        // Expiry is inclusive: a grant whose expires equals now is gone. A table appears once for
        // each of its expired seats.
        if (it->second.expires <= now) {
            tables.push_back(it->first.first);
            m_byAccount.erase(it->second.account);
            it = m_bySeat.erase(it);
        } else {
            ++it;
        }
    }
    return tables;
}

bool GrantBook::Allows(int table, int seat, const QString& account, qint64 now) {
    std::lock_guard lock(m_mutex);
    auto held = m_bySeat.find({table, seat});
    // Same liveness rule as Reserve: free, expired, or held by this very account.
    return held == m_bySeat.end() || held->second.expires <= now || held->second.account == account;
}

QString GrantBook::Holder(int table, int seat, qint64 now) {
    std::lock_guard lock(m_mutex);
    auto held = m_bySeat.find({table, seat});
    if (held == m_bySeat.end() || held->second.expires <= now) return {};
    return held->second.account;
}

std::optional<Grant> GrantBook::Of(const QString& account, qint64 now) {
    std::lock_guard lock(m_mutex);
    auto own = m_byAccount.find(account);
    if (own == m_byAccount.end()) return std::nullopt;
    const Grant& g = m_bySeat.at(own->second);
    if (g.expires <= now) return std::nullopt;
    return g;
}

TableView GrantBook::Shown(const TableView& view, qint64 now) {
    std::lock_guard lock(m_mutex);
    TableView shown = view;
    for (int seat = 0; seat < 4; ++seat) {
        const auto i = static_cast<std::size_t>(seat);
        // Seats the table reports as human keep their occupant; a free seat or a bot's seat under
        // a live grant shows the holder and is flagged as not a bot.
        if (view.HumanAt(seat)) continue;
        auto held = m_bySeat.find({view.table, seat});
        if (held == m_bySeat.end() || held->second.expires <= now) continue;
        shown.seats[i] = held->second.account;
        shown.bots[i] = false;
    }
    return shown;
}

}  // namespace pellora::server
