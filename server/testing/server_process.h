#pragma once
// Runs the real pellora-server binary for tests and the load tool: starts it with --port 0,
// reads the port from its first line of output, and ends it by its process id.

#include <sys/types.h>
#include <string>
#include <vector>

namespace pellora::server::testing {

class ServerProcess {
  public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts `binary` with `arguments` (--port 0 is added) and waits at most `timeoutMs` for
    // its port. stderr goes to `logFile` (or is discarded when empty).
    bool Start(const std::string& binary, const std::vector<std::string>& arguments,
               const std::string& logFile, int timeoutMs, std::string* error);
    // SIGTERM, then SIGKILL after `graceMs`. Returns the exit status as waitpid gives it.
    int Stop(int graceMs = 3000);
    // Ends the process at once (SIGKILL).
    void Kill();

    // Waits at most timeoutMs for a later line of stdout that starts with `prefix`; the rest
    // of that line, or empty.
    std::string WaitForLine(const std::string& prefix, int timeoutMs);

    pid_t Pid() const { return pid_; }
    int Port() const { return port_; }
    // The number after `prefix` on the next line of standard output that starts with it
    // ("metrics listening on "); 0 when none comes within `timeoutMs`.
    int Announced(const std::string& prefix, int timeoutMs);

  private:
    bool ReadLine(int timeoutMs, std::string* line, std::string* error);

    pid_t pid_ = -1;
    int port_ = 0;
    int stdoutFd_ = -1;
    std::string stdout_;  // read but not yet taken as a line
};

}  // namespace pellora::server::testing
