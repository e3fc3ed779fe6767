#pragma once
// What an operator watches: counters, gauges and one histogram, written in Prometheus' text
// format. Counters may be bumped from any thread (the store counts from its writer); gauges
// are read when the page is asked for, on the thread that serves it.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pellora::server {

class Counter {
  public:
    void Add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
    std::uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> value_{0};
};

// Seconds into cumulative buckets, as Prometheus' histograms are.
class Histogram {
  public:
    static constexpr std::array<double, 12> kBounds{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                    0.01,   0.025,   0.05,   0.1,   0.25,   1.0};
    void Observe(double seconds);
    // Cumulative counts per bound, then the count of all; the sum in microseconds.
    std::array<std::uint64_t, kBounds.size() + 1> Counts() const;
    std::uint64_t SumMicros() const { return sumMicros_.load(std::memory_order_relaxed); }

  private:
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> buckets_{};
    std::atomic<std::uint64_t> sumMicros_{0};
};

// Append only: the page names them in this order.
enum class Refusal { Login, Reconnect, ConnectionCap, ChatRate, WatcherRequest, Count };

struct Metrics {
    Counter dealsStarted;
    Counter dealsSettled;
    Counter packetsIn;
    Counter packetsOut;
    std::array<Counter, static_cast<std::size_t>(Refusal::Count)> refusals;
    Counter signInsOk;
    Counter signInsFailed;
    Histogram packetSeconds;

    void Refused(Refusal kind) { refusals[static_cast<std::size_t>(kind)].Add(); }

    // Read when the page is written; unset ones are left out.
    std::function<double()> tables;
    std::function<double()> humans;
    std::function<double()> bots;
    std::function<double()> watchers;
    std::function<double()> storeQueueDepth;
    std::function<double()> storeWriteFailures;  // a count that only grows

    std::string Text() const;
};

}  // namespace pellora::server
