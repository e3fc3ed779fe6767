// The shell port hands web addresses to the desktop's browser, whose command line every local
// user can read: a user name and password in an address never go with it.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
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

}  // namespace
}  // namespace pellora::qt

#include "shell_test.moc"
