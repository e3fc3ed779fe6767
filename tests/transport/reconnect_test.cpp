// Winning a dropped link back during a deal, and the two exit dialogs, on the fake platform
// with the program's own timers: time moves only when a test moves it.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "support/client_fixture.h"
#include "transport/exit_dialogs.h"
#include "transport/proxy.h"
#include "transport/reconnect.h"

namespace pellora {
namespace {

constexpr std::uint32_t kDealId = 448;

class ReconnectTest : public ClientTest {
  public:
    ReconnectTest() {
        ConnectionState& k = S().connection;
        k.ServerHost = "127.0.0.1";
        k.ServerPort = 6000;
        k.Verified = true;
        S().seating.InDeal = true;
        S().deal.DealId = kDealId;
        S().transport.ServerToken = {0x12, 0x34};
        Packet& login = S().transport.LoginPacket;
        login = PacketOfType(18);
        login[16] = 'a';
        login[17] = 'b';
        login[32] = 'k';
        login[33] = '1';
        Main().TimerBong.Enable();
        S().tasks.LinkWatchTask.Start();
        platform.socket.connected = true;
        platform.socket.onConnect = [this] { connectTimes.push_back(platform.clock.now); };
    }

    // The server goes away: the socket is closed and new connections do as `mode` says.
    enum class Server { Gone, Refusing, Back };
    void LoseLink(Server mode) {
        platform.socket.connected = false;
        SetServer(mode);
    }
    void SetServer(Server mode) {
        platform.socket.acceptConnect = mode == Server::Back;
        platform.socket.refuseConnect = mode == Server::Refusing;
    }

    // Moves time on; waits inside the program may move it further.
    void Run(std::uint64_t ms) {
        const std::uint64_t end = platform.clock.now + ms;
        while (platform.clock.now < end && !client->Ended()) platform.Advance(*client, 50);
    }

    std::vector<Packet> SentOfType(PacketType type) {
        std::vector<Packet> out;
        for (const Packet& p : platform.socket.SentPackets()) {
            if (TypeOf(p) == static_cast<std::uint8_t>(type)) out.push_back(p);
        }
        return out;
    }

    bool Restored() const {
        for (const auto& f : platform.lobby.frames) {
            if (f.message == 274 && f.wParam == 61728) return true;
        }
        return false;
    }

    // 21 attempts three seconds apart, then the network-down notice and back to the lobby.
    void ExpectGivesUpAfter21Attempts() {
        Run(3000 * 21 + 500);
        EXPECT_EQ(connectTimes.size(), 21u);
        EXPECT_FALSE(client->ui.frmOtherExit.visible);
        EXPECT_TRUE(client->ui.frmReconnect.loaded);
        // Three seconds apart; a timer that fires inside a wait may fire a step late.
        for (std::size_t i = 1; i < connectTimes.size(); ++i) {
            EXPECT_GE(connectTimes[i] - connectTimes[i - 1], 3000u) << i;
            EXPECT_LT(connectTimes[i] - connectTimes[i - 1], 3050u) << i;
        }
        // The 22nd count sends nothing and gives up.
        Run(3000);
        EXPECT_EQ(connectTimes.size(), 21u);
        const ui::OtherExitForm& notice = client->ui.frmOtherExit;
        EXPECT_TRUE(notice.visible);
        EXPECT_TRUE(notice.topmost);
        EXPECT_EQ(notice.Label1.caption, kNetworkDownNotice);
        EXPECT_NE(notice.imgOK.picture, ui::kNoPicture);
        EXPECT_EQ(Main().state, ui::WindowState::Minimized);
        EXPECT_TRUE(Restored());
        EXPECT_FALSE(S().seating.InDeal);
        EXPECT_FALSE(client->ui.frmReconnect.loaded);
        EXPECT_FALSE(client->Ended()) << "the client stays for the lobby's next table";
        Run(30000);
        EXPECT_EQ(connectTimes.size(), 21u);

        // OK hands the user back to the lobby.
        client->RunEvent([&] { imgOK_Click(*client); });
        EXPECT_FALSE(notice.visible);
        EXPECT_FALSE(client->Ended());
    }

