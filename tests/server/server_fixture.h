/*
 * Each test gets a fresh temporary folder holding the secret file, which SetUp writes before
 * anything else runs. StartServer then launches the server binary pointed at that secret and at a
 * store in the same folder, and AddClient connects scripted clients to the port the running server
 * reports, so the calls must come in that order. TearDown destroys the clients first, then stops a
 * server that is still running, and dumps the server log when the test has failed.
 */
#pragma once
// The real pellora-server on loopback for integration tests: a private folder with the secret
// and the account store, the server process ended by its pid, and scripted protocol clients.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "seat_key.h"
#include "support/live.h"
#include "testing/protocol_client.h"
#include "testing/server_process.h"

namespace pellora::server {

using testing::ProtocolClient;
using testing::ServerProcess;
using test_support::App;
using test_support::WaitFor;

inline const QByteArray kSecret = "integration-secret";

// Signs a seat key with the integration secret that expires lifetime seconds from now. A negative
// lifetime, such as -10, yields a key that has already expired.
inline QByteArray Key(const std::string& account, int table, int seat, qint64 lifetime = 120) {
    return MakeSeatKey(kSecret, QString::fromStdString(account), table, seat,
                       QDateTime::currentSecsSinceEpoch() + lifetime);
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir_.isValid());
        QFile secret(dir_.filePath("secret"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(kSecret + "\n");
    }

    void StartServer(std::vector<std::string> args) {
        // Secret and store paths are appended after the test's own arguments. Because every server
        // started within one test shares players.db, a restarted server sees what the previous one
        // saved.
        args.insert(args.end(), {"--secret-file", dir_.filePath("secret").toStdString(), "--store",
                                 dir_.filePath("players.db").toStdString()});
        std::string error;
        ASSERT_TRUE(server_.Start(PELLORA_SERVER_BINARY, args,
                                  dir_.filePath("server.log").toStdString(), 10000, &error))
            << error;
    }

    ProtocolClient& AddClient(const std::string& account, QByteArray key) {
        // Clients are held through unique_ptr, so references handed out by earlier calls stay
        // valid as the vector grows.
        clients_.push_back(std::make_unique<ProtocolClient>(account, std::move(key)));
        clients_.back()->ConnectTo(static_cast<quint16>(server_.Port()));
        return *clients_.back();
    }

    std::string ServerLog() {
        QFile log(dir_.filePath("server.log"));
        // Rereads the whole log on each call; tests poll it while the server runs to wait for
        // specific lines.
        log.open(QIODevice::ReadOnly);
        return log.readAll().toStdString();
    }

    // The server ends cleanly on SIGTERM (under the sanitizers this also means no leak report).
    void StopServer() {
        // Stop's return value is checked as a wait status: the server must have exited normally
        // with code 0.
        const int status = server_.Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "server exit status " << status;
    }

    void TearDown() override {
        clients_.clear();
        // A server that a test already stopped and did not restart has no positive pid and is
        // skipped.
        if (server_.Pid() > 0) StopServer();
        // The log is printed after the server has stopped, so it holds everything it wrote.
        if (HasFailure()) std::fprintf(stderr, "server log:\n%s\n", ServerLog().c_str());
    }

    QTemporaryDir dir_;
    ServerProcess server_;
    std::vector<std::unique_ptr<ProtocolClient>> clients_;
};

}  // namespace pellora::server
