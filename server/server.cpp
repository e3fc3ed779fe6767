/*
 * Runs the table server on Qt's event loop. OnNewConnection records each accepted socket as a
 * Connection. OnReadyRead cuts its bytes into fixed-size packets, charging each against a
 * refilling credit. HandlePacket sends logins and reconnects to HandleLogin and passes a seated
 * connection's other packets to its Table. Tables call back through Deliver, Release, Log,
 * SavePlayer, NextDealId and NewToken. OnTick, every 20 ms, advances every table, erases the empty
 * ones, drops stalled or idle connections, forgets closed ones and saves the store at most once a
 * second. Start must run first, since it starts the clock that Now reads.
 */
#include "server.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>
#include <cstdio>
#include <cstring>

#include "seat_key.h"

namespace pellora::server {
namespace {

constexpr std::int64_t kTickMs = 20;
constexpr std::int64_t kSaveEveryMs = 1000;
// A client sends at most one packet per 50 ms pump tick; twice that sustained, with room for
// a burst, is more than any real client needs.
constexpr double kPacketsPerSecond = 40;
// Also the starting credit: a new connection may send 100 packets at once, then refills at 40 per
// second up to 100 again.
constexpr double kPacketBurst = 100;
// About 240 packets waiting to be written: a reader that far behind has stalled.
constexpr qint64 kMaxUnsentBytes = 64 * 1024;
// How long a closing connection may keep its socket before the tick aborts it.
constexpr std::int64_t kClosingGraceMs = 5000;

bool ReadableAccount(const std::string& account) {
    // One to sixteen printable ASCII characters without space, so the fromLatin1 conversion in
    // HandleLogin sees ASCII only.
    if (account.empty() || account.size() > 16) return false;
    for (char ch : account) {
        if (ch < 0x21 || ch > 0x7E) return false;
    }
    return true;
}

}  // namespace

void LogInfo(const std::string& line) {
    // Each line is stamped with the UTC time to the millisecond and written to stderr.
    const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    std::fprintf(stderr, "%s info %s\n", stamp.constData(), line.c_str());
}

TableServer::TableServer(ServerSettings settings, QByteArray secret, PlayerStore& store)
    : settings_(std::move(settings)), secret_(std::move(secret)), store_(store) {
    // With a given seed the generator and the table seed both use it; otherwise two 32-bit
    // random_device draws form a 64-bit seed, and the table seed is then drawn from the generator.
    std::random_device device;
    rng_.seed(settings_.seedGiven ? settings_.table.seed
                                  : (std::uint64_t{device()} << 32 | device()));
    if (!settings_.seedGiven) settings_.table.seed = rng_();
    // The first deal id falls between 1 and 1000000 and counts up from there.
    nextDealId_ = static_cast<std::uint32_t>(rng_() % 1000000) + 1;
}

TableServer::~TableServer() = default;

bool TableServer::Start(QString* error) {
    // Started before anything else, because Now and every time stamp measure from here.
    clock_.start();
    QHostAddress address;
    if (!address.setAddress(settings_.bind)) {
        *error = QStringLiteral("bad bind address %1").arg(settings_.bind);
        return false;
    }
    // Many players arrive at once when a lobby fills its tables.
    listener_.setListenBacklogSize(1024);
    listener_.setMaxPendingConnections(1024);
    if (!listener_.listen(address, static_cast<quint16>(settings_.port))) {
        *error = listener_.errorString();
        return false;
    }
    connect(&listener_, &QTcpServer::newConnection, this, [this] { OnNewConnection(); });
    connect(&tick_, &QTimer::timeout, this, [this] { OnTick(); });
    tick_.start(static_cast<int>(kTickMs));
    return true;
}

quint16 TableServer::Port() const {
    return listener_.serverPort();
}

void TableServer::OnNewConnection() {
    // Drains every pending socket, since one newConnection signal can stand for several accepts.
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        const int id = nextConnection_++;
        Connection c;
        c.id = id;
        c.socket = socket;
        c.lastReceived = Now();
        c.credit = kPacketBurst;
        c.creditAt = Now();
        // Thirty-two packets of read buffer; bytes beyond it wait in the system, and OnReadyRead's
        // later reread picks them up.
        socket->setReadBufferSize(static_cast<qint64>(kPacketSize) * 32);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connections_[id] = c;
        // The handlers capture the id, not the Connection, so a signal arriving after the entry is
        // erased finds nothing and returns.
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { OnReadyRead(id); });
        // Queued: a close started from inside a table must not call back into that table.
        connect(
            socket, &QTcpSocket::disconnected, this, [this, id] { OnSocketGone(id); },
            Qt::QueuedConnection);
        Log("connection " + std::to_string(id) + " from " +
            socket->peerAddress().toString().toStdString());
    }
}

