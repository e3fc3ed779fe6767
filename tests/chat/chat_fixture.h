#pragma once
// A verified client at a full table: the user Ann (seat bit 1) with Bob, Cat and Dan at
// positions 1 to 3, and helpers to read the chat lines it queues.

#include <string>
#include <vector>

#include "support/client_fixture.h"
#include "transport/rings.h"
#include "wire/gbk.h"

namespace pellora {

class ChatTest : public ClientTest {
  protected:
    ChatTest() {
        platform.socket.connected = true;
        S().connection.Verified = true;
        S().chat.ChatReady = true;
        const char* names[] = {"Ann", "Bob", "Cat", "Dan"};
        for (std::size_t p = 0; p < 4; ++p) {
            S().seats[p].seatMask = static_cast<std::uint8_t>(1u << p);
            S().seats[p].name = names[p];
            S().players[p].nickname = names[p];
        }
    }

    // Every packet queued since the last call, taken off the send ring.
    std::vector<Packet> Queued() {
        std::vector<Packet> out;
        while (auto p = TakeSendPacket(*client)) out.push_back(*p);
        return out;
    }

    static std::string TextOf(const Packet& p) {
        return GbkToUtf8(std::span<const std::uint8_t>(p.data() + 16, 200));
    }

    // A relayed line as the server sends it: GBK text from offset 16.
    static Packet Line(std::uint8_t sender, std::uint8_t target, const std::string& text) {
        Packet p = PacketOfType(19);
        p[6] = sender;
        p[11] = target;
        std::size_t at = 16;
        for (std::string_view ch : Utf8Characters(text)) {
            for (std::uint8_t b : Utf8ToGbk(ch)) {
                if (at < 216) p[at++] = b;
            }
        }
        return p;
    }

    std::vector<std::string>& History() { return client->ui.Talk.Text1.lines; }
    std::string& Box() { return Main().Chat.text; }
};

inline std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace pellora
