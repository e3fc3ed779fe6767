#include "qt/platform/file_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

namespace pellora::qt {
namespace {

constexpr std::int64_t kRepeatWindowMs = 60000;
// Distinct lines remembered for counting repeats; beyond this the counts start again.
constexpr std::size_t kLinesRemembered = 256;

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FileLog::FileLog(QString folder, qint64 maxBytes, std::function<std::int64_t()> nowMs)
    : m_folder(std::move(folder)),
      m_path(m_folder + QStringLiteral("/client.log")),
      m_maxBytes(maxBytes),
      m_now(nowMs ? std::move(nowMs) : SteadyMs) {}

FileLog::~FileLog() {
    for (const auto& [line, r] : m_repeats) ReportSuppressed(line, r);
}

QString FileLog::DefaultFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/pellora");
}

void FileLog::Write(const std::string& line) {
    const std::int64_t now = m_now();
    Repeats& r = m_repeats.try_emplace(line, Repeats{now, 0, 0}).first->second;
    if (now - r.since >= kRepeatWindowMs) {
        ReportSuppressed(line, r);
        r = Repeats{now, 0, 0};
    }
    if (r.written < kRepeatsPerMinute) {
        ++r.written;
        Append(line);
    } else {
        ++r.suppressed;
    }
    if (m_repeats.size() > kLinesRemembered) {
        for (const auto& [text, counts] : m_repeats) ReportSuppressed(text, counts);
        m_repeats.clear();
    }
}

void FileLog::ReportSuppressed(const std::string& line, const Repeats& r) {
    if (r.suppressed > 0) {
        Append("(" + std::to_string(r.suppressed) + " more times within a minute) " + line);
    }
}

void FileLog::Append(const std::string& line) {
    if (m_refused) return;
    const QByteArray folder = QFile::encodeName(m_folder);
    // Private: the log tells when and where the user played. A folder that is there already
    // keeps its mode.
    if (::mkdir(folder.constData(), 0700) != 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
        ::mkdir(folder.constData(), 0700);
    }
    const QByteArray text = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() +
                            " pid " + QByteArray::number(getpid()) + ": " +
                            QByteArray::fromStdString(line) + '\n';
    const QByteArray path = QFile::encodeName(m_path);
    int fd = Open(path);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size + text.size() > m_maxBytes) {
        // Names move, never the files behind them: a link or a folder at client.log.1 is
        // replaced or left, never written through.
        ::close(fd);
        const QByteArray previous = path + ".1";
        ::unlink(previous.constData());
        ::rename(path.constData(), previous.constData());
        fd = Open(path);
        if (fd < 0) return;
    }
    const QByteArray bounded = text.left(static_cast<qsizetype>(m_maxBytes));
    // A short or failed write loses a line of the log, never the program's time.
    [[maybe_unused]] const ssize_t written = ::write(fd, bounded.constData(), bounded.size());
    ::close(fd);
}

int FileLog::Open(const QByteArray& path) {
    // Never through a link, never waiting on a FIFO, and only into a regular file of this
    // user that has no other name: anything else at client.log is not ours to write.
    const int fd = ::open(path.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                              O_NOCTTY,
                          0600);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR || errno == EACCES ||
            errno == EPERM) {
            Refuse(std::strerror(errno));
        }
        return -1;
    }
    struct stat st {};
    const char* refusal = nullptr;
    if (::fstat(fd, &st) != 0) {
        refusal = "it cannot be examined";
    } else if (!S_ISREG(st.st_mode)) {
        refusal = "not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        refusal = "a file of another user";
    } else if (st.st_nlink != 1) {
        refusal = "a file with other names";
    }
    if (refusal != nullptr) {
        ::close(fd);
        Refuse(refusal);
        return -1;
    }
    // Only the user reads the log, whatever mode the file was made with.
    if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
    return fd;
}

void FileLog::Refuse(const char* why) {
    m_refused = true;
    // The log cannot say it of itself; whoever watches the error output learns it once.
    std::fprintf(stderr, "pellora: %s: %s; nothing is logged\n",
                 QFile::encodeName(m_path).constData(), why);
}

}  // namespace pellora::qt
