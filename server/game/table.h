#pragma once
// One table: four seats, the ready states, the running deal, bots, turn clocks and the
// per-seat record of what a lost seat missed during a deal (to resume it after a reconnect).
// No sockets here: the server hands packets in and the table hands packets out through
// TableEnv, addressed by connection id.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/bot.h"
#include "game/bot_view.h"
#include "game/deal.h"
#include "game/protocol.h"

namespace pellora::server {

struct TableSettings {
    std::uint64_t baseStake = 10;
    int turnSeconds = 15;
    int timeoutLimit = 3;
    std::int64_t graceMs = 3000;
    std::int64_t botWaitMs = 0;
    std::int64_t botPlayMs = 800;
    std::int64_t dealPauseMs = 500;  // between the last ready and the deal
    // A seated player who has not asked for the next deal this long after sitting down or
    // after a settlement is made ready: the client promises "游戏将在15秒内开始".
    std::int64_t readyMs = 20000;
    // Chat lines an account may send per second; more are refused with a line to the sender.
    // The clients dispatch one packet per pump tick, so the relayed lines must stay well
    // below what a table's clients can work off.
    int chatPerSecond = 2;
    // Watchers a table takes; the next one is refused.
    int watchersPerTable = 20;
    std::uint64_t minimumGold = 0;  // below this after a settlement a player must leave
    std::uint64_t botGold = 100000;
    BotLevel botLevel = BotLevel::Novice;
    std::string pageAddress;
    std::uint64_t seed = 0;
};

class TableEnv {
  public:
    virtual ~TableEnv() = default;
    virtual void Deliver(int connection, const Packet& packet) = 0;
    // The table no longer speaks to this connection (the player left or was removed).
    virtual void Release(int connection, bool close) = 0;
    virtual void Log(const std::string& line) = 0;
    virtual void SavePlayer(const PlayerRecord& player) = 0;
    // Hands a settled deal's records to the store as one unit and returns its ticket; the
    // table shows the settlement once SettlementDurable says the unit is on disk.
    virtual std::uint64_t SaveSettlement(int table, std::uint32_t dealId,
                                         const std::vector<PlayerRecord>& players) {
        (void)table;
        (void)dealId;
        for (const PlayerRecord& p : players) SavePlayer(p);
        return 0;
    }
    virtual bool SettlementDurable(std::uint64_t ticket) {
        (void)ticket;
        return true;
    }
    virtual std::uint32_t NextDealId() = 0;
    virtual std::uint16_t NewToken() = 0;
    // Takes one line from the account's chat allowance; false when it is used up. Kept by the
    // server, not the seat: it outlives a leave and is shared by every seat the account holds.
    virtual bool AllowChat(const std::string& account, std::int64_t now) = 0;
    // A watcher asked for something only a player may do (play, pass, ready, a seat).
    virtual void WatcherRefused() {}
};

// Whose chair a watcher looks from: its seat bit is the recipient's own seat bit of every
// packet a watcher receives, so its client places the four players exactly as that seat's
// player sees them, and never receives that player's cards.
inline constexpr int kWatchViewSeat = 0;

enum class SeatKind { Empty, Human, Bot };

class Table;

// Told after who sits where, how many watch, or whether a deal runs, has changed: the lobby's table
// list follows the tables through it. Called on the table's thread, in the middle of its work, so
// it only takes note.
class TableObserver {
  public:
    virtual ~TableObserver() = default;
    virtual void TableChanged(const Table& table) = 0;
};

class Table {
  public:
    Table(int id, const TableSettings& settings, TableEnv& env);

    int Id() const { return id_; }

    // A verified login for `seat`. Sends the verification reply itself when it succeeds.
    LoginResult Join(int seat, const PlayerRecord& player, int connection, std::int64_t now);
    // A reconnect request for the seat; replies and resumes the deal when it matches.
    bool Reconnect(int seat, const std::string& account, std::uint16_t token, std::uint32_t dealId,
                   int connection, std::int64_t now);

    void OnPacket(int seat, const Packet& packet, std::int64_t now);
    // The connection of this seat is gone (closed, garbage, stall).
    void OnDisconnect(int seat, std::int64_t now);

    // A verified watch key's login. Sends the verification reply itself when it succeeds;
    // WatchersFull when the table has all the watchers it takes, NothingToWatch when nobody
    // plays at it.
    LoginResult Watch(const PlayerRecord& watcher, int connection, std::int64_t now);
    void OnWatcherPacket(int connection, const Packet& packet, std::int64_t now);
    void OnWatcherGone(int connection);
    int WatcherCount() const { return static_cast<int>(watchers_.size()); }
    void Tick(std::int64_t now);
    // Tells every connected player that the table is closed and releases them.
    void Close(const std::string& text);

