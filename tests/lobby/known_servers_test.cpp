// The pinned certificates: a file the user may have edited, or someone else may have planted.
// Whatever it holds, a pin is honoured, a changed certificate is caught, lines not understood
// survive a rewrite, and a file that cannot be trusted pins nothing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "known_servers.h"

namespace pellora::lobby {
namespace {

// Two 64-character lower-case hex strings, the length of a SHA-256 fingerprint in hex, so both
// count as well-formed fingerprints.
const QString kA = QString(64, QLatin1Char('a'));
const QString kB = QString(64, QLatin1Char('b'));

// An ASSERT failure inside this void helper returns only from the helper, not from the calling
// test. The file is left owner-only, so the only case that looks writable by others is the one
// that widens it with chmod afterwards.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

TEST(KnownServers, PinsAndCatchesAChangedCertificateKeepingLinesItDoesNotUnderstand) {
    QTemporaryDir dir;
    // The folders on this path do not exist yet, so Add has to create them.
    const QString path = dir.filePath(QStringLiteral("new/pellora/known_servers"));
    {
        KnownServers known(path);
        ASSERT_TRUE(known.Load()) << "a missing file is an empty list";
        EXPECT_EQ(known.Check(QStringLiteral("h:1"), kA), KnownServers::Verdict::Unknown);
        // The pin is added with a mixed-case host, and later checks with the lower-case host still
        // find it.
        ASSERT_TRUE(known.Add(KnownServers::Key(QStringLiteral("Games.Example.org"), 7301), kA))
            << known.error().toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The file's permission bits must be exactly owner read and write. For the folder, only the
    // group and other bits are checked.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "a folder made for the pins is private";

    // Garbage the user or a tool left there: kept, never taken for a pin.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The appended text has a comment, a blank line, a bare word, a non-hex fingerprint, a
    // fingerprint one character short (63), bytes that are not valid UTF-8, and a line with a
    // trailing extra field.
    f.write("# my servers\n\ngarbage\nh:2 nothex\nh:3 " + kB.left(63).toLatin1() +
            "\n\xff\xfe binary\nh:4 " + kB.toLatin1() + " extra\n");
    f.close();
    KnownServers known(path);
    ASSERT_TRUE(known.Load());
    EXPECT_EQ(known.Check(QStringLiteral("games.example.org:7301"), kA),
              KnownServers::Verdict::Pinned);
    EXPECT_EQ(known.Check(QStringLiteral("games.example.org:7301"), kB),
              KnownServers::Verdict::Changed);
    EXPECT_EQ(known.Check(QStringLiteral("games.example.org:7302"), kB),
              KnownServers::Verdict::Unknown)
        << "a pin is for one port";
    // Unknown rather than Changed proves that none of these malformed lines was taken for a pin on
    // its server.
    for (const char* server : {"h:2", "h:3", "h:4"})
        EXPECT_EQ(known.Check(QLatin1String(server), kB), KnownServers::Verdict::Unknown) << server;
    // Add rewrites the file. The checks below expect the earlier lines, including the invalid
    // bytes, kept in order and the new pin written last.
    ASSERT_TRUE(known.Add(QStringLiteral("h:5"), kB));
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QByteArray text = back.readAll();
    EXPECT_TRUE(text.contains("# my servers\n\ngarbage\nh:2 nothex\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\xff\xfe binary"));
    EXPECT_TRUE(text.endsWith("h:5 " + kB.toLatin1() + "\n"));
}

TEST(KnownServers, AFileThatCannotBeTrustedPinsNothing) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real"));
    Write(real, "h:1 " + kA.toLatin1() + "\n");
    // Each case builds a path that Load must refuse and gives the word its error message must
    // contain.
    const struct {
        const char* name;
        std::function<QString()> make;
        const char* says;
    } cases[] = {
        {"a folder",
         [&] {
             QDir(dir.path()).mkdir(QStringLiteral("folder"));
             return dir.filePath(QStringLiteral("folder"));
         },
         "not a plain file"},
        {"a symbolic link",
         [&] {
             const QString link = dir.filePath(QStringLiteral("link"));
             QFile::link(real, link);
             return link;
         },
         "symbolic link"},
        {"writable by others",
         [&] {
             const QString open = dir.filePath(QStringLiteral("open"));
             Write(open, "h:1 " + kA.toLatin1() + "\n");
             ::chmod(QFile::encodeName(open).constData(), 0666);
             return open;
         },
         "another user"},
        {"too large",
         [&] {
             const QString large = dir.filePath(QStringLiteral("large"));
             // The file is 2 MiB of '#' characters; they would read as comments, so only the size
             // can make Load fail.
             Write(large, QByteArray(2 * 1024 * 1024, '#'));
             return large;
         },
         "larger"},
    };
    // For every case, Load fails, the error names the reason, the known pin is not reported, and
    // Add refuses to write.
    for (const auto& c : cases) {
        const QString path = c.make();
        KnownServers known(path);
        EXPECT_FALSE(known.Load()) << c.name;
        EXPECT_TRUE(known.error().contains(QLatin1String(c.says))) << known.error().toStdString();
        EXPECT_EQ(known.Check(QStringLiteral("h:1"), kA), KnownServers::Verdict::Unknown) << c.name;
        EXPECT_FALSE(known.Add(QStringLiteral("h:1"), kA)) << c.name;
    }
    // These checks show that the failed Add calls neither replaced the folder or the link nor
    // wrote through the link into `real`.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("link"))).isSymLink())
        << "the link was not replaced";
    QFile r(real);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    EXPECT_EQ(r.readAll(), "h:1 " + kA.toLatin1() + "\n") << "nothing written through the link";
}

TEST(KnownServers, DefaultPathFollowsXdgConfigHome) {
    // An absolute XDG_CONFIG_HOME is used as it is, while a relative one is ignored in favour of
    // ~/.config.
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(KnownServers::DefaultPath(),
              QStringLiteral("/somewhere/config/pellora/known_servers"));
    qputenv("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(KnownServers::DefaultPath(), QDir::homePath() + "/.config/pellora/known_servers");
    // The variable is unset so that later tests in the same process see the default again.
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace pellora::lobby
