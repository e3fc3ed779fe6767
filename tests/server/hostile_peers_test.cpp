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

}  // namespace
}  // namespace pellora::server
