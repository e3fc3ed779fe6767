/*
 * Writes each log line to stderr, with a UTC ISO time stamp and a level word, or with only the <N>
 * syslog priority prefix when stderr is the journal's stream. The three public calls differ only
 * in the priority number and the word.
 */
#include "log.h"

#include <sys/stat.h>

#include <QDateTime>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pellora::server {
namespace {

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it reads; it still names stderr
// only when stderr was not redirected since.
bool StderrIsJournal() {
    // Decided once per process and cached. It compares the device and inode parsed from
    // JOURNAL_STREAM with those of file descriptor 2, and any parse or fstat failure means plain
    // output.
    static const bool journal = [] {
        const char* stream = std::getenv("JOURNAL_STREAM");
        struct stat st {};
        if (!stream || fstat(2, &st) != 0) return false;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
        return device == static_cast<unsigned long long>(st.st_dev) &&
               inode == static_cast<unsigned long long>(st.st_ino);
    }();
    return journal;
}

void Write(int priority, std::string_view level, const std::string& line) {
    if (StderrIsJournal()) {
        std::fprintf(stderr, "<%d>%s\n", priority, line.c_str());
        return;
    }
    const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    std::fprintf(stderr, "%s %.*s %s\n", stamp.constData(), static_cast<int>(level.size()),
                 level.data(), line.c_str());
}

}  // namespace

void LogInfo(const std::string& line) {
    Write(6, "info", line);
}

void LogWarning(const std::string& line) {
    Write(4, "warning", line);
}

void LogError(const std::string& line) {
    Write(3, "error", line);
}

}  // namespace pellora::server
