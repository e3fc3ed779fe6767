#include "net/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "seat_key.h"

namespace pellora::server {
namespace {

constexpr std::int64_t kTickMs = 20;
// A stopping server waits for the account store as long as it commits something at least
// this often.
constexpr int kFinalWriteStallMs = 10000;
// A client sends at most one packet per 50 ms pump tick; twice that sustained, with room for
// a burst, is more than any real client needs.
constexpr double kPacketsPerSecond = 40;
constexpr double kPacketBurst = 100;
// About 240 packets waiting to be written: a reader that far behind has stalled.
constexpr qint64 kMaxUnsentBytes = 64 * 1024;
constexpr std::int64_t kClosingGraceMs = 5000;
constexpr std::int64_t kSummaryEveryMs = 60000;
// Lobby and server clocks may differ a little.
constexpr qint64 kClockSkewSeconds = 60;
// Descriptors the process keeps for itself (listener, store, logs) out of the limit, and the
// share of the rest that connections may use.
constexpr rlim_t kReservedDescriptors = 64;

int DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

bool ReadableAccount(const std::string& account) {
    if (account.empty() || account.size() > 16) return false;
    for (char ch : account) {
        if (ch < 0x21 || ch > 0x7E) return false;
    }
    return true;
}

}  // namespace

TableServer::TableServer(ServerSettings settings, QByteArray secret, AccountStore& store)
    : settings_(std::move(settings)),
      secret_(std::move(secret)),
      store_(store),
      refusalsByAddress_(settings_.refusalsPerMinute),
      refusalsByAccount_(settings_.refusalsPerMinute),
      loginsByAccount_(settings_.loginsPerMinute),
      loginsByAddress_(settings_.addressLoginsPerMinute),
      loginsBySeat_(settings_.loginsPerMinute),
      chatByAccount_(settings_.table.chatPerSecond * 60.0, settings_.table.chatPerSecond) {
    std::random_device device;
    rng_.seed(settings_.seedGiven ? settings_.table.seed
                                  : (std::uint64_t{device()} << 32 | device()));
    if (!settings_.seedGiven) settings_.table.seed = rng_();
    nextDealId_ = static_cast<std::uint32_t>(rng_() % 1000000) + 1;
    // Called on the store's thread: only a wake-up is posted, at most one at a time.
    store_.OnDurable([this] {
        if (!durableWakePosted_.exchange(true))
            QMetaObject::invokeMethod(
                this, [this] { ShowDurableSettlements(); }, Qt::QueuedConnection);
    });
    metrics_.tables = [this] { return static_cast<double>(tables_.size()); };
    metrics_.humans = [this] { return static_cast<double>(SeatsHeldBy(SeatKind::Human)); };
    metrics_.bots = [this] { return static_cast<double>(SeatsHeldBy(SeatKind::Bot)); };
    metrics_.storeQueueDepth = [this] { return static_cast<double>(store_.Unwritten()); };
    metrics_.storeWriteFailures = [this] { return static_cast<double>(store_.WriteFailures()); };
    metrics_.watchers = [this] {
        std::size_t n = 0;
        for (const auto& [id, table] : tables_)
            n += static_cast<std::size_t>(table->WatcherCount());
        return static_cast<double>(n);
    };
}

std::size_t TableServer::SeatsHeldBy(SeatKind kind) const {
    std::size_t n = 0;
    for (const auto& [id, table] : tables_) {
        for (int seat = 0; seat < kSeats; ++seat) n += table->Kind(seat) == kind ? 1 : 0;
    }
    return n;
}

TableServer::~TableServer() {
    store_.OnDurable({});
}

bool TableServer::Start(QString* error) {
    clock_.start();
    QHostAddress address;
    if (!address.setAddress(settings_.bind)) {
        *error = QStringLiteral("bad bind address %1").arg(settings_.bind);
        return false;
    }
    // Every connection is one descriptor, and a flood must never take the last ones.
    const int usable = (DescriptorLimit() - static_cast<int>(kReservedDescriptors)) / 2;
    maxConnections_ = std::max(1, std::min(settings_.maxConnections, usable));
    if (maxConnections_ < settings_.maxConnections) {
        Log("max-connections lowered to " + std::to_string(maxConnections_) +
            " to stay well below the open-file limit");
    }
    listener_.admit = [this](const QString& peer) { return Admit(peer); };
    listener_.accepted = [this](qintptr descriptor, const QString& peer) {
        OnAccepted(descriptor, peer);
    };
    if (!listener_.Listen(address, static_cast<quint16>(settings_.port), error)) return false;
    connect(&tick_, &QTimer::timeout, this, [this] { OnTick(); });
    tick_.start(static_cast<int>(kTickMs));
    return true;
}

quint16 TableServer::Port() const {
    return listener_.Port();
}

bool TableServer::Admit(const QString& address) {
    const auto it = perAddress_.find(address);
    if (it != perAddress_.end() && it->second >= settings_.maxPerAddress) {
        ++refusedConnections_;
        metrics_.Refused(Refusal::ConnectionCap);
        return false;
    }
    if (static_cast<int>(connections_.size()) >= maxConnections_ && !EvictOldestWithoutLogin()) {
        ++refusedConnections_;
        metrics_.Refused(Refusal::ConnectionCap);
        return false;
    }
    return true;
}

// At the cap, a newcomer takes the place of the oldest connection that has not logged in,
// taken from the address that holds the most connections: a real client logs in within
// milliseconds, and one player among a crowd from other addresses is never the one pushed out.
bool TableServer::EvictOldestWithoutLogin() {
    int crowd = 0;
    for (const auto& [address, count] : perAddress_) crowd = std::max(crowd, count);
    for (int pass = 0; pass < 2; ++pass) {
        for (int id : withoutLogin_) {
            const auto it = connections_.find(id);
            if (it == connections_.end() || it->second.closing) continue;
            // The second pass takes any: the crowd's own connections may all be logged in.
            if (pass == 0 && perAddress_[it->second.address] < crowd) continue;
            ++evictedConnections_;
            Discard(id);
            return true;
        }
    }
    return false;
}

void TableServer::OnAccepted(qintptr descriptor, const QString& address) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    const int id = nextConnection_++;
    Connection c;
    c.id = id;
    c.socket = socket;
    c.address = address;
    c.acceptedAt = Now();
    c.lastReceived = Now();
    c.credit = kPacketBurst;
    c.creditAt = Now();
    socket->setReadBufferSize(static_cast<qint64>(kPacketSize) * 32);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connections_[id] = c;
    ++perAddress_[address];
    withoutLogin_.insert(id);
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { OnReadyRead(id); });
    // Queued: a close started from inside a table must not call back into that table.
    connect(
        socket, &QTcpSocket::disconnected, this, [this, id] { OnSocketGone(id); },
        Qt::QueuedConnection);
}

