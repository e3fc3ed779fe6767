#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "app/pump.h"
#include "support/client_fixture.h"
#include "support/random_session.h"
#include "transport/rings.h"

namespace pellora {
namespace {

void Describe(std::ostream& out, const ui::Control& c) {
    out << c.visible << c.enabled << ' ' << c.left << ',' << c.top << ' ' << c.width << 'x'
        << c.height << " z" << c.z;
}

void Describe(std::ostream& out, const ui::Image& i) {
    Describe(out, static_cast<const ui::Control&>(i));
    out << " p" << i.picture << '\n';
}

void Describe(std::ostream& out, const ui::Label& l) {
    Describe(out, static_cast<const ui::Control&>(l));
    out << " '" << l.caption << "' " << l.foreColor << ' ' << l.fontSize << '\n';
}

void Describe(std::ostream& out, const ui::ListBox& l) {
    Describe(out, static_cast<const ui::Control&>(l));
    out << " #" << l.listIndex;
    for (const std::string& line : l.lines) out << " |" << line;
    out << '\n';
}

template <typename T>
void Describe(std::ostream& out, const ui::ControlArray<T>& a) {
    for (const T& item : a) Describe(out, item);
}

void Describe(std::ostream& out, const ui::Form& f) {
    out << f.visible << ' ' << f.caption << ' ' << static_cast<int>(f.state) << '\n';
}

// What the user sees of the table and what left the client, as text.
std::string Observed(const Client& c, const fake::Platform& platform) {
    std::ostringstream out;
    const ui::MainForm& m = c.ui.main;
    Describe(out, static_cast<const ui::Form&>(m));
    for (const auto& hand : m.cardImage) Describe(out, hand);
    for (const auto* images :
         {&m.shanImage, &m.Operation, &m.imgZvkuang, &m.Speak, &m.AnNiu, &m.Tou, &m.OK}) {
        Describe(out, *images);
    }
    for (const auto* labels : {&m.Nid, &m.Cash, &m.Level}) Describe(out, *labels);
    for (const ui::Image* i : {&m.Time_Img, &m.imgBeishu, &m.imgAllCards, &m.ImgShuffle}) {
        Describe(out, *i);
    }
    for (const ui::Label* l : {&m.Number, &m.lblBeishu, &m.LblShuffle}) Describe(out, *l);
    Describe(out, m.Sysmsg);
    Describe(out, c.ui.Score);
    Describe(out, c.ui.Hero);
    Describe(out, c.ui.frmReconnect);
    Describe(out, c.ui.frmOtherExit);
    Describe(out, c.ui.frmExit);
    Describe(out, c.ui.frmSelect);
    Describe(out, c.ui.Talk);
    Describe(out, c.ui.Talk.Text1);
    Describe(out, c.ui.huifu);
    Describe(out, m.Lbchat);
    out << m.Chat.text << '\n';
    out << "sent";
    for (std::size_t i = 0; i < platform.socket.sentAt.size(); ++i) {
        out << ' ' << platform.socket.sentAt[i];
    }
    int plays = 0;
    for (const Packet& p : platform.socket.SentPackets()) plays += p[3] == 7;
    out << "\nplays " << plays << " lobby";
    for (const fake::LobbyFrame& f : platform.lobby.frames) out << ' ' << f.message;
    out << "\nsounds";
    for (const std::string& s : platform.sound.events) out << ' ' << s;
    out << "\nboxes " << platform.app.boxes.size() << " quit " << platform.app.quitCalls
        << " connects " << platform.socket.connectCalls << '\n';
    return out.str();
}

// A seeded session of a seated client: server packets, user input, chat, the peer closing the
// connection, and pauses from a millisecond to half a minute, so events land between ticks,
// on them, and after long idle stretches. Returns what was observed after every step.
std::vector<std::string> Session(unsigned seed, PumpWake wake) {
    std::mt19937 rng(seed);
    fake::Platform platform;
    platform.socket.connected = true;
    std::unique_ptr<Client> client;
    auto fresh = [&] {
        client = NewClient(platform, wake);
        client->state.connection.LobbyTitle = "Tarnholm";
        client->state.transport.StreamToRing = true;
        client->state.seats[0].seatMask = 1;
        client->state.connection.Verified = true;
        client->ui.main.TimerBong.Enable();
        client->ui.main.TimerKeepAlive.Enable();
        client->state.tasks.LinkWatchTask.Start();
        BuildPictureTables(client->state.pictures, 1.0);
    };
    fresh();
    std::vector<std::string> steps;
    for (int step = 0; step < 400; ++step) {
        Client& c = *client;
        const int what = static_cast<int>(rng() % 20);
        if (what < 9) {
            platform.socket.Feed(RandomServerPacket(rng, 1));
        } else if (what < 17) {
            c.RunEvent([&] { RandomUserInput(c, rng); });
        } else if (what == 17) {
            Packet chat = PacketOfType(static_cast<std::uint8_t>(PacketType::Chat));
            chat[6] = 2;
            chat[20] = 'h';
            platform.socket.Feed(chat);
        } else if (what == 18 && platform.socket.connected) {
            platform.socket.Drop();
        } else {
            platform.socket.connected = true;
        }
        const int pause = static_cast<int>(rng() % 10);
        const std::uint64_t ms = pause < 5   ? 1 + rng() % 60
                                 : pause < 9 ? 50 + rng() % 3000
                                             : 20000 + rng() % 10000;
        if (!client->Ended()) platform.Advance(*client, ms);
        steps.push_back(Observed(*client, platform));
        if (client->Ended()) fresh();
    }
    return steps;
}

TEST(PumpWake, OnDemandSessionsSendAndShowExactlyWhatAnEveryTickPumpDoes) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        const std::vector<std::string> every = Session(seed, PumpWake::EveryTick);
        const std::vector<std::string> onDemand = Session(seed, PumpWake::OnDemand);
        ASSERT_EQ(every.size(), onDemand.size());
        for (std::size_t i = 0; i < every.size(); ++i) {
            ASSERT_EQ(every[i], onDemand[i]) << "seed " << seed << ", step " << i;
        }
        // The session must reach the user's own plays, or the comparison proves little.
        EXPECT_EQ(every.back().find("plays 0\n"), std::string::npos);
    }
}

