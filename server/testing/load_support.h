#pragma once
// What the load tools share: room for thousands of sockets, and percentiles of what they
// measured.

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pellora::server::testing {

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
