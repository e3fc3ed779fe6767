// The real pellora-server against peers that are not clients of ours: floods of idle
// connections, reconnects that try tokens, chat floods and keys made to live too long.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QTcpSocket>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace pellora::server {
namespace {

// Open descriptors of a process: the server's sockets plus a handful of its own.
int OpenDescriptors(pid_t pid) {
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                .size());
}

// Idle TCP connections from given loopback addresses that never send a byte.
class IdleFlood {
  public:
    ~IdleFlood() {
        for (int fd : m_fds) close(fd);
    }

    // Starts connecting `count` sockets from `from` to the port; false when the test process
    // runs out of descriptors.
    bool Open(const char* from, int port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) return false;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            sockaddr_in server{};
            server.sin_family = AF_INET;
            server.sin_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 &&
                 errno != EINPROGRESS)) {
                close(fd);
                return false;
            }
            m_fds.push_back(fd);
        }
        return true;
    }

    // How many of them the server has closed (end of stream or reset).
    int ClosedByServer() {
        int closed = 0;
        for (int fd : m_fds) closed += IsClosed(fd) ? 1 : 0;
        return closed;
    }

    // Opens a new connection, from the same address, for each one the server has closed, as a
    // flood that keeps coming would.
    void Refill(int port) {
        for (std::size_t i = 0; i < m_fds.size(); ++i) {
            if (!IsClosed(m_fds[i])) continue;
            sockaddr_in local{};
            socklen_t length = sizeof local;
            getsockname(m_fds[i], reinterpret_cast<sockaddr*>(&local), &length);
            char from[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &local.sin_addr, from, sizeof from);
            close(m_fds[i]);
            m_fds[i] = m_fds.back();
            m_fds.pop_back();
            if (Open(from, port, 1)) {
                std::swap(m_fds[i], m_fds.back());
                ++reopened;
            }
        }
    }

    int Count() const { return static_cast<int>(m_fds.size()); }
    int reopened = 0;

  private:
    static bool IsClosed(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        if ((p.revents & (POLLHUP | POLLERR)) != 0) return true;
        char byte;
        const ssize_t n = recv(fd, &byte, 1, MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    std::vector<int> m_fds;
};

void RaiseOwnDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int CountLines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

TEST_F(ServerTest, FiveThousandIdleConnectionsNeitherStopADealNorKeepANewPlayerOut) {
    constexpr int kMaxConnections = 400;
    constexpr int kPerAddress = 40;
    StartServer({"--max-connections", std::to_string(kMaxConnections), "--max-per-address",
                 std::to_string(kPerAddress), "--login-ms", "1500", "--bot-wait-ms", "0",
                 "--bot-play-ms", "100", "--deal-pause-ms", "0"});
    RaiseOwnDescriptorLimit();
    const int baseline = OpenDescriptors(server_.Pid());

    ProtocolClient& ann = AddClient("ann", Key("ann", 1, 0));
    ann.autoPlay = true;
    ASSERT_TRUE(WaitFor([&] { return ann.accounts.size() == 4; }));
    ann.SendReady();

    // 5,000 idle connections: a thousand from one address, the rest spread over a hundred.
    IdleFlood flood;
    int peak = 0;
    const auto watch = [&] { peak = std::max(peak, OpenDescriptors(server_.Pid())); };
    ASSERT_TRUE(flood.Open("127.0.0.2", server_.Port(), 1000));
    for (int wave = 0; wave < 10; ++wave) {
        for (int host = 1; host <= 10; ++host) {
            const std::string from = "127.0.1." + std::to_string(wave * 10 + host);
            ASSERT_TRUE(flood.Open(from.c_str(), server_.Port(), 40));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        watch();
    }
    ASSERT_EQ(flood.Count(), 5000);

    // The flood keeps coming: whatever the server closes is opened again at once.
    QElapsedTimer refill;
    refill.start();
    const auto keepFlooding = [&] {
        watch();
        if (refill.elapsed() < 20) return;
        flood.Refill(server_.Port());
        refill.restart();
    };

    // A player arriving in the middle of the flood is seated.
    ProtocolClient& bob = AddClient("bob", Key("bob", 2, 0));
    ASSERT_TRUE(WaitFor(
        [&] {
            keepFlooding();
            return bob.loginResult >= 0;
        },
        10000));
    EXPECT_EQ(bob.loginResult, 1);

    // The seated player's deal is played to its end meanwhile.
    ASSERT_TRUE(WaitFor(
        [&] {
            keepFlooding();
            return ann.settlements == 1;
        },
        30000))
        << flood.reopened << " connections opened again";
    EXPECT_EQ(ann.mismatches, 0) << ann.mismatchInfo;
    EXPECT_TRUE(ann.Connected());

    // Once the flood stops, no connection of it is left: each was refused at once, pushed out
    // or closed at the login deadline. (Attempts the kernel turned away while the backlog was
    // full may still look open from this side; the server never had them.)
    EXPECT_LE(peak, baseline + kMaxConnections + 8) << "the cap holds the descriptors";
    EXPECT_TRUE(WaitFor(
        [&] {
            watch();
            return OpenDescriptors(server_.Pid()) <= baseline + 8;
        },
        10000))
        << OpenDescriptors(server_.Pid()) << " descriptors open, " << baseline << " at start";
    std::fprintf(stderr,
                 "flood: %d connections and %d more opened again, %d closed by the server; "
                 "server descriptors %d at start, peak %d\n",
                 flood.Count(), flood.reopened, flood.ClosedByServer(), baseline, peak);
    EXPECT_LT(CountLines(ServerLog(), "\n"), 100) << "a flood is not logged line by line";
}

TEST_F(ServerTest, ReconnectTokensCannotBeTriedOneAfterAnother) {
    StartServer({"--refusals-per-minute", "5", "--bot-wait-ms", "0", "--bot-play-ms", "60000",
                 "--turn-seconds", "60", "--deal-pause-ms", "0"});
    ProtocolClient& cid = AddClient("cid", Key("cid", 3, 0));
    ASSERT_TRUE(WaitFor([&] { return cid.accounts.size() == 4; }));
    cid.SendReady();
    ASSERT_TRUE(WaitFor([&] { return cid.dealsStarted == 1; }));
    const std::uint16_t rightToken = cid.token;
    const std::uint32_t dealId = cid.dealId;
    cid.Abort();

    // Someone holding cid's key and the deal's number tries tokens, from two addresses.
    const auto attempt = [&](const char* from, std::uint16_t token) {
        ProtocolClient thief("cid", Key("cid", 3, 0));
        thief.sourceAddress = QString::fromLatin1(from);
        thief.token = token;
        thief.dealId = dealId;
        thief.Reconnect(static_cast<quint16>(server_.Port()));
        EXPECT_TRUE(WaitFor([&] { return thief.reconnectResult >= 0; })) << token;
        return thief.reconnectResult;
    };
    int refused = 0;
    for (int i = 1; i <= 30; ++i) {
        if (attempt("127.0.0.2", static_cast<std::uint16_t>(rightToken + i)) == 0) ++refused;
    }
    EXPECT_EQ(refused, 30);
    EXPECT_EQ(attempt("127.0.0.2", rightToken), 0) << "the address has used up its attempts";
    EXPECT_EQ(attempt("127.0.0.3", rightToken), 0) << "and so has the account";

    const std::string log = ServerLog();
    EXPECT_LE(CountLines(log, "reconnect refused"), 5) << log;
    EXPECT_EQ(log.find("resumes"), std::string::npos);
    EXPECT_EQ(log.find(Key("cid", 3, 0).left(20).constData()), std::string::npos);
}

TEST_F(ServerTest, PeersThatSendAnythingButALoginAreClosedWithoutALogLine) {
    StartServer({"--bot-wait-ms", "600000"});
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a packet of no known type", QByteArray(272, '\x63')},
        {"a chat line before login", [] {
             QByteArray b(272, '\0');
             b[3] = 19;
             b[16] = 'x';
             return b;
         }()},
        {"a packet and a half of noise", QByteArray(400, '\x01')},
    };
    for (const auto& c : cases) {
        QTcpSocket peer;
        peer.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server_.Port()));
        ASSERT_TRUE(WaitFor([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
        peer.write(c.bytes);
        EXPECT_TRUE(WaitFor([&] { return peer.state() == QAbstractSocket::UnconnectedState; }))
            << c.what;
    }
    ProtocolClient& fine = AddClient("fay", Key("fay", 9, 0));
    ASSERT_TRUE(WaitFor([&] { return fine.loginResult >= 0; }));
    EXPECT_EQ(fine.loginResult, 1) << "the server carries on";
    const std::string log = ServerLog();
    EXPECT_EQ(log.find("garbage"), std::string::npos) << log;
    EXPECT_EQ(CountLines(log, "\n"), 3) << log;  // listening, fay's login, her seat
}

TEST_F(ServerTest, KeysMadeToLiveLongerThanTheServerAllowsAreRefused) {
    StartServer({"--key-lifetime", "300", "--bot-wait-ms", "600000"});
    ProtocolClient& tooLong = AddClient("dan", Key("dan", 4, 0, 3600));
    ProtocolClient& fine = AddClient("eve", Key("eve", 4, 1, 290));
    ASSERT_TRUE(WaitFor([&] { return tooLong.loginResult >= 0 && fine.loginResult >= 0; }));
    EXPECT_EQ(tooLong.loginResult, 0);
    EXPECT_EQ(fine.loginResult, 1);
    EXPECT_NE(ServerLog().find("key lives longer"), std::string::npos);
}

TEST_F(ServerTest, AChatFloodReachesTheOthersAtTheChatRateAndTheSenderIsTold) {
    StartServer({"--chat-per-second", "2", "--bot-wait-ms", "600000"});
    ProtocolClient& loud = AddClient("loud", Key("loud", 6, 0));
    ProtocolClient& quiet = AddClient("quiet", Key("quiet", 6, 1));
    ASSERT_TRUE(WaitFor([&] { return loud.accounts.size() == 2 && quiet.accounts.size() == 2; }));

    // Thirty lines a second for three seconds.
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 3000) {
        if (sent * 33 <= clock.elapsed()) {
            loud.SendChat("line " + std::to_string(sent));
            ++sent;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The server reads a connection's packets in order and tells the table of a ready request
    // at once: when quiet hears it, every line before it has been judged.
    const auto readyNotices = [&] {
        return std::count_if(quiet.received.begin(), quiet.received.end(),
                             [](const Packet& p) { return TypeOf(p) == 23; });
    };
    const auto noticesBefore = readyNotices();
    loud.SendReady();
    ASSERT_TRUE(WaitFor([&] { return readyNotices() > noticesBefore; }));
    const auto fromLoud = [&](const ProtocolClient& c) {
        return std::count_if(c.chats.begin(), c.chats.end(),
                             [&](const testing::ChatSeen& l) { return l.sender == loud.seatBit; });
    };
    // Two at once, then two a second: nine at the very most in a little over three seconds.
    EXPECT_GE(fromLoud(quiet), 6);
    EXPECT_LE(fromLoud(quiet), 9) << sent << " lines sent";
    const auto notices = std::count_if(loud.chats.begin(), loud.chats.end(),
                                       [](const testing::ChatSeen& l) { return l.sender == 0; });
    EXPECT_GE(notices, 1) << "the sender hears why";
    EXPECT_LE(notices, 4) << "once a second at most";
    EXPECT_TRUE(loud.Connected()) << "talking too fast is not a reason to be dropped";
}

// One cycle of a rejoin loop: connect from `from`, log in, say two lines, leave, close.
// Returns the login result (1 seated, 0 refused, -1 no answer).
int RejoinOnce(quint16 port, const std::string& account, const QByteArray& key, const char* from) {
    ProtocolClient peer(account, key);
    peer.sourceAddress = QString::fromLatin1(from);
    peer.ConnectTo(port);
    if (!WaitFor([&] { return peer.loginResult >= 0; })) return -1;
    if (peer.loginResult == 1) {
        WaitFor([&] { return peer.seatBit != 0; });
        peer.SendChat("hello");
        peer.SendChat("again");
        peer.SendLeave();
    }
    // The server closes once it has taken the leave (or refused the login): the next loop must
    // not find the seat still taken.
    WaitFor([&] { return !peer.Connected(); }, 2000);
    peer.Close();
    return peer.loginResult;
}

// Keys for one seat that differ in their expiry, as a lobby would hand out one after another.
QByteArray FreshKey(const std::string& account, int table, int seat, int n) {
    return Key(account, table, seat, 100 + n);
}

TEST_F(ServerTest, ARejoinLoopIsHeldToTheKeyAccountSeatAndAddressAllowances) {
    StartServer({"--bot-wait-ms", "600000", "--logins-per-minute", "6", "--logins-per-key", "3",
                 "--address-logins-per-minute", "8"});
    const quint16 port = static_cast<quint16>(server_.Port());
    struct Case {
        const char* what;
        const char* from;
        int table;
        int allowed;
        std::function<std::pair<std::string, QByteArray>(int)> key;
    };
    const Case cases[] = {
        {"one key over and over", "127.0.0.2", 21, 3,
         [](int) {
             return std::pair{std::string("kay"), Key("kay", 21, 1)};
         }},
        {"a new key for one account each time", "127.0.0.3", 22, 6,
         [](int n) {
             return std::pair{std::string("acc"), FreshKey("acc", 22, 1, n)};
         }},
        {"a new account for one seat each time", "127.0.0.4", 23, 6,
         [](int n) {
             const std::string who = "seat" + std::to_string(n);
             return std::pair{who, Key(who, 23, 1)};
         }},
        {"new accounts at new tables from one address", "127.0.0.5", 30, 8,
         [](int n) {
             const std::string who = "addr" + std::to_string(n);
             return std::pair{who, Key(who, 30 + n, 1)};
         }},
    };
    for (const Case& c : cases) {
        // Someone honest already sits at the table the loop comes to.
        ProtocolClient& victim = AddClient(std::string("v") + std::to_string(c.table),
                                           Key("v" + std::to_string(c.table), c.table, 0));
        ASSERT_TRUE(WaitFor([&] { return victim.loginResult == 1; })) << c.what;
        const std::size_t before = victim.received.size();
        int seated = 0;
        for (int n = 0; n < 15; ++n) {
            const auto [account, key] = c.key(n);
            const int result = RejoinOnce(port, account, key, c.from);
            ASSERT_GE(result, 0) << c.what << ": no answer to attempt " << n;
            seated += result == 1 ? 1 : 0;
        }
        EXPECT_EQ(seated, c.allowed) << c.what;
        // Each seating is a player's record and a departure for the one at the table, with
        // whatever of the two lines the chat allowance let through.
        if (c.table < 30) {
            ASSERT_TRUE(WaitFor([&] {
                return static_cast<int>(victim.departures.size()) == c.allowed;
            })) << c.what;
            EXPECT_LE(static_cast<int>(victim.received.size() - before), c.allowed * 4) << c.what;
        }
        EXPECT_TRUE(victim.Connected()) << c.what;
    }
    const std::string log = ServerLog();
    // The start, then only the seatings are logged (five lines each at most); the refusals
    // are counted.
    EXPECT_LE(CountLines(log, "\n"), 1 + 4 * 2 + (3 + 6 + 6 + 8) * 5) << log;
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
}

TEST_F(ServerTest, TheChatAllowanceBelongsToTheAccountAcrossSeatsAndRejoins) {
    StartServer({"--chat-per-second", "2", "--bot-wait-ms", "600000"});
    ProtocolClient& quiet = AddClient("hush", Key("hush", 40, 0));
    ASSERT_TRUE(WaitFor([&] { return quiet.loginResult == 1; }));
    const auto heard = [&](const char* text) {
        return std::count_if(quiet.chats.begin(), quiet.chats.end(),
                             [&](const testing::ChatSeen& l) { return l.text == text; });
    };
    // When quiet hears a ready notice, every line sent before it has been judged.
    const auto settle = [&](ProtocolClient& from) {
        from.SendReady();
        return WaitFor([&] { return quiet.readyAccounts.count(from.Account()) == 1; });
    };

    // One account at three seats: two lines at once between them, not two each.
    std::vector<ProtocolClient*> seats;
    for (int seat = 1; seat <= 3; ++seat) {
        seats.push_back(&AddClient("tri", Key("tri", 40, seat)));
        ASSERT_TRUE(WaitFor([&] { return seats.back()->seatBit != 0; }));
    }
    for (int i = 0; i < 4; ++i) {
        for (ProtocolClient* s : seats) s->SendChat("three seats");
    }
    ASSERT_TRUE(settle(*seats.front()));
    EXPECT_LE(heard("three seats"), 3) << "two at once and what a moment refills";
    EXPECT_GE(heard("three seats"), 2);

    // A leave and a new login find the allowance as it was left.
    ProtocolClient& solo = AddClient("uno", Key("uno", 41, 1));
    ProtocolClient& other = AddClient("duo", Key("duo", 41, 0));
    ASSERT_TRUE(WaitFor([&] { return solo.seatBit != 0 && other.loginResult == 1; }));
    solo.SendChat("first");
    solo.SendChat("first");
    solo.SendLeave();
    ASSERT_TRUE(WaitFor([&] { return !solo.Connected(); })) << "closed once the leave is taken";
    ProtocolClient& back = AddClient("uno", Key("uno", 41, 1));
    ASSERT_TRUE(WaitFor([&] { return back.seatBit != 0; }));
    for (int i = 0; i < 4; ++i) back.SendChat("second");
    back.SendReady();
    ASSERT_TRUE(WaitFor([&] { return other.readyAccounts.count("uno") == 1; }));
    const auto second =
        std::count_if(other.chats.begin(), other.chats.end(),
                      [](const testing::ChatSeen& l) { return l.text == "second"; });
    EXPECT_LE(second, 1) << "a rejoin is no new allowance";
    EXPECT_TRUE(back.Connected());
}

TEST_F(ServerTest, AnHonestPlayerLeavesComesBackLosesTheLinkAndReconnectsWithOneKey) {
    StartServer({"--bot-wait-ms", "0", "--bot-play-ms", "60000", "--turn-seconds", "60",
                 "--deal-pause-ms", "0"});
    const QByteArray key = Key("hon", 50, 0);
    ProtocolClient& first = AddClient("hon", key);
    ASSERT_TRUE(WaitFor([&] { return first.loginResult == 1 && first.seatBit != 0; }));
    first.SendLeave();
    ASSERT_TRUE(WaitFor([&] { return !first.Connected(); })) << "closed once the leave is taken";
    // Back once with the same key, as the lobby sends its client back to the table.
    ProtocolClient& second = AddClient("hon", key);
    ASSERT_TRUE(WaitFor([&] { return second.loginResult >= 0; }));
    ASSERT_EQ(second.loginResult, 1);
    // The link drops between deals: the client is back in the lobby, which sends it again.
    second.Abort();
    WaitFor([] { return false; }, 300);
    ProtocolClient* third = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (third != nullptr && third->loginResult == 2) {
                clients_.pop_back();  // the server had not noticed the old link yet
                third = nullptr;
            }
            if (third == nullptr) third = &AddClient("hon", key);
            return third->loginResult == 1;
        },
        5000));
    ASSERT_TRUE(WaitFor([&] { return third->accounts.size() == 4; }));
    third->SendReady();
    ASSERT_TRUE(WaitFor([&] { return third->dealsStarted == 1; }));
    // The link drops in the deal and the client reconnects into it.
    third->Abort();
    third->Reconnect(static_cast<quint16>(server_.Port()));
    ASSERT_TRUE(WaitFor([&] { return third->reconnectResult >= 0; }));
    EXPECT_EQ(third->reconnectResult, 1);

    // The same key seating a fourth time is a loop, not a comeback: refused as a bad key, before
    // the table is asked (which would say the seat is taken).
    ProtocolClient& replay = AddClient("hon", key);
    ASSERT_TRUE(WaitFor([&] { return replay.loginResult >= 0; }));
    EXPECT_EQ(replay.loginResult, 0);
    EXPECT_TRUE(third->Connected());
}

}  // namespace
}  // namespace pellora::server
