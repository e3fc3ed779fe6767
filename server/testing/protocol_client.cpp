/*
 * Keeps one TCP connection to the server, cuts its stream into fixed-size packets and lets Handle
 * record each one and sort it by type into public fields that a test reads. Deal, Play and
 * Settlement packets maintain the own hand, the per-seat card counts and the play to beat, and the
 * settlement is checked against that view; each disagreement goes through Mismatch, which counts
 * it and keeps the first text. ConnectTo or Reconnect must come first, since the login or
 * reconnect request is sent from the connected signal, and seatBit stays 0 until a PlayerInfo
 * packet arrives.
 */
#include "testing/protocol_client.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "game/bot.h"
#include "game/protocol.h"
#include "wire/gbk.h"

namespace pellora::server::testing {
namespace {

// The states after which the play to beat is cleared; mustLead in HandlePlay uses only 1 and 9 of
// them.
bool NewTrick(std::uint8_t state) {
    return state == 1 || state == 9 || state == 10;
}

// Takes the vector by value so the caller's hand order is left as it was; used to compare hands
// regardless of order.
std::vector<CardValue> Sorted(std::vector<CardValue> cards) {
    std::sort(cards.begin(), cards.end());
    return cards;
}

}  // namespace

ProtocolClient::ProtocolClient(std::string account, QByteArray key)
    : account_(std::move(account)), key_(std::move(key)) {}

ProtocolClient::~ProtocolClient() {
    if (socket_) socket_->abort();
}

int ProtocolClient::Seat() const {
    return SeatOfBit(seatBit);
}

bool ProtocolClient::Connected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

// Every connection gets a fresh socket; deleteLater defers the old one's deletion to the event
// loop, since NewSocket may run while that socket's own signal is still being handled.
void ProtocolClient::NewSocket() {
    if (socket_) {
        socket_->abort();
        socket_->deleteLater();
    }
    socket_ = new QTcpSocket(this);
    // Port 0 lets the system pick the local port; only the address is chosen.
    if (!sourceAddress.isEmpty()) socket_->bind(QHostAddress(sourceAddress), 0);
    // Bytes of a half-received packet from the old connection must not be joined to the new
    // stream.
    pending_.clear();
    connect(socket_, &QTcpSocket::connected, this, [this] { OnConnected(); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
}

void ProtocolClient::ConnectTo(quint16 port) {
    reconnecting_ = false;
    NewSocket();
    socket_->connectToHost(QStringLiteral("127.0.0.1"), port);
}

void ProtocolClient::Reconnect(quint16 port) {
    reconnecting_ = true;
    // Reset so a test can tell the reply to this attempt from an earlier one.
    reconnectResult = -1;
    NewSocket();
    socket_->connectToHost(QStringLiteral("127.0.0.1"), port);
}

void ProtocolClient::Abort() {
    if (socket_) socket_->abort();
}

void ProtocolClient::Close() {
    if (!socket_) return;
    // Flush first so packets already written go out before the close is started.
    socket_->flush();
    socket_->disconnectFromHost();
}

// Account at bytes 16 to 31, cut to 16 characters; the key from byte 32, cut where it would pass
// byte 255.
Packet ProtocolClient::LoginPacket(bool reconnect) const {
    Packet p = MakePacket(reconnect ? PacketType::Reconnect : PacketType::Login);
    for (std::size_t i = 0; i < account_.size() && i < 16; ++i)
        p[16 + i] = static_cast<std::uint8_t>(account_[i]);
    for (qsizetype i = 0; i < key_.size() && 32 + i < 256; ++i) {
        p[static_cast<std::size_t>(32 + i)] = static_cast<std::uint8_t>(key_[i]);
    }
    if (reconnect) {
        // The token is little-endian: 0x1234 gives 0x34 then 0x12.
        p[offset::kToken] = static_cast<std::uint8_t>(token);
        p[offset::kToken + 1] = static_cast<std::uint8_t>(token >> 8);
        WriteU32(p, 268, dealId);
    }
    return p;
}

void ProtocolClient::OnConnected() {
    // As the real client: a packet is sent when written, not held back for the peer's ack.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    SendRaw(LoginPacket(reconnecting_));
}

void ProtocolClient::SendRaw(const Packet& packet) {
    // Packets written while unconnected are dropped without notice; each write is always one full
    // kPacketSize packet.
    if (!Connected()) return;
    socket_->write(reinterpret_cast<const char*>(packet.data()), static_cast<qint64>(kPacketSize));
}

void ProtocolClient::SendReady() {
    Packet p = MakePacket(PacketType::Seat);
    p[6] = seatBit;
    // Byte 15 tells ready (1) from leave (0) in the same Seat packet.
    p[15] = 1;
    SendRaw(p);
}

void ProtocolClient::SendLeave() {
    Packet p = MakePacket(PacketType::Seat);
    p[6] = seatBit;
    p[15] = 0;
    SendRaw(p);
}

void ProtocolClient::SendKeepAlive() {
    Packet p = MakePacket(PacketType::KeepAlive);
    p[6] = seatBit;
    SendRaw(p);
}

void ProtocolClient::SendChat(const std::string& utf8, std::uint8_t whisperBit) {
    Packet p = MakePacket(PacketType::Chat);
    p[6] = seatBit;
    p[11] = whisperBit;
    const auto bytes = Utf8ToGbk(utf8);
    // The GBK text is cut to 200 bytes, the same span Handle reads from a received chat packet.
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 200), p.begin() + 16);
    SendRaw(p);
}

// Byte 16 counts the wild cards, 17 all cards, 18 the pattern; bytes 20 onward hold one tag per
// card, at most 20. Each substituted card also gets a four-byte entry from byte 40, numbered by u
// in the order the substitutes appear. Example: a card with substitute set and rank 5 gives 5*16 +
// its suit mask, so with suit mask 2 that byte is 82.
Packet BuildPlayRequest(std::uint8_t seatBit, const PlayChoice& play) {
    Packet p = MakePacket(PacketType::PlayRequest);
    p[6] = seatBit;
    p[15] = kRequestPlay;
    const std::size_t n = play.cards.size();
    p[16] = static_cast<std::uint8_t>(
        std::count_if(play.cards.begin(), play.cards.end(), rules::IsWild));
    p[17] = static_cast<std::uint8_t>(n);
    p[18] = static_cast<std::uint8_t>(rules::ToInt(play.pattern));
    std::size_t u = 0;
    for (std::size_t k = 0; k < n && k < 20; ++k) {
        const CardValue card = play.cards[k];
        const std::uint8_t tag = rules::CardTag(card);
        if (play.substitute[k]) {
            p[20 + k] = tag;
            const std::size_t at = 40 + 4 * u++;
            p[at] = static_cast<std::uint8_t>(play.ranks[k] * 16 + rules::SuitMask(card));
            p[at + 1] = rules::CardByte(card, 1);
            p[at + 2] = rules::CardByte(card, 2);
            p[at + 3] = tag;
        } else {
            // Cards that are neither wild nor substituted keep only the tag's low nibble.
            p[20 + k] = static_cast<std::uint8_t>(rules::IsWild(card) ? tag : tag & 0x0F);
        }
    }
    return p;
}

void ProtocolClient::SendPlay(const PlayChoice& play) {
    // Clearing myTurn first keeps a pending ActAsBot or a second call from acting on the same
    // turn; the timer is read when the server echoes the play in HandlePlay.
    myTurn = false;
    awaitingEcho_ = true;
    sentAt_.start();
    SendRaw(BuildPlayRequest(seatBit, play));
}

void ProtocolClient::SendPass() {
    myTurn = false;
    awaitingEcho_ = true;
    sentAt_.start();
    Packet p = MakePacket(PacketType::PlayRequest);
    p[6] = seatBit;
    p[15] = kRequestPass;
    SendRaw(p);
}

void ProtocolClient::ActAsBot() {
    // The turn may have ended between scheduling and this call, as when a test played by hand.
    if (!myTurn) return;
    if (auto play = ChooseBotPlay(hand, table)) {
        SendPlay(*play);
    } else {
        SendPass();
    }
}

void ProtocolClient::OnReadyRead() {
    pending_.append(socket_->readAll());
    qsizetype used = 0;
    // Packets are handled in arrival order; a trailing partial packet stays in pending_ for the
    // next readyRead.
    while (pending_.size() - used >= static_cast<qsizetype>(kPacketSize)) {
        Packet p;
        std::memcpy(p.data(), pending_.constData() + used, kPacketSize);
        used += static_cast<qsizetype>(kPacketSize);
        Handle(p);
    }
    pending_.remove(0, used);
}

void ProtocolClient::Mismatch(const std::string& what) {
    ++mismatches;
    // Only the first text is kept, so mismatchInfo names the earliest disagreement while
    // mismatches counts them all.
    if (mismatchInfo.empty()) mismatchInfo = account_ + ": " + what;
}

void ProtocolClient::Handle(const Packet& p) {
    // Every packet is kept in received, whether or not its type is handled below.
    received.push_back(p);
    const auto type = static_cast<PacketType>(TypeOf(p));
    // Reconnect replies are left out of the token bookkeeping; every other packet overwrites
    // token, so after a mismatch the newer token is adopted.
    if (type != PacketType::ReconnectReply) {
        const auto incoming =
            static_cast<std::uint16_t>(p[offset::kToken] | p[offset::kToken + 1] << 8);
        // One seat keeps one token: a packet with another one was meant for someone else.
        if (loginResult == 1 && token != 0 && incoming != token)
            Mismatch("packet with another seat's token");
        token = incoming;
    }
    switch (type) {
        case PacketType::Login:
            loginResult = p[15];
            timeoutLimit = p[9];
            turnSeconds = p[11];
            break;
        case PacketType::ReconnectReply:
            reconnectResult = p[15];
            break;
        case PacketType::PlayerInfo:
            // The seat bit is learned from the first PlayerInfo packet and kept after that.
            if (seatBit == 0) seatBit = p[6] & 0x0F;
            ++playerInfos;
            accounts[SeatOfBit(p[226])] =
                SingleByteText(std::span<const std::uint8_t>(p).subspan(168, 16));
            break;
        case PacketType::Seat:
            notices.push_back(p[15]);
            break;
        case PacketType::PlayerLeft: {
            const std::string name =
                SingleByteText(std::span<const std::uint8_t>(p).subspan(16, 16));
            departures.push_back(name);
            // Removes every seat whose name matches, using the iterator erase returns so the loop
            // stays valid.
            for (auto it = accounts.begin(); it != accounts.end();) {
                it = it->second == name ? accounts.erase(it) : std::next(it);
            }
            break;
        }
        case PacketType::TableClosedText:
            closedText = GbkToUtf8(std::span<const std::uint8_t>(p).subspan(16, 200));
            break;
        case PacketType::ReadyState:
            if (p[15] == 1)
                readyAccounts.insert(
                    SingleByteText(std::span<const std::uint8_t>(p).subspan(16, 16)));
            break;
        case PacketType::Chat:
            chats.push_back({static_cast<std::uint8_t>(p[6] & 0x0F), p[11],
                             GbkToUtf8(std::span<const std::uint8_t>(p).subspan(16, 200))});
            break;
        case PacketType::Deal:
            HandleDeal(p);
            break;
        case PacketType::Play:
            HandlePlay(p);
            break;
        case PacketType::Settlement:
            HandleSettlement(p);
            break;
        default:
            break;
    }
}

// Byte 80 is a mask of the seats that draw. For the own seat, n cards are read from byte 84 and
// the count is taken from the hand size; other seats only add n. Example: bits of seats 0 and 2
// with n 1 and own seat 0 read one card at 84 and add 1 to seat 2's count.
void ProtocolClient::AddDrawn(const Packet& p, int n) {
    for (int seat = 0; seat < 4; ++seat) {
        if ((p[80] & SeatBit(seat)) == 0) continue;
        if (seat == Seat()) {
            for (int j = 0; j < n; ++j)
                hand.push_back(ReadCard(p, 84 + 4 * static_cast<std::size_t>(j)));
            rules::SortHand(hand);
            counts[static_cast<std::size_t>(seat)] = static_cast<int>(hand.size());
        } else {
            counts[static_cast<std::size_t>(seat)] += n;
        }
    }
}

void ProtocolClient::HandleDeal(const Packet& p) {
    // Counted as a mismatch but still applied, so the rest of the deal can be followed.
    if ((p[6] & 0x0F) != seatBit) Mismatch("deal packet for another seat");
    // A card count equal to kDealCards marks a new deal, which resets the whole deal view; any
    // other count is a draw.
    if (p[11] == kDealCards) {
        hand.clear();
        for (std::size_t i = 0; i < kDealCards; ++i) hand.push_back(ReadCard(p, 16 + 4 * i));
        rules::SortHand(hand);
        counts.fill(kDealCards);
        dealId = ReadU32(p, 268);
        inDeal = true;
        myTurn = false;
        table = {};
        ++dealsStarted;
        settlement.clear();
        // Makes the next Play packet's draw count as the dealer's card instead of a draw during
        // play.
        openingPending_ = true;
        return;
    }
    AddDrawn(p, p[11]);
}

void ProtocolClient::HandlePlay(const Packet& p) {
    const int actor = SeatOfBit(p[6]);
    const bool ownAction = actor == Seat();
    // The draw is applied only when this seat's bit is among byte 6 of the open-trick packet and
    // some seat draws.
    if (p[15] == kTrickOpen && p[80] != 0 && (p[6] & seatBit) != 0) {
        // The dealer's sixth card comes with the deal's opening message, not as a draw of play.
        if (!openingPending_) ++drawsSeen;
        AddDrawn(p, p[76]);
    }
    // Cleared on any Play packet, so only the deal's first one is treated as the opening.
    openingPending_ = false;
    lastPlayAt_.start();
    // Only the first own echo after a send is timed; awaitingEcho_ keeps later echoes from adding
    // samples.
    if (ownAction && awaitingEcho_) {
        latenciesUs.push_back(sentAt_.nsecsElapsed() / 1000);
        awaitingEcho_ = false;
    }
    const std::size_t n = p[17];
    // A packet with no cards, such as a pass, leaves counts and the play to beat unchanged.
    if (n > 0 && actor >= 0) {
        ++playsSeen;
        // Patterns 10 and above are counted as bombs.
        if (p[18] >= 10) ++bombsSeen;
        if (ownAction) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t at = 20 + 4 * k;
                auto it = std::find_if(hand.begin(), hand.end(), [&](CardValue c) {
                    return rules::CardRank(c) == p[at + 1] && rules::CardTag(c) == p[at + 3] &&
                           rules::SuitMask(c) == (p[at] & 0x0F);
                });
                if (it == hand.end()) {
                    Mismatch("played a card not in the own hand");
                } else {
                    hand.erase(it);
                }
            }
            // Byte 19 carries the actor's cards left, compared with the own hand after removing
            // the played cards.
            if (static_cast<int>(hand.size()) != p[19]) Mismatch("cards left after own play");
        }
        counts[static_cast<std::size_t>(actor)] = p[19];
        table = {};
        table.PatternToBeat = static_cast<PatternCode>(p[18]);
        table.CountToBeat = static_cast<std::int16_t>(n);
        // Each value is a rank times 256 plus a suit: when the low nibble of byte at+2 is 1, the
        // rank comes from the high nibble of byte at with suit 0, as 0x52 giving 1280; otherwise
        // from byte at+1 plus the low nibble of byte at, as rank 7 with nibble 2 giving 1794.
        for (std::size_t k = 0; k < n && k < table.CardsToBeat.size(); ++k) {
            const std::size_t at = 20 + 4 * k;
            table.CardsToBeat[k] =
                (p[at + 2] & 0x0F) == 1 ? (p[at] >> 4) * 256 : p[at + 1] * 256 + (p[at] & 0x0F);
        }
    }
    // Done after the play is stored, so a packet that both plays and opens a new trick leaves the
    // table empty.
    if (NewTrick(p[15])) table = {};
    // The turn belongs to the seat whose bit is in byte 11; without a known seat bit it is never
    // this client's.
    myTurn = p[11] == seatBit && seatBit != 0;
    mustLead = myTurn && (p[15] == 1 || p[15] == 9);
    if (myTurn) {
        if (onTurn) onTurn(*this);
        if (autoPlay) {
            // With this as context, the call is dropped if the client is destroyed before the
            // delay ends.
            QTimer::singleShot(playDelayMs, this, [this] { ActAsBot(); });
        }
    }
}