void TableServer::Forget(std::map<int, Connection>::iterator it) {
    Connection& c = it->second;
    if (!c.everLoggedIn) withoutLogin_.erase(c.id);
    const auto count = perAddress_.find(c.address);
    if (count != perAddress_.end() && --count->second <= 0) perAddress_.erase(count);
    QObject::disconnect(c.socket, nullptr, this, nullptr);
    c.socket->deleteLater();
    connections_.erase(it);
}

void TableServer::CloseWithReset(Connection& c) {
    // A reset, as for a refused connection: a flood leaves nothing behind in TIME_WAIT.
    const linger reset{1, 0};
    setsockopt(static_cast<int>(c.socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
               sizeof reset);
    c.closing = true;
    c.closingSince = Now();
    c.socket->abort();
}

void TableServer::Discard(int id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    CloseWithReset(it->second);
    Forget(it);
}

void TableServer::OnReadyRead(int id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second.closing) return;
    Connection& c = it->second;
    c.pending.append(c.socket->readAll());
    qsizetype used = 0;
    while (c.pending.size() - used >= static_cast<qsizetype>(kPacketSize)) {
        Packet packet;
        std::memcpy(packet.data(), c.pending.constData() + used, kPacketSize);
        used += static_cast<qsizetype>(kPacketSize);
        const std::int64_t now = Now();
        c.credit =
            std::min(kPacketBurst, c.credit + (now - c.creditAt) * kPacketsPerSecond / 1000.0);
        c.creditAt = now;
        c.credit -= 1;
        if (c.credit < 0) {
            if (!c.everLoggedIn) {
                ++silentDrops_;
                Discard(id);
                return;
            }
            Drop(id, "too many packets");
            return;
        }
        c.lastReceived = now;
        metrics_.packetsIn.Add();
        const auto handling = std::chrono::steady_clock::now();
        HandlePacket(c, packet);
        metrics_.packetSeconds.Observe(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - handling).count());
        if (c.closing) return;
    }
    c.pending.remove(0, used);
    // More bytes than the read buffer holds never wait here: the loop leaves less than one packet.
    if (c.socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, id] { OnReadyRead(id); });
}

