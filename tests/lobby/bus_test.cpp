// The lobby bus over real local sockets in a private runtime folder: where the folder and the
// sockets are, who may use them, and frames in both directions between the lobby's server
// and the client's bus port.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>

#include "bus_server.h"
#include "qt/platform/lobby_bus.h"
#include "qt/platform/qt_ports.h"
#include "support/live.h"

namespace pellora {
namespace {

using test_support::App;
using test_support::WaitFor;

// Returns 0 when lstat fails. Because lstat does not follow links, a symbolic link reports its own
// mode and S_ISDIR is false for it.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (lstat(path.toLocal8Bit().constData(), &st) != 0) return 0;
    return st.st_mode;
}

class RecordingListener : public LobbyListener {
  public:
    void OnLobbyMessage(std::uint32_t m, std::uint32_t w, std::uint32_t l) override {
        frames.push_back({m, w, l});
    }
    std::vector<bus::Frame> frames;
};

// Points XDG_RUNTIME_DIR at a fresh temporary folder so that every test's runtime folder is that
// folder plus "/pellora". TearDown restores the old value, or unsets the variable when the old
// value was empty.
class LobbyBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(m_dir.isValid());
        m_oldXdg = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
    }
    void TearDown() override {
        if (m_oldXdg.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", m_oldXdg);
        }
    }
    QString Folder() const { return m_dir.path() + QStringLiteral("/pellora"); }

    QTemporaryDir m_dir;
    QByteArray m_oldXdg;
};

// A frame is 12 bytes, three 4-byte fields. Cutting the 24 bytes of two frames at 5 and 15 gives
// the reader 5 bytes (no frame yet), then 15 (one frame plus 3 spare bytes), then 24 (the second
// frame).
TEST(LobbyBusFrames, AreThreeLittleEndianNumbersAndSurviveSplitReads) {
    const QByteArray bytes = bus::EncodeFrame({274, 61728, 0x01020304});
    const QByteArray expected("\x12\x01\x00\x00\x20\xf1\x00\x00\x04\x03\x02\x01", 12);
    EXPECT_EQ(bytes, expected);

    bus::FrameReader reader;
    const QByteArray two = bytes + bus::EncodeFrame({1024, 0, 0});
    reader.Append(two.left(5));
    EXPECT_FALSE(reader.Next());
    reader.Append(two.mid(5, 10));
    EXPECT_EQ(reader.Next(), (bus::Frame{274, 61728, 0x01020304}));
    EXPECT_FALSE(reader.Next());
    reader.Append(two.mid(15));
    EXPECT_EQ(reader.Next(), (bus::Frame{1024, 0, 0}));
    EXPECT_FALSE(reader.Next());
}

// The expected names cover one ASCII title and one non-ASCII title, so the title's text encoding
// matters before hashing.
TEST(LobbyBusNames, AreTheFirst32HexDigitsOfTheTitlesSha256) {
    struct Case {
        QString title;
        const char* name;
    };
    const Case cases[] = {
        {QStringLiteral("Tarnholm"), "lobby-8be7e43b78cd1c6eb66f65d429bab5bb.sock"},
        {QStringLiteral("大厅 一"), "lobby-da44caabb6ff5566f2aac4f8ded7775b.sock"},
    };
    for (const Case& c : cases) EXPECT_EQ(bus::LobbySocketName(c.title), QLatin1String(c.name));
}

// A missing folder is created with mode 0700, and an existing one loosened to 0755 is put back to
// 0700 rather than refused.
TEST_F(LobbyBusTest, RuntimeFolderIsCreatedPrivateAndTightenedWhenLoose) {
    bus::RuntimeFolder f = bus::PrepareRuntimeFolder();
    ASSERT_TRUE(f.ok()) << f.error.toStdString();
    EXPECT_EQ(f.path, Folder());
    EXPECT_TRUE(S_ISDIR(ModeOf(f.path)));
    EXPECT_EQ(ModeOf(f.path) & 0777, 0700u);

    ASSERT_EQ(chmod(Folder().toLocal8Bit().constData(), 0755), 0);
    f = bus::PrepareRuntimeFolder();
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(ModeOf(f.path) & 0777, 0700u);
}

