#pragma once
// The platform ports over Qt, for the real program. Every port reports the events it delivers
// to the core through `CoreEvents`, so the program can re-arm its timer and repaint once per
// event and never poll.

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <random>

#include "platform/ports.h"
#include "qt/platform/lobby_bus.h"
#include "qt/platform/sound_effect.h"

namespace pellora {

class PictureStore;

namespace qt {

// Called after every event the ports hand to the core.
struct CoreEvents {
    std::function<void()> after;
    void Done() const {
        if (after) after();
    }
};

class Socket : public QObject, public SocketPort {
  public:
    explicit Socket(const CoreEvents& events);
    // Closing on destruction is no event: the listener may be gone already.
    ~Socket() override;
    void SetListener(SocketListener* listener) override { m_listener = listener; }
    void SetLog(LogPort* log) { m_log = log; }
    void Connect(const std::string& host, std::uint16_t port) override;
    void Close() override;
    bool IsConnected() const override;
    bool ConnectFailed() const override { return m_failed; }
    void Send(std::span<const std::uint8_t> bytes) override;
    std::size_t Read(std::span<std::uint8_t> into) override;

    // How many whole packets of a type went out (the client sends one packet per call);
    // read by the program's test dump.
    int SentPackets(std::uint8_t type) const { return m_sentByType[type]; }
    // How many connections were started; read by the program's test dump.
    int ConnectCalls() const { return m_connectCalls; }

  private:
    void OnReadyRead();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError error);

    const CoreEvents& m_events;
    SocketListener* m_listener = nullptr;
    LogPort* m_log = nullptr;
    QTcpSocket m_socket;
    // Our own Close() is not the peer closing: the close event is only for the peer's.
    bool m_closing = false;
    bool m_failed = false;
    // The last Connect reached its peer; later errors end that connection, not the attempt.
    bool m_reached = false;
    int m_connectCalls = 0;
    std::array<int, 256> m_sentByType{};
};

class Clock : public ClockPort {
  public:
    Clock();
    std::uint64_t TickCount() const override;
    TimeOfDay Now() const override;
    double Random() override;

  private:
    QElapsedTimer m_elapsed;
    std::mt19937_64 m_random;
};

class EventWait : public EventWaitPort {
  public:
    // `abandon` ends a wait early once the program is ending, so nested waits unwind.
    EventWait(const ClockPort& clock, std::function<bool()> abandon);
    void ProcessEventsUntil(const std::function<bool()>& done, std::uint64_t deadlineTick) override;

    // Runs as a wait begins: the routine that waits may have started a timer (or given the
    // pump work) that must fire during the wait, before the event is over.
    std::function<void()> beforeWait;

  private:
    const ClockPort& m_clock;
    std::function<bool()> m_abandon;
};

class SoundDevice : public SoundDevicePort {
  public:
    SoundDevice();
    ~SoundDevice() override;
    bool Open() override;
    bool Load(const std::string& path) override;
    void Play(bool looping) override;
    void Stop() override;
    void SetVolume(int volume) override;

  private:
    bool Ready();

    std::unique_ptr<SoundEffect> m_effect;
    bool m_failed = false;
    float m_volume = 1.0F;
};

// The client's end of the lobby bus: one connection to the lobby's socket, kept open and
// opened again (lazily, and once a second while it is closed) after the lobby closed it.
class LobbyBus : public QObject, public LobbyBusPort {
  public:
    explicit LobbyBus(const CoreEvents& events);
    ~LobbyBus() override;
    void SetListener(LobbyListener* listener) override { m_listener = listener; }
    bool Exists(const std::string& title) override;
    void Post(const std::string& title, std::uint32_t message, std::uint32_t wParam,
              std::uint32_t lParam) override;
    void Send(const std::string& title, std::uint32_t message, std::uint32_t wParam,
              std::uint32_t lParam) override;

    // Why the runtime folder was refused, or empty.
    QString FolderError() const { return m_folder.error; }

  private:
    bool Open(const QString& title);
    void Write(const std::string& title, const bus::Frame& frame, bool wait);
    void OnReadyRead();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError error);

    const CoreEvents& m_events;
    LobbyListener* m_listener = nullptr;
    bus::RuntimeFolder m_folder;
    QString m_title;
    bool m_haveTitle = false;
    std::unique_ptr<QLocalSocket> m_socket;
    bus::FrameReader m_reader;
    QTimer m_reopen;
};

class Shell : public ShellPort {
  public:
    void OpenUrl(const std::string& url) override;
};

class Files : public FilesPort {
  public:
    bool Exists(const std::string& path) override;
    void Remove(const std::string& path) override;
    std::string ProgramFolder() override;
    bool FolderWritable(const std::string& folder) override;
    std::string StateFolder() override;
};

class Pictures : public PicturesPort {
  public:
    explicit Pictures(const PictureStore& store) : m_store(store) {}
    bool Has(int id) const override;

  private:
    const PictureStore& m_store;
};

class App : public AppPort {
  public:
    bool AcquireSingleInstance() override;
    std::string InstanceLockProblem() const override { return m_lockProblem; }
    void MessageBox(const std::string& text, const std::string& title) override;
    void Quit() override;
    void Log(const std::string& line) override;
    int ScreenWidth() const override;
    int ScreenHeight() const override;
    bool WindowActive() const override;
    void RequestAttention() override;

    // The window whose task bar entry asks for attention.
    void SetMainWindow(QWidget* window) { m_window = window; }
    bool QuitRequested() const { return m_quit; }
    // Message boxes are also reported here (the test dump lists them).
    std::function<void(const std::string& text, const std::string& title)> onMessageBox;

  private:
    std::unique_ptr<QLockFile> m_lock;
    std::string m_lockProblem;
    bool m_quit = false;
    QPointer<QWidget> m_window;
};

// The settings as an INI file through QSettings, written beside the old file and renamed over
// it. A file too large to be ours, or one QSettings cannot parse, reads as empty.
class Settings : public SettingsPort {
  public:
    explicit Settings(QString path) : m_path(std::move(path)) {}
    // pellora/pellora.conf in the user's XDG config folder.
    static QString DefaultPath();
    std::map<std::string, std::string> Load() override;
    bool Save(const std::map<std::string, std::string>& values) override;
    // Where a settings file that cannot be used is named, once for each reason.
    void SetLog(LogPort* log) { m_log = log; }

  private:
    void Report(const std::string& problem);

    QString m_path;
    LogPort* m_log = nullptr;
    std::string m_reported;
};

}  // namespace qt
}  // namespace pellora
