#pragma once
// A PostgreSQL server of its own for tests and the load tool: a new cluster in a temporary
// folder, listening on a free loopback port only, with a password for its one user, ended by
// its process id. PostgreSQL refuses to run as root; a process running as root runs it as the
// `postgres` user that Debian's package creates.

#include <sys/types.h>

#include <string>

namespace pellora::server::testing {

class PostgresProcess {
  public:
    PostgresProcess() = default;
    ~PostgresProcess();
    PostgresProcess(const PostgresProcess&) = delete;
    PostgresProcess& operator=(const PostgresProcess&) = delete;

    // initdb, then the server; waits at most timeoutMs for it to accept connections.
    bool Start(int timeoutMs, std::string* error);
    // Fast shutdown (SIGINT), SIGKILL after graceMs; removes the folder.
    void Stop(int graceMs = 10000);

    // postgresql://pellora:<password>@127.0.0.1:<port>/pellora
    std::string Address() const;
    const std::string& Password() const { return password_; }
    pid_t Pid() const { return pid_; }
    int Port() const { return port_; }
    // The server's own log, for a failing test.
    std::string Log() const;

  private:
    std::string folder_;
    std::string password_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace pellora::server::testing
