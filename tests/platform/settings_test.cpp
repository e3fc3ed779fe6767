// The settings file over real files: its place, a round trip, and files that are missing,
// broken, huge or not files at all, which read as nothing and never stop a later save.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "client/user_settings.h"
#include "qt/platform/qt_ports.h"

namespace pellora::qt {
namespace {

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(SettingsFileTest, LivesInTheUsersConfigFolder) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(Settings::DefaultPath(), QStringLiteral("/srv/config/pellora/pellora.conf"));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(SettingsFileTest, RoundTripAndNothingLeftBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pellora/pellora.conf");
    Settings settings(path);
    EXPECT_TRUE(settings.Load().empty());
    const UserSettings chosen{.TurnAlert = false, .FourColourDeck = true};
    ASSERT_TRUE(settings.Save(UserSettingsValues(chosen)));
    EXPECT_EQ(ParseUserSettings(Settings(path).Load()), chosen);
    EXPECT_EQ(QDir(dir.filePath("pellora")).entryList(QDir::Files), QStringList{"pellora.conf"});
}

TEST(SettingsFileTest, BrokenFilesReadAsDefaultsAndAreReplacedOnSave) {
    QByteArray garbage;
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
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("pellora.conf");
        Write(path, k.bytes);
        Settings settings(path);
        EXPECT_EQ(ParseUserSettings(settings.Load()), UserSettings{});
        const UserSettings chosen{.TurnAlert = false, .FourColourDeck = true};
        ASSERT_TRUE(settings.Save(UserSettingsValues(chosen)));
        EXPECT_EQ(ParseUserSettings(Settings(path).Load()), chosen);
    }
    // A folder where the file should be: nothing to read, and the save fails without harm.
    QTemporaryDir dir;
    const QString path = dir.filePath("pellora.conf");
    ASSERT_TRUE(QDir().mkpath(path));
    Settings settings(path);
    EXPECT_TRUE(settings.Load().empty());
    EXPECT_FALSE(settings.Save(UserSettingsValues(UserSettings{})));
}

}  // namespace
}  // namespace pellora::qt
