#pragma once
// What the lobby shows and grants: every table's seats as the tables report them, and the
// seats held for accounts that were granted a key and have not sat down yet.

#include <QJsonObject>
#include <QString>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pellora::server {

struct TableView {
    int table = 0;
    QString server;                // host:port of the server running the table
    std::array<QString, 4> seats;  // account, or a bot's name; empty when free
    std::array<bool, 4> bots{};
    int watchers = 0;
    bool playing = false;

    bool HumanAt(int seat) const {
        const auto i = static_cast<std::size_t>(seat);
        return !seats[i].isEmpty() && !bots[i];
    }
    bool operator==(const TableView&) const = default;
};

// The list entry as the lobby protocol writes it, and back.
QJsonObject TableJson(const TableView& view);
TableView TableFromJson(const QJsonObject& entry);

struct Grant {
    QString account;
    int table = 0;
    int seat = 0;
    qint64 expires = 0;  // Unix seconds
};

// Seats held for accounts: at most one grant per seat and one per account. Shared by the
// lobby's thread (which grants) and the tables' thread (which lets only the holder sit).
class GrantBook {
  public:
    enum class Result { Granted, SeatTaken, AlreadySeated };

    // Holds (table, seat) for `account` until `expires`; renews the account's own grant for
    // the same seat. Expired grants never stand in the way.
    Result Reserve(const QString& account, int table, int seat, qint64 expires, qint64 now);
    // Takes a grant decided elsewhere (the shared database), replacing whatever held the seat
    // or the account before.
    void Put(const Grant& grant);
    // Drops the account's grant; the table it was for, if any.
    std::optional<int> Release(const QString& account);
    // Drops the grant when it is this account's at this seat (the player left the seat).
    bool ReleaseSeat(const QString& account, int table, int seat);
    // Forgets expired grants; the tables they were for.
    std::vector<int> Expire(qint64 now);
    // May `account` sit at (table, seat)? No when another account holds it.
    bool Allows(int table, int seat, const QString& account, qint64 now);
    // The account holding the seat, empty when none.
    QString Holder(int table, int seat, qint64 now);
    std::optional<Grant> Of(const QString& account, qint64 now);
    // Lays the grants for `table` over a view of it: a held seat shows its account.
    TableView Shown(const TableView& view, qint64 now);

  private:
    std::mutex m_mutex;
    std::map<std::pair<int, int>, Grant> m_bySeat;
    std::map<QString, std::pair<int, int>> m_byAccount;
};

}  // namespace pellora::server