// How often the platform wakes the client in `ms`, as the program's timer driver would.
int Wakeups(fake::Platform& platform, Client& c, std::uint64_t ms) {
    const std::uint64_t end = platform.clock.now + ms;
    int wakeups = 0;
    for (auto next = c.NextTimerDue(); next && *next <= end; next = c.NextTimerDue()) {
        platform.clock.now = std::max(platform.clock.now, *next);
        c.RunDueTimers();
        ++wakeups;
    }
    platform.clock.now = end;
    return wakeups;
}

class PumpWakeTest : public ClientTest {
  protected:
    void Seat() {
        platform.socket.connected = true;
        S().connection.Verified = true;
        S().tasks.ReceiveTask.Start();
        S().tasks.LinkWatchTask.Start();
        Main().TimerBong.Enable();
        Main().TimerKeepAlive.Enable();
    }
};

TEST_F(PumpWakeTest, ASeatedClientBetweenDealsWakesOnlyForTheKeepAlive) {
    Seat();
    Wakeups(platform, *client, 1000);
    // Each keep-alive wakes the program twice: to queue it, and one tick later to send it.
    const std::size_t before = platform.socket.SentPackets().size();
    EXPECT_EQ(Wakeups(platform, *client, 60000), 24);
    EXPECT_EQ(platform.socket.SentPackets().size() - before, 12u);

    // A packet from the server wakes the pump for the tick that dispatches it.
    platform.socket.Feed(PacketOfType(99));
    EXPECT_EQ(Wakeups(platform, *client, 200), 1);
    EXPECT_EQ(S().transport.ReceiveRing.Waiting(), 0u);

    // The peer closing the connection wakes it too: the link watch hands the user back.
    platform.socket.Drop();
    Wakeups(platform, *client, 200);
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
}

TEST_F(PumpWakeTest, DuringADealThePumpWakesOncePerClockStep) {
    Seat();
    Main().TimerKeepAlive.Disable();
    S().seating.InDeal = true;
    S().tasks.TurnClockTask.Start();
    S().clock.ClockSeconds = 30000;
    EXPECT_EQ(Wakeups(platform, *client, 10000), 10);
    // The idle receives were counted all the same: the link is given up after 5000 of them.
    Wakeups(platform, *client, 480000);
    EXPECT_NE(Main().state, ui::WindowState::Minimized);
    Wakeups(platform, *client, 20000 + 100);
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
}

}  // namespace
}  // namespace pellora
