#pragma once
// The client's log: $XDG_STATE_HOME/pellora/client.log (default ~/.local/state/pellora), one
// timestamped line per fault. It stays small: past maxBytes the file becomes client.log.1
// (replacing the one before), and a line written several times within a minute is counted
// instead of written again. Only a regular file of the user is written, never through a link
// and never waiting: anything else at client.log turns the log off (said once on the error
// output), and the program runs on.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/ports.h"

namespace pellora::qt {

class FileLog : public LogPort {
  public:
    static constexpr qint64 kDefaultMaxBytes = 128 * 1024;
    static constexpr int kRepeatsPerMinute = 3;

    // `nowMs` is a monotonic clock in milliseconds; the system's when empty.
    explicit FileLog(QString folder, qint64 maxBytes = kDefaultMaxBytes,
                     std::function<std::int64_t()> nowMs = {});
    ~FileLog() override;

    // $XDG_STATE_HOME/pellora, or ~/.local/state/pellora.
    static QString DefaultFolder();

    void Write(const std::string& line) override;
    QString Path() const { return m_path; }

  private:
    struct Repeats {
        std::int64_t since = 0;
        int written = 0;
        int suppressed = 0;
    };
    void Append(const std::string& line);
    // client.log opened for appending, or -1.
    int Open(const QByteArray& path);
    void Refuse(const char* why);
    void ReportSuppressed(const std::string& line, const Repeats& r);

    QString m_folder;
    QString m_path;
    qint64 m_maxBytes;
    std::function<std::int64_t()> m_now;
    std::map<std::string, Repeats> m_repeats;
    bool m_refused = false;
};

}  // namespace pellora::qt