    std::vector<std::uint64_t> connectTimes;
};

TEST(ReconnectingLineTest, SaysTheAttemptAndWhenTheNextComes) {
    const struct {
        int attempt;
        const char* line;
    } cases[] = {
        {0, "正在重新连接服务器..."},
        {1, "正在重新连接服务器...（第1次，3秒后再试）"},
        {20, "正在重新连接服务器...（第20次，3秒后再试）"},
        {21, "正在重新连接服务器...（第21次，最后一次）"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReconnectingLine(c.attempt, 3), c.line) << c.attempt;
}

TEST_F(ReconnectTest, ALinkLostMidDealIsWonBackWithTheReconnectRequest) {
    LoseLink(Server::Refusing);
    Run(500);
    const ui::ReconnectForm& f = client->ui.frmReconnect;
    ASSERT_TRUE(f.loaded);
    EXPECT_FALSE(f.visible) << "the attempts run unseen";
    EXPECT_EQ(f.lbTime.caption, "0 秒后自动重连");
    EXPECT_TRUE(Main().TimerKeepAlive.enabled);
    EXPECT_EQ(Main().Sysmsg[0].lines.front(), kReconnectingLine);
    EXPECT_TRUE(connectTimes.empty()) << "the first attempt waits one period";

    // First attempt refused; the server is back for the second one.
    Run(3000);
    ASSERT_EQ(connectTimes.size(), 1u);
    EXPECT_EQ(Main().Sysmsg[0].lines,
              std::vector<std::string>{"正在重新连接服务器...（第1次，3秒后再试）"});
    EXPECT_TRUE(SentOfType(PacketType::Reconnect).empty());
    EXPECT_FALSE(client->Ended());
    SetServer(Server::Back);
    Run(3000);
    ASSERT_EQ(connectTimes.size(), 2u);
    EXPECT_EQ(connectTimes[1] - connectTimes[0], 3000u);
    EXPECT_EQ(platform.socket.host, "127.0.0.1");
    EXPECT_EQ(platform.socket.port, 6000);

    const auto requests = SentOfType(PacketType::Reconnect);
    ASSERT_EQ(requests.size(), 1u);
    const Packet& r = requests[0];
    EXPECT_EQ(TypeOf(S().transport.LoginPacket), 18) << "the login request is kept";
    EXPECT_EQ(r[16], 'a');
    EXPECT_EQ(r[33], '1');
    EXPECT_EQ(r[260], 0x12);
    EXPECT_EQ(r[261], 0x34);
    EXPECT_EQ((std::vector<int>{r[268], r[269], r[270], r[271]}), (std::vector<int>{192, 1, 0, 0}));

    // The next count finds the attempt waiting for the server's answer and leaves it alone.
    Run(3000);
    EXPECT_TRUE(f.loaded);
    EXPECT_EQ(connectTimes.size(), 2u);
    Packet reply = PacketOfType(29);
    reply[15] = 1;
    Receive(reply);
    EXPECT_FALSE(f.loaded);
    EXPECT_FALSE(f.TimerCount.enabled);
    EXPECT_TRUE(S().connection.Verified);
    EXPECT_TRUE(S().connection.Reconnected);
    EXPECT_TRUE(S().seating.InDeal);
    EXPECT_FALSE(client->Ended());
}

// A peer that takes the attempt's connection and closes it before answering: the attempts go
// on, counted with the ones before, instead of the client waiting in the deal with no link.
TEST_F(ReconnectTest, AnAttemptCutBeforeItsAnswerIsFollowedByTheNextOne) {
    LoseLink(Server::Back);
    Run(3500);
    ASSERT_EQ(SentOfType(PacketType::Reconnect).size(), 1u);
    Run(3000);
    ASSERT_TRUE(client->ui.frmReconnect.loaded) << "the attempt waits for the server's answer";
    ASSERT_EQ(connectTimes.size(), 1u);
    platform.socket.Drop();
    SetServer(Server::Gone);
    Run(3000 * 21);
    EXPECT_EQ(connectTimes.size(), 21u) << "the first attempt counts towards the limit";
    EXPECT_TRUE(client->ui.frmOtherExit.visible);
    EXPECT_EQ(client->ui.frmOtherExit.Label1.caption, kNetworkDownNotice);
    EXPECT_FALSE(S().seating.InDeal);
}

TEST_F(ReconnectTest, AServerThatRefusesGets21AttemptsThenTheNetworkDownNotice) {
    LoseLink(Server::Refusing);
    ExpectGivesUpAfter21Attempts();
}

// Each attempt then waits in the pump while the count goes on; the login wait's own bound
// must not end the reconnect.
TEST_F(ReconnectTest, AServerThatNeverAnswersGets21AttemptsThenTheNetworkDownNotice) {
    LoseLink(Server::Gone);
    ExpectGivesUpAfter21Attempts();
}

TEST_F(ReconnectTest, ARefusedReconnectShowsTheMessageAndEnds) {
    LoseLink(Server::Back);
    Run(3500);
    ASSERT_EQ(SentOfType(PacketType::Reconnect).size(), 1u);
    Packet reply = PacketOfType(29);
    reply[15] = 0;
    Receive(reply);
    EXPECT_EQ(platform.app.boxes, std::vector<std::string>{"|重连服务器失败，退出后请重新入座！"});
    EXPECT_TRUE(Restored());
    EXPECT_TRUE(client->Ended());
}

TEST_F(ReconnectTest, ALossOutsideADealNeverReconnects) {
    S().seating.InDeal = false;
    LoseLink(Server::Back);
    Run(6000);
    EXPECT_FALSE(client->ui.frmReconnect.loaded);
    EXPECT_TRUE(connectTimes.empty());
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    EXPECT_TRUE(Restored());
}

TEST_F(ReconnectTest, TheDialogButtonsStartTheAttemptsOrGiveUp) {
    LoseLink(Server::Gone);
    client->RunEvent([&] { LoadReconnectDialog(*client); });
    client->ui.frmReconnect.Show();
    client->RunEvent([&] { pbReconnect_Click(*client); });
    EXPECT_FALSE(client->ui.frmReconnect.visible);
    EXPECT_TRUE(client->ui.frmReconnect.TimerCount.enabled);
    EXPECT_FALSE(client->ui.frmReconnect.TimerReconnect.enabled);

    client->RunEvent([&] { frmReconnect_pbCancel_Click(*client); });
    EXPECT_FALSE(client->ui.frmReconnect.loaded);
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    EXPECT_FALSE(S().seating.InDeal);
    Run(10000);
    EXPECT_TRUE(connectTimes.empty());
}

TEST_F(ReconnectTest, ThroughTheProxyEachAttemptRunsTheHandshake) {
    S().connection.ProxyKind = 5;
    S().connection.ProxyHost = "127.0.0.2";
    S().connection.ProxyPort = 1080;
    LoseLink(Server::Refusing);
    Run(3500);
    // The proxy refused: a line, not a box per attempt.
    ASSERT_EQ(connectTimes.size(), 1u);
    EXPECT_EQ(platform.socket.host, "127.0.0.2");
    EXPECT_TRUE(platform.app.boxes.empty());
    EXPECT_EQ(Main().Sysmsg[0].lines,
              (std::vector<std::string>{ReconnectingLine(1, 3), kProxyRequestFailed}));

    SetServer(Server::Back);
    platform.socket.sent.clear();
    Run(3000);
    ASSERT_EQ(connectTimes.size(), 2u);
    EXPECT_EQ(platform.socket.sent, (std::vector<std::uint8_t>{5, 2, 0, 2}));
    platform.socket.sent.clear();
    platform.socket.Feed(std::vector<std::uint8_t>{5, 0});
    platform.socket.Feed(std::vector<std::uint8_t>{5, 0, 0, 1, 127, 0, 0, 1, 0x17, 0x70});
    // After the connect request (10 bytes), the reconnect request goes through the tunnel.
    ASSERT_EQ(platform.socket.sent.size(), 10u + kPacketSize);
    EXPECT_EQ(platform.socket.sent[10 + 3], 28);
    EXPECT_EQ(platform.socket.sent[10 + 268], 192);
    Run(3000);
    EXPECT_TRUE(client->ui.frmReconnect.loaded) << "until the server answers";
    EXPECT_EQ(connectTimes.size(), 2u);
}

// One table over the ways a link is won back, directly or through a proxy, with the first
// attempt failing as a proxy, the server or the stream can make it fail. Each case ends with
// the seat back in the deal on a later attempt within the 21, the login request intact and
// the lobby free to take the client off the table again.
struct ReconnectCase {
    const char* id;
    bool proxy;
    // The first attempt's connection is refused.
    bool refusedFirst;
    // Bytes of the dead connection still in the ring: the start of a packet.
    std::size_t leftOverBytes;
    // What goes wrong once the first attempt's connection is made; none: it succeeds.
    void (*firstAttempt)(class ReconnectTableTest& t);
};

void PrintTo(const ReconnectCase& k, std::ostream* os) {
    *os << k.id;
}

class ReconnectTableTest : public ReconnectTest,
                           public ::testing::WithParamInterface<ReconnectCase> {
  public:
    using ClientTest::platform;
    static constexpr unsigned kReplyTimeoutMs = 5000;

    ReconnectTableTest() {
        platform.socket.onConnect = [this] {
            connectTimes.push_back(platform.clock.now);
            sentAtConnect = platform.socket.sent.size();
        };
        S().connection.PeerReplyTimeoutMs = kReplyTimeoutMs;
        if (GetParam().proxy) {
            S().connection.ProxyKind = 5;
            S().connection.ProxyHost = "127.0.0.2";
            S().connection.ProxyPort = 1080;
        }
    }

    bool ThroughProxy() { return S().connection.ProxyKind == 5; }

    // Runs until the client has made its n-th attempt's connection.
    void AwaitAttempt(std::size_t n) {
        for (int i = 0; i < 400 && connectTimes.size() < n && !client->Ended(); ++i) Run(50);
        ASSERT_EQ(connectTimes.size(), n);
    }

    void Feed(std::vector<std::uint8_t> bytes) { platform.socket.Feed(bytes); }

    // The proxy lets the attempt through: no authentication, connect granted.
    void ProxyGrants() {
        Feed({5, 0});
        Feed({5, 0, 0, 1, 127, 0, 0, 1, 0x17, 0x70});
    }

    // The request the last connection opened with, after the proxy's greeting and connect
    // request when there is a proxy.
    Packet OpeningRequest() {
        const auto& sent = platform.socket.sent;
        const std::size_t at = sentAtConnect + (ThroughProxy() ? 4 + 10 : 0);
        Packet p{};
        if (sent.size() >= at + kPacketSize) {
            std::copy_n(sent.begin() + static_cast<std::ptrdiff_t>(at), kPacketSize, p.begin());
        }
        return p;
    }

    std::size_t sentAtConnect = 0;

    // The attempt gets through and the server takes the seat back.
    void AttemptSucceeds() {
        if (ThroughProxy()) ProxyGrants();
        Run(300);
        const Packet request = OpeningRequest();
        ASSERT_EQ(TypeOf(request), 28);
        EXPECT_EQ(request[16], 'a');
        EXPECT_EQ(request[33], '1');
        EXPECT_EQ(request[260], 0x12) << "the token of the dead connection's last packet";
        EXPECT_EQ(request[268], 192);
        EXPECT_TRUE(client->ui.frmReconnect.loaded) << "the link is back only with the answer";
        Packet reply = PacketOfType(29);
        reply[15] = 1;
        platform.socket.Feed(reply);
        Run(200);
    }

    void ExpectSeatWonBack(std::size_t attempts) {
        EXPECT_EQ(connectTimes.size(), attempts);
        EXPECT_FALSE(client->ui.frmReconnect.loaded);
        EXPECT_TRUE(S().connection.Verified);
        EXPECT_TRUE(S().seating.InDeal);
        EXPECT_FALSE(S().connection.LoginSent) << "the verification is settled";
        EXPECT_TRUE(platform.app.boxes.empty());
        EXPECT_FALSE(client->Ended());
        const std::size_t made = connectTimes.size();
        Run(10000);
        EXPECT_EQ(connectTimes.size(), made) << "nothing more is tried";

        // Once the deal is over the lobby can take the client off the table...
        S().seating.InDeal = false;
        platform.lobby.frames.clear();
        client->OnLobbyMessage(771, 0, 0);
        EXPECT_EQ(platform.lobby.PostedMessages(), std::vector<std::uint32_t>{1024});
        // ...and send it to a table again with a login, not a reconnect.
        platform.socket.sent.clear();
        client->OnLobbyMessage(22, 0, 0);
        if (ThroughProxy()) ProxyGrants();
        Run(300);
        EXPECT_EQ(TypeOf(OpeningRequest()), 18);
        EXPECT_EQ(OpeningRequest(), S().transport.LoginPacket);
    }
};

TEST_P(ReconnectTableTest, TheSeatIsWonBackOnALaterAttempt) {
    const ReconnectCase& k = GetParam();
    if (k.leftOverBytes > 0) {
        Packet start = PacketOfType(6);
        platform.socket.Feed(std::span<const std::uint8_t>(start.data(), k.leftOverBytes));
    }
    LoseLink(k.refusedFirst ? Server::Refusing : Server::Back);
    ASSERT_NO_FATAL_FAILURE(AwaitAttempt(1));
    std::size_t attempts = 1;
    if (k.firstAttempt != nullptr || k.refusedFirst) {
        if (k.firstAttempt != nullptr) k.firstAttempt(*this);
        SetServer(Server::Back);
        ASSERT_NO_FATAL_FAILURE(AwaitAttempt(2));
        attempts = 2;
    }
    ASSERT_NO_FATAL_FAILURE(AttemptSucceeds());
    ExpectSeatWonBack(attempts);
}

void Nothing(ReconnectTableTest&) {}

INSTANTIATE_TEST_SUITE_P(
    Reconnect, ReconnectTableTest,
    ::testing::Values(
        ReconnectCase{"Direct", false, false, 0, nullptr},
        ReconnectCase{"DirectRefusedFirst", false, true, 0, nullptr},
        ReconnectCase{"Proxy", true, false, 0, nullptr},
        ReconnectCase{"ProxyFailingFast", true, false, 0,
                      [](ReconnectTableTest& t) {
                          t.Feed({5, 0});
                          t.Feed({5, 5, 0, 1, 0, 0, 0, 0, 0, 0});
                      }},
        ReconnectCase{"ProxyFailingAfter3s", true, false, 0,
                      [](ReconnectTableTest& t) {
                          t.Feed({5, 0});
                          t.Run(3200);
                          EXPECT_EQ(t.connectTimes.size(), 1u)
                              << "no attempt inside the running one";
                          EXPECT_TRUE(t.platform.socket.connected);
                          t.Feed({5, 4, 0, 1, 0, 0, 0, 0, 0, 0});
                      }},
        ReconnectCase{"ProxySilent", true, false, 0, &Nothing},
        ReconnectCase{"ProxyClosingAfterItsGreetingReply", true, false, 0,
                      [](ReconnectTableTest& t) {
                          t.Feed({5, 0});
                          t.platform.socket.Drop();
                      }},
        ReconnectCase{"ServerSilentAfterTheRequest", false, false, 0, &Nothing},
        ReconnectCase{"ServerSendingGarbage", false, false, 0,
                      [](ReconnectTableTest& t) {
                          t.Run(300);
                          // A refused verification that nobody asked for, and a deal.
                          Packet refused = PacketOfType(18);
                          Packet deal = PacketOfType(1);
                          for (const Packet& p : {refused, deal, refused}) {
                              t.platform.socket.Feed(p);
                          }
                          t.Run(500);
                          EXPECT_TRUE(t.platform.lobby.PostedMessages().empty() ||
                                      t.platform.lobby.PostedMessages().back() != 22)
                              << "the garbage reached the table";
                      }},
        ReconnectCase{"DirectPartialPacketAtTheDrop", false, false, 100, nullptr},
        ReconnectCase{"ProxyPartialPacketAtTheDrop", true, false, 100, nullptr},
        ReconnectCase{"ProxyPartialPacketAndFailingFast", true, false, 100,
                      [](ReconnectTableTest& t) {
                          t.Feed({5, 0});
                          t.Feed({5, 1, 0, 1, 0, 0, 0, 0, 0, 0});
                      }}),
    [](const ::testing::TestParamInfo<ReconnectCase>& info) { return info.param.id; });

// The last packets of a deal, its settlement, still waiting when the link goes: once they are
// shown there is no deal to go back to, and the user is handed back to the lobby instead of
// being left at a table whose link is gone.
TEST_F(ReconnectTest, ASettlementStillInTheRingEndsInTheLobby) {
    for (std::uint8_t seat = 0; seat < 4; ++seat) {
        Packet p = PacketOfType(9);
        p[6] = static_cast<std::uint8_t>(1u << seat);
        platform.socket.Feed(p);
    }
    LoseLink(Server::Gone);
    Run(3500);
    EXPECT_FALSE(S().seating.InDeal) << "the settlement was shown";
    EXPECT_FALSE(client->ui.frmReconnect.loaded);
    EXPECT_EQ(Main().state, ui::WindowState::Minimized);
    EXPECT_TRUE(Restored());
    EXPECT_TRUE(connectTimes.empty());
    EXPECT_FALSE(client->Ended());
    Run(30000);
    EXPECT_TRUE(connectTimes.empty());
    EXPECT_FALSE(client->Ended());
}

class ExitDialogTest : public ReconnectTest {
  protected:
    ExitDialogTest() { S().connection.Reconnected = false; }
    void Click(void (*handler)(Client&)) {
        client->RunEvent([&] { handler(*client); });
    }
};

TEST_F(ExitDialogTest, LeavingSendsTheLeaveRequestAndKeepsTheClientForTheLobby) {
    for (bool inDeal : {false, true}) {
        SCOPED_TRACE(inDeal ? "mid-deal" : "between deals");
        S().seating.InDeal = inDeal;
        S().seats[0].seatMask = 1;
        platform.socket.connected = true;
        platform.socket.sent.clear();
        platform.lobby.frames.clear();
        S().seats[1].name = "bob";
        Click(&ToggleExitDialog);
        const ui::ExitForm& f = client->ui.frmExit;
        ASSERT_TRUE(f.visible);
        EXPECT_EQ(f.Label2.visible, inDeal);
        EXPECT_NE(f.pbCloseMe.picture, ui::kNoPicture);
        EXPECT_EQ(f.pbCloseMe.width, 65);

        Click(&pbCloseMe_Click);
        const auto leaves = SentOfType(PacketType::Seat);
        ASSERT_EQ(leaves.size(), 1u);
        EXPECT_EQ(leaves[0][6], 1);
        EXPECT_EQ(leaves[0][15], 0);
        EXPECT_FALSE(platform.socket.connected);
        EXPECT_FALSE(f.visible);
        EXPECT_FALSE(S().seating.InDeal);
        EXPECT_TRUE(S().seats[1].name.empty());
        EXPECT_EQ(Main().state, ui::WindowState::Minimized);
        EXPECT_TRUE(Restored());
        EXPECT_FALSE(client->Ended());
        // No lost-link handling follows the leave.
        Run(10000);
        EXPECT_FALSE(client->ui.frmReconnect.loaded);
        EXPECT_TRUE(connectTimes.empty());
        Main().state = ui::WindowState::Normal;
    }
}

TEST_F(ExitDialogTest, CancelKeepsTheTableAndAMissingLobbyEndsTheProgram) {
    Click(&ToggleExitDialog);
    Click(&frmExit_pbCancel_Click);
    EXPECT_FALSE(client->ui.frmExit.visible);
    EXPECT_TRUE(S().seating.InDeal);
    EXPECT_TRUE(SentOfType(PacketType::Seat).empty());

    client->ui.frmOtherExit.Label1.caption = "x";
    Click(&ShowOtherExit);
    EXPECT_EQ(client->ui.frmOtherExit.imgOK.width, 70);
    Click(&imgCancel_Click);
    EXPECT_FALSE(client->ui.frmOtherExit.visible);
    EXPECT_TRUE(S().seating.InDeal);

    platform.lobby.present = false;
    Click(&ToggleExitDialog);
    Click(&pbCloseMe_Click);
    EXPECT_TRUE(client->Ended());
}

}  // namespace
}  // namespace pellora
