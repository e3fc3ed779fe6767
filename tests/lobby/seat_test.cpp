// The lobby's seat: the client's 13-field command line with a seat key the server accepts,
// and the lobby's own options.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "seat.h"
#include "seat_key.h"

namespace pellora::lobby {
namespace {

// Splits a '$'-terminated line and drops the empty piece after the last '$': "a$b$" splits into
// "a", "b", "" and becomes "a", "b".
QStringList Fields(const QString& line) {
    EXPECT_TRUE(line.endsWith(QLatin1Char('$'))) << "a player's line ends with $";
    QStringList f = line.split(QLatin1Char('$'));
    f.removeLast();
    return f;
}

TEST(ClientCommandLine, StandardLobbyCarriesTheSeatKeyTheServerAccepts) {
    Seat seat;
    seat.host = QStringLiteral("127.0.0.1");
    seat.port = 4600;
    seat.account = QStringLiteral("alice");
    seat.table = 7;
    seat.seat = 2;
    const QByteArray secret("s3cret");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The key expires 60 seconds after `now`, so CheckSeatKey, given the same `now`, still accepts
    // it.
    const QByteArray key = server::MakeSeatKey(secret, seat.account, 7, 2, now + 60);

    // A default LobbyLook stands for the standard lobby, which leaves the last three fields empty
    // or zero.
    const QStringList f = Fields(ClientCommandLine(seat, key, LobbyLook{}));
    ASSERT_EQ(f.size(), 13);
    EXPECT_EQ(f[0], QStringLiteral("alice"));
    EXPECT_EQ(f[2], QStringLiteral("127.0.0.1"));
    EXPECT_EQ(f[3], QStringLiteral("4600"));
    // With no tableCaption, field 4 is built from the table number: table 7 gives "第7桌".
    EXPECT_EQ(f[4], QStringLiteral("第7桌"));
    EXPECT_EQ(f.mid(5, 5), (QStringList{"0", "", "0", "", ""})) << "direct, no proxy";
    EXPECT_EQ(f.mid(10), (QStringList{"0", "", ""})) << "the standard lobby names nothing";

    int table = -1;
    int seatNo = -1;
    // Field 1 carries the key; CheckSeatKey gets table 7 and seat 2 back from it, which shows the
    // line passes the key on unchanged.
    EXPECT_TRUE(server::CheckSeatKey(secret, f[0], f[1].toLatin1(), now, &table, &seatNo));
    EXPECT_EQ(table, 7);
    EXPECT_EQ(seatNo, 2);
    // The key field is kept to at most 239 characters (271 minus 32).
    EXPECT_LE(f[1].size(), 271 - 32) << "the key fits the login packet";
}

TEST(ClientCommandLine, ASpectatorsLineEndsWithItsNumberAndCarriesTheWatchKey) {
    Seat seat;
    seat.port = 4600;
    seat.account = QStringLiteral("vic");
    seat.table = 5;
    // A non-zero spectator number makes this a spectator's line.
    seat.spectator = 3;
    const QByteArray secret("s3cret");
    const QByteArray key =
        server::MakeWatchKey(secret, seat.account, 5, QDateTime::currentSecsSinceEpoch() + 60);
    const QString line = ClientCommandLine(seat, key, LobbyLook{});
    // A spectator's line is the 13 fields plus the number, with no trailing '$', so splitting it
    // gives 14 pieces and no empty last one.
    EXPECT_FALSE(line.endsWith(QLatin1Char('$'))) << "the client takes it for a spectator";
    const QStringList f = line.split(QLatin1Char('$'));
    ASSERT_EQ(f.size(), 14);
    EXPECT_EQ(f[4], QStringLiteral("第5桌"));
    EXPECT_EQ(f[13], QStringLiteral("3"));
    // The watch key, read with the same secret and account, gives back the table it was made for.
    const auto grant = server::ReadWatchKey(secret, f[0], f[1].toLatin1());
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->table, 5);
}

TEST(ClientCommandLine, CustomLobbyGivesItsTitleAndTheWindowCaption) {
    Seat seat;
    seat.port = 1;
    seat.account = QStringLiteral("bob");
    // tableCaption is set, so field 4 uses it instead of the numbered form in every case.
    seat.tableCaption = QStringLiteral("Corner table");
    struct Case {
        LobbyLook look;
        QStringList last3;
    };
    // When the caption is empty, the title is also used as the caption; any title turns field 10
    // into "1".
    const Case cases[] = {
        {{QStringLiteral("Harbour"), QString()}, {"1", "Harbour", "Harbour"}},
        {{QStringLiteral("Harbour"), QStringLiteral("Pellora at the harbour")},
         {"1", "Harbour", "Pellora at the harbour"}},
        {{QStringLiteral("Tarnholm"), QStringLiteral("My caption")},
         {"1", "Tarnholm", "My caption"}},
    };
    for (const Case& c : cases) {
        // The key "k" is arbitrary here; only the fields after it are checked.
        const QStringList f = Fields(ClientCommandLine(seat, "k", c.look));
        ASSERT_EQ(f.size(), 13);
        EXPECT_EQ(f[4], QStringLiteral("Corner table"));
        EXPECT_EQ(f.mid(10), c.last3);
    }
}

TEST(LobbyOptions, ReadTheSeatTheSecretAndTheScheduledMessages) {
    QString error;
    // --send-after-ms takes two values, a delay in milliseconds and a message number, and a
    // repeated flag appends another entry in order.
    const auto o =
        ParseOptions({"--headless", "--server", "localhost:4601", "--account", "carol", "--table",
                      "3", "--seat", "1", "--secret-file", "/x/secret", "--send-after-ms", "1500",
                      "1125", "--send-after-ms", "4000", "1024", "--title", "Harbour"},
                     &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->seat.host, QStringLiteral("localhost"));
    EXPECT_EQ(o->seat.port, 4601);
    EXPECT_EQ(o->seat.account, QStringLiteral("carol"));
    EXPECT_EQ(o->seat.table, 3);
    EXPECT_EQ(o->seat.seat, 1);
    EXPECT_EQ(o->secretFile, QStringLiteral("/x/secret"));
    EXPECT_EQ(o->look.title, QStringLiteral("Harbour"));
    ASSERT_EQ(o->sends.size(), 2u);
    EXPECT_EQ(o->sends[0].afterMs, 1500);
    EXPECT_EQ(o->sends[0].message, 1125u);
    EXPECT_EQ(o->sends[1].message, 1024u);
}

TEST(LobbyOptions, RejectWhatCannotBeUsed) {
    // The failures are: a server without a port, a non-numeric port, a port above 65535, seat 4, a
    // non-numeric table, a --send-after-ms given only one value, an option missing its value, and
    // an unknown option.
    const QStringList bad[] = {
        {"--server", "localhost"},
        {"--server", "localhost:http"},
        {"--server", "localhost:70000"},
        {"--seat", "4"},
        {"--table", "x"},
        {"--send-after-ms", "100"},
        {"--account"},
        {"--bogus"},
    };
    for (const QStringList& args : bad) {
        QString error;
        EXPECT_FALSE(ParseOptions(args, &error)) << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// Each of these made a command line the client or the server could not use.
TEST(LobbyOptions, RefuseValuesThatWouldBreakTheClientsFieldsNamingTheOption) {
    // In each case the error must name the offending option, so a user can tell which value to
    // change.
    const struct {
        QStringList args;
        const char* option;
    } cases[] = {
        {{"--table-caption", "Table $5"}, "--table-caption"},
        {{"--table-caption", "two\nlines"}, "--table-caption"},
        {{"--server", "ho$t:4600"}, "--server"},
        {{"--server", "host\t:4600"}, "--server"},
        {{"--title", "Lobby$"}, "--title"},
        {{"--caption", "bell\x07"}, "--caption"},
        {{"--account", "a$b"}, "--account"},
        {{"--table", "-1"}, "--table"},
        {{"--table", "0"}, "--table"},
        {{"--table", "2147483648"}, "--table"},
        {{"--seat", "-1"}, "--seat"},
        {{"--key-lifetime", "-10"}, "--key-lifetime"},
        {{"--key-lifetime", "0"}, "--key-lifetime"},
        {{"--key-lifetime", "86400"}, "--key-lifetime"},
        {{"--send-after-ms", "-5", "1125"}, "--send-after-ms"},
        {{"--send-after-ms", "10", "-1"}, "--send-after-ms"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(ParseOptions(c.args, &error)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.option))) << error.toStdString();
    }
    QString error;
    // Non-ASCII text in a caption is fine, so only separators and control characters are refused;
    // the largest int table and a zero delay are also accepted.
    const auto fine = ParseOptions({"--table-caption", "角落 €5", "--table", "2147483647",
                                    "--key-lifetime", "3600", "--send-after-ms", "0", "22"},
                                   &error);
    ASSERT_TRUE(fine) << error.toStdString();
    EXPECT_EQ(fine->keyLifetimeSeconds, 3600);
}

TEST(LobbyOptions, EachTableIsPlayedAtOneServerOfTheList) {
    // Each case gives the server list and a table, and expects the endpoint chosen for that table.
    const struct {
        QStringList args;
        int table;
        const char* host;
        quint16 port;
    } cases[] = {
        {{"--server", "a:1"}, 7, "a", 1},
        {{"--server", "a:1,b:2,c:3"}, 1, "a", 1},
        {{"--server", "a:1,b:2,c:3"}, 2, "b", 2},
        {{"--server", "a:1, b:2", "--server", "c:3"}, 3, "c", 3},
        {{"--server", "a:1,b:2,c:3"}, 4, "a", 1},
        {{"--server", "a:1,b:2,c:3"}, 2147483647, "a", 1},  // (2^31 - 2) mod 3 = 0
        {{"--server", "[::1]:9,b:2"}, 1, "[::1]", 9},
    };
    for (const auto& c : cases) {
        QString error;
        const auto o =
            ParseOptions(c.args + QStringList{"--table", QString::number(c.table)}, &error);
        ASSERT_TRUE(o) << error.toStdString();
        EXPECT_EQ(o->seat.host.toStdString(), c.host) << c.args.join(' ').toStdString();
        EXPECT_EQ(o->seat.port, c.port) << c.args.join(' ').toStdString();
    }
    const struct {
        QStringList args;
        const char* says;
    } bad[] = {
        {{"--server", "a:1,"}, "HOST:PORT"},
        {{"--server", "a:1,b"}, "HOST:PORT"},
        {{"--server", "a:1,b$:2"}, "--server must not contain"},
        {{"--server", QStringList(kMostServers + 1, QStringLiteral("h:1")).join(',')}, "at most"},
    };
    for (const auto& c : bad) {
        QString error;
        EXPECT_FALSE(ParseOptions(c.args, &error)) << c.args.join(' ').left(40).toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    }
}

TEST(LobbyOptions, KeysLiveMinutesUnlessToldOtherwise) {
    QString error;
    const auto o = ParseOptions({}, &error);
    ASSERT_TRUE(o);
    // ParseOptions with no arguments still succeeds, and its default key lifetime is at most 300
    // seconds.
    EXPECT_LE(o->keyLifetimeSeconds, 300) << "within the server's default key lifetime";
}

}  // namespace
}  // namespace pellora::lobby