void TableServer::HandlePacket(Connection& c, const Packet& packet) {
    const auto type = static_cast<PacketType>(TypeOf(packet));
    if (!c.loggedIn) {
        if (type == PacketType::Login) {
            HandleLogin(c, packet, false);
        } else if (type == PacketType::Reconnect) {
            HandleLogin(c, packet, true);
        } else {
            // Not a client of ours; said in the minute's summary, not line by line. Only marked
            // here: the caller still holds the connection.
            ++silentDrops_;
            CloseWithReset(c);
        }
        return;
    }
    switch (type) {
        case PacketType::PlayRequest:
        case PacketType::Seat:
        case PacketType::Chat:
            break;
        case PacketType::KeepAlive:
            // The first one tells whether a client starts its keep-alives on time and knows
            // its seat by then; later ones only refresh the idle watch.
            if (!c.keptAlive) {
                c.keptAlive = true;
                Log("connection " + std::to_string(c.id) + " first keep-alive " +
                    std::to_string(Now() - c.seatedAt) + " ms after its login, seat bit " +
                    std::to_string(packet[6]) + " for seat " + std::to_string(c.seat));
            }
            break;
        default:
            Drop(c.id, "garbage");
            return;
    }
    if (c.table < 0) {
        // Released by its table (left, or short of gold): only the goodbye matters.
        if (type == PacketType::Seat && packet[15] == 0) Release(c.id, true);
        return;
    }
    auto t = tables_.find(c.table);
    if (t == tables_.end()) return;
    if (c.watcher) {
        t->second->OnWatcherPacket(c.id, packet, Now());
    } else {
        t->second->OnPacket(c.seat, packet, Now());
    }
}

void TableServer::LeaveTable(int table, int seat, bool watcher, int connection) {
    if (table < 0) return;
    auto t = tables_.find(table);
    if (t == tables_.end()) return;
    if (watcher) {
        t->second->OnWatcherGone(connection);
    } else {
        t->second->OnDisconnect(seat, Now());
    }
}

void TableServer::RefuseLogin(Connection& c, bool reconnect) {
    metrics_.Refused(reconnect ? Refusal::Reconnect : Refusal::Login);
    Deliver(c.id, reconnect ? BuildReconnectReply(false)
                            : BuildVerifyReply(LoginResult::BadKey, 0, 0, 0, {}));
    Release(c.id, true);
}

