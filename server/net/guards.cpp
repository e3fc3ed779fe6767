/*
 * Accepts TCP connections on a raw listening socket, asks admit about each peer address and passes
 * admitted descriptors to accepted; refused ones are reset at once. Listen binds and registers a
 * read notifier that runs OnReadable, which takes at most 64 connections per turn and pauses
 * briefly when descriptors or memory run out. AttemptBudget is a token bucket per key: m_burst
 * credits at most, refilled at m_perMinute per minute; Spend takes one and Exhausted reports less
 * than one left.
 */
#include "net/guards.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellora::server {
namespace {

// Connections taken per turn of the event loop; the rest wait in the kernel's backlog.
constexpr int kAcceptsPerTurn = 64;
// Many players arrive at once when a lobby fills its tables.
constexpr int kListenBacklog = 1024;
// Out of descriptors: accepting again at once would only spin.
constexpr int kAcceptPauseMs = 100;

QString PeerAddress(const sockaddr_storage& peer) {
    QHostAddress address(reinterpret_cast<const sockaddr*>(&peer));
    // An IPv4 peer on a dual-stack socket counts as its IPv4 address.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) address = QHostAddress(v4);
    return address.toString();
}

// A reset rather than an orderly close: nothing is left in TIME_WAIT for a refused peer.
void CloseAtOnce(qintptr descriptor) {
    const linger reset{1, 0};
    setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(static_cast<int>(descriptor));
}

}  // namespace

double AttemptBudget::Refilled(const Bucket& b, std::int64_t nowMs) const {
    // Example: burst 5, 10 per minute, credit 2 at time 0: at 30000 ms refill adds 5, giving 7,
    // capped to 5.
    return std::min(m_burst, b.credit + static_cast<double>(nowMs - b.at) * m_perMinute / 60000.0);
}

bool AttemptBudget::Exhausted(const std::string& key, std::int64_t nowMs) {
    const auto it = m_buckets.find(key);
    // A key never spent is never exhausted.
    return it != m_buckets.end() && Refilled(it->second, nowMs) < 1;
}

void AttemptBudget::Spend(const std::string& key, std::int64_t nowMs) {
    const auto [it, fresh] = m_buckets.try_emplace(key, Bucket{m_burst, nowMs});
    Bucket& b = it->second;
    // A new key starts at m_burst and loses one. Credit stops at zero and at moves to now, so
    // attempts made while empty keep the key empty.
    b.credit = std::max(0.0, (fresh ? b.credit : Refilled(b, nowMs)) - 1);
    b.at = nowMs;
}

void AttemptBudget::Prune(std::int64_t nowMs) {
    // A full bucket behaves exactly like an absent key, which starts full, so dropping it changes
    // no outcome.
    std::erase_if(m_buckets,
                  [&](const auto& entry) { return Refilled(entry.second, nowMs) >= m_burst; });
}

GuardedListener::~GuardedListener() {
    Close();
}

bool GuardedListener::Listen(const QHostAddress& address, quint16 port, QString* error) {
    sockaddr_storage local{};
    socklen_t length = 0;
    // Any address that is not IPv6, including QHostAddress::Any, takes the IPv4 branch.
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, bytes.c, sizeof bytes.c);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof *v4;
    }
    // Nonblocking, so accept4 returns an error instead of waiting once the backlog is empty.
    m_fd = socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (m_fd < 0 || setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(m_fd, reinterpret_cast<const sockaddr*>(&local), length) != 0 ||
        listen(m_fd, kListenBacklog) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        *error = QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Each failure reports errno's text and closes whatever was opened.
        Close();
        return false;
    }
    // Read back through getsockname, so port 0 gives the port the kernel chose.
    m_port = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
    return true;
}

void GuardedListener::Close() {
    // The notifier goes first, so it unregisters while its descriptor is still open.
    m_notifier.reset();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void GuardedListener::OnReadable() {
    // Stopping at 64 lets other events run; connections still waiting make the notifier fire again
    // next turn.
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // On resource errors the waiting connection would wake the notifier again at once, so
            // it is switched off for 100 ms; any other error, EAGAIN included, just ends the turn.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                m_notifier->setEnabled(false);
                QTimer::singleShot(kAcceptPauseMs, this, [this] {
                    // m_notifier is checked because Close may have reset it in the meantime.
                    if (m_notifier) m_notifier->setEnabled(true);
                });
            }
            return;
        }
        const QString address = PeerAddress(peer);
        // With no admit callback set, every connection is refused.
        if (!admit || !admit(address)) {
            CloseAtOnce(fd);
            continue;
        }
        accepted(fd, address);
    }
}

}  // namespace pellora::server
