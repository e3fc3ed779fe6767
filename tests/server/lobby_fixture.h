#pragma once
// A real pellora-server with its lobby endpoint on loopback, and lobby clients that pin the
// certificate the server made for itself.

#include "server_fixture.h"
#include "testing/lobby_client.h"

#include <QJsonArray>

namespace pellora::server {

using testing::LobbyClient;

class LobbyTest : public ServerTest {
  protected:
    void StartLobbyServer(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--lobby-port", "0"});
        StartServer(std::move(args));
        lobbyPort_ = std::atoi(server_.WaitForLine("lobby listening on ", 10000).c_str());
        fingerprint_ =
            QByteArray::fromStdString(server_.WaitForLine("lobby certificate sha256 ", 5000));
        ASSERT_GT(lobbyPort_, 0);
        ASSERT_EQ(fingerprint_.size(), 64);
    }

    LobbyClient& Lobby() {
        lobbies_.push_back(std::make_unique<LobbyClient>(fingerprint_));
        lobbies_.back()->Open(static_cast<quint16>(lobbyPort_));
        return *lobbies_.back();
    }

    // A lobby signed up (or in) as `account`; fails the test otherwise.
    LobbyClient& SignedIn(const QString& account, const QString& password, bool signUp = true) {
        LobbyClient& lobby = Lobby();
        if (signUp) {
            lobby.SignUp(account, password);
        } else {
            lobby.SignIn(account, password);
        }
        QString code;
        EXPECT_TRUE(lobby.Answer("signed_in", &code, 30000)) << "code " << code.toStdString();
        EXPECT_TRUE(lobby.Take("tables"));
        return lobby;
    }

    static QString SeatOf(const LobbyClient& lobby, int table, int seat) {
        auto it = lobby.tables.find(table);
        if (it == lobby.tables.end()) return QStringLiteral("<no table>");
        return it->second.value("seats").toArray().at(seat).toString();
    }

    void TearDown() override {
        lobbies_.clear();
        ServerTest::TearDown();
    }

    int lobbyPort_ = 0;
    QByteArray fingerprint_;
    std::vector<std::unique_ptr<LobbyClient>> lobbies_;
};

}  // namespace pellora::server
