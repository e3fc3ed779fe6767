#include "qt/platform/file_log.h"

#include <unistd.h>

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
    if (!QFileInfo::exists(m_folder)) {
        QDir().mkpath(m_folder);
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
    }
    const QByteArray text = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() +
                            " pid " + QByteArray::number(getpid()) + ": " +
                            QByteArray::fromStdString(line) + '\n';
    if (QFileInfo(m_path).size() + text.size() > m_maxBytes) {
        const QString previous = m_path + QStringLiteral(".1");
        QFile::remove(previous);
        QFile::rename(m_path, previous);
    }
    QFile file(m_path);
    // Nothing to be done when the log itself cannot be written: the client runs on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.left(static_cast<qsizetype>(m_maxBytes)));
}

}  // namespace pellora::qt
