#include "bus_server.h"

#include <QFile>

#include <algorithm>

namespace pellora::lobby {

BusServer::~BusServer() {
    for (Peer& p : m_clients) {
        p.socket->disconnect(this);
        p.socket->abort();
    }
    m_server.close();
}

bool BusServer::Listen(const QString& title, QString* error) {
    const bus::RuntimeFolder folder = bus::PrepareRuntimeFolder();
    if (!folder.ok()) {
        if (error) *error = folder.error;
        return false;
    }
    m_path = bus::LobbySocketPath(folder.path, title);
    if (QFile::exists(m_path)) {
        // A socket file that answers belongs to a running lobby of the same title; one that
        // does not is left over from a lobby that crashed and is replaced.
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500)) {
            if (error)
                *error = QStringLiteral("a lobby titled \"%1\" is already running").arg(title);
            return false;
        }
        QLocalServer::removeServer(m_path);
    }
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_path)) {
        if (error) *error = m_server.errorString();
        return false;
    }
    QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] { Accept(); });
    return true;
}

void BusServer::Accept() {
    while (QLocalSocket* s = m_server.nextPendingConnection()) {
        // The folder is private already; the peer check keeps a socket passed on by another
        // user's process from talking to this lobby.
        if (!bus::PeerIsSameUser(s->socketDescriptor())) {
            s->abort();
            s->deleteLater();
            continue;
        }
        m_clients.push_back({s, {}});
        QObject::connect(s, &QLocalSocket::readyRead, this, [this, s] {
            auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                   [s](const Peer& p) { return p.socket == s; });
            if (it == m_clients.end()) return;
            it->reader.Append(s->readAll());
            std::vector<bus::Frame> frames;
            while (auto f = it->reader.Next()) frames.push_back(*f);
            for (const bus::Frame& f : frames) {
                if (onFrame) onFrame(f);
            }
        });
        QObject::connect(s, &QLocalSocket::disconnected, this, [this, s] { Drop(s); });
        if (onClientsChanged) onClientsChanged();
    }
}

void BusServer::Drop(QLocalSocket* socket) {
    auto it = std::find_if(m_clients.begin(), m_clients.end(),
                           [socket](const Peer& p) { return p.socket == socket; });
    if (it == m_clients.end()) return;
    m_clients.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    if (onClientsChanged) onClientsChanged();
}

void BusServer::Send(const bus::Frame& frame) {
    const QByteArray bytes = bus::EncodeFrame(frame);
    std::vector<QLocalSocket*> stalled;
    for (Peer& p : m_clients) {
        if (p.socket->bytesToWrite() + bytes.size() > kMaxUnsentBytes) {
            stalled.push_back(p.socket);
            continue;
        }
        p.socket->write(bytes);
        p.socket->flush();
    }
    for (QLocalSocket* s : stalled) {
        Drop(s);  // unhooks it first, so the abort below calls nothing back
        s->abort();
    }
}

}  // namespace pellora::lobby
