#pragma once
// Ending a child process of a test: asked first, killed when it does not end in time.

#include <sys/types.h>

namespace pellora::server::testing {

// Sends `signal`, waits up to graceMs for the process to end, then kills it; returns its
// wait status.
int EndProcess(pid_t pid, int signal, int graceMs);

}  // namespace pellora::server::testing
