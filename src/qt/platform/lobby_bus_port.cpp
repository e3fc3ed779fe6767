#include "qt/platform/qt_ports.h"

namespace pellora::qt {
namespace {

// A local socket either answers at once or not at all; this only bounds a lobby that has
// stopped reading.
constexpr int kLocalWaitMs = 1000;
constexpr int kReopenPeriodMs = 1000;

}  // namespace

LobbyBus::LobbyBus(const CoreEvents& events)
    : m_events(events), m_folder(bus::PrepareRuntimeFolder()) {
    m_reopen.setSingleShot(true);
    m_reopen.setInterval(kReopenPeriodMs);
    QObject::connect(&m_reopen, &QTimer::timeout, this, [this] {
        if (m_haveTitle && !Open(m_title)) m_reopen.start();
    });
}

LobbyBus::~LobbyBus() {
    // Dropping the connection here is no event for the core.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool LobbyBus::Open(const QString& title) {
    if (!m_folder.ok()) return false;
    if (m_socket && m_title == title && m_socket->state() == QLocalSocket::ConnectedState) {
        return true;
    }
    m_title = title;
    m_haveTitle = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_reader = bus::FrameReader{};
    m_socket = std::make_unique<QLocalSocket>();
    m_socket->connectToServer(bus::LobbySocketPath(m_folder.path, title));
    if (!m_socket->waitForConnected(kLocalWaitMs) ||
        !bus::PeerIsSameUser(m_socket->socketDescriptor())) {
        m_socket->abort();
        m_socket.reset();
        return false;
    }
    m_reopen.stop();
    QObject::connect(m_socket.get(), &QLocalSocket::readyRead, this, [this] { OnReadyRead(); });
    QObject::connect(m_socket.get(), &QLocalSocket::disconnected, this,
                     [this] { OnDisconnected(); });
    return true;
}

bool LobbyBus::Exists(const std::string& title) {
    return Open(QString::fromStdString(title));
}

void LobbyBus::Write(const std::string& title, const bus::Frame& frame, bool wait) {
    if (!Open(QString::fromStdString(title))) return;
    m_socket->write(bus::EncodeFrame(frame));
    m_socket->flush();
    if (wait && m_socket->bytesToWrite() > 0) m_socket->waitForBytesWritten(kLocalWaitMs);
}

void LobbyBus::Post(const std::string& title, std::uint32_t message, std::uint32_t wParam,
                    std::uint32_t lParam) {
    Write(title, {message, wParam, lParam}, false);
}

void LobbyBus::Send(const std::string& title, std::uint32_t message, std::uint32_t wParam,
                    std::uint32_t lParam) {
    Write(title, {message, wParam, lParam}, true);
}

void LobbyBus::OnReadyRead() {
    // One frame at a time, reading again after each: a message may wait in the event loop
    // (leaving a table does), and frames that arrive meanwhile raise no second readyRead.
    while (m_socket) {
        m_reader.Append(m_socket->readAll());
        const auto frame = m_reader.Next();
        if (!frame) return;
        if (m_listener == nullptr) continue;
        m_listener->OnLobbyMessage(frame->message, frame->wParam, frame->lParam);
        m_events.Done();
    }
}

void LobbyBus::OnDisconnected() {
    // Deleting the socket inside its own signal is not safe; let the event loop do it.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket.release()->deleteLater();
    }
    if (m_haveTitle) m_reopen.start();
}

}  // namespace pellora::qt
