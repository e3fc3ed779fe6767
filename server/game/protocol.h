#pragma once
// The server side of the table protocol: the packets the server builds and the client packets
// it reads. Texts inside the program are UTF-8; GBK and single-byte fields are converted here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/deal.h"
#include "game/settlement.h"
#include "wire/packet.h"

namespace pellora::server {

inline constexpr std::uint8_t SeatBit(int seat) {
    return static_cast<std::uint8_t>(1u << seat);
}
// Seat number of a one-hot seat bit in the low nibble; -1 for anything else.
int SeatOfBit(std::uint8_t bits);

// Verification reply codes (byte 15 of type 18).
// The client shows its verification-error line for every code but 1 and 2; a watcher refused
// for another reason is told why in a system line first.
enum class LoginResult : std::uint8_t {
    BadKey = 0,
    Ok = 1,
    SeatTaken = 2,
    WatchersFull = 3,
    NothingToWatch = 4
};

// Sub-codes of the table notice (type 16, byte 15).
inline constexpr std::uint8_t kNoticeEntry = 0;
inline constexpr std::uint8_t kNoticeShortOfGold = 3;

// Play request (type 7, byte 15).
inline constexpr std::uint8_t kRequestPass = 1;
inline constexpr std::uint8_t kRequestPlay = 2;

// Trick state of the play message (type 6, byte 15).
inline constexpr std::uint8_t kTrickOrdinary = 0;
inline constexpr std::uint8_t kTrickOpen = 1;        // the next seat leads (a draw may come)
inline constexpr std::uint8_t kTrickOpenNoDraw = 9;  // the next seat leads, no draw read
inline constexpr std::uint8_t kTrickClosed = 10;     // table cleared, nobody's turn yet

// One player as the store keeps it and the player message shows it.
struct PlayerRecord {
    std::string account;   // single-byte, at most 16 characters
    std::string nickname;  // UTF-8
    std::string avatar = "m1";
    std::uint8_t gender = 1;
    std::string location;
    std::string title;
    std::string group;
    std::string voiceCode1;
    std::string voiceCode2;
    std::uint64_t gold = 0;
    std::uint64_t points = 0;
    std::uint64_t credit = 0;
    std::uint32_t logins = 0;
    std::uint32_t disconnects = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
};

struct LoginRequest {
    std::string account;
    std::string key;  // never logged
    std::uint16_t token = 0;
    std::uint32_t dealId = 0;
};

LoginRequest ReadLogin(const Packet& p);

void StampToken(Packet& p, std::uint16_t token);

Packet BuildVerifyReply(LoginResult result, std::uint8_t seatBit, std::uint8_t timeoutLimit,
                        std::uint8_t turnSeconds, const std::string& pageAddress);
Packet BuildReconnectReply(bool ok);
Packet BuildPlayerInfo(std::uint8_t recipientBit, std::uint8_t playerBit, bool ready,
                       const PlayerRecord& player);
Packet BuildEntryNotice(std::uint8_t recipientBit);
Packet BuildGoldNotice(std::uint8_t shortBits, std::uint8_t changeRoomBits);
Packet BuildReadyState(const std::string& account, bool ready);
Packet BuildPlayerLeft(const std::string& account, bool shortCountdown);
Packet BuildTableClosed(const std::string& text);
// A chat line as relayed: sender bit 0 makes it a system line.
Packet BuildChatLine(std::uint8_t senderBit, std::uint8_t whisperBit, const std::uint8_t* gbkText,
                     std::size_t length);
Packet BuildSystemLine(const std::string& text);

// The start of a deal for one seat: its five cards.
Packet BuildDealPacket(std::uint8_t recipientBit, const std::vector<CardValue>& cards,
                       std::uint32_t dealId);

struct PlayMessage {
    std::uint8_t actorBit = 0;
    std::uint8_t nextBit = 0;  // 0: nobody
    std::uint8_t trickState = kTrickOrdinary;
    const PlayChoice* play = nullptr;  // null: a pass
    int cardsLeft = 0;
    std::uint64_t multiplier = 1;
    // Draw: every client is told which seat drew; only the drawer sees the card.
    int drawSeat = -1;
    CardValue drawCard = 0;
    int deckCount = 0;
};
Packet BuildPlayPacket(const PlayMessage& m, std::uint8_t recipientBit);

struct SettlementInfo {
    std::uint64_t stake = 0;
    int softBombs = 0;
    int hardBombs = 0;
    int rockets = 0;
    std::string note;  // UTF-8, at most 21 GBK bytes travel
};
Packet BuildSettlementPacket(const SeatScore& score, int level, const SettlementInfo& info);

// Reads a play request against the hand that the seat holds. nullopt when the packet does not
// describe distinct cards of that hand with consistent wild-card bytes.
std::optional<PlayChoice> DecodePlayRequest(const Packet& p, const std::vector<CardValue>& hand);

// A card in its four wire bytes at `at`.
void WriteCard(Packet& p, std::size_t at, CardValue card);
CardValue ReadCard(const Packet& p, std::size_t at);

// Writes UTF-8 text as GBK into [from, from + width), truncated at a character boundary.
void WriteGbk(Packet& p, std::size_t from, std::size_t width, const std::string& text);
void WriteSingleByte(Packet& p, std::size_t from, std::size_t width, const std::string& text);

}  // namespace pellora::server
