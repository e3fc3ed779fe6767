#pragma once
// The server's log: one line per event on stderr, with a time stamp and a level. Under
// systemd (JOURNAL_STREAM names stderr) each line starts with the journal's <N> priority
// prefix instead, so that `journalctl -p warning` finds what needs an operator.

#include <string>

namespace pellora::server {

void LogInfo(const std::string& line);
// Something is wrong but the server goes on (a store that cannot write, records kept back).
void LogWarning(const std::string& line);
// The server cannot go on as asked.
void LogError(const std::string& line);

}  // namespace pellora::server
