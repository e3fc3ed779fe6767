/*
 * Sets up a client for hand tests and drives it the way a player would. The constructor puts the
 * client in a verified, connected, in-deal state at scale 1. Deal fills seat 0's hand, shows each
 * card's face and lays the hand out. Click and Raise press cards through the card image's
 * mouse-down handler. OpenTurn opens the user's turn against a given pattern, and SentPackets
 * drains what the client queued. Click and SlotOf look cards up in seat 0's hand, so a test calls
 * Deal first.
 */
#include "hand/hand_fixture.h"

#include "hand/card_layout.h"
#include "hand/play.h"
#include "hand/show_card.h"
#include "table/reset.h"
#include "transport/rings.h"

namespace pellora {

// Scale 1 keeps layout figures in unscaled pixels.
HandTest::HandTest() {
    S().display.ScaleX = 1.0;
    S().display.ScaleY = 1.0;
    ClearTable(*client);
    // The played cards take the size of the opponents' first card image.
    Main().cardImage[1][0].width = 90;
    Main().cardImage[1][0].height = 120;
    S().connection.Verified = true;
    platform.socket.connected = true;
    S().sound.EffectsOn = true;
    S().sound.SoundDevice = true;
    S().seating.InDeal = true;
}

// Card i goes to slot i with image i. For {a,b,c}, slots 0 to 2 hold images 0 to 2 and cardCount
// becomes 3. Layout runs only once every face is shown.
void HandTest::Deal(std::initializer_list<std::uint32_t> cards) {
    SeatState& seat = S().seats[0];
    int i = 0;
    for (std::uint32_t card : cards) {
        seat.hand[static_cast<std::size_t>(i)] = {card, static_cast<std::int16_t>(i)};
        // A dealt card gets its face before the hand is ordered.
        client->RunEvent([&] { ShowCard(*client, 0, i, rules::CardCode(card)); });
        ++i;
    }
    seat.cardCount = static_cast<std::int16_t>(i);
    client->RunEvent([&] { LayoutHand(*client, 0, i, 1, 0); });
}

std::vector<std::uint32_t> HandTest::HandValues() const {
    std::vector<std::uint32_t> v;
    const SeatState& seat = client->state.seats[0];
    for (int i = 0; i < seat.cardCount; ++i)
        v.push_back(seat.hand[static_cast<std::size_t>(i)].cardValue);
    return v;
}

// Returns the first slot that holds the value. A missing card records a failure and gives slot 0,
// so the test can carry on.
int HandTest::SlotOf(std::uint32_t card) const {
    const SeatState& seat = client->state.seats[0];
    for (int i = 0; i < seat.cardCount; ++i) {
        if (seat.hand[static_cast<std::size_t>(i)].cardValue == card) return i;
    }
    ADD_FAILURE() << "card not in hand: " << card;
    return 0;
}

// Goes through imageIndex, because layout can change which image shows a slot.
ui::Image& HandTest::ImageOfSlot(int slot) {
    return Main().cardImage[0][static_cast<std::size_t>(
        S().seats[0].hand[static_cast<std::size_t>(slot)].imageIndex)];
}

void HandTest::Click(std::uint32_t card) {
    const int index = S().seats[0].hand[static_cast<std::size_t>(SlotOf(card))].imageIndex;
    // The handler takes the image index, not the slot.
    client->RunEvent([&] { cardImage0_MouseDown(*client, index, kLeftButton); });
}

void HandTest::Raise(std::initializer_list<std::uint32_t> cards) {
    for (std::uint32_t card : cards) Click(card);
}

// Each rank given becomes one entry to beat, and CountToBeat is how many were given: none gives 0.
// The clock stands at 7 of 10 seconds, and buttons 1 and 2 are visible and enabled.
void HandTest::OpenTurn(rules::PatternCode pattern, std::initializer_list<int> ranks) {
    TurnState& t = S().turn;
    t.PlayEnabled = true;
    t.TurnPending = true;
    t.MyTurn = true;
    t.hint = {};
    t.toBeat = {};
    t.toBeat.PatternToBeat = pattern;
    int k = 0;
    for (int r : ranks)
        t.toBeat.CardsToBeat[static_cast<std::size_t>(k++)] = rules::TableCardEntry(r);
    t.toBeat.CountToBeat = static_cast<std::int16_t>(k);
    S().tasks.TurnClockTask.Start();
    S().clock.ClockSeconds = 7;
    S().clock.ClockReset = 10;
    Main().Operation[1].visible = Main().Operation[2].visible = true;
    Main().Operation[1].enabled = Main().Operation[2].enabled = true;
}

std::vector<Packet> HandTest::SentPackets() {
    std::vector<Packet> out;
    while (auto p = TakeSendPacket(*client)) out.push_back(*p);
    return out;
}

// Starts from all zeros and sets each (offset, value) pair. Values keep only their low byte, so
// 300 becomes 44, and a later pair at the same offset overwrites an earlier one.
Packet PacketWith(std::initializer_list<std::pair<int, int>> bytes) {
    Packet p{};
    for (auto [at, value] : bytes)
        p[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value);
    return p;
}

}  // namespace pellora