void TableServer::HandleLogin(Connection& c, const Packet& packet, bool reconnect) {
    const LoginRequest request = ReadLogin(packet);
    const std::int64_t now = Now();
    const std::string address = c.address.toStdString();
    const bool readable = ReadableAccount(request.account);
    // Beyond the budget a peer learns nothing more, and the log does not grow with it.
    if (refusalsByAddress_.Exhausted(address, now) ||
        (reconnect && readable && refusalsByAccount_.Exhausted(request.account, now))) {
        ++limitedAttempts_;
        RefuseLogin(c, reconnect);
        return;
    }
    std::optional<SeatGrant> grant;
    std::optional<WatchGrant> watch;
    if (readable) {
        const QString account = QString::fromLatin1(request.account.c_str());
        const QByteArray key = QByteArray::fromStdString(request.key);
        grant = ReadSeatKey(secret_, account, key);
        // A watcher has no seat whose deal could be resumed: its reconnect is a bad key.
        if (!grant && !reconnect) watch = ReadWatchKey(secret_, account, key);
    }
    if (watch) {
        const qint64 expiry = watch->expiry;
        const qint64 nowWall = QDateTime::currentSecsSinceEpoch();
        if (expiry > nowWall + settings_.keyLifetimeS + kClockSkewSeconds || expiry < nowWall) {
            refusalsByAddress_.Spend(address, now);
            Log("connection " + std::to_string(c.id) + " from " + address +
                " watch refused: key expired or lives too long");
            RefuseLogin(c, false);
            return;
        }
        HandleWatchLogin(c, request, watch->table, expiry, now);
        return;
    }
    const qint64 wallNow = QDateTime::currentSecsSinceEpoch();
    const char* problem = nullptr;
    if (!grant) {
        problem = "bad key";
    } else if (grant->expiry > wallNow + settings_.keyLifetimeS + kClockSkewSeconds) {
        problem = "key lives longer than key-lifetime allows";
    } else if (!reconnect && grant->expiry < wallNow) {
        // A reconnect into a running deal may outlive the key: the table still asks for the
        // seat's account, token and deal.
        problem = "key expired";
    }
    const std::string who = "connection " + std::to_string(c.id) + " from " + address;
    if (problem != nullptr) {
        refusalsByAddress_.Spend(address, now);
        Log(who + (reconnect ? " reconnect" : " login") + " refused: " + problem);
        RefuseLogin(c, reconnect);
        return;
    }
    const int table = grant->table;
    const int seat = grant->seat;
    // Only a genuine key reaches this far, so nobody can use up a player's allowance without
    // it. Refused here without a line: a loop of logins is counted, not written down.
    const std::string keyId = request.account + "\n" + request.key;
    if (!TakeLoginAllowance(request.account, address, keyId, table, reconnect ? -1 : seat, now)) {
        ++limitedLogins_;
        RefuseLogin(c, reconnect);
        return;
    }
    if (reconnect) {
        auto t = tables_.find(table);
        const bool resumed =
            t != tables_.end() &&
            t->second->Reconnect(seat, request.account, request.token, request.dealId, c.id, now);
        if (resumed) {
            MarkLoggedIn(c);
            c.table = table;
            c.seat = seat;
            c.seatedAt = now;
            Log(who + " resumes table " + std::to_string(table) + " seat " + std::to_string(seat));
            return;
        }
        // The key is genuine, so this may be someone trying tokens: it counts for the
        // account as well, whatever address it comes from.
        refusalsByAddress_.Spend(address, now);
        refusalsByAccount_.Spend(request.account, now);
        if (t == tables_.end()) {
            Log(who + " reconnect refused: no such table");
            Deliver(c.id, BuildReconnectReply(false));
        }
        Release(c.id, true);
        return;
    }
    PlayerRecord player;
    if (store_.Get(request.account, &player) == AccountStore::Lookup::Unreadable) {
        // The store has said why; playing on with made-up figures would overwrite the
        // account's real ones.
        Log(who + " login refused: the account cannot be read from the store");
        RefuseLogin(c, false);
        return;
    }
    if (seatAllowed && !seatAllowed(table, seat, request.account)) {
        Log(who + " login refused: seat " + std::to_string(seat) + " of table " +
            std::to_string(table) + " is held for another account");
        Deliver(c.id, BuildVerifyReply(LoginResult::SeatTaken, 0, 0, 0, {}));
        Release(c.id, true);
        return;
    }
    ++player.logins;
    // Seated before joining: the table delivers its first packets during Join.
    MarkLoggedIn(c);
    c.table = table;
    c.seat = seat;
    Log(who + " logs in for table " + std::to_string(table) + " seat " + std::to_string(seat));
    const LoginResult result = TableFor(table).Join(seat, player, c.id, now);
    if (result != LoginResult::Ok) {
        Log(who + " login refused: seat " + std::to_string(seat) + " of table " +
            std::to_string(table) + " taken");
        c.table = -1;
        c.seat = -1;
        Deliver(c.id, BuildVerifyReply(result, 0, 0, 0, {}));
        Release(c.id, true);
        return;
    }
    KeyUse& use = keyUses_[keyId];
    ++use.logins;
    use.expiry = grant->expiry;
    // The record goes to the store when the player leaves the seat (or the server stops): a
    // write per login would let a loop of logins keep the store's writer busy.
    c.seatedAt = Now();
}