    bool HasHumans() const;
    bool InDeal() const { return deal_ != nullptr; }
    // A settled deal waits for the store: the table shows nothing new and starts no deal.
    bool AwaitsStore() const { return settling_.has_value(); }
    // Shows the waiting settlement when the store has it on disk.
    void CheckSettlement(std::int64_t now);
    int DealsPlayed() const { return dealsPlayed_; }
    SeatKind Kind(int seat) const { return seats_[Index(seat)].kind; }
    int Connection(int seat) const { return seats_[Index(seat)].connection; }
    const DealState* Deal() const { return deal_.get(); }
    // The account at a human's seat, the shown name at a bot's, empty when free.
    const std::string& SeatName(int seat) const;
    void SetObserver(TableObserver* observer) { observer_ = observer; }

  private:
    struct Seat {
        SeatKind kind = SeatKind::Empty;
        PlayerRecord player;
        bool ready = false;
        int connection = -1;  // -1: nobody connected
        std::uint16_t token = 0;
        bool departing = false;    // left or lost during a deal; removed when it ends
        bool leftForGood = false;  // asked to leave: the server plays at once, no resume
        int idleTurns = 0;         // turns in a row the server had to play for the seat
        // What the seat missed while its connection was gone during this deal, in order.
        std::vector<Packet> missed;
        bool missedTooMuch = false;
        std::int64_t chatRefusedNoticeAt = -1;
    };

    struct Watcher {
        int connection = -1;
        PlayerRecord player;
        std::uint16_t token = 0;
        std::int64_t noticeAt = -1;  // the last refusal or chat notice sent to it
    };

    static std::size_t Index(int seat) { return static_cast<std::size_t>(seat); }
    Seat& At(int seat) { return seats_[Index(seat)]; }

    void Send(int seat, Packet packet);
    // To every seat and every watcher.
    void SendAll(const Packet& packet);
    void SendSeats(const Packet& packet);
    void SendWatchers(Packet packet);
    void SendPlayerInfoToWatchers(int player);
    // With the closing text when the table closes; without, when its last player has gone.
    void ReleaseWatchers(const std::string& closingText);
    void HandleWatcherChat(Watcher& w, const Packet& packet, std::int64_t now);
    void NoticeToWatcher(Watcher& w, const char* text, std::int64_t now);
    void SendPlayerInfoTo(int recipient, int player);
    void AnnounceNewPlayer(int seat);
    void RemoveSeat(int seat, bool closeConnection);
    void FillWithBots(std::int64_t now);
    void StartDeal(std::int64_t now);
    void SendOpening(int leader, const std::optional<DrawEvent>& draw);
    void TurnChanged(std::int64_t now);
    void HandlePlayRequest(int seat, const Packet& packet, std::int64_t now);
    // Plays or passes for the seat and tells everyone; false (and lastError_) when refused.
    bool Apply(int seat, const std::optional<PlayChoice>& play, std::int64_t now);
    void RejectPlay(int seat, const char* why);
    void ActFor(int seat, bool asBot, std::int64_t now);
    void FinishDeal(std::int64_t now);
    void ShowSettlement(std::int64_t now);
    void HandleChat(int seat, const Packet& packet, std::int64_t now);
    void SetReady(int seat, std::int64_t now);
    bool AllSeatedAndReady() const;

    int id_;
    TableSettings settings_;
    TableEnv& env_;
    std::array<Seat, kSeats> seats_;
    std::vector<Watcher> watchers_;
    std::unique_ptr<DealState> deal_;
    struct Settling {
        std::uint64_t ticket = 0;
        std::array<Packet, kSeats> packets{};
    };
    // Set from the end of a deal until the store has its records: the deal stays, over.
    std::optional<Settling> settling_;
    // What each bot seat has been told, fed from the packets a player there would receive.
    std::array<BotViewBuilder, kSeats> botViews_;
    std::uint32_t dealSerial_ = 0;
    int nextDealer_ = 0;
    int dealsPlayed_ = 0;
    std::int64_t firstHumanAt_ = -1;
    std::int64_t readyDeadline_ = -1;  // -1: nobody is waited for
    std::int64_t dealAllowedAt_ = 0;
    std::int64_t turnDeadline_ = 0;
    std::int64_t botActAt_ = 0;
    PlayError lastError_ = PlayError::None;
    TableObserver* observer_ = nullptr;
    void Changed() {
        if (observer_ != nullptr) observer_->TableChanged(*this);
    }
};

}  // namespace pellora::server
