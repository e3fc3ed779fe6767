/*
 * Forks the server binary with stdout on a pipe and stderr on a log file or /dev/null, then reads
 * lines from that pipe. Start takes the first line as the port announcement; ReadLine buffers what
 * it reads so later lines stay for WaitForLine and Announced. Stop and Kill both reap the child
 * and close the pipe, and the destructor stops a process still running.
 */
#include "testing/server_process.h"

#include "testing/process_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace pellora::server::testing {
namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ServerProcess::~ServerProcess() {
    if (pid_ > 0) Stop(2000);
}

bool ServerProcess::Start(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::string& logFile, int timeoutMs, std::string* error) {
    int out[2];
    if (pipe(out) != 0) {
        *error = "pipe failed";
        return false;
    }
    // --port 0 goes last, after the caller's arguments.
    std::vector<std::string> args{binary};
    args.insert(args.end(), arguments.begin(), arguments.end());
    args.push_back("--port");
    args.push_back("0");
    std::vector<char*> argv;
    // The pointers point into args, which lives until Start returns, past execv in the child.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const int err = logFile.empty() ? open("/dev/null", O_WRONLY)
                                        : open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // When the log cannot be opened, stderr is left as it was.
        if (err >= 0) dup2(err, STDERR_FILENO);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails; the parent then reads end of file and reports the server
        // ended.
        _exit(127);
    }
    // Closing the parent's write end lets read return 0 once the child exits.
    close(out[1]);
    pid_ = pid;
    stdoutFd_ = out[0];
    stdout_.clear();

    const std::string prefix = "listening on ";
    std::string line;
    if (!ReadLine(timeoutMs, &line, error)) {
        Kill();
        return false;
    }
    if (line.rfind(prefix, 0) != 0) {
        *error = "unexpected first line: " + line;
        Kill();
        return false;
    }
    // "listening on 41234" gives 41234; a line with no number gives 0 and Start returns false with
    // the process left running.
    port_ = std::atoi(line.c_str() + prefix.size());
    return port_ > 0;
}

bool ServerProcess::ReadLine(int timeoutMs, std::string* line, std::string* error) {
    const std::int64_t deadline = NowMs() + timeoutMs;
    std::size_t end = std::string::npos;
    while ((end = stdout_.find('\n')) == std::string::npos) {
        const std::int64_t left = deadline - NowMs();
        if (left <= 0) {
            *error = "no line announced in time";
            return false;
        }
        pollfd p{stdoutFd_, POLLIN, 0};
        // A timeout or interrupted poll loops back to recompute the time left.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
        if (n <= 0) {
            *error = "server ended before announcing its port";
            return false;
        }
        stdout_.append(buffer, static_cast<std::size_t>(n));
    }
    *line = stdout_.substr(0, end);
    // Removes the line and its newline; bytes after it stay buffered for the next call.
    stdout_.erase(0, end + 1);
    return true;
}

std::string ServerProcess::WaitForLine(const std::string& prefix, int timeoutMs) {
    const std::int64_t deadline = NowMs() + timeoutMs;
    std::string line;
    std::string error;
    // Once the deadline has passed, a line already buffered is still returned; otherwise ReadLine
    // fails and the loop ends.
    while (stdoutFd_ >= 0 && ReadLine(static_cast<int>(std::max<std::int64_t>(0, deadline - NowMs())),
                                      &line, &error)) {
        // Non-matching lines are read and discarded.
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return {};
}

int ServerProcess::Announced(const std::string& prefix, int timeoutMs) {
    return std::atoi(WaitForLine(prefix, timeoutMs).c_str());
}

int ServerProcess::Stop(int graceMs) {
    if (pid_ <= 0) return -1;
    // SIGTERM first; EndProcess sends SIGKILL after graceMs.
    const int status = EndProcess(pid_, SIGTERM, graceMs);
    pid_ = -1;
    if (stdoutFd_ >= 0) close(stdoutFd_);
    stdoutFd_ = -1;
    return status;
}

void ServerProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (stdoutFd_ >= 0) close(stdoutFd_);
    stdoutFd_ = -1;
}

}  // namespace pellora::server::testing