void TableServer::HandleWatchLogin(Connection& c, const LoginRequest& request, int table,
                                   qint64 expiry, std::int64_t now) {
    const std::string who =
        "connection " + std::to_string(c.id) + " from " + c.address.toStdString();
    // The key's logins are counted like a seat key's, so a loop of rejoins with one key ends
    // as soon; the per-seat allowance has no seat to count.
    const std::string keyId = request.account + "\n" + request.key;
    const auto use = keyUses_.find(keyId);
    if ((use != keyUses_.end() && use->second.logins >= settings_.loginsPerKey) ||
        !TakeLoginAllowance(request.account, c.address.toStdString(), keyId, table, -1, now)) {
        ++limitedLogins_;
        RefuseLogin(c, false);
        return;
    }
    PlayerRecord watcher;
    if (store_.Get(request.account, &watcher) == AccountStore::Lookup::Unreadable) {
        Log(who + " watch refused: the account cannot be read from the store");
        RefuseLogin(c, false);
        return;
    }
    auto t = tables_.find(table);
    const LoginResult result =
        t == tables_.end() ? LoginResult::NothingToWatch : t->second->Watch(watcher, c.id, now);
    if (result != LoginResult::Ok) {
        if (t == tables_.end()) {
            Deliver(c.id, BuildVerifyReply(result, 0, 0, 0, {}));
            Deliver(c.id, BuildSystemLine("本桌没有玩家，无法旁观！"));
        }
        metrics_.Refused(Refusal::Login);
        Log(who + " watch of table " + std::to_string(table) + " refused: " +
            (result == LoginResult::WatchersFull ? "no room for more watchers" : "nobody plays"));
        Release(c.id, true);
        return;
    }
    MarkLoggedIn(c);
    c.table = table;
    c.seat = -1;
    c.watcher = true;
    c.seatedAt = Now();
    KeyUse& counted = keyUses_[keyId];
    ++counted.logins;
    counted.expiry = expiry;
}

bool TableServer::TakeLoginAllowance(const std::string& account, const std::string& address,
                                     const std::string& keyId, int table, int seat,
                                     std::int64_t now) {
    const std::string seatKey = std::to_string(table) + "/" + std::to_string(seat);
    if (loginsByAccount_.Exhausted(account, now) || loginsByAddress_.Exhausted(address, now) ||
        (seat >= 0 && loginsBySeat_.Exhausted(seatKey, now))) {
        return false;
    }
    if (seat >= 0) {
        // A reconnect carries the key too, but the table checks its token and deal; only the
        // logins that seat the player use the key up (a login that races the server noticing
        // a lost link finds the seat still taken and is tried again).
        const auto use = keyUses_.find(keyId);
        if (use != keyUses_.end() && use->second.logins >= settings_.loginsPerKey) return false;
        loginsBySeat_.Spend(seatKey, now);
    }
    loginsByAccount_.Spend(account, now);
    loginsByAddress_.Spend(address, now);
    return true;
}

