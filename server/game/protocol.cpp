/*
 * Builds the server's outgoing packets byte by byte at fixed offsets and reads the two client
 * requests the server needs, the login and the play request. Each builder starts from MakePacket
 * of its type, sets the seat byte (6) and the result byte (15) where that type uses them, and
 * writes texts through WriteGbk or WriteSingleByte, which stop at the field width and leave the
 * bytes after the text unwritten. DecodePlayRequest matches the request's card tags against the
 * seat's hand and then attaches the wild-card entries; the table hands the resulting PlayChoice to
 * DealState::Play.
 */
#include "game/protocol.h"

#include <algorithm>
#include <cstring>

#include "wire/gbk.h"

namespace pellora::server {
namespace {

using rules::CardByte;

constexpr std::size_t kSeatByte = 6;
constexpr std::size_t kResultByte = 15;

Packet Make(PacketType type) {
    return MakePacket(type);
}

// Most significant byte first: 0x01020304 becomes 01 02 03 04 at at..at+3. Only the settlement
// stake uses this order.
void WriteU32BigEndian(Packet& p, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

}  // namespace

// Only the low nibble counts, and only the exact one-hot values 1, 2, 4 and 8 name a seat; 0 or
// several bits, such as 3, give -1, which is how HandleChat tells a whisper target from a line to
// everyone.
int SeatOfBit(std::uint8_t bits) {
    switch (bits & 0x0F) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        default:
            return -1;
    }
}

// Byte i at `at` + i is CardByte(card, i); ReadCard reassembles the same four bytes through
// CardValueFromBytes.
void WriteCard(Packet& p, std::size_t at, CardValue card) {
    for (int i = 0; i < 4; ++i) p[at + static_cast<std::size_t>(i)] = CardByte(card, i);
}

CardValue ReadCard(const Packet& p, std::size_t at) {
    return rules::CardValueFromBytes(p[at], p[at + 1], p[at + 2], p[at + 3]);
}

void WriteGbk(Packet& p, std::size_t from, std::size_t width, const std::string& text) {
    std::size_t at = from;
    // Converting one UTF-8 character at a time lets the loop stop before a character that would
    // cross from + width, so no GBK lead byte is left without its trail; with width 8, four
    // two-byte characters fit and a fifth ends the loop.
    for (std::string_view ch : Utf8Characters(text)) {
        const std::vector<std::uint8_t> bytes = Utf8ToGbk(ch);
        if (at + bytes.size() > from + width) break;
        for (std::uint8_t b : bytes) p[at++] = b;
    }
}

void WriteSingleByte(Packet& p, std::size_t from, std::size_t width, const std::string& text) {
    // Raw bytes with no conversion and no terminator: a text of exactly `width` bytes fills the
    // field, and a longer one is cut there.
    for (std::size_t i = 0; i < text.size() && i < width; ++i) {
        p[from + i] = static_cast<std::uint8_t>(text[i]);
    }
}

LoginRequest ReadLogin(const Packet& p) {
    LoginRequest r;
    // Account in bytes 16..31 and key in 32..255; the token is read low byte first, the order
    // StampToken writes, and the deal id at 268 is what Reconnect compares with the running deal.
    r.account = SingleByteText(std::span<const std::uint8_t>(p).subspan(16, 16));
    r.key = SingleByteText(std::span<const std::uint8_t>(p).subspan(32, 224));
    r.token = static_cast<std::uint16_t>(p[offset::kToken] | p[offset::kToken + 1] << 8);
    r.dealId = ReadU32(p, 268);
    return r;
}

void StampToken(Packet& p, std::uint16_t token) {
    p[offset::kToken] = static_cast<std::uint8_t>(token);
    p[offset::kToken + 1] = static_cast<std::uint8_t>(token >> 8);
}

Packet BuildVerifyReply(LoginResult result, std::uint8_t seatBit, std::uint8_t timeoutLimit,
                        std::uint8_t turnSeconds, const std::string& pageAddress) {
    Packet p = Make(PacketType::Login);
    p[kSeatByte] = seatBit;
    p[9] = timeoutLimit;
    p[11] = turnSeconds;
    p[kResultByte] = static_cast<std::uint8_t>(result);
    // Only an accepted login carries the page address; every refusal leaves bytes 16 onward
    // unwritten.
    if (result == LoginResult::Ok) WriteSingleByte(p, 16, 99, pageAddress);  // ends by 115
    return p;
}

Packet BuildReconnectReply(bool ok) {
    Packet p = Make(PacketType::ReconnectReply);
    p[kResultByte] = ok ? 1 : 0;
    return p;
}

Packet BuildPlayerInfo(std::uint8_t recipientBit, std::uint8_t playerBit, bool ready,
                       const PlayerRecord& player) {
    Packet p = Make(PacketType::PlayerInfo);
    p[kSeatByte] = recipientBit;
    WriteGbk(p, 16, 32, player.nickname);
    WriteSingleByte(p, 48, 16, player.avatar);
    p[64] = player.gender;
    WriteGbk(p, 72, 8, player.location);
    WriteU64(p, 80, player.points);
    WriteU64(p, 88, player.credit);
    WriteU64(p, 96, player.gold);
    WriteGbk(p, 112, 16, player.title);
    WriteU32(p, 152, player.logins);
    WriteU32(p, 156, player.disconnects);
    WriteU32(p, 160, player.wins);
    WriteU32(p, 164, player.losses);
    WriteSingleByte(p, 168, 16, player.account);
    WriteGbk(p, 184, 24, player.group);
    p[208] = ready ? 1 : 0;
    WriteSingleByte(p, 210, 8, player.voiceCode1);
    WriteSingleByte(p, 218, 8, player.voiceCode2);
    p[226] = playerBit;
    return p;
}

Packet BuildEntryNotice(std::uint8_t recipientBit) {
    Packet p = Make(PacketType::Seat);
    p[kSeatByte] = recipientBit;
    p[kResultByte] = kNoticeEntry;
    return p;
}

Packet BuildGoldNotice(std::uint8_t shortBits, std::uint8_t changeRoomBits) {
    Packet p = Make(PacketType::Seat);
    // Masking keeps the four seat bits only, so a stray high bit cannot reach the client as a
    // fifth seat.
    p[kSeatByte] = shortBits & 0x0F;
    p[11] = changeRoomBits & 0x0F;
    p[kResultByte] = kNoticeShortOfGold;
    return p;
}

Packet BuildReadyState(const std::string& account, bool ready) {
    Packet p = Make(PacketType::ReadyState);
    p[kResultByte] = ready ? 1 : 0;
    WriteSingleByte(p, 16, 16, account);
    return p;
}

Packet BuildPlayerLeft(const std::string& account, bool shortCountdown) {
    Packet p = Make(PacketType::PlayerLeft);
    p[11] = shortCountdown ? 1 : 0;
    WriteSingleByte(p, 16, 16, account);
    return p;
}

Packet BuildTableClosed(const std::string& text) {
    Packet p = Make(PacketType::TableClosedText);
    WriteGbk(p, 16, 200, text);
    return p;
}

Packet BuildChatLine(std::uint8_t senderBit, std::uint8_t whisperBit, const std::uint8_t* gbkText,
                     std::size_t length) {
    Packet p = Make(PacketType::Chat);
    p[kSeatByte] = senderBit;
    p[11] = whisperBit;
    // At most 200 bytes of the already-GBK text are copied as they are, and no terminator is
    // added; a length of 0 copies nothing.
    const std::size_t n = std::min<std::size_t>(length, 200);
    if (n > 0) std::memcpy(p.data() + 16, gbkText, n);
    return p;
}

Packet BuildSystemLine(const std::string& text) {
    Packet p = Make(PacketType::Chat);
    WriteGbk(p, 16, 200, text);
    return p;
}

Packet BuildDealPacket(std::uint8_t recipientBit, const std::vector<CardValue>& cards,
                       std::uint32_t dealId) {
    Packet p = Make(PacketType::Deal);
    p[kSeatByte] = recipientBit;
    // The count byte always says five, even when the list is shorter, as with the watchers' copy,
    // which passes no cards.
    p[11] = kDealCards;
    for (std::size_t i = 0; i < cards.size() && i < kDealCards; ++i)
        WriteCard(p, 16 + 4 * i, cards[i]);
    WriteU32(p, 268, dealId);
    return p;
}

Packet BuildPlayPacket(const PlayMessage& m, std::uint8_t recipientBit) {
    Packet p = Make(PacketType::Play);
    p[kSeatByte] = m.actorBit;
    p[11] = m.nextBit;
    p[kResultByte] = m.trickState;
    if (m.play) {
        const PlayChoice& play = *m.play;
        // Each card takes four bytes from 20, so twelve cards fill 20..67 and the multiplier
        // starts at 68; longer plays are cut to twelve.
        const std::size_t n = std::min<std::size_t>(play.cards.size(), 12);  // bytes 20..67
        p[17] = static_cast<std::uint8_t>(n);
        p[18] = static_cast<std::uint8_t>(rules::ToInt(play.pattern));
        for (std::size_t k = 0; k < n; ++k) {
            const CardValue card = play.cards[k];
            std::uint8_t b0 = rules::SuitMask(card);
            std::uint8_t b2 = 0;
            // substitute must hold an entry for each of the n cards. A wild card standing for a
            // rank carries that rank in the high nibble of byte 0, above the suit mask, and has
            // byte 2 set to 1; a natural card keeps byte 2 at 0.
            if (play.substitute[k]) {
                b0 = static_cast<std::uint8_t>(b0 | (play.ranks[k] & 0x0F) << 4);
                b2 = 1;
            }
            p[20 + 4 * k] = b0;
            p[21 + 4 * k] = CardByte(card, 1);
            p[22 + 4 * k] = b2;
            p[23 + 4 * k] = CardByte(card, 3);
        }
    }
    p[19] = static_cast<std::uint8_t>(std::clamp(m.cardsLeft, 0, 255));
    // Capped at the signed 32-bit maximum, so a multiplier at kMultiplierCap or above travels as
    // 0x7FFFFFFF.
    WriteU32(p, 68, static_cast<std::uint32_t>(std::min<std::uint64_t>(m.multiplier, 0x7FFFFFFF)));
    // Every recipient learns the deck count and the drawing seat's bit; the card itself is written
    // only when the recipient bit is the drawer's. A recipient bit of 0, which broadcasts and the
    // watchers' copy use, never equals a seat bit, so those copies never carry the card.
    if (m.drawSeat >= 0) {
        p[72] = static_cast<std::uint8_t>(std::clamp(m.deckCount, 0, 255));
        p[76] = 1;
        p[80] = SeatBit(m.drawSeat);
        if (recipientBit == SeatBit(m.drawSeat)) WriteCard(p, 84, m.drawCard);
    }
    return p;
}

Packet BuildSettlementPacket(const SeatScore& score, int level, const SettlementInfo& info) {
    Packet p = Make(PacketType::Settlement);
    p[kSeatByte] = SeatBit(score.seat);
    // The stake is capped at 32 bits before writing.
    WriteU32BigEndian(p, 8,
                      static_cast<std::uint32_t>(std::min<std::uint64_t>(info.stake, 0xFFFFFFFF)));
    p[kResultByte] = 1;  // balances are in gold
    // At most fourteen remaining cards, at 17..72, which is why the win flag sits at 73.
    const std::size_t shown = std::min<std::size_t>(score.remaining.size(), 14);
    p[16] = static_cast<std::uint8_t>(shown);
    for (std::size_t k = 0; k < shown; ++k) WriteCard(p, 17 + 4 * k, score.remaining[k]);
    p[73] = score.won ? 1 : 0;
    WriteU64(p, 74, score.total);
    p[82] = score.won ? 1 : 0;
    WriteU64(p, 83, score.final);
    p[91] = static_cast<std::uint8_t>(level);
    p[92] = static_cast<std::uint8_t>(std::min(info.softBombs, 255));
    p[93] = static_cast<std::uint8_t>(std::min(info.hardBombs, 255));
    p[94] = static_cast<std::uint8_t>(std::min(info.rockets, 255));
    p[95] = static_cast<std::uint8_t>(score.twosLeft);
    p[96] = score.spring ? 1 : 0;
    p[97] = static_cast<std::uint8_t>(std::min(score.cardsLeft, 255));
    WriteGbk(p, 106, 20, info.note);  // byte 126 stays 0 and ends the note
    return p;
}

std::optional<PlayChoice> DecodePlayRequest(const Packet& p, const std::vector<CardValue>& hand) {
    // Byte 17 is the card count and byte 16 the number of wild-card entries; a play needs 1 to 12
    // cards, no more than the hand holds, and at most four entries (bytes 40..55), none beyond the
    // card count.
    const std::size_t n = p[17];
    const std::size_t w = p[16];
    if (n < 1 || n > 12 || n > hand.size() || w > n || w > 4) return std::nullopt;
    PlayChoice choice;
    choice.pattern = static_cast<PatternCode>(p[18]);
    std::vector<bool> used(hand.size(), false);
    for (std::size_t pos = 0; pos < n; ++pos) {
        const std::uint8_t tag = p[20 + pos];
        std::size_t found = hand.size();
        for (std::size_t i = 0; i < hand.size(); ++i) {
            // used keeps one hand card from answering two tags, so the same tag twice needs two
            // such cards in the hand or the request is refused.
            if (used[i]) continue;
            const std::uint8_t own = rules::CardTag(hand[i]);
            // A natural card travels with the low four bits of its tag, a wild one whole.
            const bool match = rules::IsWild(hand[i]) ? own == tag : (own & 0x0F) == (tag & 0x0F);
            if (match) {
                found = i;
                break;
            }
        }
        if (found == hand.size()) return std::nullopt;
        used[found] = true;
        choice.cards.push_back(hand[found]);
        choice.ranks.push_back(rules::CardRank(hand[found]));
        // Every position starts as a natural card at its own rank; the wild-card entries below
        // override only the positions they bind to.
        choice.substitute.push_back(false);
    }
    // Wild-card entries, in position order: the rank stood for, then the card's own bytes.
    std::size_t nextPosition = 0;
    // Each entry binds to the next wild card, not yet substituted, whose value equals the claimed
    // card, scanning forward only; with wild cards at positions 1 and 3, the first entry binds to
    // 1 and the second search starts at 2 and finds 3, so entries out of position order are
    // refused.
    for (std::size_t u = 0; u < w; ++u) {
        const std::size_t at = 40 + 4 * u;
        // The inverse of BuildPlayPacket: the rank comes from the high nibble and the low nibble
        // is restored as the card's own byte 0 before the comparison.
        const Rank standsFor = p[at] >> 4;
        const CardValue claimed = rules::CardValueFromBytes(static_cast<std::uint8_t>(p[at] & 0x0F),
                                                            p[at + 1], p[at + 2], p[at + 3]);
        while (nextPosition < n &&
               !(rules::IsWild(choice.cards[nextPosition]) &&
                 choice.cards[nextPosition] == claimed && !choice.substitute[nextPosition])) {
            ++nextPosition;
        }
        if (nextPosition == n) {
            // The play builder writes no entry for a wild card that matched a position by its
            // own rank, so fewer entries than wild cards is fine; a stray entry is not.
            if (p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 0 && p[at + 3] == 0) break;
            return std::nullopt;
        }
        choice.ranks[nextPosition] = standsFor;
        choice.substitute[nextPosition] = true;
        ++nextPosition;
    }
    // The pattern byte is taken as sent; nothing here checks the pattern or the substituted ranks.
    return choice;
}

}  // namespace pellora::server
