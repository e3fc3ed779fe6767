// The programs as a user gets them, started from there: `cmake --install` into a temporary
// prefix, and the two Debian packages unpacked into a temporary root. The installed lobby seats
// a player with the installed client at the installed server: the client finds its sounds and
// phrases from wherever it was installed, and every program answers --help. Debian's own
// checkers judge the packages.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "e2e_support.h"

namespace {

using namespace pellora::e2e;

QString RunToEnd(const QString& program, const QStringList& args, int* exitCode) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(Scaled(120000))) {
        p.kill();
        p.waitForFinished(2000);
        *exitCode = -1;
        return QString::fromUtf8(p.readAll());
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// Where each program lands, relative to the folder the installation was made in.
struct Layout {
    const char* name;
    const char* lobby;
    const char* server;
    const char* clientLink;
    const char* programFolder;
    const char* share;
};

const Layout kPrefix{"prefix", "bin/pellora-lobby", "bin/pellora-server", "bin/pellora",
                     "lib/pellora/bin", "share"};
const Layout kDebian{"debian", "usr/games/pellora-lobby", "usr/bin/pellora-server",
                     "usr/games/pellora", "usr/lib/pellora/bin", "usr/share"};

// Both packages, made once by CPack from this build and unpacked into one root.
class Packages {
  public:
    static const Packages& Get() {
        static Packages packages;
        return packages;
    }
    bool ok = false;
    QString log;
    QTemporaryDir dir;
    QStringList debs;
    QString Root() const { return dir.filePath(QStringLiteral("root")); }

  private:
    Packages() {
        int code = 0;
        log = RunToEnd(QStringLiteral(PELLORA_CPACK),
                       {"-G", "DEB", "--config", PELLORA_BUILD_DIR "/CPackConfig.cmake", "-B",
                        dir.filePath(QStringLiteral("debs"))},
                       &code);
        if (code != 0) return;
        for (const QFileInfo& deb :
             QDir(dir.filePath(QStringLiteral("debs"))).entryInfoList({"*.deb"}, QDir::Files)) {
            debs << deb.filePath();
            log += RunToEnd(QStringLiteral("dpkg-deb"), {"-x", deb.filePath(), Root()}, &code);
            if (code != 0) return;
        }
        ok = debs.size() == 2;
    }
};

class Installed : public ::testing::TestWithParam<const Layout*> {
  protected:
    static void SetUpTestSuite() { pellora::test_support::App(); }

    void TearDown() override {
        for (QProcess* p : {m_lobby.get(), m_server.get()}) {
            if (!p || p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(2000);
        }
    }

    QString Prefixed(const QString& path) const {
        return GetParam() == &kDebian ? Packages::Get().Root() + QLatin1Char('/') + path
                                      : m_prefix.filePath(path);
    }

    QTemporaryDir m_prefix;
    QTemporaryDir m_work;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_lobby;
};

TEST_P(Installed, TheInstalledLobbyStartsTheInstalledClientWhichFindsItsFiles) {
    ASSERT_TRUE(m_prefix.isValid() && m_work.isValid());
    const Layout& at = *GetParam();
    int code = 0;
    if (&at == &kDebian) {
        ASSERT_TRUE(Packages::Get().ok) << Packages::Get().log.toStdString();
    } else {
        const QString log =
            RunToEnd(QStringLiteral(PELLORA_CMAKE),
                     {"--install", PELLORA_BUILD_DIR, "--prefix", m_prefix.path()}, &code);
        ASSERT_EQ(code, 0) << log.toStdString();
    }
    const QString folder = QString::fromLatin1(at.programFolder);
    const QString share = QString::fromLatin1(at.share);
    for (const QString& path :
         {QString::fromLatin1(at.lobby), QString::fromLatin1(at.server),
          QString::fromLatin1(at.clientLink), folder + "/pellora",
          folder + "/../common/music/majiang.wav", share + "/applications/pellora-lobby.desktop",
          share + "/icons/hicolor/256x256/apps/pellora.png",
          share + "/metainfo/org.pellora.Pellora.metainfo.xml"}) {
        EXPECT_TRUE(QFileInfo::exists(Prefixed(path))) << path.toStdString();
    }
    EXPECT_EQ(QFileInfo(Prefixed(at.clientLink)).canonicalFilePath(),
              QFileInfo(Prefixed(folder + "/pellora")).canonicalFilePath());
    for (const char* program : {at.clientLink, at.lobby, at.server}) {
        const QString usage = RunToEnd(Prefixed(program), {"--help"}, &code);
        EXPECT_EQ(code, 0) << program;
        EXPECT_TRUE(usage.startsWith(QStringLiteral("usage: "))) << usage.toStdString();
    }

    QFile secret(m_work.filePath(QStringLiteral("secret")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("install test secret\n");
    secret.close();
    QDir(m_work.path()).mkdir(QStringLiteral("run"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client needs no display to find its files.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.filePath(QStringLiteral("run")));
    const QString dumpPath = m_work.filePath(QStringLiteral("client.txt"));
    env.insert(QStringLiteral("PELLORA_TEST_DUMP"), dumpPath);
    // Only the installation may serve the client.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));

    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(env);
    m_server->setStandardErrorFile(m_work.filePath(QStringLiteral("server.log")));
    m_server->start(Prefixed(at.server),
                    {"--port", "0", "--secret-file", secret.fileName(), "--bot-wait-ms", "0"});
    ASSERT_TRUE(m_server->waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return m_server->canReadLine(); }, Scaled(10000))) << "no port";
    const QString first = QString::fromUtf8(m_server->readLine()).trimmed();
    ASSERT_TRUE(first.startsWith(QStringLiteral("listening on "))) << first.toStdString();

    m_lobby = std::make_unique<QProcess>();
    m_lobby->setProcessEnvironment(env);
    m_lobby->setStandardErrorFile(m_work.filePath(QStringLiteral("lobby.log")));
    m_lobby->start(Prefixed(at.lobby),
                   {"--headless", "--server", "127.0.0.1:" + first.mid(13), "--account", "dana",
                    "--secret-file", secret.fileName()});
    ASSERT_TRUE(m_lobby->waitForStarted(5000));
    ASSERT_TRUE(
        WaitFor([&] { return DumpValue(ReadText(dumpPath), "verified") == "1"; }, Scaled(30000)))
        << ReadText(dumpPath).toStdString() << ReadText(m_work.filePath("lobby.log")).toStdString();
    const QString dump = ReadText(dumpPath);
    EXPECT_EQ(QFileInfo(DumpValue(dump, "programFolder")).canonicalFilePath(),
              QFileInfo(Prefixed(folder)).canonicalFilePath());
    EXPECT_EQ(DumpValue(dump, "soundsFound"), QStringLiteral("1"));
    // The sound stack is opened from beside the program with the first sound.
    EXPECT_EQ(DumpValue(dump, "soundModuleFound"), QStringLiteral("1"));
    // The phrases are installed when the tree has them.
    EXPECT_EQ(DumpValue(dump, "phrasesFound"),
              QFileInfo::exists(QStringLiteral(PELLORA_SOURCE_DIR "/common/chat.txt"))
                  ? QStringLiteral("1")
                  : QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Installed, ::testing::Values(&kPrefix, &kDebian),
                         [](const auto& info) { return std::string(info.param->name); });

// What Debian's checkers say of the packages, the desktop entry, the AppStream metadata and the
// service unit: no error from any of them, and the unit's sandbox rated 2.0 or better.
TEST(DebianPackages, PassDebiansCheckers) {
    const Packages& packages = Packages::Get();
    ASSERT_TRUE(packages.ok) << packages.log.toStdString();
    const QString root = packages.Root();
    const QString unit = root + "/lib/systemd/system/pellora-server.service";
    // The unit's dependencies on the system's targets are resolved inside the root.
    for (const QFileInfo& target :
         QDir(QStringLiteral("/lib/systemd/system")).entryInfoList({"*.target"}, QDir::Files)) {
        QFile::copy(target.filePath(), root + "/lib/systemd/system/" + target.fileName());
    }
    struct Check {
        const char* program;
        QStringList args;
    };
    QStringList lintian{"--fail-on", "error", "--tag-display-limit", "0"};
    lintian << packages.debs;
    const Check checks[] = {
        {"lintian", lintian},
        {"desktop-file-validate", {root + "/usr/share/applications/pellora-lobby.desktop"}},
        {"appstreamcli",
         {"validate", "--no-net", root + "/usr/share/metainfo/org.pellora.Pellora.metainfo.xml"}},
        {"systemd-analyze", {"verify", "--root=" + root, "pellora-server.service"}},
        {"systemd-analyze", {"security", "--offline=true", "--threshold=20", unit}},
    };
    for (const Check& check : checks) {
        int code = 0;
        const QString out = RunToEnd(QString::fromLatin1(check.program), check.args, &code);
        EXPECT_EQ(code, 0) << check.program << " " << check.args.join(' ').toStdString() << "\n"
                           << out.toStdString();
    }
    // The configuration is the administrator's: dpkg keeps their changes across upgrades.
    int code = 0;
    const QString conffiles =
        RunToEnd(QStringLiteral("dpkg-deb"),
                 {"--info", packages.debs.filter(QStringLiteral("pellora-server")).value(0),
                  QStringLiteral("conffiles")},
                 &code);
    EXPECT_EQ(conffiles.trimmed(), QStringLiteral("/etc/pellora/server.conf"));
}

}  // namespace