void TableServer::WatcherRefused() {
    ++refusedWatcherRequests_;
    metrics_.Refused(Refusal::WatcherRequest);
}

bool TableServer::AllowChat(const std::string& account, std::int64_t now) {
    if (chatByAccount_.Exhausted(account, now)) {
        metrics_.Refused(Refusal::ChatRate);
        return false;
    }
    chatByAccount_.Spend(account, now);
    return true;
}

void TableServer::MarkLoggedIn(Connection& c) {
    c.loggedIn = true;
    if (!c.everLoggedIn) {
        c.everLoggedIn = true;
        withoutLogin_.erase(c.id);
    }
}

Table& TableServer::TableFor(int id) {
    auto& slot = tables_[id];
    if (!slot) {
        slot = std::make_unique<Table>(id, settings_.table, static_cast<TableEnv&>(*this));
        slot->SetObserver(observer_);
    }
    return *slot;
}

void TableServer::Drop(int id, const char* reason) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second.closing) return;
    Connection& c = it->second;
    Log("connection " + std::to_string(id) + " dropped: " + reason);
    c.closing = true;
    c.closingSince = Now();
    const int table = c.table;
    const int seat = c.seat;
    c.table = -1;
    c.seat = -1;
    c.socket->abort();
    LeaveTable(table, seat, c.watcher, id);
}

void TableServer::OnSocketGone(int id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    const int table = c.table;
    const int seat = c.seat;
    c.table = -1;
    c.seat = -1;
    LeaveTable(table, seat, c.watcher, id);
    if (c.everLoggedIn) Log("connection " + std::to_string(id) + " closed");
    Forget(it);
}

void TableServer::LogRefusalSummary(std::int64_t now) {
    if (now - summaryAt_ < kSummaryEveryMs) return;
    summaryAt_ = now;
    refusalsByAddress_.Prune(now);
    refusalsByAccount_.Prune(now);
    loginsByAccount_.Prune(now);
    loginsByAddress_.Prune(now);
    loginsBySeat_.Prune(now);
    chatByAccount_.Prune(now);
    // A key past its expiry cannot seat anyone again, so its count is no longer needed.
    const qint64 wallNow = QDateTime::currentSecsSinceEpoch();
    std::erase_if(keyUses_, [&](const auto& entry) { return entry.second.expiry < wallNow; });
    if (refusedConnections_ + evictedConnections_ + lateLogins_ + limitedAttempts_ + silentDrops_ +
            limitedLogins_ + refusedWatcherRequests_ ==
        0) {
        return;
    }
    Log("last minute: " + std::to_string(refusedConnections_) +
        " connections refused over the limits, " + std::to_string(evictedConnections_) +
        " pushed out before login, " + std::to_string(lateLogins_) + " without a login in time, " +
        std::to_string(silentDrops_) + " dropped before login, " +
        std::to_string(limitedAttempts_) + " logins or reconnects refused by the attempt limit, " +
        std::to_string(limitedLogins_) + " refused by the login allowance, " +
        std::to_string(refusedWatcherRequests_) + " requests of watchers refused");
    refusedConnections_ = evictedConnections_ = lateLogins_ = limitedAttempts_ = silentDrops_ =
        limitedLogins_ = refusedWatcherRequests_ = 0;
}

