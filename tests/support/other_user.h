#pragma once
// Files of another local user, for tests of what the client does with them. Only root can
// give a file away, so such cases run as root (the files then belong to "nobody") and are
// skipped otherwise, saying so.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace pellora::test_support {

inline constexpr uid_t kNobody = 65534;

// True, with a line saying why, when the case `what` needs a file of another user and this
// process cannot make one.
inline bool CannotMakeOtherUsersFiles(const char* what) {
    if (::geteuid() == 0) return false;
    std::printf("skipped \"%s\": a file of another user needs root to make\n", what);
    return true;
}

}  // namespace pellora::test_support
