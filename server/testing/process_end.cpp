/*
 * Sends the signal, polls waitpid every 10 ms, and after graceMs sends SIGKILL and blocks until
 * the process ends; a failing waitpid, as for a pid that is not a child, ends the loop and returns
 * 0.
 */
#include "testing/process_end.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace pellora::server::testing {

int EndProcess(pid_t pid, int signal, int graceMs) {
    kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Only an interrupted wait is retried; any other error leaves status as it was.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

}  // namespace pellora::server::testing
