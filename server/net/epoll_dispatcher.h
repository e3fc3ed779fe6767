#pragma once
// The server's event loop. Qt's own dispatchers (GLib's and the poll one) hand every socket of
// the process to poll() on each wake-up and walk the whole list afterwards, so with thousands
// of players each packet costs time in proportion to the number of connections. This one keeps
// the sockets in an epoll set: a wake-up costs what is ready, not what is open.

#include <QAbstractEventDispatcher>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pellora::server {

class EpollEventDispatcher : public QAbstractEventDispatcher {
  public:
    EpollEventDispatcher();
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                       QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

  private:
    struct Watch {
        QSocketNotifier* notifier[3] = {};  // read, write, exception
    };
    struct Timer {
        int id;
        qint64 interval;
        Qt::TimerType type;
        QObject* object;
        std::int64_t due;  // ms on the monotonic clock
        bool firing = false;
    };

    void Update(int fd);
    bool DispatchSocket(int fd, std::uint32_t events);
    bool FireTimers();
    int MsToNextTimer() const;
    std::vector<Timer>::iterator FindTimer(int id);

    int epoll_ = -1;
    int wake_ = -1;  // eventfd
    std::unordered_map<int, Watch> watches_;
    std::vector<Timer> timers_;
    bool interrupted_ = false;
};

}  // namespace pellora::server
