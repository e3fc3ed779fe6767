#pragma once
// The lobby bus as both ends see it: where the per-user runtime folder is, which socket a lobby
// title listens on, and the 12-byte frames (message, wParam, lParam; little-endian) that travel
// in both directions. Shared by the client's bus port and the lobby program.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace pellora::bus {

struct Frame {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    bool operator==(const Frame&) const = default;
};

inline constexpr int kFrameSize = 12;

QByteArray EncodeFrame(const Frame& frame);

// Collects bytes as they arrive and cuts them into whole frames.
class FrameReader {
  public:
    void Append(const QByteArray& bytes) { m_pending.append(bytes); }
    std::optional<Frame> Next();

  private:
    QByteArray m_pending;
};

// The private folder of this user's buses and lock: $XDG_RUNTIME_DIR/pellora, or
// /tmp/pellora-<uid> without XDG_RUNTIME_DIR. Created with mode 0700; a folder owned by
// another user (or a symbolic link, or not a folder) is refused, since whoever owns it could
// read or spoof every message.
struct RuntimeFolder {
    QString path;   // empty when refused
    QString error;  // why it was refused
    bool ok() const { return !path.isEmpty(); }
};
RuntimeFolder PrepareRuntimeFolder();

// "lobby-<first 32 hex digits of SHA-256 of the title's UTF-8>.sock"
QString LobbySocketName(const QString& title);
QString LobbySocketPath(const QString& folder, const QString& title);

// True when the process at the other end of the connected Unix socket `fd` runs as this user.
bool PeerIsSameUser(qintptr fd);

}  // namespace pellora::bus
