#include <algorithm>
#include <string>

#include "platform/qt/qt_ports.h"

namespace pellora::qt {

Socket::Socket(const CoreEvents& events) : m_events(events) {
    // Small packets go out at once: the pump sends one per tick and the server answers it.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(&m_socket, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, this, [this] { OnDisconnected(); });
    QObject::connect(&m_socket, &QTcpSocket::connected, this, [this] { m_reached = true; });
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError error) { OnError(error); });
}

Socket::~Socket() {
    m_socket.disconnect(this);
    m_socket.abort();
}

void Socket::Connect(const std::string& host, std::uint16_t port) {
    m_closing = true;
    m_socket.abort();
    m_closing = false;
    m_failed = false;
    m_reached = false;
    ++m_connectCalls;
    m_socket.connectToHost(QString::fromStdString(host), port);
}

void Socket::Close() {
    m_closing = true;
    m_socket.abort();
    m_closing = false;
    m_failed = false;
}

bool Socket::IsConnected() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void Socket::Send(std::span<const std::uint8_t> bytes) {
    if (!IsConnected()) return;
    m_socket.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    m_socket.flush();
    if (bytes.size() == 272) ++m_sentByType[bytes[3]];
}

std::size_t Socket::Read(std::span<std::uint8_t> into) {
    const qint64 n =
        m_socket.read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void Socket::OnReadyRead() {
    const qint64 available = m_socket.bytesAvailable();
    if (available <= 0 || m_listener == nullptr) return;
    m_listener->OnDataArrival(static_cast<std::size_t>(available));
    m_events.Done();
}

// A connection that cannot come about (refused, unreachable, unknown host) is reported
// at once, so a wait for it ends now rather than at its time-out. Errors of an established
// connection show as the connection being gone.
void Socket::OnError(QAbstractSocket::SocketError error) {
    if (m_closing) return;
    // The server closing is an ordinary end, not a fault.
    if (m_log != nullptr && error != QAbstractSocket::RemoteHostClosedError) {
        m_log->Write("socket error " + std::to_string(static_cast<int>(error)) + ": " +
                     m_socket.errorString().toStdString());
    }
    if (m_reached) return;
    m_failed = true;
    m_events.Done();
}

void Socket::OnDisconnected() {
    if (m_closing || m_listener == nullptr) return;
    m_listener->OnClose();
    m_events.Done();
}

}  // namespace pellora::qt
