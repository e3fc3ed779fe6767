// `cmake --install` into a temporary prefix, then the installed lobby seats a player with the
// installed client at a real server: the client finds its sounds and phrases from wherever it
// was installed, and every program answers --help.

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

class Installed : public ::testing::Test {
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

    QString Prefixed(const QString& path) const { return m_prefix.filePath(path); }

    QTemporaryDir m_prefix;
    QTemporaryDir m_work;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_lobby;
};

TEST_F(Installed, TheInstalledLobbyStartsTheInstalledClientWhichFindsItsFiles) {
    ASSERT_TRUE(m_prefix.isValid() && m_work.isValid());
    int code = 0;
    const QString log =
        RunToEnd(QStringLiteral(PELLORA_CMAKE),
                 {"--install", PELLORA_BUILD_DIR, "--prefix", m_prefix.path()}, &code);
    ASSERT_EQ(code, 0) << log.toStdString();

    for (const char* path :
         {"bin/pellora-lobby", "bin/pellora-server", "bin/pellora", "lib/pellora/bin/pellora",
          "lib/pellora/common/music/majiang.wav", "share/applications/pellora-lobby.desktop",
          "share/icons/hicolor/256x256/apps/pellora.png"}) {
        EXPECT_TRUE(QFileInfo::exists(Prefixed(path))) << path;
    }
    EXPECT_EQ(QFileInfo(Prefixed("bin/pellora")).canonicalFilePath(),
              QFileInfo(Prefixed("lib/pellora/bin/pellora")).canonicalFilePath());
    for (const char* program : {"bin/pellora", "bin/pellora-lobby", "bin/pellora-server"}) {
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
    m_server->start(Prefixed("bin/pellora-server"),
                    {"--port", "0", "--secret-file", secret.fileName(), "--bot-wait-ms", "0"});
    ASSERT_TRUE(m_server->waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return m_server->canReadLine(); }, Scaled(10000))) << "no port";
    const QString first = QString::fromUtf8(m_server->readLine()).trimmed();
    ASSERT_TRUE(first.startsWith(QStringLiteral("listening on "))) << first.toStdString();

    m_lobby = std::make_unique<QProcess>();
    m_lobby->setProcessEnvironment(env);
    m_lobby->setStandardErrorFile(m_work.filePath(QStringLiteral("lobby.log")));
    m_lobby->start(Prefixed("bin/pellora-lobby"),
                   {"--headless", "--server", "127.0.0.1:" + first.mid(13), "--account", "dana",
                    "--secret-file", secret.fileName()});
    ASSERT_TRUE(m_lobby->waitForStarted(5000));
    ASSERT_TRUE(
        WaitFor([&] { return DumpValue(ReadText(dumpPath), "verified") == "1"; }, Scaled(30000)))
        << ReadText(dumpPath).toStdString() << ReadText(m_work.filePath("lobby.log")).toStdString();
    const QString dump = ReadText(dumpPath);
    EXPECT_EQ(QFileInfo(DumpValue(dump, "programFolder")).canonicalFilePath(),
              QFileInfo(Prefixed("lib/pellora/bin")).canonicalFilePath());
    EXPECT_EQ(DumpValue(dump, "soundsFound"), QStringLiteral("1"));
    // The sound stack is opened from beside the program with the first sound.
    EXPECT_EQ(DumpValue(dump, "soundModuleFound"), QStringLiteral("1"));
    // The phrases are installed when the tree has them.
    EXPECT_EQ(DumpValue(dump, "phrasesFound"),
              QFileInfo::exists(QStringLiteral(PELLORA_SOURCE_DIR "/common/chat.txt"))
                  ? QStringLiteral("1")
                  : QStringLiteral("0"));
}

}  // namespace
