#pragma once
// The platform as the client core sees it: small abstract classes, one per service. The Qt
// binding implements them for the real program; tests/support implements them with
// deterministic fakes. Nothing here includes Qt.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace pellora {

// Events a socket reports back; the client implements this.
class SocketListener {
  public:
    virtual ~SocketListener() = default;
    virtual void OnDataArrival(std::size_t bytesAvailable) = 0;
    virtual void OnClose() = 0;
};

class SocketPort {
  public:
    virtual ~SocketPort() = default;
    virtual void SetListener(SocketListener* listener) = 0;
    virtual void Connect(const std::string& host, std::uint16_t port) = 0;
    virtual void Close() = 0;
    // Only "connected" matters to the client; every other state reads as false.
    virtual bool IsConnected() const = 0;
    // The last Connect was refused, or its host could not be reached or resolved: no
    // connection will come of it, so a wait for one can end at once. Cleared by the next
    // Connect or Close.
    virtual bool ConnectFailed() const = 0;
    virtual void Send(std::span<const std::uint8_t> bytes) = 0;
    // Moves up to into.size() received bytes into `into`; returns how many.
    virtual std::size_t Read(std::span<std::uint8_t> into) = 0;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class ClockPort {
  public:
    virtual ~ClockPort() = default;
    // Milliseconds on a monotonic clock; never wraps in a program's lifetime.
    virtual std::uint64_t TickCount() const = 0;
    virtual TimeOfDay Now() const = 0;
    // Uniform in [0, 1).
    virtual double Random() = 0;
};

// Lets a routine wait while the rest of the program keeps running (timers, socket events,
// user input), as the waits by event processing need.
class EventWaitPort {
  public:
    virtual ~EventWaitPort() = default;
    // Processes pending events until done() is true or the tick count reaches deadlineTick.
    virtual void ProcessEventsUntil(const std::function<bool()>& done,
                                    std::uint64_t deadlineTick) = 0;
};

class SoundDevicePort {
  public:
    virtual ~SoundDevicePort() = default;
    // Opens the default output device; false when there is none.
    virtual bool Open() = 0;
    // Replaces the one buffer with the WAV file at `path`; false when it cannot be loaded.
    virtual bool Load(const std::string& path) = 0;
    virtual void Play(bool looping) = 0;
    virtual void Stop() = 0;
    // Attenuation in hundredths of a decibel, 0 (full) to 10000 (silent), as the
    // callers pass it.
    virtual void SetVolume(int volume) = 0;
};

// Messages the lobby sends to the client; the client implements this.
class LobbyListener {
  public:
    virtual ~LobbyListener() = default;
    virtual void OnLobbyMessage(std::uint32_t message, std::uint32_t wParam,
                                std::uint32_t lParam) = 0;
};

class LobbyBusPort {
  public:
    virtual ~LobbyBusPort() = default;
    virtual void SetListener(LobbyListener* listener) = 0;
    // "The lobby window exists": the lobby with this title answers.
    virtual bool Exists(const std::string& title) = 0;
    virtual void Post(const std::string& title, std::uint32_t message, std::uint32_t wParam,
                      std::uint32_t lParam) = 0;
    virtual void Send(const std::string& title, std::uint32_t message, std::uint32_t wParam,
                      std::uint32_t lParam) = 0;
};

class ShellPort {
  public:
    virtual ~ShellPort() = default;
    virtual void OpenUrl(const std::string& url) = 0;
};

class FilesPort {
  public:
    virtual ~FilesPort() = default;
    virtual bool Exists(const std::string& path) = 0;
    virtual void Remove(const std::string& path) = 0;
    // The folder holding the running executable, without a trailing "/".
    virtual std::string ProgramFolder() = 0;
    // Whether this user may create files in the folder.
    virtual bool FolderWritable(const std::string& folder) = 0;
    // The user's private folder for the program's state ($XDG_STATE_HOME/pellora, by default
    // ~/.local/state/pellora), created when missing; "" when there is none.
    virtual std::string StateFolder() = 0;
};

// Whether a picture id exists in the program's picture set.
class PicturesPort {
  public:
    virtual ~PicturesPort() = default;
    virtual bool Has(int id) const = 0;
};

// Modal message boxes, the single-instance lock and the end of the process.
class AppPort {
  public:
    virtual ~AppPort() = default;
    // Takes the single-instance lock; false when another client already holds it or the lock
    // cannot be used at all.
    virtual bool AcquireSingleInstance() = 0;
    // Why the lock could not be used (naming the lock file), when no other client holds it;
    // empty when another client does.
    virtual std::string InstanceLockProblem() const { return {}; }
    virtual void MessageBox(const std::string& text, const std::string& title) = 0;
    // Called once when the client ends; the core then unwinds with ProgramEnded.
    virtual void Quit() = 0;
    // One line for whoever watches the program's error output.
    virtual void Log(const std::string& line) = 0;
    // Screen size in pixels, for the layout scale.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
};

// A small log of what went wrong, for whoever looks into a problem later. Callers never hand
// it a key, a password or chat text; the log itself limits repeated lines and its own size.
class LogPort {
public:
    virtual ~LogPort() = default;
    virtual void Write(const std::string& line) = 0;
};

// Every port the client uses, wired once in main() or by a test fixture.
struct Ports {
    SocketPort* socket = nullptr;
    ClockPort* clock = nullptr;
    EventWaitPort* events = nullptr;
    SoundDevicePort* sound = nullptr;
    LobbyBusPort* lobby = nullptr;
    ShellPort* shell = nullptr;
    FilesPort* files = nullptr;
    PicturesPort* pictures = nullptr;
    AppPort* app = nullptr;
    LogPort* log = nullptr;  // optional
};

inline void WriteLog(const Ports& ports, const std::string& line) {
    if (ports.log != nullptr) ports.log->Write(line);
}

}  // namespace pellora