namespace pellora::lobby {
namespace {

// A player's headless lobby: what it needs, what does not go together, and the password
// that never comes from the command line.
TEST(LobbyOptions, SignedInHeadlessNeedsOneEndpointAnAccountAPasswordFileAndOneAction) {
    // base has headless mode, one endpoint, an account and a password file; each good case adds
    // exactly one action.
    const QStringList base = {"--headless", "--server",        "127.0.0.1:7301", "--account",
                              "alice",      "--password-file", "/x/pw"};
    // Given with a colon and upper-case hex, this fingerprint is expected to be stored lower-case
    // without the colon: "AB:" plus 62 'c' becomes "ab" plus 62 'c', which is 64 hex characters.
    const QString fp = QStringLiteral("AB:") + QString(62, QLatin1Char('c'));
    const struct {
        QStringList args;
        EndpointAction action;
    } good[] = {
        {base + QStringList{"--list"}, EndpointAction::List},
        {base + QStringList{"--table", "3", "--seat", "2"}, EndpointAction::Sit},
        {base + QStringList{"--quick", "--sign-up", "--trust-fingerprint", fp},
         EndpointAction::Quick},
        {base + QStringList{"--list", "--ca-file", "/x/ca.pem"}, EndpointAction::List},
        {base + QStringList{"--watch", "6"}, EndpointAction::Watch},
    };
    for (const auto& c : good) {
        QString error;
        const auto o = ParseOptions(c.args, &error);
        ASSERT_TRUE(o) << c.args.join(' ').toStdString() << ": " << error.toStdString();
        EXPECT_TRUE(UsesEndpoint(*o));
        EXPECT_EQ(o->action, c.action) << c.args.join(' ').toStdString();
    }
    QString quickError;
    // good[2] is parsed again to inspect the sign-up flag and the normalised fingerprint, and
    // good[4] to check that the watched table is stored as seat.table.
    const auto quick = ParseOptions(good[2].args, &quickError);
    ASSERT_TRUE(quick);
    EXPECT_TRUE(quick->signUp);
    EXPECT_EQ(quick->trustFingerprint, QStringLiteral("ab") + QString(62, QLatin1Char('c')));
    QString watchError;
    const auto watch = ParseOptions(good[4].args, &watchError);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->seat.table, 6);