void TableServer::OnReadyRead(int id) {
    auto it = connections_.find(id);
    if (it == connections_.end() || it->second.closing) return;
    Connection& c = it->second;
    c.pending.append(c.socket->readAll());
    qsizetype used = 0;
    // Credit example: 0.5 left and a packet 30 ms later gives 0.5 + 30 × 40 / 1000 = 1.7, minus 1
    // leaves 0.7; the same packet after 10 ms gives 0.5 + 0.4 − 1 = −0.1, and the connection is
    // dropped.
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
            Drop(id, "too many packets");
            return;
        }
        c.lastReceived = now;
        HandlePacket(c, packet);
        // A packet can close the connection through HandleLogin or its table; then the rest is not
        // read.
        if (c.closing) return;
    }
    // Consumed bytes are removed once after the loop, not one packet at a time.
    c.pending.remove(0, used);
    // More bytes than the read buffer holds never wait here: the loop leaves less than one packet.
    if (c.socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, id] { OnReadyRead(id); });
}

void TableServer::HandlePacket(Connection& c, const Packet& packet) {
    const auto type = static_cast<PacketType>(TypeOf(packet));
    // Before login only Login and Reconnect are accepted; any other first packet closes the
    // connection.
    if (!c.loggedIn) {
        if (type == PacketType::Login) {
            HandleLogin(c, packet, false);
        } else if (type == PacketType::Reconnect) {
            HandleLogin(c, packet, true);
        } else {
            Drop(c.id, "garbage before login");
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
    // A packet for a table that no longer exists is ignored.
    if (t != tables_.end()) t->second->OnPacket(c.seat, packet, Now());
}

void TableServer::HandleLogin(Connection& c, const Packet& packet, bool reconnect) {
    const LoginRequest request = ReadLogin(packet);
    int table = -1;
    int seat = -1;
    // The && stops at an unreadable account, so CheckSeatKey runs only for a readable one.
    const bool keyOk = ReadableAccount(request.account) &&
                       CheckSeatKey(secret_, QString::fromLatin1(request.account.c_str()),
                                    QByteArray::fromStdString(request.key),
                                    QDateTime::currentSecsSinceEpoch(), &table, &seat);
    const std::string who = "connection " + std::to_string(c.id);
    if (!keyOk) {
        Log(who + (reconnect ? " reconnect" : " login") + " refused: bad key");
        // The reply is queued before Release, whose disconnectFromHost writes it before closing.
        Deliver(c.id, reconnect ? BuildReconnectReply(false)
                                : BuildVerifyReply(LoginResult::BadKey, 0, 0, 0, {}));
        Release(c.id, true);
        return;
    }
    if (reconnect) {
        auto t = tables_.find(table);
        if (t == tables_.end()) {
            Log(who + " reconnect refused: no such table");
            Deliver(c.id, BuildReconnectReply(false));
            Release(c.id, true);
            return;
        }
        // Reconnect returning false closes the connection without a reply from here.
        if (t->second->Reconnect(seat, request.account, request.token, request.dealId, c.id,
                                 Now())) {
            c.loggedIn = true;
            c.table = table;
            c.seat = seat;
            c.seatedAt = Now();
        } else {
            Release(c.id, true);
        }
        return;
    }
    // Logins are counted on a copy that is stored only after a successful Join, so a refused login
    // does not count.
    PlayerRecord player = store_.Get(request.account);
    ++player.logins;
    // Seated before joining: the table delivers its first packets during Join.
    c.loggedIn = true;
    c.table = table;
    c.seat = seat;
    // TableFor makes the table on the first login to it.
    const LoginResult result = TableFor(table).Join(seat, player, c.id, Now());
    if (result != LoginResult::Ok) {
        Log(who + " login refused: seat " + std::to_string(seat) + " of table " +
            std::to_string(table) + " taken");
        // Cleared so that a later Drop or OnSocketGone does not report a disconnect for a seat
        // this connection never got.
        c.table = -1;
        c.seat = -1;
        Deliver(c.id, BuildVerifyReply(result, 0, 0, 0, {}));
        Release(c.id, true);
        return;
    }
    c.seatedAt = Now();
    store_.Put(player);
}

Table& TableServer::TableFor(int id) {
    // A table erased by the tick is made again here by the next login naming it.
    auto& slot = tables_[id];
    if (!slot) slot = std::make_unique<Table>(id, settings_.table, static_cast<TableEnv&>(*this));
    return *slot;
}

void TableServer::Drop(int id, const char* reason) {
    auto it = connections_.find(id);
    // Returns when the connection is already closing, so a second Drop neither logs nor tells the
    // table again.
    if (it == connections_.end() || it->second.closing) return;
    Connection& c = it->second;
    Log("connection " + std::to_string(id) + " dropped: " + reason);
    c.closing = true;
    c.closingSince = Now();
    const int table = c.table;
    const int seat = c.seat;
    c.table = -1;
    c.seat = -1;
    // abort discards unwritten data; the disconnected handler is queued, so OnSocketGone runs
    // later and finds the seat already cleared.
    c.socket->abort();
    if (table >= 0) {
        auto t = tables_.find(table);
        if (t != tables_.end()) t->second->OnDisconnect(seat, Now());
    }
}

// Reached from the queued disconnected signal and from the tick's list of closed sockets;
// whichever comes second finds the id erased and returns.
void TableServer::OnSocketGone(int id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    const int table = c.table;
    const int seat = c.seat;
    c.table = -1;
    c.seat = -1;
    if (table >= 0) {
        auto t = tables_.find(table);
        if (t != tables_.end()) t->second->OnDisconnect(seat, Now());
    }
    Log("connection " + std::to_string(id) + " closed");
    // deleteLater, since this may run while the socket is still delivering a signal.
    c.socket->deleteLater();
    connections_.erase(it);
}

void TableServer::OnTick() {
    const std::int64_t now = Now();
    // Every table ticks before any is erased, so the erase pass sees the state after this tick.
    for (auto& [id, table] : tables_) table->Tick(now);
    for (auto it = tables_.begin(); it != tables_.end();) {
        if (!it->second->HasHumans() && !it->second->InDeal()) {
            it = tables_.erase(it);
        } else {
            ++it;
        }
    }
    // Drops and removals are collected first, because OnSocketGone erases from connections_ and
    // would break this loop.
    std::vector<std::pair<int, const char*>> drops;
    std::vector<int> gone;
    for (auto& [id, c] : connections_) {
        if (c.closing) {
            // A peer that neither reads the last packets nor closes is not waited for long.
            if (now - c.closingSince > kClosingGraceMs) c.socket->abort();
            if (c.socket->state() == QAbstractSocket::UnconnectedState) gone.push_back(id);
            continue;
        }
        // 64 KiB queued unsent means the peer has stopped reading.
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
    for (const auto& [id, reason] : drops) Drop(id, reason);
    for (int id : gone) OnSocketGone(id);
    // The store is written at most once per kSaveEveryMs, and only when it changed.
    if (now - lastSave_ >= kSaveEveryMs) {
        lastSave_ = now;
        QString error;
        if (!store_.SaveIfDirty(&error)) Log("store: " + error.toStdString());
    }
}

void TableServer::Shutdown(const QString& text) {
    // Tables are closed and the store saved before listening stops; open connections are left for
    // the tables' close to handle.
    for (auto& [id, table] : tables_) table->Close(text.toStdString());
    QString error;
    if (!store_.SaveIfDirty(&error)) Log("store: " + error.toStdString());
    listener_.close();
    tick_.stop();
}

void TableServer::Deliver(int connection, const Packet& packet) {
    auto it = connections_.find(connection);
    // Closing connections receive nothing more.
    if (it == connections_.end() || it->second.closing) return;
    // Overflow is noticed by the tick; a table must not see a connection vanish mid-message.
    it->second.socket->write(reinterpret_cast<const char*>(packet.data()),
                             static_cast<qint64>(kPacketSize));
}

void TableServer::Release(int connection, bool close) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    // Seat and table are always cleared; with close false the socket stays open, and HandlePacket
    // then acts only on a Seat packet whose byte 15 is 0.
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

std::uint32_t TableServer::NextDealId() {
    // Unsigned, so it wraps to 0 after 2^32 − 1.
    return nextDealId_++;
}

std::uint16_t TableServer::NewToken() {
    std::uint16_t token = 0;
    while (token == 0) token = static_cast<std::uint16_t>(rng_());
    return token;
}

}  // namespace pellora::server
