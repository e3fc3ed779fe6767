/*
 * Frames travel as three 32-bit words, lowest byte first, and the reader hands out one whole frame
 * per call while keeping any remainder. The runtime folder is created or checked before any socket
 * path is built inside it.
 */
#include "qt/platform/lobby_bus.h"

#include <QCryptographicHash>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace pellora::bus {
namespace {

// Byte i holds bits 8i to 8i+7, so 0x01020304 appends 04 03 02 01.
void PutU32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Needs four bytes from `at`; Next ensures this by checking kFrameSize first.
std::uint32_t GetU32(const QByteArray& in, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // The unsigned char cast keeps a byte such as 0xFF from sign-extending into the higher
        // bits.
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    return v;
}

QString BaseFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg) + QStringLiteral("/pellora");
    return QStringLiteral("/tmp/pellora-%1").arg(getuid());
}

}  // namespace

QByteArray EncodeFrame(const Frame& frame) {
    QByteArray out;
    out.reserve(kFrameSize);
    PutU32(out, frame.message);
    PutU32(out, frame.wParam);
    PutU32(out, frame.lParam);
    return out;
}

std::optional<Frame> FrameReader::Next() {
    // A partial frame waits for more bytes; bytes past the first frame stay for the next call.
    if (m_pending.size() < kFrameSize) return std::nullopt;
    Frame f{GetU32(m_pending, 0), GetU32(m_pending, 4), GetU32(m_pending, 8)};
    m_pending.remove(0, kFrameSize);
    return f;
}

RuntimeFolder PrepareRuntimeFolder() {
    const QString path = BaseFolder();
    const QByteArray native = path.toLocal8Bit();
    // EEXIST is accepted; the lstat below then refuses a link or a non-folder at that name.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return {{}, QStringLiteral("cannot create %1: %2").arg(path, strerror(errno))};
    }
    struct stat st {};
    if (lstat(native.constData(), &st) != 0) {
        return {{}, QStringLiteral("cannot read %1: %2").arg(path, strerror(errno))};
    }
    if (!S_ISDIR(st.st_mode)) return {{}, QStringLiteral("%1 is not a folder").arg(path)};
    if (st.st_uid != getuid()) {
        return {{}, QStringLiteral("%1 belongs to another user").arg(path)};
    }
    // An existing folder of ours with looser rights (an older umask, a copy) is tightened.
    if ((st.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0) {
        return {{}, QStringLiteral("cannot make %1 private: %2").arg(path, strerror(errno))};
    }
    return {path, {}};
}

QString LobbySocketName(const QString& title) {
    const QByteArray hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("lobby-") + QString::fromLatin1(hash.toHex().left(32)) +
           QStringLiteral(".sock");
}

QString LobbySocketPath(const QString& folder, const QString& title) {
    return folder + QLatin1Char('/') + LobbySocketName(title);
}

bool PeerIsSameUser(qintptr fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // A failed query counts as another user, so Open drops the connection.
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

}  // namespace pellora::bus
