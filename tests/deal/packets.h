/*
 * Builds server packets byte by byte for the deal tests. Each builder starts from MakePacket with
 * its type and writes fields at fixed offsets: single bytes directly, wider numbers through
 * WriteU32 and WriteU64, names through PutText or, for Chinese text, PutGbk. Player, Play and
 * Settlement hold the fields with defaults, so a test sets only what it checks. A new deal and a
 * draw share the Deal type: a deal writes its cards from byte 16, while a draw writes its count at
 * byte 11, its seat mask at byte 80 and the user's cards from byte 84.
 */
#pragma once
// Server packets of a table, built the way the server writes them, for tests that drive the
// client through whole deals.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rules/cards.h"
#include "wire/gbk.h"
#include "wire/packet.h"

namespace pellora::testing_packets {

// Copies the bytes without a terminator; the bytes after the text stay as MakePacket left them.
inline void PutText(Packet& p, std::size_t at, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) p[at + i] = static_cast<std::uint8_t>(bytes[i]);
}

// The text is converted to GBK first, so the field takes the GBK byte count: 我 is two bytes, not
// its three UTF-8 bytes.
inline void PutGbk(Packet& p, std::size_t at, std::string_view utf8) {
    const std::vector<std::uint8_t> gbk = Utf8ToGbk(utf8);
    for (std::size_t i = 0; i < gbk.size(); ++i) p[at + i] = gbk[i];
}

// Fields of a PlayerInfo packet; seatBit is the seat the information describes, written at byte
// 226.
struct Player {
    std::uint8_t seatBit = 1;
    std::string account;
    std::string nickname;
    std::string avatar;
    std::uint64_t gold = 0;
    bool ready = false;
    std::string group;
    std::string title;
    std::uint8_t ownSeatBit = 0;  // byte 6: the recipient's own seat bit
};

inline Packet PlayerInfoPacket(const Player& pl) {
    Packet p = MakePacket(PacketType::PlayerInfo);
    p[6] = pl.ownSeatBit;
    PutGbk(p, 16, pl.nickname);
    PutText(p, 48, pl.avatar);
    WriteU64(p, 96, pl.gold);
    PutGbk(p, 112, pl.title);
    PutText(p, 168, pl.account);
    PutGbk(p, 184, pl.group);
    p[208] = pl.ready ? 1 : 0;
    p[226] = pl.seatBit;
    return p;
}

inline Packet NamePacket(PacketType type, std::string_view account) {
    Packet p = MakePacket(type);
    PutText(p, 16, account);
    return p;
}

inline void PutCard(Packet& p, std::size_t at, rules::CardValue v) {
    WriteU32(p, at, v);
}

// A card as it lies on the table in a play packet: a wild substitute carries the rank it
// stands for in the high nibble of its first byte.
inline rules::CardValue PlayedCard(std::uint8_t suit, std::uint8_t rank,
                                   std::uint8_t standsFor = 0) {
    if (standsFor == 0) return rules::MakeCardValue(suit, rank);
    return rules::MakeCardValue(static_cast<std::uint8_t>(standsFor << 4 | suit), rank, true);
}

inline Packet NewDealPacket(std::initializer_list<rules::CardValue> cards,
                            std::uint32_t dealId = 0) {
    Packet p = MakePacket(PacketType::Deal);
    // Byte 11 is always 5, the size of a full new hand, however many cards are listed.
    p[11] = 5;
    std::size_t at = 16;
    for (rules::CardValue v : cards) {
        PutCard(p, at, v);
        at += 4;
    }
    WriteU32(p, 268, dealId);
    return p;
}

inline Packet DrawPacket(std::uint8_t n, std::uint8_t seats,
                         std::initializer_list<rules::CardValue> mine = {}) {
    Packet p = MakePacket(PacketType::Deal);
    p[11] = n;
    // Byte 80 is the mask of seats that draw: 1 user, 2 west, 4 north, 8 east.
    p[80] = seats;
    std::size_t at = 84;
    // Only the user's cards are written, four bytes each from byte 84; other seats draw face down.
    for (rules::CardValue v : mine) {
        PutCard(p, at, v);
        at += 4;
    }
    return p;
}

// Fields of a Play packet; actor and next are seat bits, not positions.
struct Play {
    std::uint8_t actor = 2;    // seat bit of the acting seat
    std::uint8_t next = 4;     // seat bit of the next turn, 0 = nobody
    std::uint8_t trick = 0;    // byte 15
    std::uint8_t pattern = 1;  // byte 18
    std::vector<rules::CardValue> cards;
    std::uint8_t left = 4;  // byte 19
    std::uint32_t multiplier = 1;
};

inline Packet PlayPacket(const Play& pl) {
    Packet p = MakePacket(PacketType::Play);
    p[6] = pl.actor;
    p[11] = pl.next;
    p[15] = pl.trick;
    p[17] = static_cast<std::uint8_t>(pl.cards.size());
    // A pass (no cards) writes pattern 0 whatever pattern holds.
    p[18] = pl.cards.empty() ? 0 : pl.pattern;
    p[19] = pl.left;
    std::size_t at = 20;
    for (rules::CardValue v : pl.cards) {
        PutCard(p, at, v);
        at += 4;
    }
    // The multiplier is a 32-bit field at byte 68.
    WriteU32(p, 68, pl.multiplier);
    return p;
}

struct Settlement {
    std::uint8_t seatBit = 1;
    std::uint32_t stake = 100;
    std::uint8_t coinUnit = 1;
    std::vector<rules::CardValue> cards;
    bool gain = false;
    std::uint64_t total = 0;
    std::uint8_t result = 0;
    std::uint64_t final = 0;
    std::uint8_t level = 0;
    std::uint8_t softBombs = 0, hardBombs = 0, rockets = 0, twos = 0, spring = 0, cardsShown = 0;
    std::string note;
};

// Stake goes into bytes 8 to 11 most significant byte first, so 100 gives 0, 0, 0, 100.
inline Packet SettlementPacket(const Settlement& st) {
    Packet p = MakePacket(PacketType::Settlement);
    p[6] = st.seatBit;
    p[8] = static_cast<std::uint8_t>(st.stake >> 24);
    p[9] = static_cast<std::uint8_t>(st.stake >> 16);
    p[10] = static_cast<std::uint8_t>(st.stake >> 8);
    p[11] = static_cast<std::uint8_t>(st.stake);
    p[15] = st.coinUnit;
    p[16] = static_cast<std::uint8_t>(st.cards.size());
    std::size_t at = 17;
    // Up to fourteen cards fit from byte 17 before the gain byte at 73.
    for (rules::CardValue v : st.cards) {
        PutCard(p, at, v);
        at += 4;
    }
    p[73] = st.gain ? 1 : 0;
    WriteU64(p, 74, st.total);
    p[82] = st.result;
    WriteU64(p, 83, st.final);
    p[91] = st.level;
    p[92] = st.softBombs;
    p[93] = st.hardBombs;
    p[94] = st.rockets;
    p[95] = st.twos;
    p[96] = st.spring;
    p[97] = st.cardsShown;
    // The note is GBK text from byte 106.
    PutGbk(p, 106, st.note);
    return p;
}

}  // namespace pellora::testing_packets
