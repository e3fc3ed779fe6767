#pragma once
// The lobby's work with and without a window: listen on the bus, seat the player by starting
// the client with a fresh seat key, and pass messages between the user and the client.

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>

#include <functional>
#include <memory>

#include "bus_server.h"
#include "seat.h"

namespace pellora::lobby {

class Lobby : public QObject {
  public:
    explicit Lobby(Options options);
    ~Lobby() override;

    bool Listen(QString* error);
    // Operators' mode: signs a key for the seat in options() with the secret file and starts
    // the client; false with `error` when it cannot.
    bool Seat(QString* error);
    // Starts the client for a seat with a key the server granted.
    bool StartClient(const pellora::lobby::Seat& seat, const QByteArray& key, QString* error);
    void SendToClient(quint32 message);
    bool ClientRunning() const;

    Options& options() { return m_options; }

    std::function<void(const bus::Frame&)> onFrame;
    std::function<void(int exitCode)> onClientExit;
    std::function<void()> onClientsChanged;

  private:
    QString ClientProgram() const;

    Options m_options;
    BusServer m_bus;
    std::unique_ptr<QProcess> m_client;
};

// A one-line description of what a message from the client means, for the status line.
QString DescribeMessage(const bus::Frame& frame);

}  // namespace pellora::lobby
