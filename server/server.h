#pragma once
// The table server: accepts connections, cuts their byte streams into packets, checks logins
// and reconnects against the seat keys, and hands each seated connection's packets to its
// table. One thread, Qt's event loop; every table is advanced by one periodic tick.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <map>
#include <memory>
#include <random>

#include "player_store.h"
#include "settings.h"
#include "table.h"

class QTcpSocket;

namespace pellora::server {

class TableServer : public QObject, private TableEnv {
  public:
    TableServer(ServerSettings settings, QByteArray secret, PlayerStore& store);
    ~TableServer() override;

    // Listens; false with *error when the address or port cannot be used.
    bool Start(QString* error);
    quint16 Port() const;
    // Tells every table it is closed, saves the accounts and stops listening.
    void Shutdown(const QString& text);

  private:
    struct Connection {
        int id = 0;
        QTcpSocket* socket = nullptr;
        QByteArray pending;  // at most one partial packet
        std::int64_t lastReceived = 0;
        double credit = 0;  // packets the connection may still send (refills with time)
        std::int64_t creditAt = 0;
        bool loggedIn = false;
        int table = -1;
        int seat = -1;
        bool closing = false;
        std::int64_t closingSince = 0;
        std::int64_t seatedAt = 0;  // when the login or reconnect reply went out
        bool keptAlive = false;     // the first keep-alive has been logged
    };

    void OnNewConnection();
    void OnReadyRead(int id);
    void OnSocketGone(int id);
    void OnTick();
    void HandlePacket(Connection& c, const Packet& packet);
    void HandleLogin(Connection& c, const Packet& packet, bool reconnect);
    void Drop(int id, const char* reason);
    Table& TableFor(int id);
    std::int64_t Now() const { return clock_.elapsed(); }

    // TableEnv
    void Deliver(int connection, const Packet& packet) override;
    void Release(int connection, bool close) override;
    void Log(const std::string& line) override;
    void SavePlayer(const PlayerRecord& player) override;
    std::uint32_t NextDealId() override;
    std::uint16_t NewToken() override;

    ServerSettings settings_;
    QByteArray secret_;
    PlayerStore& store_;
    QTcpServer listener_;
    QTimer tick_;
    QElapsedTimer clock_;
    std::mt19937_64 rng_;
    std::map<int, Connection> connections_;
    std::map<int, std::unique_ptr<Table>> tables_;
    int nextConnection_ = 1;
    std::uint32_t nextDealId_ = 1;
    std::int64_t lastSave_ = 0;
};

void LogInfo(const std::string& line);

}  // namespace pellora::server
