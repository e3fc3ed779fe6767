#include "table/packet_check.h"

#include "client/table_state.h"
#include "rules/cards.h"

namespace pellora {
namespace {

bool IsSeatBit(std::uint8_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

// Positions are computed from the user's own seat bit, so a packet that names a seat is only
// usable once that bit is known and valid.
bool SeatUsable(const TableState& s, std::uint8_t bits) {
    return IsSeatBit(bits & 0x0F) && IsSeatBit(s.seats[0].seatMask);
}

// A draw gives each drawing seat n more cards, each on a fresh hand image: no hand may pass
// its 14 slots and no image number may pass 13.
bool DrawFits(const TableState& s, std::uint8_t n, std::uint8_t seatBits) {
    if (n > kHandSlots) return false;
    if ((seatBits & 0x0F) == 0) return true;
    if (s.deal.NextHandImage + n > kHandSlots) return false;
    for (int seat = 0; seat < kPositions; ++seat) {
        if ((seatBits & (1 << seat)) == 0) continue;
        const int pos = rules::RelativeSeat(seat, s.seats[0].seatMask);
        if (s.seats[static_cast<std::size_t>(pos)].cardCount + n > kHandSlots) return false;
    }
    return true;
}

// A play packet hands out cards only when it closes a trick the user played to.
bool PlayDraws(const TableState& s, const Packet& p) {
    return p[15] == 1 && p[80] != 0 && (p[6] & s.seats[0].seatMask) != 0;
}

}  // namespace

bool PacketFitsTables(const TableState& s, const Packet& p) {
    switch (static_cast<PacketType>(TypeOf(p))) {
        case PacketType::Deal: {
            const std::uint8_t n = p[11];
            if (n == 5) return true;  // a new deal starts every hand from empty
            return DrawFits(s, n, p[80]);
        }
        case PacketType::Play: {
            if (!SeatUsable(s, p[6])) return false;
            const std::uint8_t turn = p[11];
            if (turn != 0 && !IsSeatBit(turn & 0x0F)) return false;
            const std::uint8_t played = p[17];
            if (played > kHandSlots || p[19] > kHandSlots) return false;
            const std::uint8_t drawn = p[76];
            if (drawn > kHandSlots) return false;
            return !PlayDraws(s, p) || DrawFits(s, drawn, p[80]);
        }
        case PacketType::Settlement:
            return SeatUsable(s, p[6]) && p[16] <= kHandSlots;
        case PacketType::PlayerInfo: {
            const bool ownKnown = IsSeatBit(s.seats[0].seatMask);
            if (!ownKnown && !IsSeatBit(p[6] & 0x0F)) return false;
            return IsSeatBit(p[226] & 0x0F);
        }
        default:
            return true;
    }
}

}  // namespace pellora
