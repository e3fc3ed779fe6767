// The real client at a real table while the files it reads and writes are not what they should
// be: info.zv and chat.txt beside the program, client.log in its state folder and pellora.conf
// in its config folder are all folders, FIFOs, links to /dev/zero, links to another user's
// files, or larger than the client takes. The client starts, opens its phrase window, plays a
// deal to its settlement, leaves the table, and leaves every one of those things exactly as it
// found them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <map>
#include <string>

#include "dump_controls.h"
#include "e2e_support.h"
#include "support/other_user.h"

namespace pellora::e2e {
namespace {

enum class Kind { Folder, Fifo, DevZero, OtherUsersFile, TooLarge };

const char* Name(Kind kind) {
    switch (kind) {
        case Kind::Folder:
            return "Folder";
        case Kind::Fifo:
            return "Fifo";
        case Kind::DevZero:
            return "LinkToDevZero";
        case Kind::OtherUsersFile:
            return "LinkToAnotherUsersFile";
        case Kind::TooLarge:
            return "TooLarge";
    }
    return "";
}

// What is at a path, as far as the test can tell without reading a FIFO or a device.
struct Snapshot {
    mode_t type = 0;
    uid_t owner = 0;
    mode_t mode = 0;
    QString linkTarget;
    QByteArray digest;  // of a regular file's bytes

    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const QString& path) {
    Snapshot s;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.type = st.st_mode & S_IFMT;
    s.owner = st.st_uid;
    s.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) s.linkTarget = QFileInfo(path).symLinkTarget();
    if (S_ISREG(st.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&f);
            s.digest = hash.result();
        }
    }
    return s;
}

class HostileFiles : public TableTest, public ::testing::WithParamInterface<Kind> {
  protected:
    QString ClientProgram() override { return m_dir.filePath(QStringLiteral("bin/pellora")); }

    // The four files, by what the client calls them.
    std::map<QString, QString> Files() const {
        return {{QStringLiteral("info.zv"), m_dir.filePath(QStringLiteral("bin/info.zv"))},
                {QStringLiteral("chat.txt"), m_dir.filePath(QStringLiteral("bin/chat.txt"))},
                {QStringLiteral("client.log"),
                 m_dir.filePath(QStringLiteral("state/pellora/client.log"))},
                {QStringLiteral("pellora.conf"),
                 m_dir.filePath(QStringLiteral("config/pellora/pellora.conf"))}};
    }

    // The client's sizes: what it reads of a settings file, and where its log turns over.
    static qint64 TooLargeFor(const QString& name) {
        if (name == QLatin1String("pellora.conf")) return (64 << 10) + 1;
        if (name == QLatin1String("client.log")) return (128 << 10) + 1;
        return (16 << 20) + 1;
    }

    static QByteArray Content(const QString& name) {
        if (name == QLatin1String("chat.txt")) return "[chat]\r\nnum=1\r\n1=not yours\r\n";
        if (name == QLatin1String("pellora.conf")) return "[cards]\nfourColour=true\n";
        if (name == QLatin1String("info.zv")) return "[juNum:1]\r\ncount( 0 )=1\r\n";
        return "an earlier line\n";
    }

    void Make(Kind kind, const QString& name, const QString& path) {
        const QByteArray where = QFile::encodeName(path);
        switch (kind) {
            case Kind::Folder:
                ASSERT_TRUE(QDir().mkpath(path));
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(where.constData(), 0600), 0);
                break;
            case Kind::DevZero:
                ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                break;
            case Kind::OtherUsersFile: {
                const QString theirs = m_dir.filePath(QStringLiteral("theirs-") + name);
                QFile f(theirs);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(Content(name));
                f.close();
                // Readable and writable by everyone, as a careless user might leave it: only
                // the owner check stands between the client and the file.
                ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0666), 0);
                ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), test_support::kNobody,
                                  test_support::kNobody),
                          0);
                ASSERT_TRUE(QFile::link(theirs, path));
                break;
            }
            case Kind::TooLarge: {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(Content(name));
                ASSERT_TRUE(f.resize(TooLargeFor(name)));
                break;
            }
        }
    }

    // Clicks a control of the table where the user sees it.
    bool ClickTable(const QString& name) {
        const std::optional<QPointF> window = MainWindowPosition();
        const QString dump = Dump();
        double l = 0, t = 0, w = 0, h = 0;
        if (!window || !ParseRect(DumpValue(dump, QStringLiteral("pic1")), &l, &t, &w, &h)) {
            return false;
        }
        const std::vector<DumpControl> all = Controls(dump, QStringLiteral("MainForm"));
        const std::optional<DumpControl> c = Find(all, name, -1);
        if (!c) return false;
        const std::optional<QPointF> at = UncoveredPoint(all, *c);
        if (!at) return false;
        const QPointF screen = *window + QPointF(l, t) + *at;
        XDoTool({"mousemove", QString::number(static_cast<int>(screen.x())),
                 QString::number(static_cast<int>(screen.y())), "sleep", "0.05", "click", "1"});
        return true;
    }
};

