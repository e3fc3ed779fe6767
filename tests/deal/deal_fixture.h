#pragma once
// A verified client at a full table (the user at seat bit 1, then west, north and east), laid
// out as at start-up, with a connected socket. Tests feed it the server's deal packets.

#include <string>
#include <vector>

#include "audio/sound.h"
#include "deal/packets.h"
#include "support/client_fixture.h"
#include "ui/layout.h"

namespace pellora {

using namespace testing_packets;

// Cards by suit mask: diamonds 1, clubs 2, hearts 4, spades 8.
inline constexpr std::uint8_t kDiamonds = 1, kClubs = 2, kHearts = 4, kSpades = 8;
inline rules::CardValue Card(std::uint8_t suit, std::uint8_t rank) {
    return rules::MakeCardValue(suit, rank);
}

class DealTest : public ClientTest {
  protected:
    DealTest() {
        platform.socket.connected = true;
        S().connection.Verified = true;
        S().seats[0].name = "me";
        client->RunEvent([&] {
            SizeWindow(*client);
            LayoutTable(*client);
            LayoutDetails(*client);
            InitSound(*client);
            BuildSoundTable(*client);
        });
        const char* accounts[] = {"me", "west", "north", "east"};
        const char* names[] = {"我", "西风", "北风", "东风"};
        for (int seat = 0; seat < 4; ++seat) {
            Player pl;
            pl.ownSeatBit = 1;
            pl.seatBit = static_cast<std::uint8_t>(1 << seat);
            pl.account = accounts[seat];
            pl.nickname = names[seat];
            pl.gold = 1000;
            Receive(PlayerInfoPacket(pl));
        }
        platform.lobby.frames.clear();
    }

    // The user's standard first hand: 5♦, A♠, big joker, 5♠, 9♥.
    void DealStandardHand(std::uint32_t dealId = 1) {
        Receive(NewDealPacket({Card(kDiamonds, 5), Card(kSpades, 14), Card(0, 17), Card(kSpades, 5),
                               Card(kHearts, 9)},
                              dealId));
    }

    std::vector<rules::CardValue> Hand() {
        std::vector<rules::CardValue> out;
        for (int i = 0; i < S().seats[0].cardCount; ++i)
            out.push_back(S().seats[0].hand[i].cardValue);
        return out;
    }

    ui::Image& HandImage(int slot) {
        return Main().cardImage[0][static_cast<std::size_t>(S().seats[0].hand[slot].imageIndex)];
    }

    std::vector<std::string> PlayedSounds() {
        std::vector<std::string> out;
        for (const std::string& e : platform.sound.events) {
            if (e.rfind("play ", 0) == 0) out.push_back(e.substr(5));
        }
        return out;
    }

    std::string Common(const std::string& relative) {
        return platform.files.folder + "/../common/" + relative;
    }

    std::vector<Packet> SentOfType(std::uint8_t type) {
        std::vector<Packet> out;
        for (const Packet& p : platform.socket.SentPackets()) {
            if (p[3] == type) out.push_back(p);
        }
        return out;
    }
};

}  // namespace pellora
