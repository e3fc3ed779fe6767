/*
 * Runs Qt's event loop on epoll, with an eventfd to break a wait. Socket notifiers are held per
 * descriptor in one slot each for read, write and exception, and Update derives the descriptor's
 * epoll interest from the filled slots. Timers sit in a vector scanned on every pass.
 * processEvents sends posted events, waits no longer than the nearest timer, sends SockAct to the
 * notifiers of ready descriptors, then fires due timers as QTimerEvents.
 */
#include "net/epoll_dispatcher.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <ctime>

namespace pellora::server {

namespace {

std::int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Indexed by QSocketNotifier::Type, which numbers read, write and exception 0, 1 and 2.
constexpr std::uint32_t kMask[3] = {EPOLLIN, EPOLLOUT, EPOLLPRI};

}  // namespace

EpollEventDispatcher::EpollEventDispatcher() {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // Writes add to the eventfd's counter and one read clears it, so many wake-ups collapse into
    // one.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

EpollEventDispatcher::~EpollEventDispatcher() {
    close(wake_);
    close(epoll_);
}

void EpollEventDispatcher::Update(int fd) {
    auto it = watches_.find(fd);
    std::uint32_t events = 0;
    if (it != watches_.end()) {
        for (int k = 0; k < 3; ++k) {
            if (it->second.notifier[k] != nullptr) events |= kMask[k];
        }
    }
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    // With no slot filled the entry is erased; a closed descriptor has already left the epoll set,
    // so the DEL failing is ignored.
    if (events == 0) {
        if (it != watches_.end()) watches_.erase(it);
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, &ev);  // may already be gone with a closed fd
    } else if (epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev) != 0) {
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    // A second notifier of the same type on a descriptor replaces the first in its slot.
    watches_[fd].notifier[static_cast<int>(notifier->type())] = notifier;
    Update(fd);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const int fd = static_cast<int>(notifier->socket());
    auto it = watches_.find(fd);
    if (it == watches_.end()) return;
    QSocketNotifier*& slot = it->second.notifier[static_cast<int>(notifier->type())];
    // The slot is cleared only if it still holds this notifier, so unregistering a replaced one
    // leaves its successor watched.
    if (slot == notifier) slot = nullptr;
    Update(fd);
}

bool EpollEventDispatcher::DispatchSocket(int fd, std::uint32_t events) {
    // Errors and hang-ups go to whoever listens, as poll() reports them to Qt's own loops.
    const std::uint32_t trouble = events & (EPOLLERR | EPOLLHUP);
    const std::uint32_t fired[3] = {events & (EPOLLIN | EPOLLRDHUP), events & EPOLLOUT,
                                    events & EPOLLPRI};
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        // With EPOLLERR or EPOLLHUP, every filled slot gets an event even when its own bit is
        // clear.
        if (fired[k] == 0 && trouble == 0) continue;
        // A handler may have removed or replaced any notifier of this descriptor.
        auto it = watches_.find(fd);
        // If a handler removed the descriptor's last notifier, the remaining slots are skipped.
        if (it == watches_.end()) return any;
        QSocketNotifier* n = it->second.notifier[k];
        if (n == nullptr) continue;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(n, &event);
        any = true;
    }
    return any;
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                         QObject* object) {
    timers_.push_back({timerId, interval, timerType, object, NowMs() + interval});
}

std::vector<EpollEventDispatcher::Timer>::iterator EpollEventDispatcher::FindTimer(int id) {
    return std::find_if(timers_.begin(), timers_.end(),
                        [id](const Timer& t) { return t.id == id; });
}

bool EpollEventDispatcher::unregisterTimer(int timerId) {
    auto it = FindTimer(timerId);
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object) {
    const auto before = timers_.size();
    std::erase_if(timers_, [object](const Timer& t) { return t.object == object; });
    return timers_.size() != before;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(
    QObject* object) const {
    QList<TimerInfo> list;
    for (const Timer& t : timers_) {
        if (t.object == object) list.append(TimerInfo(t.id, static_cast<int>(t.interval), t.type));
    }
    return list;
}

int EpollEventDispatcher::remainingTime(int timerId) {
    auto it = FindTimer(timerId);
    if (it == timers_.end()) return -1;
    // Overdue timers report 0 and unknown ids report -1.
    return static_cast<int>(std::max<std::int64_t>(0, it->due - NowMs()));
}

// With no timer waiting this returns -1, which epoll_wait takes as no limit; a firing timer is
// skipped so a nested loop inside its handler does not spin on it.
int EpollEventDispatcher::MsToNextTimer() const {
    std::int64_t next = -1;
    const std::int64_t now = NowMs();
    for (const Timer& t : timers_) {
        if (t.firing) continue;
        const std::int64_t wait = std::max<std::int64_t>(0, t.due - now);
        if (next < 0 || wait < next) next = wait;
    }
    return static_cast<int>(next);
}

bool EpollEventDispatcher::FireTimers() {
    const std::int64_t now = NowMs();
    // Ids are gathered first because handlers may add or remove timers and invalidate iterators
    // into the vector.
    std::vector<int> due;
    for (const Timer& t : timers_) {
        if (!t.firing && t.due <= now) due.push_back(t.id);
    }
    for (int id : due) {
        // Each timer is looked up again: an earlier one's handler may have stopped it.
        auto it = FindTimer(id);
        if (it == timers_.end() || it->firing) continue;
        // The next time is counted from the one missed, unless that too has passed.
        it->due += it->interval;
        if (it->due <= now) it->due = now + it->interval;
        // firing keeps a nested processEvents in the handler from firing this timer again.
        it->firing = true;
        QObject* object = it->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        // Looked up again because the handler may have stopped the timer or changed the vector.
        it = FindTimer(id);
        if (it != timers_.end()) it->firing = false;
    }
    return !due.empty();
}

void EpollEventDispatcher::wakeUp() {
    const std::uint64_t one = 1;
    // The result is ignored: a full counter already means a wake-up is pending.
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
}

void EpollEventDispatcher::interrupt() {
    interrupted_ = true;
    wakeUp();
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    // Clearing the flag here loses nothing: an earlier interrupt also wrote the eventfd, so
    // epoll_wait returns at once.
    interrupted_ = false;
    Q_EMIT awake();
    QCoreApplication::sendPostedEvents();
    bool any = false;
    const bool wait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !interrupted_;
    // Without WaitForMoreEvents the poll uses a zero timeout and returns at once.
    const int timeout = wait ? MsToNextTimer() : 0;
    if (timeout != 0) Q_EMIT aboutToBlock();
    // At most 512 descriptors per pass; epoll is level-triggered, so the rest are reported again
    // next time.
    epoll_event events[512];
    const int n = epoll_wait(epoll_, events, 512, timeout);
    if (n > 0) Q_EMIT awake();
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t r = read(wake_, &count, sizeof count);
            continue;
        }
        // Socket readiness skipped here stays pending and is reported again by a later epoll_wait.
        if (flags.testFlag(QEventLoop::ExcludeSocketNotifiers)) continue;
        any = DispatchSocket(fd, events[i].events) || any;
    }
    if (!flags.testFlag(QEventLoop::X11ExcludeTimers)) any = FireTimers() || any;
    return any;
}

}  // namespace pellora::server
