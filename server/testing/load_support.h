#pragma once
// What the load tools share: the server's secret and the arguments of a server whose seats
// are all theirs, room for thousands of sockets, and percentiles of what they measured.

#include <sys/resource.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pellora::server::testing {

// Writes the secret the server and the load's keys share; false when the file cannot be made.
inline bool WriteSecretFile(const QString& path, const QByteArray& secret) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    return file.write(secret) == secret.size();
}

// A server whose every seat is one of the load's clients: no bots, no pause between deals,
// clocks generous enough that a slow answer shows as latency rather than as a time-out, and
// gold that never runs out.
inline std::vector<std::string> LoadServerArguments(const QString& secretFile) {
    return {"--secret-file",   secretFile.toStdString(),
            "--bot-wait-ms",   "86400000",
            "--deal-pause-ms", "0",
            "--turn-seconds",  "60",
            "--idle-ms",       "600000",
            "--start-gold",    "1000000000"};
}

// Every client is a socket: as many open files as the system lets this process have.
inline void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The q-quantile (0..1) of v, which it reorders; 0 when empty.
inline std::int64_t Percentile(std::vector<std::int64_t>& v, double q) {
    if (v.empty()) return 0;
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

}  // namespace pellora::server::testing
