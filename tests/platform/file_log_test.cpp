// The client's log over real files: where it is, that it stays small, and that a line repeated
// within a minute is counted rather than written again.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "qt/platform/file_log.h"
#include "support/other_user.h"

namespace pellora::qt {
namespace {

// Returns an empty string when the file cannot be opened, so a missing log and an empty one read
// alike.
QString Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// XDG_STATE_HOME is used only when it is an absolute path. An empty or relative value falls back
// to .local/state under the home folder. The variable is restored afterwards so later tests see
// the real environment.
TEST(FileLogTest, LivesInTheUsersStateFolder) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(FileLog::DefaultFolder(), QStringLiteral("/srv/state/pellora"));
    for (const char* notUsable : {"", "relative/state"}) {
        qputenv("XDG_STATE_HOME", notUsable);
        EXPECT_EQ(FileLog::DefaultFolder(), QDir::homePath() + "/.local/state/pellora");
    }
    qputenv("XDG_STATE_HOME", saved);
}

// With a limit of 2000 bytes, 300 distinct lines force several rotations. Yet client.log and
// client.log.1 each stay within the limit, and no third file is made.
TEST(FileLogTest, MakesItsFolderPrivateAndStaysWithinTwiceItsSize) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state/pellora"));
    FileLog log(folder, 2000);
    // Every line differs, so none of them is folded into a repeat count.
    for (int i = 0; i < 300; ++i) log.Write("socket error " + std::to_string(i));
    struct stat st {};
    // The log created the missing state/pellora folders itself, with mode 0700.
    ASSERT_EQ(stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QString current = folder + QStringLiteral("/client.log");
    EXPECT_LE(QFileInfo(current).size(), 2000);
    EXPECT_LE(QFileInfo(current + QStringLiteral(".1")).size(), 2000);
    // The newest line is in the current file, while the oldest has been rotated away entirely.
    EXPECT_TRUE(Read(current).contains(QStringLiteral("socket error 299\n")));
    EXPECT_FALSE(Read(current + ".1").contains(QStringLiteral("socket error 0\n")))
        << "only one older file is kept";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

// now is the injected clock. The step of 61000 takes the later writes out of the window in which
// the first repeats were counted.
TEST(FileLogTest, ALineRepeatedWithinAMinuteIsCounted) {
    QTemporaryDir dir;
    std::int64_t now = 1000;
    {
        // The log lives in its own scope so that closing it writes the pending count before the
        // file is read.
        FileLog log(dir.path(), 100000, [&] { return now; });
        for (int i = 0; i < 50; ++i) log.Write("packet of type 6 dropped");
        log.Write("socket error 1");
        now += 61000;
        log.Write("packet of type 6 dropped");
        for (int i = 0; i < 5; ++i) log.Write("socket error 1");
    }
    const QStringList lines = Read(dir.filePath(QStringLiteral("client.log")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Matching on the text after ": " ignores whatever prefix each line carries.
    const auto count = [&](const QString& text) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.endsWith(QStringLiteral(": ") + text);
        }));
    };
    // The counts fit three copies written per window and the rest counted. The 50 packet lines
    // give 3 plain plus 47 counted, then one more after the step. The 6 socket lines give 1 before
    // the step, 3 after it and 2 counted at close, ten lines in all.
    EXPECT_EQ(count(QStringLiteral("packet of type 6 dropped")), 4);
    EXPECT_EQ(count(QStringLiteral("(47 more times within a minute) packet of type 6 dropped")), 1);
    EXPECT_EQ(count(QStringLiteral("socket error 1")), 4);
    // Written when the log closes, so that no count is lost.
    EXPECT_EQ(count(QStringLiteral("(2 more times within a minute) socket error 1")), 1);
    EXPECT_EQ(lines.size(), 10) << lines.join('\n').toStdString();
}

// What is at client.log when the client starts: anything but a regular file of the user's is
// neither written nor through, and the log neither blocks nor stops the program.
TEST(FileLogTest, WritesOnlyARegularFileOfTheUserNeverThroughALinkOrIntoAFifo) {
    // written says whether the log must end up at client.log. needsRoot marks the case that needs
    // chown to another user.
    struct Case {
        const char* what;
        std::function<void(const QString& log, const QString& other)> make;
        bool written;
        bool needsRoot = false;
    } const cases[] = {
        {"nothing there yet", [](const QString&, const QString&) {}, true},
        {"a file of the user with a loose mode",
         [](const QString& log, const QString&) {
             QFile f(log);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ReadOther);
         },
         true},
        {"a link to another file of the user",
         [](const QString& log, const QString& other) { ASSERT_TRUE(QFile::link(other, log)); },
         false},
        {"a FIFO",
         [](const QString& log, const QString&) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
         },
         false},
        {"a folder", [](const QString& log, const QString&) { ASSERT_TRUE(QDir().mkpath(log)); },
         false},
        {"a second name of another file",
         [](const QString& log, const QString& other) {
             ASSERT_EQ(
                 ::link(QFile::encodeName(other).constData(), QFile::encodeName(log).constData()),
                 0);
         },
         false},
        {"a file of another user",
         [](const QString& log, const QString&) {
             QFile f(log);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.close();
             ASSERT_EQ(::chown(QFile::encodeName(log).constData(), test_support::kNobody,
                               test_support::kNobody),
                       0);
         },
         false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // That case is skipped where files of another user cannot be made.
        if (k.needsRoot && test_support::CannotMakeOtherUsersFiles(k.what)) continue;
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("client.log"));
        const QString other = dir.filePath(QStringLiteral("other"));
        {
            // The other file gets known content and mode 0644, so any write through a link or any
            // change of mode would show.
            QFile f(other);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("mine\n");
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther);
        }
        // Places whatever the case needs at client.log before the log opens it.
        k.make(log, other);
        {
            // Closed at the end of the scope, so every line is on disk before the checks.
            FileLog file(dir.path());
            for (int i = 0; i < 3; ++i) file.Write("line " + std::to_string(i));
        }
        struct stat st {};
        // In every case the other file keeps both its content and its mode.
        ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &st), 0);
        EXPECT_EQ(Read(other), QStringLiteral("mine\n"));
        EXPECT_EQ(st.st_mode & 0777, 0644u) << "the mode of another file is not ours to change";
        // A written log ends with mode 0600, even when it started as the user's file with mode
        // 0604.
        if (k.written) {
            ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &st), 0);
            EXPECT_TRUE(Read(log).contains(QStringLiteral("line 2\n")));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else if (QFileInfo(log).isFile() && !QFileInfo(log).isSymLink()) {
            EXPECT_FALSE(Read(log).contains(QStringLiteral("line 0")));
        }
    }
}

}  // namespace
}  // namespace pellora::qt
