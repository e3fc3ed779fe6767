#pragma once
// The lobby's end of the lobby bus: listens on the socket of its window title in the user's
// private runtime folder, takes connections from clients of the same user only, and passes
// frames both ways.

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>

#include <functional>
#include <vector>

#include "qt/platform/lobby_bus.h"

namespace pellora::lobby {

class BusServer : public QObject {
  public:
    explicit BusServer(QObject* parent = nullptr) : QObject(parent) {}
    ~BusServer() override;

    // Starts listening for the title; false with `error` set when the folder is refused or
    // another live lobby already has this title.
    bool Listen(const QString& title, QString* error);
    QString SocketPath() const { return m_path; }

    // Sends a frame to every connected client. A client that has stopped reading is dropped
    // once this many bytes wait for it, rather than kept in memory without bound.
    static constexpr qint64 kMaxUnsentBytes = 64 * 1024;
    void Send(const bus::Frame& frame);
    int ClientCount() const { return static_cast<int>(m_clients.size()); }

    std::function<void(const bus::Frame&)> onFrame;
    std::function<void()> onClientsChanged;

  private:
    struct Peer {
        QLocalSocket* socket;
        bus::FrameReader reader;
    };
    void Accept();
    void Drop(QLocalSocket* socket);

    QLocalServer m_server;
    QString m_path;
    std::vector<Peer> m_clients;
};

}  // namespace pellora::lobby
