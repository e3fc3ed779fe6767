#pragma once
// A table client that speaks the client side of the protocol without any window: login,
// ready, play, pass, chat, keep-alive, reconnect. It keeps the view of the table that the
// real client would build from the packets (own hand, card counts, play to beat, turn) and
// checks it against the settlement. Integration tests script it; the load tool lets it play
// by itself with the bots' choices.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/deal.h"
#include "wire/packet.h"

class QTcpSocket;

namespace pellora::server::testing {

// The play request as the client's play builder makes it: tags by position, and for each wild
// card standing in for a rank its entry with that rank in the high nibble.
Packet BuildPlayRequest(std::uint8_t seatBit, const PlayChoice& play);

struct ChatSeen {
    std::uint8_t sender = 0;   // seat bit, 0 = system line
    std::uint8_t whisper = 0;  // seat bit of the whisper target
    std::string text;          // UTF-8
};

class ProtocolClient : public QObject {
  public:
    ProtocolClient(std::string account, QByteArray key);
    ~ProtocolClient() override;

    // Plays its own turns with the bot's choice and sends ready after each settlement.
    bool autoPlay = false;
    bool autoReady = false;
    int playDelayMs = 0;
    // Loopback address to connect from (any of 127.0.0.0/8); empty: the system's choice.
    QString sourceAddress;

    void ConnectTo(quint16 port);  // connects and sends the login
    void Reconnect(quint16 port);  // new connection, reconnect request with token and deal id
    void Abort();                  // drops the connection without a word
    void Close();                  // sends what is queued, then closes
    bool Connected() const;

    void SendRaw(const Packet& packet);
    void SendReady();
    void SendLeave();
    void SendKeepAlive();
    void SendChat(const std::string& utf8, std::uint8_t whisperBit = 0);
    void SendPlay(const PlayChoice& play);
    void SendPass();
    // Plays the bot's choice for the current turn (pass when it has none).
    void ActAsBot();

    // What arrived.
    int loginResult = -1;
    int reconnectResult = -1;
    int turnSeconds = 0;
    int timeoutLimit = 0;
    std::uint8_t seatBit = 0;
    std::uint16_t token = 0;
    std::uint32_t dealId = 0;
    std::map<int, std::string> accounts;  // by absolute seat
    int playerInfos = 0;
    std::vector<int> notices;  // type 16 sub-codes
    std::set<std::string> readyAccounts;
    std::vector<std::string> departures;
    std::string closedText;
    std::vector<ChatSeen> chats;
    std::vector<Packet> received;

    // The deal as this client sees it.
    bool inDeal = false;
    std::vector<CardValue> hand;  // in hand order
    std::array<int, 4> counts{};  // cards per absolute seat
    rules::PlayToBeat table;
    bool myTurn = false;
    bool mustLead = false;
    int dealsStarted = 0;
    int drawsSeen = 0;  // seats drawing during play (the dealer's card excluded)
    int bombsSeen = 0;  // bomb and rocket plays seen
    int playsSeen = 0;
    int settlements = 0;
    std::vector<Packet> settlement;         // packets of the settlement under way
    std::vector<Packet> lastSettlement;     // the four packets of the last settlement
    std::vector<Packet> settlementHistory;  // all of them
    int mismatches = 0;                     // own view differing from the server's
    std::string mismatchInfo;

    // Round trip of own play or pass to its echo (microseconds).
    std::vector<std::int64_t> latenciesUs;
    // From the play that ended a deal to the first packet of its settlement (microseconds).
    std::vector<std::int64_t> settlementDelaysUs;

    std::function<void(ProtocolClient&)> onTurn;
    std::function<void(ProtocolClient&)> onSettlement;

    int Seat() const;
    const std::string& Account() const { return account_; }

  private:
    void OnConnected();
    void OnReadyRead();
    void Handle(const Packet& p);
    void HandleDeal(const Packet& p);
    void HandlePlay(const Packet& p);
    void HandleSettlement(const Packet& p);
    void AddDrawn(const Packet& p, int n);
    void Mismatch(const std::string& what);
    Packet LoginPacket(bool reconnect) const;
    void NewSocket();

    std::string account_;
    QByteArray key_;
    QTcpSocket* socket_ = nullptr;
    QByteArray pending_;
    bool reconnecting_ = false;
    bool awaitingEcho_ = false;
    bool openingPending_ = false;  // the deal's first play message brings the dealer's card
    QElapsedTimer sentAt_;
    QElapsedTimer lastPlayAt_;
};

}  // namespace pellora::server::testing
