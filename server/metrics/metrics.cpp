/*
 * Renders the Metrics struct in Prometheus' text format and keeps the histogram's counts. Text
 * appends every family in a fixed order, each as a HELP and TYPE header from Family followed by
 * sample lines from Sample; families fed by an unset callback are left out. Observe adds each
 * observation to one non-cumulative bucket, and Counts turns those into the running totals the
 * bucket lines print.
 */
#include "metrics/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace pellora::server {
namespace {

// %.17g prints enough significant digits for a double to read back exactly, and its longest output
// fits in 32 bytes.
std::string Number(double v, const char* format = "%.17g") {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Sample(std::string& out, const std::string& name, double value) {
    out += name;
    out += ' ';
    out += Number(value);
    out += '\n';
}

void CounterFamily(std::string& out, const char* name, const char* help, const Counter& c) {
    Family(out, name, "counter", help);
    Sample(out, name, static_cast<double>(c.Value()));
}

void GaugeFamily(std::string& out, const char* name, const char* help,
                 const std::function<double()>& read) {
    // An unset callback drops the whole family, header included, instead of printing a value.
    if (!read) return;
    Family(out, name, "gauge", help);
    Sample(out, name, read());
}

}  // namespace

void Histogram::Observe(double seconds) {
    std::size_t i = 0;
    while (i < kBounds.size() && seconds > kBounds[i]) ++i;
    buckets_[i].fetch_add(1, std::memory_order_relaxed);
    // Only the sum is clamped: a negative duration still counts in the first bucket. Example:
    // 0.0025 s adds 2500 microseconds.
    const double micros = std::max(0.0, seconds) * 1e6;
    sumMicros_.fetch_add(static_cast<std::uint64_t>(std::llround(micros)),
                         std::memory_order_relaxed);
}

std::array<std::uint64_t, Histogram::kBounds.size() + 1> Histogram::Counts() const {
    std::array<std::uint64_t, kBounds.size() + 1> counts{};
    // Example: raw buckets 3, 0, 2 give 3, 3, 5; the last element is the count of all
    // observations.
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        running += buckets_[i].load(std::memory_order_relaxed);
        counts[i] = running;
    }
    return counts;
}

std::string Metrics::Text() const {
    std::string out;
    GaugeFamily(out, "pellora_tables", "Tables the server holds.", tables);
    GaugeFamily(out, "pellora_humans_seated", "Seats held by people.", humans);
    GaugeFamily(out, "pellora_bots_seated", "Seats held by the server's bots.", bots);
    GaugeFamily(out, "pellora_watchers", "Connections watching a table.", watchers);
    CounterFamily(out, "pellora_deals_started_total", "Deals dealt.", dealsStarted);
    CounterFamily(out, "pellora_deals_settled_total", "Deals settled.", dealsSettled);
    CounterFamily(out, "pellora_packets_received_total", "Table packets received.", packetsIn);
    CounterFamily(out, "pellora_packets_sent_total", "Table packets sent.", packetsOut);
    GaugeFamily(out, "pellora_store_queue_depth", "Account records waiting for the store.",
                storeQueueDepth);
    // Written by hand instead of through GaugeFamily so that a value read from a callback carries
    // the counter type.
    if (storeWriteFailures) {
        Family(out, "pellora_store_write_failures_total", "counter",
               "Store writes that failed and were retried.");
        Sample(out, "pellora_store_write_failures_total", storeWriteFailures());
    }

    Family(out, "pellora_refusals_total", "counter", "Requests refused, by kind.");
    static constexpr const char* kKinds[] = {"login", "reconnect", "connection_cap", "chat_rate",
                                             "watcher_request"};
    // Label names are indexed by Refusal's value, so a new kind needs its name here; the assertion
    // fails the build when the counts differ.
    static_assert(std::size(kKinds) == static_cast<std::size_t>(Refusal::Count));
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        Sample(out, std::string("pellora_refusals_total{kind=\"") + kKinds[i] + "\"}",
               static_cast<double>(refusals[i].Value()));
    }
    Family(out, "pellora_lobby_sign_ins_total", "counter", "Lobby sign-ins, by result.");
    Sample(out, "pellora_lobby_sign_ins_total{result=\"ok\"}",
           static_cast<double>(signInsOk.Value()));
    Sample(out, "pellora_lobby_sign_ins_total{result=\"failed\"}",
           static_cast<double>(signInsFailed.Value()));

    Family(out, "pellora_packet_handling_seconds", "histogram",
           "Time to handle one received table packet.");
    const auto counts = packetSeconds.Counts();
    // %g keeps the labels short, such as 0.00025 and 1.
    for (std::size_t i = 0; i < Histogram::kBounds.size(); ++i) {
        Sample(out,
               "pellora_packet_handling_seconds_bucket{le=\"" +
                   Number(Histogram::kBounds[i], "%g") + "\"}",
               static_cast<double>(counts[i]));
    }
    // The +Inf bucket and _count are both the total of all observations.
    Sample(out, "pellora_packet_handling_seconds_bucket{le=\"+Inf\"}",
           static_cast<double>(counts.back()));
    Sample(out, "pellora_packet_handling_seconds_sum",
           static_cast<double>(packetSeconds.SumMicros()) / 1e6);
    Sample(out, "pellora_packet_handling_seconds_count", static_cast<double>(counts.back()));
    return out;
}

}  // namespace pellora::server