// Without XDG_RUNTIME_DIR, the folder name includes the user id, so two users on one machine never
// share it.
TEST_F(LobbyBusTest, RuntimeFolderWithoutXdgIsPerUserUnderTmp) {
    qunsetenv("XDG_RUNTIME_DIR");
    const bus::RuntimeFolder f = bus::PrepareRuntimeFolder();
    ASSERT_TRUE(f.ok()) << f.error.toStdString();
    EXPECT_EQ(f.path, QStringLiteral("/tmp/pellora-%1").arg(getuid()));
}

// Two cases are refused: a symbolic link at the folder's path, and a real folder owned by someone
// else. Giving the folder away needs chown rights, so without them the second half is skipped. The
// lobby server shares the same check and fails to listen.
TEST_F(LobbyBusTest, RuntimeFolderThatIsNotOursOrNotAFolderIsRefused) {
    // A symbolic link could point anywhere, even at a folder the user owns.
    QDir().mkpath(m_dir.path() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::link(m_dir.path() + QStringLiteral("/elsewhere"), Folder()));
    EXPECT_FALSE(bus::PrepareRuntimeFolder().ok());
    QFile::remove(Folder());

    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_EQ(chmod(Folder().toLocal8Bit().constData(), 0700), 0);
    if (chown(Folder().toLocal8Bit().constData(), 65534, 65534) != 0) {
        GTEST_SKIP() << "cannot give a folder to another user here (not root)";
    }
    const bus::RuntimeFolder f = bus::PrepareRuntimeFolder();
    EXPECT_FALSE(f.ok());
    EXPECT_TRUE(f.error.contains(QStringLiteral("another user")));

    // The lobby refuses it as well.
    lobby::BusServer server;
    QString error;
    EXPECT_FALSE(server.Listen(QStringLiteral("Tarnholm"), &error));
}

// Calling Exists with a known title also opens the connection, which is why the server then counts
// one client. Five posted frames and one sent frame arrive in the order they were issued, and each
// of the four frames back from the lobby runs one core event through the after hook.
TEST_F(LobbyBusTest, FramesTravelBothWaysBetweenLobbyAndClient) {
    lobby::BusServer server;
    std::vector<bus::Frame> atLobby;
    server.onFrame = [&](const bus::Frame& f) { atLobby.push_back(f); };
    QString error;
    ASSERT_TRUE(server.Listen(QStringLiteral("Tarnholm"), &error)) << error.toStdString();
    EXPECT_EQ(server.SocketPath(),
              Folder() + QStringLiteral("/lobby-8be7e43b78cd1c6eb66f65d429bab5bb.sock"));
    EXPECT_EQ(ModeOf(server.SocketPath()) & 0077, 0u) << "the socket is for its user only";

    qt::CoreEvents events;
    int eventsDone = 0;
    events.after = [&] { ++eventsDone; };
    qt::LobbyBus port(events);
    RecordingListener listener;
    port.SetListener(&listener);

    EXPECT_FALSE(port.Exists("Some other lobby"));
    ASSERT_TRUE(port.Exists("Tarnholm"));
    ASSERT_TRUE(WaitFor([&] { return server.ClientCount() == 1; }));

    for (std::uint32_t m : {22u, 771u, 1024u, 1125u, 1126u}) port.Post("Tarnholm", m, 0, 0);
    port.Send("Tarnholm", 274, 61472, 0);
    ASSERT_TRUE(WaitFor([&] { return atLobby.size() == 6; }));
    const std::vector<bus::Frame> posted = {{22, 0, 0},   {771, 0, 0},  {1024, 0, 0},
                                            {1125, 0, 0}, {1126, 0, 0}, {274, 61472, 0}};
    EXPECT_EQ(atLobby, posted);

    for (std::uint32_t m : {1125u, 771u, 1024u, 22u}) server.Send({m, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return listener.frames.size() == 4; }));
    const std::vector<bus::Frame> sent = {{1125, 0, 0}, {771, 0, 0}, {1024, 0, 0}, {22, 0, 0}};
    EXPECT_EQ(listener.frames, sent);
    EXPECT_EQ(eventsDone, 4) << "every lobby message is an event of the core";
}

