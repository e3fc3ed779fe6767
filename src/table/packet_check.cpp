#include "table/packet_check.h"

#include "table/table_state.h"

namespace pellora {
namespace {

bool IsSeatBit(std::uint8_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// Positions are computed from the user's own seat bit, so a packet that names a seat is only
// usable once that bit is known and valid.
bool SeatUsable(const TableState& s, std::uint8_t bits) {
    return IsSeatBit(bits & 0x0F) && IsSeatBit(s.seats[0].seatMask);
}

int MaxCardCount(const TableState& s) {
    int most = 0;
    for (const SeatState& seat : s.seats) most = seat.cardCount > most ? seat.cardCount : most;
    return most;
}

// A draw gives each drawing seat n more cards; no hand may pass its 14 slots.
bool DrawFits(const TableState& s, std::uint8_t n, std::uint8_t seatBits) {
    if (seatBits == 0) return true;
    return MaxCardCount(s) + n <= kHandSlots;
}

}  // namespace

bool PacketFitsTables(const TableState& s, const Packet& p) {
    switch (static_cast<PacketType>(TypeOf(p))) {
        case PacketType::Deal: {
            const std::uint8_t n = p[11];
            if (n == 5) return true;
            return n <= kHandSlots && DrawFits(s, n, p[80] & 0x0F);
        }
        case PacketType::Play: {
            if (!SeatUsable(s, p[6])) return false;
            const std::uint8_t turn = p[11];
            if (turn != 0 && !IsSeatBit(turn & 0x0F)) return false;
            const std::uint8_t played = p[17];
            if (played > kHandSlots || p[19] > kHandSlots) return false;
            const std::uint8_t drawn = p[76];
            return drawn <= kHandSlots && DrawFits(s, drawn, p[80] & 0x0F);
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
