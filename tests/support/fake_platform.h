#pragma once
// Deterministic stand-ins for every port: time moves only when a test moves it, the socket is
// a scripted peer, and sounds, lobby messages and dialogs are recorded.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "wire/packet.h"

namespace pellora {

class Client;

namespace fake {

class Clock : public ClockPort {
  public:
    std::uint64_t TickCount() const override { return now; }
    TimeOfDay Now() const override { return timeOfDay; }
    double Random() override {
        randomState = randomState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(randomState >> 11) / 9007199254740992.0;
    }

    std::uint64_t now = 1000;
    TimeOfDay timeOfDay{12, 0, 0};
    std::uint64_t randomState = 1;
};

// The peer end of the client's socket: bytes the test feeds arrive at the client, bytes the
// client sends are kept for the test to read.
class Socket : public SocketPort {
  public:
    void SetListener(SocketListener* l) override { listener = l; }
    void Connect(const std::string& h, std::uint16_t p) override {
        host = h;
        port = p;
        ++connectCalls;
        if (onConnect) onConnect();
        connected = acceptConnect;
        failed = refuseConnect && !acceptConnect;
    }
    void Close() override {
        connected = false;
        failed = false;
        ++closeCalls;
    }
    bool IsConnected() const override { return connected; }
    bool ConnectFailed() const override { return failed; }
    void Send(std::span<const std::uint8_t> bytes) override {
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        if (clock) sentAt.push_back(clock->now);
    }
    std::size_t Read(std::span<std::uint8_t> into) override;

    // The peer closes the connection: the state changes and the close event is raised.
    void Drop() {
        connected = false;
        if (listener) listener->OnClose();
    }
    // Makes bytes available and raises the data-arrival event.
    void Feed(std::span<const std::uint8_t> bytes);
    void Feed(const Packet& p) { Feed(std::span<const std::uint8_t>(p.data(), p.size())); }
    // The packets the client has sent so far, cut at 272 bytes.
    std::vector<Packet> SentPackets() const;

    SocketListener* listener = nullptr;
    std::string host;
    std::uint16_t port = 0;
    bool connected = false;
    bool acceptConnect = true;
    // Without acceptConnect: the peer refuses at once instead of never answering.
    bool refuseConnect = false;
    bool failed = false;
    std::function<void()> onConnect;
    int connectCalls = 0;
    int closeCalls = 0;
    std::vector<std::uint8_t> incoming;
    std::vector<std::uint8_t> sent;
    // The clock's tick at each Send call.
    const Clock* clock = nullptr;
    std::vector<std::uint64_t> sentAt;
};

class Sound : public SoundDevicePort {
  public:
    bool Open() override { return deviceAvailable; }
    bool Load(const std::string& path) override;
    void Play(bool looping) override { events.push_back((looping ? "loop " : "play ") + loaded); }
    void Stop() override { events.push_back("stop"); }
    void SetVolume(int v) override { volume = v; }

    bool deviceAvailable = true;
    std::set<std::string> existingFiles;  // empty: every file loads
    std::string loaded;
    int volume = 0;
    std::vector<std::string> events;
};

struct LobbyFrame {
    std::uint32_t message;
    std::uint32_t wParam;
    std::uint32_t lParam;
    bool posted;  // false: sent synchronously
    bool operator==(const LobbyFrame&) const = default;
};

class Lobby : public LobbyBusPort {
  public:
    void SetListener(LobbyListener* l) override { listener = l; }
    bool Exists(const std::string& t) override { return present && !t.empty() && t == title; }
    void Post(const std::string& t, std::uint32_t m, std::uint32_t w, std::uint32_t l) override {
        if (Exists(t)) frames.push_back({m, w, l, true});
    }
    void Send(const std::string& t, std::uint32_t m, std::uint32_t w, std::uint32_t l) override {
        if (Exists(t)) frames.push_back({m, w, l, false});
    }
    std::vector<std::uint32_t> PostedMessages() const;

    LobbyListener* listener = nullptr;
    std::string title = "Tarnholm";
    bool present = true;
    std::vector<LobbyFrame> frames;
};

class Shell : public ShellPort {
  public:
    void OpenUrl(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class Files : public FilesPort {
  public:
    bool Exists(const std::string& p) override { return files.count(p) > 0; }
    void Remove(const std::string& p) override { files.erase(p); }
    std::string ProgramFolder() override { return folder; }
    bool FolderWritable(const std::string& f) override { return f == folder && folderWritable; }
    std::string StateFolder() override { return stateFolder; }
    std::set<std::string> files;
    std::string folder = "/opt/pellora/bin";
    bool folderWritable = true;
    std::string stateFolder = "/home/player/.local/state/pellora";
};

class Pictures : public PicturesPort {
  public:
    // Every id exists except those listed as missing.
    bool Has(int id) const override { return id > 0 && missing.count(id) == 0; }
    std::set<int> missing;
};

class App : public AppPort {
  public:
    bool AcquireSingleInstance() override { return !otherInstance && lockProblem.empty(); }
    std::string InstanceLockProblem() const override { return lockProblem; }
    void MessageBox(const std::string& text, const std::string& title) override {
        boxes.push_back(title + "|" + text);
    }
    void Quit() override { ++quitCalls; }
    void Log(const std::string& line) override { logged.push_back(line); }
    int ScreenWidth() const override { return screenWidth; }
    int ScreenHeight() const override { return screenHeight; }

    bool WindowActive() const override { return windowActive; }
    void RequestAttention() override { ++attentionRequests; }

    std::vector<std::string> boxes;
    std::vector<std::string> logged;
    int quitCalls = 0;
    bool windowActive = true;
    int attentionRequests = 0;
    bool otherInstance = false;
    std::string lockProblem;
    int screenWidth = 1280;
    int screenHeight = 1024;
};

class Log : public LogPort {
  public:
    void Write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// The settings store: values as a file would hold them; saves replace them whole.
class Settings : public SettingsPort {
  public:
    std::map<std::string, std::string> Load() override { return stored; }
    bool Save(const std::map<std::string, std::string>& values) override {
        ++saves;
        if (!writable) return false;
        stored = values;
        return true;
    }
    std::map<std::string, std::string> stored;
    bool writable = true;
    int saves = 0;
};

// Waiting by event processing: time moves on in small steps and the client's timers fire, as
// they would while a real wait loop runs.
class EventWait : public EventWaitPort {
  public:
    EventWait(Clock& clock) : m_clock(clock) {}
    void SetClient(Client* c) { m_client = c; }
    void ProcessEventsUntil(const std::function<bool()>& done, std::uint64_t deadlineTick) override;

    // Runs inside each wait step, e.g. to let a peer accept a connection later.
    std::function<void()> onStep;
    int waits = 0;

  private:
    Clock& m_clock;
    Client* m_client = nullptr;
};

// Every fake wired to one client.
struct Platform {
    Platform();
    Ports ports();
    // Moves time forward by ms, firing due timers on the way in order.
    void Advance(Client& c, std::uint64_t ms);
    // Advances by n pump periods of 50 ms.
    void Ticks(Client& c, int n) { Advance(c, 50ULL * static_cast<std::uint64_t>(n)); }

    Clock clock;
    Socket socket;
    Sound sound;
    Lobby lobby;
    Shell shell;
    Files files;
    Pictures pictures;
    App app;
    Log log;
    Settings settings;
    EventWait events{clock};
};

}  // namespace fake
}  // namespace pellora