    const struct {
        QStringList args;
        const char* says;
    } bad[] = {
        {base, "one of --list"},
        {base + QStringList{"--table", "3"}, "one of --list"},
        {base + QStringList{"--list", "--quick"}, "choose one"},
        {base + QStringList{"--list", "--table", "1", "--seat", "0"}, "choose one"},
        {base + QStringList{"--watch", "1", "--table", "1", "--seat", "0"}, "choose one"},
        {base + QStringList{"--watch", "0"}, "--watch takes a whole number"},
        {base + QStringList{"--watch"}, "--watch needs"},
        {{"--server", "a:1", "--account", "alice", "--secret-file", "/x", "--watch", "2"},
         "operators"},
        {base + QStringList{"--list", "--password", "hunter22"}, "--password-file"},
        {base + QStringList{"--list", "--trust-fingerprint", "abcd"}, "64 hex"},
        {base + QStringList{"--list", "--trust-fingerprint", QString(64, QLatin1Char('g'))},
         "64 hex"},
        {base + QStringList{"--list", "--trust-fingerprint", QString(64, QLatin1Char('a')),
                            "--ca-file", "/x"},
         "not both"},
        {base + QStringList{"--list", "--secret-file", "/x/secret"}, "operators"},
        {{"--headless", "--server", "a:1,b:2", "--account", "alice", "--password-file", "/x",
          "--list"},
         "one lobby endpoint"},
        {{"--headless", "--server", "a:1", "--account", "al ice", "--password-file", "/x",
          "--list"},
         "--account"},
        {{"--headless", "--server", "a:1", "--account", "seventeen_chars_x", "--password-file",
          "/x", "--list"},
         "--account"},
        {{"--headless", "--server", "a:1", "--account", "alice", "--list"}, "--password-file"},
    };
    for (const auto& c : bad) {
        QString error;
        EXPECT_FALSE(ParseOptions(c.args, &error)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.says)))
            << c.args.join(' ').toStdString() << ": " << error.toStdString();
        // This holds for every case, including the one that passes "hunter22" on the command line.
        EXPECT_FALSE(error.contains(QLatin1String("hunter22"))) << "a password is never echoed";
    }
}

