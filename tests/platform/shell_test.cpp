// The shell port hands web addresses to the desktop's browser, whose command line every local
// user can read: a user name and password in an address never go with it. The files port
// deletes only what the client may have made.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include "qt/platform/qt_ports.h"

namespace pellora::qt {
namespace {

// Stands in for the browser: the desktop hands it what it would start the browser with.
class Browser : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }

  public:
    QStringList opened;
};

TEST(ShellTest, TheBrowserNeverGetsTheUserNameOrPasswordOfAnAddress) {
    Browser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    const struct {
        const char* address;
        const char* opened;
    } cases[] = {
        {"http://user:pw@rules.example/page?x=1", "http://rules.example/page?x=1"},
        {"https://user@rules.example:8443/", "https://rules.example:8443/"},
        {"http://rules.example/a@b", "http://rules.example/a@b"},
        {"https://rules.example/", "https://rules.example/"},
        {"file:///etc/passwd", nullptr},
    };
    Shell shell;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.address);
        browser.opened.clear();
        shell.OpenUrl(k.address);
        EXPECT_EQ(browser.opened, k.opened ? QStringList{k.opened} : QStringList{});
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

TEST(FilesTest, DeletesARegularFileOrALinkOfTheUserAndNothingElse) {
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    QFile target(path("target"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    QFile file(path("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(path("target"), path("link")));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    Files files;
    for (const char* name : {"file", "link", "folder", "fifo"}) {
        files.Remove(path(name).toStdString());
    }
    EXPECT_FALSE(QFileInfo::exists(path("file")));
    EXPECT_FALSE(QFileInfo(path("link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(path("target"))) << "a link goes, not what it leads to";
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
    EXPECT_TRUE(QFileInfo::exists(path("fifo")));
}

}  // namespace
}  // namespace pellora::qt

#include "shell_test.moc"