void TableServer::OnTick() {
    const std::int64_t now = Now();
    for (auto& [id, table] : tables_) table->Tick(now);
    std::erase_if(awaitingStore_, [&](int id) {
        const auto t = tables_.find(id);
        return t == tables_.end() || !t->second->AwaitsStore();
    });
    for (auto it = tables_.begin(); it != tables_.end();) {
        if (!it->second->HasHumans() && !it->second->InDeal()) {
            it = tables_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::pair<int, const char*>> drops;
    std::vector<int> gone;
    std::vector<int> late;
    for (auto& [id, c] : connections_) {
        if (c.closing) {
            // A peer that neither reads the last packets nor closes is not waited for long.
            if (now - c.closingSince > kClosingGraceMs) c.socket->abort();
            if (c.socket->state() == QAbstractSocket::UnconnectedState) gone.push_back(id);
            continue;
        }
        if (!c.everLoggedIn) {
            if (now - c.acceptedAt > settings_.loginMs) late.push_back(id);
            continue;
        }
        if (c.socket->bytesToWrite() > kMaxUnsentBytes) {
            drops.emplace_back(id, "not reading");
            continue;
        }
        if (c.table >= 0) {
            auto t = tables_.find(c.table);
            // During a deal a quiet client is judged by its turn clock, not by keep-alives.
            if (t != tables_.end() && t->second->InDeal()) c.lastReceived = now;
        }
        if (now - c.lastReceived > settings_.idleMs) drops.emplace_back(id, "idle");
    }
    for (int id : late) {
        ++lateLogins_;
        Discard(id);
    }
    for (const auto& [id, reason] : drops) Drop(id, reason);
    for (int id : gone) OnSocketGone(id);
    LogRefusalSummary(now);
    for (const std::string& line : store_.TakeReports()) LogWarning("store: " + line);
}

bool TableServer::Shutdown(const QString& text) {
    for (auto& [id, table] : tables_) table->Close(text.toStdString());
    const AccountStore::Leftover left = store_.Finish(kFinalWriteStallMs);
    for (const std::string& line : store_.TakeReports()) LogWarning("store: " + line);
    if (left.records > 0) {
        LogError("store: " + std::to_string(left.records) + " account records, " +
                 std::to_string(left.settlements.size()) +
                 " settled deals among them, could not be written before the server stopped; "
                 "see server/README.md, \"When the store cannot be written at shutdown\"");
        for (const std::string& line : left.settlements) LogError("store: unwritten " + line);
    }
    listener_.Close();
    tick_.stop();
    return left.records == 0;
}

void TableServer::Deliver(int connection, const Packet& packet) {
    auto it = connections_.find(connection);
    if (it == connections_.end() || it->second.closing) return;
    // Overflow is noticed by the tick; a table must not see a connection vanish mid-message.
    metrics_.packetsOut.Add();
    it->second.socket->write(reinterpret_cast<const char*>(packet.data()),
                             static_cast<qint64>(kPacketSize));
}

void TableServer::Release(int connection, bool close) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    c.table = -1;
    c.seat = -1;
    if (close && !c.closing) {
        c.closing = true;
        c.closingSince = Now();
        c.socket->disconnectFromHost();  // after what is queued has been written
    }
}

void TableServer::Log(const std::string& line) {
    LogInfo(line);
}

void TableServer::SavePlayer(const PlayerRecord& player) {
    store_.Put(player);
}

std::uint64_t TableServer::SaveSettlement(int table, std::uint32_t dealId,
                                          const std::vector<PlayerRecord>& players) {
    awaitingStore_.insert(table);
    metrics_.dealsSettled.Add();
    return store_.PutSettlement(dealId, table, players);
}

bool TableServer::SettlementDurable(std::uint64_t ticket) {
    return store_.Durable(ticket);
}

void TableServer::ShowDurableSettlements() {
    durableWakePosted_ = false;
    // "Written again" belongs in the log before the settlements it let through.
    for (const std::string& line : store_.TakeReports()) LogWarning("store: " + line);
    const std::int64_t now = Now();
    for (auto it = awaitingStore_.begin(); it != awaitingStore_.end();) {
        const auto t = tables_.find(*it);
        if (t != tables_.end()) t->second->CheckSettlement(now);
        if (t == tables_.end() || !t->second->AwaitsStore()) {
            it = awaitingStore_.erase(it);
        } else {
            ++it;
        }
    }
}

std::uint32_t TableServer::NextDealId() {
    metrics_.dealsStarted.Add();
    return nextDealId_++;
}

std::uint16_t TableServer::NewToken() {
    std::uint16_t token = 0;
    while (token == 0) token = static_cast<std::uint16_t>(rng_());
    return token;
}

}  // namespace pellora::server