TEST(ReadPasswordFile, TakesTheFirstLineAndRefusesWhatIsNoPassword) {
    QTemporaryDir dir;
    const struct {
        QByteArray content;
        QByteArray password;  // empty: refused
    } cases[] = {
        {"correct horse\n", "correct horse"},
        {"correct horse\r\nsecond line\n", "correct horse"},
        {"  spaced  ", "  spaced  "},
        {"\nsecond", ""},
        {"", ""},
        {QByteArray(129, 'x'), ""},
        {QByteArray(128, 'x') + "\n", QByteArray(128, 'x')},
        {QByteArray(100000, 'y'), ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::number(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        QString error;
        EXPECT_EQ(ReadPasswordFile(path, &error), c.password) << c.content.left(20).toStdString();
        // Every case gives an error message exactly when no password comes back.
        EXPECT_EQ(error.isEmpty(), !c.password.isEmpty());
        EXPECT_FALSE(error.contains(QLatin1String("horse")));
    }
    QString error;
    // A missing file and a folder both give an empty password.
    EXPECT_TRUE(ReadPasswordFile(dir.filePath(QStringLiteral("missing")), &error).isEmpty());
    EXPECT_TRUE(ReadPasswordFile(dir.path(), &error).isEmpty()) << "a folder";
}

}  // namespace
}  // namespace pellora::lobby
