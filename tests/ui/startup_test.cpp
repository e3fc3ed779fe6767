/*
 * Checks how the client starts. TakeCommandLine picks the field line, and Form_Load parses the
 * dollar-separated fields into connection and table state, builds the login packet, connects and
 * starts the pump, or ends on bad input. The fixture owns a fake platform and replaces the client
 * over it with Restart, so tests that restart must clear the fake's recorded frames, logs or
 * socket themselves. Other tests cover erasing secrets, a full reset compared with a fresh start,
 * and activate and unload.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "support/client_fixture.h"
#include "support/fake_platform.h"
#include "transport/lobby_link.h"
#include "ui/startup.h"

namespace pellora {
namespace {

using Fields = std::vector<std::string>;

// Thirteen fields, as the tests use them: name, key, server host and port, table caption, proxy
// kind, proxy host, port, user and password, custom lobby flag, lobby title and caption.
Fields StandardFields() {
    return {"abc",  "xy", "10.0.0.5", "7000", "Table 3", "0",         "proxy.lan",
            "1080", "pu", "ppw",      "0",    "Other",   "My caption"};
}

// Puts a dollar after every field, the last one included, so a joined line ends in a dollar. Text
// after that final dollar makes the line a spectator's.
std::string Join(const Fields& fields) {
    std::string line;
    for (const std::string& f : fields) line += f + "$";
    return line;
}

class StartupTest : public ::testing::Test {
  protected:
    StartupTest() { Restart(); }

    // Replaces the client on the same platform, and the fake keeps everything it recorded before.
    void Restart() { client = NewClient(platform); }
    void Load(const std::string& line) {
        client->RunEvent([&] { Form_Load(*client, line); });
    }
    // Loads and returns what went to stderr.
    std::string LoadCapturingStderr(const std::string& line) {
        ::testing::internal::CaptureStderr();
        Load(line);
        return ::testing::internal::GetCapturedStderr();
    }
    TableState& S() { return client->state; }
    ui::MainForm& Main() { return client->ui.main; }
    // True when any frame posted to the lobby is the system restore command.
    bool Restored() const {
        for (const fake::LobbyFrame& f : platform.lobby.frames) {
            if (f.message == kSysCommand && f.wParam == kScRestore) return true;
        }
        return false;
    }

    fake::Platform platform;
    std::unique_ptr<Client> client;
};

// Arguments after the program name win over the environment and are joined by one space. Text from
// either source is trimmed. The variable is unset after every case, including when it was empty or
// came from the arguments.
TEST(TakeCommandLineTest, ComesFromTheArgumentsOrElseTheEnvironmentWhichIsEmptiedEitherWay) {
    struct Case {
        std::vector<std::string> args;  // after the program name
        const char* environment;        // nullptr: not set
        std::string expected;
    };
    const Case cases[] = {
        {{}, "  abc$key$h$1$t$0$$0$$$0$$$ \n", "abc$key$h$1$t$0$$0$$$0$$$"},
        {{"abc$key$", "h$1$"}, "other$", "abc$key$ h$1$"},
        {{" abc$k$ "}, nullptr, "abc$k$"},
        {{}, nullptr, ""},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        if (c.environment != nullptr) {
            // Overwrites any value left by the previous case.
            setenv(kFieldsVariable, c.environment, 1);
        } else {
            unsetenv(kFieldsVariable);
        }
        std::vector<std::string> storage = {"pellora"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // argv points into storage, which must outlive the call, and the array ends in a null as a
        // real argv does.
        for (std::string& a : storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(TakeCommandLine(static_cast<int>(storage.size()), argv.data()), c.expected);
        EXPECT_EQ(getenv(kFieldsVariable), nullptr) << "nothing started later inherits the key";
    }
}

// A standard line has proxy kind 0, so it connects straight to the server. The login packet goes
// out only once the pump ticks.
TEST_F(StartupTest, StandardLineConnectsDirectlyAndSendsTheLoginOnceConnected) {
    Load(Join(StandardFields()));
    ASSERT_FALSE(client->Ended());

    EXPECT_EQ(S().seats[0].name, "abc");
    EXPECT_EQ(S().seats[0].seatMask, 0);
    EXPECT_EQ(S().connection.ServerHost, "10.0.0.5");
    EXPECT_EQ(S().connection.ServerPort, 7000);
    EXPECT_EQ(S().connection.ProxyHost, "proxy.lan");
    EXPECT_EQ(S().connection.ProxyPort, 1080);
    EXPECT_EQ(S().connection.ProxyUserLength, 2);
    EXPECT_EQ(S().connection.ProxyPasswordLength, 3);
    EXPECT_FALSE(S().connection.Spectator);
    EXPECT_EQ(Main().Location.caption, "Table 3");
    EXPECT_EQ(S().connection.LobbyTitle, "Tarnholm");
    EXPECT_EQ(Main().caption, "");
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"正在连接服务器..."});
    EXPECT_TRUE(Main().visible);
    // With no proxy, the stream feeds the receive ring directly.
    EXPECT_TRUE(S().transport.StreamToRing);
    EXPECT_TRUE(S().chat.ChatReady);
    EXPECT_EQ(S().clock.ClockReset, 10);
    EXPECT_EQ(S().seating.SeatChangeTexts[3], "正在随机换座中.....");

    // Connecting: the socket is asked for the server, the pump runs, the login task waits.
    EXPECT_EQ(platform.socket.connectCalls, 1);
    EXPECT_EQ(platform.socket.host, "10.0.0.5");
    EXPECT_EQ(platform.socket.port, 7000);
    EXPECT_TRUE(Main().TimerBong.enabled);
    EXPECT_TRUE(S().tasks.LoginTask.enabled);
    EXPECT_EQ(S().tasks.LoginTask.counter, 0);

    // The background loop starts at full volume.
    EXPECT_EQ(platform.sound.events,
              std::vector<std::string>{"loop /opt/pellora/bin/../common/music/majiang.wav"});
    EXPECT_EQ(platform.sound.volume, 0);

    // Both layout steps ran: the button row and the action buttons are in place.
    EXPECT_EQ(Main().AnNiu[8].left, 858);
    EXPECT_EQ(Main().Operation[2].left, 400 + 2 * 78);
    EXPECT_TRUE(S().seating.ButtonFlags[Index(TableButton::Start)]);

    // Six ticks are enough for the login task to send. Exactly one packet goes out, and it equals
    // the stored login packet.
    platform.Ticks(*client, 6);
    const auto sent = platform.socket.SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], S().transport.LoginPacket);
    EXPECT_EQ(platform.lobby.PostedMessages(), (std::vector<std::uint32_t>{22, 771}));
}

// Name bytes start at offset 16 and key bytes at offset 32. Every other byte is zero except byte
// 3, which holds 18.
TEST_F(StartupTest, LoginPacketCarriesNameAndKeyAsCharacterCodes) {
    Load(Join(StandardFields()));
    const Packet& p = S().transport.LoginPacket;
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 18);
    EXPECT_EQ(p[16], 97);
    EXPECT_EQ(p[17], 98);
    EXPECT_EQ(p[18], 99);
    EXPECT_EQ(p[32], 'x');
    EXPECT_EQ(p[33], 'y');
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i == 3 || (i >= 16 && i <= 18) || i == 32 || i == 33) continue;
        EXPECT_EQ(p[i], 0) << "offset " << i;
    }
}

// A 20-character name would reach offset 35, but the key written from offset 32 covers its tail,
// so the name's last byte left is at 31. The 300-character key is cut at the packet end, at byte
// 271.
TEST_F(StartupTest, LoginPacketKeepsLongTextsInsideThePacket) {
    Fields f = StandardFields();
    f[0] = std::string(20, 'n');   // runs into the key's place
    f[1] = std::string(300, 'k');  // longer than the packet
    Load(Join(f));
    ASSERT_FALSE(client->Ended());
    const Packet& p = S().transport.LoginPacket;
    EXPECT_EQ(p[31], 'n');
    EXPECT_EQ(p[32], 'k');
    EXPECT_EQ(p[271], 'k');
}

// Found by fuzzing: an empty key (or name) was erased through a null address.
TEST_F(StartupTest, EmptyNameAndKeyLeaveTheirFieldsZero) {
    // Clearing both texts leaves offsets 16 and 32 zero and the client still running.
    Fields f = StandardFields();
    f[0].clear();
    f[1].clear();
    Load(Join(f));
    ASSERT_FALSE(client->Ended());
    const Packet& p = S().transport.LoginPacket;
    EXPECT_EQ(p[16], 0);
    EXPECT_EQ(p[32], 0);
}

// Spaces and tabs around the line are trimmed before the final dollar is checked, so trailing
// blanks do not make a spectator.
TEST_F(StartupTest, BlanksAroundTheLineAreIgnored) {
    Load("   " + Join(StandardFields()) + "  \t");
    ASSERT_FALSE(client->Ended());
    EXPECT_FALSE(S().connection.Spectator);
    EXPECT_EQ(S().connection.ServerPort, 7000);
}

// Only the exact flag "1" takes the title and caption from the last two fields. "0" and "yes" keep
// the default title and an empty caption.
TEST_F(StartupTest, CustomLobbySuppliesTitleAndCaption) {
    struct Case {
        std::string flag;
        std::string title;
        std::string caption;
    };
    const Case cases[] = {
        {"1", "Other", "My caption"}, {"0", "Tarnholm", ""}, {"yes", "Tarnholm", ""}};
    for (const Case& k : cases) {
        Restart();
        Fields f = StandardFields();
        f[10] = k.flag;
        Load(Join(f));
        EXPECT_EQ(S().connection.LobbyTitle, k.title) << k.flag;
        EXPECT_EQ(Main().caption, k.caption) << k.flag;
        EXPECT_EQ(S().connection.CustomLobby, k.flag == "1");
    }
}

// Kind 5 connects to the proxy host and port and sends the greeting bytes at once, leaving the
// login task off. Kind 3 connects nowhere and starts no timer, yet it still shows the connecting
// message and does not end.
TEST_F(StartupTest, ProxyKindChoosesTheConnection) {
    Fields f = StandardFields();
    f[5] = "5";
    Load(Join(f));
    // The proxy of fields 7 and 8 is contacted, not the server, and gets the greeting.
    EXPECT_EQ(platform.socket.connectCalls, 1);
    EXPECT_EQ(platform.socket.host, "proxy.lan");
    EXPECT_EQ(platform.socket.port, 1080);
    EXPECT_EQ(platform.socket.sent, (std::vector<std::uint8_t>{5, 2, 0, 2}));
    EXPECT_FALSE(S().tasks.LoginTask.enabled);
    EXPECT_FALSE(S().transport.StreamToRing);  // the proxy handshake owns the stream
    EXPECT_EQ(S().connection.ProxyKind, 5);

    // Resets the socket fake so the second load's counters start at zero.
    platform.socket = fake::Socket{};
    Restart();
    f[5] = "3";
    Load(Join(f));
    EXPECT_FALSE(client->Ended());
    EXPECT_EQ(platform.socket.connectCalls, 0);
    EXPECT_FALSE(Main().TimerBong.enabled);
    EXPECT_FALSE(S().tasks.LoginTask.enabled);
    EXPECT_EQ(Main().Sysmsg[0].lines, std::vector<std::string>{"正在连接服务器..."});
}

// The digits after the last dollar become the spectator number.
TEST_F(StartupTest, LineWithoutFinalDollarIsASpectator) {
    Load(Join(StandardFields()) + "4711");
    ASSERT_FALSE(client->Ended());
    EXPECT_TRUE(S().connection.Spectator);
    EXPECT_EQ(S().connection.SpectatorNumber, 4711);
    EXPECT_EQ(S().seating.DealNumber, 0);
    // The fields read as a player's do.
    EXPECT_EQ(S().connection.ServerPort, 7000);
    EXPECT_EQ(S().connection.LobbyTitle, "Tarnholm");
    EXPECT_EQ(platform.socket.connectCalls, 1);
}

// Each bad field ends the client, quits once and restores the lobby. It writes one line to stderr
// and one to the log naming the field, with neither the key nor the proxy password in them.
TEST_F(StartupTest, MalformedLineRestoresTheLobbyEndsAndNamesTheField) {
    struct Case {
        int field;  // 0: the spectator number
        std::string value;
        std::string expected;
    };
    // 70000 is outside the port range, empty text and text with letters fail to parse, and a
    // negative proxy port is refused.
    const Case cases[] = {
        {4, "70x0", "field 4 (game server port)"},  {4, "", "field 4 (game server port)"},
        {4, "70000", "field 4 (game server port)"}, {6, "five", "field 6 (proxy kind)"},
        {8, "-1", "field 8 (proxy port)"},          {0, "12a", "spectator number"},
    };
    for (const Case& k : cases) {
        Restart();
        // All cases share one platform, so its records are cleared before each case.
        platform.lobby.frames.clear();
        platform.log.lines.clear();
        platform.app.quitCalls = 0;
        Fields f = StandardFields();
        f[1] = "SeCrEtKeY";
        std::string line;
        // Field 0 means the value goes after the final dollar as a spectator number. Any other
        // field replaces the entry at index field - 1.
        if (k.field == 0) {
            line = Join(f) + k.value;
        } else {
            f[static_cast<std::size_t>(k.field - 1)] = k.value;
            line = Join(f);
        }
        const std::string err = LoadCapturingStderr(line);
        EXPECT_TRUE(client->Ended()) << k.expected;
        EXPECT_EQ(platform.app.quitCalls, 1);
        EXPECT_TRUE(Restored()) << k.expected;
        EXPECT_EQ(platform.socket.connectCalls, 0);
        EXPECT_NE(err.find(k.expected), std::string::npos) << err;
        EXPECT_EQ(err.find("SeCrEtKeY"), std::string::npos) << err;
        // The only newline is the last character, so the message is a single line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        // The log keeps the same line, and never the key or the password.
        ASSERT_EQ(platform.log.lines.size(), 1u) << k.expected;
        EXPECT_NE(platform.log.lines[0].find(k.expected), std::string::npos);
        EXPECT_EQ(platform.log.lines[0].find("SeCrEtKeY"), std::string::npos);
        EXPECT_EQ(platform.log.lines[0].find("ppw"), std::string::npos);
    }
}

// When the lock cannot be used, its reported problem goes to a warning box, stderr and the log
// instead of the second-instance warning, and nothing connects.
TEST_F(StartupTest, ALockThatCannotBeUsedIsNamedInsteadOfClaimingAnotherClientRuns) {
    const std::string problem =
        "锁文件 /run/user/1000/pellora/pellora.lock 不是普通文件，请删除它后再启动。";
    platform.app.lockProblem = problem;
    const std::string err = LoadCapturingStderr(Join(StandardFields()));
    EXPECT_TRUE(client->Ended());
    EXPECT_EQ(platform.app.boxes, std::vector<std::string>{"警告|" + problem});
    EXPECT_NE(err.find(problem), std::string::npos);
    EXPECT_EQ(platform.log.lines, std::vector<std::string>{problem});
    EXPECT_EQ(platform.socket.connectCalls, 0);
}

TEST_F(StartupTest, TooFewFieldsNameTheFirstMissingOne) {
    // Seven fields are given, so the eighth is the first one missing, and the message counts the
    // fields that are present.
    const std::string err = LoadCapturingStderr("abc$xy$10.0.0.5$7000$Table 3$0$proxy$");
    EXPECT_TRUE(client->Ended());
    EXPECT_TRUE(Restored());
    EXPECT_NE(err.find("field 8 (proxy port) is missing"), std::string::npos) << err;
    EXPECT_NE(err.find("only 7"), std::string::npos) << err;
}

// A bad port under a custom lobby flag still ends the client and still sends the restore.
TEST_F(StartupTest, MalformedLineOfACustomLobbyRestoresThatLobby) {
    platform.lobby.title = "Other";
    Fields f = StandardFields();
    f[10] = "1";
    f[3] = "port";
    LoadCapturingStderr(Join(f));
    EXPECT_TRUE(client->Ended());
    EXPECT_TRUE(Restored());
}

// A blank line trims to empty, so the client ends with the lobby warning and connects nothing.
TEST_F(StartupTest, EmptyLineAsksForTheLobby) {
    Load("   ");
    EXPECT_TRUE(client->Ended());
    EXPECT_EQ(platform.app.boxes, std::vector<std::string>{"警告|本游戏需从游戏大厅中启动！"});
    EXPECT_EQ(platform.socket.connectCalls, 0);
}

// The second-instance check comes before anything else: no frames, sound, connection or shown
// window follow the warning.
TEST_F(StartupTest, SecondInstanceWarnsAndEndsBeforeTouchingAnything) {
    platform.app.otherInstance = true;
    Load(Join(StandardFields()));
    EXPECT_TRUE(client->Ended());
    EXPECT_EQ(platform.app.boxes, std::vector<std::string>{"警告|Pellora已经运行！"});
    EXPECT_TRUE(platform.lobby.frames.empty());  // no lobby title yet: nothing to restore
    EXPECT_TRUE(platform.sound.events.empty());
    EXPECT_EQ(platform.socket.connectCalls, 0);
    EXPECT_FALSE(Main().visible);
}

// At 800 by 600 the scale is 0.78125. A table built here at the same scale gives the picture the
// layout must have used, which matches only if the tables were rebuilt before the layout ran.
TEST_F(StartupTest, SmallScreenBuildsSmallPicturesBeforeTheLayoutUsesThem) {
    platform.app.screenWidth = 800;
    platform.app.screenHeight = 600;
    Load(Join(StandardFields()));
    EXPECT_EQ(S().display.ScaleX, 0.78125);
    PictureTables small;
    BuildPictureTables(small, 0.78125);
    EXPECT_EQ(Main().AnNiu[1].picture, small.ButtonPictures[2]);
    EXPECT_EQ(Main().Location.fontSize, 10);
}

// An eleven-character caption lowers the caption font by 2.
TEST_F(StartupTest, LongTableCaptionGetsASmallerFont) {
    Fields f = StandardFields();
    f[4] = "一二三四五六七八九十一";  // 11 characters
    Load(Join(f));
    EXPECT_EQ(Main().Location.fontSize, 9 - 2);
}

// A short secret and a 100-character one are both zeroed in place. Each string ends up empty but
// keeps the same buffer, whose old bytes now read 0.
TEST_F(StartupTest, EraseSecretOverwritesTheBytesItHeld) {
    for (const std::string& secret : {std::string("short"), std::string(100, 'k')}) {
        std::string s = secret;
        const char* bytes = s.data();
        const std::size_t n = s.size();
        EraseSecret(s);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.data(), bytes);  // the same buffer, now zeros
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(bytes[i], 0) << i;
    }
}

// Only the login packet holds the key, starting at byte 32; none of the listed texts contains it.
TEST_F(StartupTest, KeyIsKeptNowhereButInTheLoginPacket) {
    Fields f = StandardFields();
    f[1] = "SeCrEtKeY";
    Load(Join(f));
    const ConnectionState& k = S().connection;
    const std::vector<std::string> texts = {k.ServerHost,
                                            k.ProxyHost,
                                            k.ProxyUser,
                                            k.ProxyPassword,
                                            k.LobbyTitle,
                                            Main().caption,
                                            Main().Location.caption,
                                            S().seats[0].name,
                                            S().players[0].account,
                                            S().transport.ChatOutText};
    for (const std::string& t : texts) EXPECT_EQ(t.find("SeCrEtKeY"), std::string::npos) << t;
    EXPECT_EQ(S().transport.LoginPacket[32], 'S');
}

// After a session that changed players, tasks, rings and flags, FullReset must match a freshly
// loaded client on the compared fields while keeping the command line values.
TEST_F(StartupTest, FullResetReturnsToTheStateOfAFreshStart) {
    Load(Join(StandardFields()));
    Client& used = *client;
    platform.Ticks(used, 6);  // logged in
    used.state.connection.LoginSent = true;
    used.state.seating.InDeal = true;
    used.state.seating.SeatedPlayers = 3;
    used.state.seating.DealNumber = 4;
    used.state.seating.HoldTable21 = true;
    used.state.seats[2].name = "bob";
    used.state.seats[2].seatMask = 4;
    used.state.players[1].nickname = "carol";
    used.state.tasks.TurnClockTask.Start();
    used.state.turn.IdleActions = 3;
    used.state.turn.BossKeyHidden = true;
    used.state.transport.ReceiveRing.writeIndex = 544;
    used.ui.main.OK[3].visible = true;
    used.ui.main.Speak[1].visible = true;
    used.RunEvent([&] { FullReset(used); });
    ASSERT_FALSE(used.Ended());

    // A second platform and client serve as the reference fresh start.
    fake::Platform freshPlatform;
    Client fresh(freshPlatform.ports());
    freshPlatform.events.SetClient(&fresh);
    fresh.RunEvent([&] { Form_Load(fresh, Join(StandardFields())); });
    const TableState& a = used.state;
    const TableState& b = fresh.state;

    EXPECT_EQ(a.seating.InDeal, b.seating.InDeal);
    EXPECT_EQ(a.seating.SeatedPlayers, b.seating.SeatedPlayers);
    EXPECT_EQ(a.seating.DealNumber, b.seating.DealNumber);
    EXPECT_EQ(a.seating.HoldTable21, b.seating.HoldTable21);
    EXPECT_EQ(a.seating.ButtonFlags, b.seating.ButtonFlags);
    EXPECT_EQ(a.connection.LoginSent, b.connection.LoginSent);
    EXPECT_EQ(a.turn.IdleActions, b.turn.IdleActions);
    EXPECT_EQ(a.turn.BossKeyHidden, b.turn.BossKeyHidden);
    EXPECT_EQ(a.transport.SendRing.readIndex, b.transport.SendRing.readIndex);
    EXPECT_EQ(a.transport.SendRing.writeIndex, b.transport.SendRing.writeIndex);
    EXPECT_EQ(a.transport.ReceiveRing.readIndex, b.transport.ReceiveRing.readIndex);
    EXPECT_EQ(a.transport.ReceiveRing.writeIndex, b.transport.ReceiveRing.writeIndex);
    for (int p = 0; p < kPositions; ++p) {
        EXPECT_EQ(a.seats[p].seatMask, b.seats[p].seatMask) << p;
        if (p > 0) {
            EXPECT_EQ(a.seats[p].name, b.seats[p].name) << p;
        }
        EXPECT_EQ(a.players[p].nickname, b.players[p].nickname) << p;
        EXPECT_EQ(used.ui.main.OK[p].visible, fresh.ui.main.OK[p].visible) << p;
        EXPECT_EQ(used.ui.main.Speak[p].visible, fresh.ui.main.Speak[p].visible) << p;
    }
    // Tasks: a fresh start has only the login task running; a reset one has none.
    EXPECT_FALSE(a.tasks.TurnClockTask.enabled);
    EXPECT_FALSE(a.tasks.LoginTask.enabled);
    // The reset also closes the connection on the used platform.
    EXPECT_FALSE(platform.socket.connected);
    // The command line's values stay for the next "connect again".
    EXPECT_EQ(a.connection.ServerHost, b.connection.ServerHost);
    EXPECT_EQ(a.connection.LobbyTitle, b.connection.LobbyTitle);
    EXPECT_EQ(a.transport.LoginPacket, b.transport.LoginPacket);
}

// Activation puts focus in the chat box. Unloading ends the client, quits once, and leaves "stop"
// as the last sound event.
TEST_F(StartupTest, ActivateFocusesChatAndUnloadStopsTheSoundAndEnds) {
    Load(Join(StandardFields()));
    client->RunEvent([&] { Form_Activate(*client); });
    EXPECT_TRUE(Main().Chat.hasFocus);
    client->RunEvent([&] { Form_Unload(*client); });
    EXPECT_TRUE(client->Ended());
    EXPECT_EQ(platform.sound.events.back(), "stop");
    EXPECT_EQ(platform.app.quitCalls, 1);
}

}  // namespace
}  // namespace pellora
