// The settings file over real files: its place, a round trip, and files that are missing,
// broken, huge or not files at all, which read as nothing and never stop a later save.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include "client/user_settings.h"
#include "qt/platform/qt_ports.h"
#include "support/other_user.h"

namespace pellora::qt {
namespace {

// An ASSERT inside a void helper only returns from the helper, so a failed open lets the calling
// test go on.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The path is the config home plus pellora/pellora.conf, and the old value is put back afterwards.
TEST(SettingsFileTest, LivesInTheUsersConfigFolder) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(Settings::DefaultPath(), QStringLiteral("/srv/config/pellora/pellora.conf"));
    qputenv("XDG_CONFIG_HOME", saved);
}

// The parent pellora folder does not exist yet, so Load reads nothing and Save has to create the
// folder.
TEST(SettingsFileTest, RoundTripAndNothingLeftBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pellora/pellora.conf");
    Settings settings(path);
    EXPECT_TRUE(settings.Load().empty());
    const UserSettings chosen{.TurnAlert = false, .FourColourDeck = true};
    ASSERT_TRUE(settings.Save(UserSettingsValues(chosen)));
    EXPECT_EQ(ParseUserSettings(Settings(path).Load()), chosen);
    // Only pellora.conf remains, so no temporary file is left beside it after the save.
    EXPECT_EQ(QDir(dir.filePath("pellora")).entryList(QDir::Files), QStringList{"pellora.conf"});
}

TEST(SettingsFileTest, BrokenFilesReadAsDefaultsAndAreReplacedOnSave) {
    QByteArray garbage;
    // A fixed 4096-byte pattern that stands in for binary garbage.
    for (int i = 0; i < 4096; ++i) garbage.append(static_cast<char>((i * 131 + 7) % 256));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"binary garbage", garbage},
        {"unbalanced section", "[cards\nfourColour=true\n"},
        {"a value that is no switch",
         "[cards]\nfourColour=maybe\n[alert]\nturn=@Variant(\\0\\0)\n"},
        {"far too large", "[cards]\nfourColour=true\n" + QByteArray(1 << 20, '#')},
    };
    // Over a megabyte of filler follows valid lines in the last case, and even those lines are not
    // taken.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("pellora.conf");
        Write(path, k.bytes);
        Settings settings(path);
        // Every broken file reads as the defaults, and a save over it then reads back as chosen.
        EXPECT_EQ(ParseUserSettings(settings.Load()), UserSettings{});
        const UserSettings chosen{.TurnAlert = false, .FourColourDeck = true};
        ASSERT_TRUE(settings.Save(UserSettingsValues(chosen)));
        EXPECT_EQ(ParseUserSettings(Settings(path).Load()), chosen);
    }
    // A folder where the file should be: nothing to read, and the save fails without harm.
    QTemporaryDir dir;
    const QString path = dir.filePath("pellora.conf");
    // With a folder at the file's path, Load gives nothing and Save reports failure.
    ASSERT_TRUE(QDir().mkpath(path));
    Settings settings(path);
    EXPECT_TRUE(settings.Load().empty());
    EXPECT_FALSE(settings.Save(UserSettingsValues(UserSettings{})));
}

// Collects log lines so the test can count the messages.
class Log : public LogPort {
  public:
    void Write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// What is at pellora.conf may be anything: the settings read as the defaults at once, a save
// never writes through or over what is not a file of the user's, and the log says why once.
// A link of the user to a file of the user is followed, both ways.
TEST(SettingsFileTest, OnlyARegularFileOfTheUserIsReadOrReplaced) {
    // other.conf holds fourColour=true while the default is false, so FourColourDeck comes back
    // true only if conf was read through to other.conf.
    const QByteArray chosen = "[cards]\nfourColour=true\n";
    struct Case {
        const char* what;
        std::function<void(const QString& conf, const QString& other)> make;
        bool usable;
        bool needsRoot = false;
    } const cases[] = {
        {"a FIFO",
         [](const QString& conf, const QString&) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0);
         },
         false},
        {"a link to /dev/zero",
         [](const QString& conf, const QString&) {
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), conf));
         },
         false},
        {"a folder", [](const QString& conf, const QString&) { ASSERT_TRUE(QDir().mkpath(conf)); },
         false},
        {"a link to another user's file",
         [](const QString& conf, const QString& other) {
             // other is handed to another user before conf is linked to it.
             ASSERT_EQ(::chown(QFile::encodeName(other).constData(), test_support::kNobody,
                               test_support::kNobody),
                       0);
             ASSERT_TRUE(QFile::link(other, conf));
         },
         false, true},
        {"a link to a file of the user",
         [](const QString& conf, const QString& other) { ASSERT_TRUE(QFile::link(other, conf)); },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.needsRoot && test_support::CannotMakeOtherUsersFiles(k.what)) continue;
        QTemporaryDir dir;
        const QString conf = dir.filePath(QStringLiteral("pellora.conf"));
        const QString other = dir.filePath(QStringLiteral("other.conf"));
        Write(other, chosen);
        k.make(conf, other);
        // Captured before Load and Save so that the kind of path can be compared afterwards.
        const QFileInfo before(conf);
        Log log;
        Settings settings(conf);
        settings.SetLog(&log);
        const auto loaded = ParseUserSettings(settings.Load());
        EXPECT_EQ(loaded.FourColourDeck, k.usable);
        const UserSettings changed{.TurnAlert = false, .FourColourDeck = false};
        // Saving twice gives the same result each time, and for an unusable path the log still
        // ends with a single line.
        EXPECT_EQ(settings.Save(UserSettingsValues(changed)), k.usable);
        EXPECT_EQ(settings.Save(UserSettingsValues(changed)), k.usable);
        // A link stays a link and a folder stays a folder, so nothing at the path is replaced.
        EXPECT_EQ(QFileInfo(conf).isSymLink(), before.isSymLink());
        EXPECT_EQ(QFileInfo(conf).isDir(), before.isDir());
        QFile theirs(other);
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
        const QByteArray now = theirs.readAll();
        // A usable link is written through, so reading conf gives the change and nothing is
        // logged.
        if (k.usable) {
            EXPECT_EQ(ParseUserSettings(Settings(conf).Load()), changed);
            EXPECT_TRUE(log.lines.empty());
        } else {
            EXPECT_EQ(now, chosen);
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find("pellora.conf"), std::string::npos) << log.lines[0];
        }
        // No .new file is left beside either name.
        EXPECT_FALSE(QFileInfo::exists(conf + QStringLiteral(".new")));
        EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral(".new")));
    }
}

}  // namespace
}  // namespace pellora::qt