// Twenty peers connect and never read, alongside the one real client, giving 21 connections. With
// their read buffers cut to one byte, data piles up on the server's side. The server must drop
// exactly those peers while still delivering all 60000 frames to the reading client, and the last
// wParam of 59999 shows that the tail arrived too.
TEST_F(LobbyBusTest, APeerThatDoesNotReadIsDroppedAndTheOthersKeepTheirFrames) {
    lobby::BusServer server;
    QString error;
    ASSERT_TRUE(server.Listen(QStringLiteral("Tarnholm"), &error)) << error.toStdString();
    // Same-user peers that connect and never read a byte.
    std::vector<std::unique_ptr<QLocalSocket>> deaf;
    for (int i = 0; i < 20; ++i) {
        deaf.push_back(std::make_unique<QLocalSocket>());
        deaf.back()->connectToServer(server.SocketPath());
    }
    qt::CoreEvents events;
    qt::LobbyBus client(events);
    RecordingListener listener;
    client.SetListener(&listener);
    ASSERT_TRUE(client.Exists("Tarnholm"));
    ASSERT_TRUE(WaitFor([&] { return server.ClientCount() == 21; }));
    for (auto& d : deaf) d->setReadBufferSize(1);  // what arrives stays in the kernel

    // Far more than the kernel's socket buffers and the cap hold together.
    constexpr int kFrames = 60000;
    for (int i = 0; i < kFrames; ++i) {
        server.Send({1125, static_cast<std::uint32_t>(i), 0});
        // Running the event loop every 500 sends lets the server write out and notice stalled
        // peers during the burst, instead of only after it.
        if (i % 500 == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    ASSERT_TRUE(WaitFor([&] { return listener.frames.size() == kFrames; }, 10000))
        << listener.frames.size();
    EXPECT_EQ(server.ClientCount(), 1) << "every peer that stopped reading is gone";
    EXPECT_EQ(listener.frames.back().wParam, static_cast<std::uint32_t>(kFrames - 1));
}

// Leaving the inner scope destroys the first server. The port then reports the lobby as gone, and
// later connects to a new server under the same title by itself, within four seconds, with no call
// from the core.
TEST_F(LobbyBusTest, ClientReopensTheConnectionWhenTheLobbyComesBack) {
    qt::CoreEvents events;
    qt::LobbyBus port(events);
    RecordingListener listener;
    port.SetListener(&listener);
    QString error;
    {
        lobby::BusServer first;
        ASSERT_TRUE(first.Listen(QStringLiteral("Tarnholm"), &error));
        ASSERT_TRUE(port.Exists("Tarnholm"));
        ASSERT_TRUE(WaitFor([&] { return first.ClientCount() == 1; }));
    }
    // Gone: once the port has seen the connection close, the lobby window no longer exists.
    EXPECT_TRUE(WaitFor([&] { return !port.Exists("Tarnholm"); }));

    lobby::BusServer second;
    ASSERT_TRUE(second.Listen(QStringLiteral("Tarnholm"), &error)) << error.toStdString();
    // Without any call from the core the port connects again, so the lobby can reach it.
    ASSERT_TRUE(WaitFor([&] { return second.ClientCount() == 1; }, 4000));
    second.Send({1125, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return listener.frames.size() == 1; }));
    EXPECT_EQ(listener.frames[0].message, 1125u);
}

// A running lobby keeps its title, and a second server with that title fails with an "already
// running" message. An empty file left at the socket path, standing for a crashed lobby's
// leftover, does not block a new server.
TEST_F(LobbyBusTest, SecondLobbyWithTheSameTitleIsRefusedAndAStaleSocketReplaced) {
    QString error;
    {
        lobby::BusServer first;
        ASSERT_TRUE(first.Listen(QStringLiteral("Tarnholm"), &error));
        lobby::BusServer second;
        EXPECT_FALSE(second.Listen(QStringLiteral("Tarnholm"), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("already running")));
    }
    // A lobby that crashed leaves its socket file behind.
    QFile stale(Folder() + QLatin1Char('/') + bus::LobbySocketName(QStringLiteral("Tarnholm")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    lobby::BusServer third;
    EXPECT_TRUE(third.Listen(QStringLiteral("Tarnholm"), &error)) << error.toStdString();
}

}  // namespace
}  // namespace pellora