TEST_P(HostileFiles, TheClientStartsAndPlaysOnAndLeavesWhatItDidNotMakeAlone) {
    const Kind kind = GetParam();
    if (kind == Kind::OtherUsersFile && test_support::CannotMakeOtherUsersFiles(Name(kind))) {
        GTEST_SKIP() << "a file of another user needs root to make";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    ASSERT_TRUE(m_dir.isValid());
    for (const char* folder : {"bin", "state/pellora", "config/pellora"}) {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
    }
    // The client in a folder of the test's own, so that its info.zv and chat.txt are too.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PELLORA_CLIENT), ClientProgram()));
    std::map<QString, Snapshot> before;
    std::map<QString, Snapshot> theirs;
    for (const auto& [name, path] : Files()) {
        ASSERT_NO_FATAL_FAILURE(Make(kind, name, path));
        before[name] = Take(path);
        const QString other = m_dir.filePath(QStringLiteral("theirs-") + name);
        if (QFileInfo::exists(other)) theirs[name] = Take(other);
    }

    ASSERT_NO_FATAL_FAILURE(StartTable(
        1280, 1024,
        {"--bot-wait-ms", "0", "--bot-play-ms", "100", "--turn-seconds",
         QString::number(static_cast<int>(2 * TimeScale())), "--timeout-limit", "0", "--ready-ms",
         "300", "--grace-ms", "1000", "--refusals-per-minute", "1000", "--seed", "5"}));
    if (IsSkipped()) return;
    ASSERT_TRUE(WaitFor([&] { return DumpSays("verified", "1"); }, Scaled(30000)))
        << Dump().toStdString();

    // The phrase window opens, empty, rather than freezing or aborting the client.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (Form(Dump(), QStringLiteral("huifu")).visible) return true;
            ClickTable(QStringLiteral("imgword1"));
            QThread::msleep(300);
            return Form(Dump(), QStringLiteral("huifu")).visible;
        },
        Scaled(20000)))
        << Dump().toStdString();
    EXPECT_TRUE(ListLines(Dump(), QStringLiteral("huifu"), QStringLiteral("List1"), -1).isEmpty());

    // A deal plays itself to its settlement, which the client writes to its statistics.
    ASSERT_TRUE(
        WaitFor([&] { return DumpValue(Dump(), QStringLiteral("dealNumber")).toInt() >= 1; },
                Scaled(120000)))
        << Dump().toStdString();
    const QString dump = Dump();
    EXPECT_EQ(DumpValue(dump, QStringLiteral("ended")), QStringLiteral("0"));
    EXPECT_EQ(DumpValue(dump, QStringLiteral("socketConnected")), QStringLiteral("1"));
    EXPECT_TRUE(Alive(ClientPid()));

    // Leaving the table deletes the statistics file, but only one the client may have made.
    LobbySend(1024);
    ASSERT_TRUE(WaitFor([&] { return DumpSays("socketConnected", "0"); }, Scaled(10000)))
        << Dump().toStdString();
    EXPECT_TRUE(Alive(ClientPid()));

    for (const auto& [name, path] : Files()) {
        SCOPED_TRACE(name.toStdString());
        if (kind == Kind::TooLarge && name == QLatin1String("client.log")) continue;
        EXPECT_EQ(Take(path), before[name]) << "the client changed what it did not make";
    }
    for (const auto& [name, snapshot] : theirs) {
        EXPECT_EQ(Take(m_dir.filePath(QStringLiteral("theirs-") + name)), snapshot)
            << "the client wrote through a link to another user's " << name.toStdString();
    }

    if (kind == Kind::TooLarge) {
        // The log is the client's own: it turned over, and says once why each file went unused.
        const QString log = ReadText(Files()[QStringLiteral("client.log")]);
        for (const char* name : {"info.zv", "chat.txt", "pellora.conf"}) {
            EXPECT_EQ(log.count(QLatin1String(name) + QStringLiteral(": larger than")), 1)
                << name << "\n"
                << log.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, HostileFiles,
                         ::testing::Values(Kind::Folder, Kind::Fifo, Kind::DevZero,
                                           Kind::OtherUsersFile, Kind::TooLarge),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(Name(info.param));
                         });

}  // namespace
}  // namespace pellora::e2e
