/*
 * Implements the fake ports' out-of-line behaviour: the socket queues incoming bytes for reads and
 * splits sent bytes into whole packets, the sound fake checks loads against a file set, the lobby
 * fake filters posted frames, and time moves only under test control. The Platform constructor
 * points the socket at the shared clock so each Send is stamped with a tick. EventWait and Advance
 * both move clock.now and run the client's due timers, so timers fire in order at the fake time
 * they fall due.
 */
#include "support/fake_platform.h"

#include <algorithm>

#include "client/client.h"

namespace pellora::fake {

// Takes at most into.size() bytes from the front of incoming and erases them, so a short read
// leaves the rest queued; e.g. 300 queued and 272 asked returns 272, then 28 on the next call.
std::size_t Socket::Read(std::span<std::uint8_t> into) {
    const std::size_t n = std::min(into.size(), incoming.size());
    std::copy_n(incoming.begin(), n, into.begin());
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void Socket::Feed(std::span<const std::uint8_t> bytes) {
    incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    // The listener is told the total bytes queued, not only the bytes just fed.
    if (listener) listener->OnDataArrival(incoming.size());
}

std::vector<Packet> Socket::SentPackets() const {
    std::vector<Packet> packets;
    // A trailing partial packet is left out; e.g. 600 bytes sent give two packets, and 56 bytes
    // stay unreported.
    for (std::size_t at = 0; at + kPacketSize <= sent.size(); at += kPacketSize) {
        Packet p;
        std::copy_n(sent.begin() + static_cast<std::ptrdiff_t>(at), kPacketSize, p.begin());
        packets.push_back(p);
    }
    return packets;
}

bool Sound::Load(const std::string& path) {
    // An empty set lets every path load; a refused load leaves loaded unchanged.
    if (!existingFiles.empty() && existingFiles.count(path) == 0) return false;
    loaded = path;
    return true;
}

std::vector<std::uint32_t> Lobby::PostedMessages() const {
    std::vector<std::uint32_t> out;
    for (const LobbyFrame& f : frames) {
        if (f.posted) out.push_back(f.message);
    }
    return out;
}

void EventWait::ProcessEventsUntil(const std::function<bool()>& done, std::uint64_t deadline) {
    ++waits;
    constexpr std::uint64_t kStep = 10;
    // done is checked before any step, so an already true condition moves no time but still counts
    // as a wait. The min keeps each step from passing the deadline.
    while (!done() && m_clock.now < deadline) {
        m_clock.now = std::min(deadline, m_clock.now + kStep);
        if (onStep) onStep();
        if (m_client) m_client->RunDueTimers();
    }
}

Platform::Platform() {
    socket.clock = &clock;
}

Ports Platform::ports() {
    Ports p;
    p.socket = &socket;
    p.clock = &clock;
    p.events = &events;
    p.sound = &sound;
    p.lobby = &lobby;
    p.shell = &shell;
    p.files = &files;
    p.pictures = &pictures;
    p.app = &app;
    p.log = &log;
    p.settings = &settings;
    return p;
}

void Platform::Advance(Client& c, std::uint64_t ms) {
    // Runs the timers due now, then jumps the clock to each next due time up to the target. Each
    // timer therefore sees its own due time, and max keeps the clock from going back for an
    // overdue timer. The clock ends at the target even when the client has ended.
    const std::uint64_t target = clock.now + ms;
    c.RunDueTimers();
    while (!c.Ended()) {
        const auto next = c.NextTimerDue();
        if (!next || *next > target) break;
        clock.now = std::max(clock.now, *next);
        c.RunDueTimers();
    }
    clock.now = target;
}

}  // namespace pellora::fake