void ProtocolClient::HandleSettlement(const Packet& p) {
    // Timed only at the first of the four packets and only once some Play packet has started the
    // timer.
    if (settlement.empty() && lastPlayAt_.isValid())
        settlementDelaysUs.push_back(lastPlayAt_.nsecsElapsed() / 1000);
    settlement.push_back(p);
    settlementHistory.push_back(p);
    // The settlement is checked only once four packets have arrived.
    if (settlement.size() < 4) return;
    ++settlements;
    inDeal = false;
    myTurn = false;
    for (const Packet& s : settlement) {
        const int seat = SeatOfBit(s[6]);
        std::vector<CardValue> left;
        // Byte 16 counts a seat's remaining cards, read four bytes apart from byte 17.
        for (std::size_t k = 0; k < s[16]; ++k) left.push_back(ReadCard(s, 17 + 4 * k));
        if (seat == Seat()) {
            if (Sorted(left) != Sorted(hand)) Mismatch("own hand differs at settlement");
        } else if (seat >= 0 &&
                   counts[static_cast<std::size_t>(seat)] != static_cast<int>(left.size())) {
            Mismatch("card count of seat " + std::to_string(seat) + " differs at settlement");
        }
    }
    if (onSettlement) onSettlement(*this);
    lastSettlement = settlement;
    settlement.clear();
    // Deferred so the ready request goes out after this packet's handling returns.
    if (autoReady) QTimer::singleShot(0, this, [this] { SendReady(); });
}

}  // namespace pellora::server::testing
