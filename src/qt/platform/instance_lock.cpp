#include "qt/platform/instance_lock.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>

namespace pellora::qt {
namespace {

// A real lock file holds three short lines: pid, program name, host name.
constexpr qint64 kLargestLockFile = 4096;

// The owner's user id of a running process, or -1 when it is gone.
long ProcessOwner(qint64 pid) {
    struct stat st {};
    if (stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &st) != 0) return -1;
    return static_cast<long>(st.st_uid);
}

// True when the file at `path` is not a lock a live client of this user holds. QLockFile's
// own test already covers a well-formed file of an ended process; this one also covers what
// QLockFile cannot read and would otherwise wait on forever.
bool IsStale(QLockFile& lock, const QString& path) {
    struct stat st {};
    if (lstat(path.toLocal8Bit().constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return false;  // not ours to remove; the caller says so
    if (st.st_size > kLargestLockFile) return true;
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0) return true;
    // The runtime folder is on this machine: a lock from another is nobody's.
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    return ProcessOwner(pid) != static_cast<long>(getuid());
}

bool IsRegularOrAbsent(const QString& path) {
    struct stat st {};
    if (lstat(path.toLocal8Bit().constData(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

InstanceLock NotAFile(const QString& path) {
    return {InstanceLock::Outcome::Unusable,
            QStringLiteral("锁文件 %1 不是普通文件，请删除它后再启动。").arg(path)};
}

}  // namespace

InstanceLock TakeInstanceLock(QLockFile& lock, const QString& path) {
    if (!IsRegularOrAbsent(path)) return NotAFile(path);
    // Age alone never makes the lock stale: a client may run for days.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) return {InstanceLock::Outcome::Acquired, {}};
    if (!IsRegularOrAbsent(path)) return NotAFile(path);
    if (lock.error() != QLockFile::LockFailedError) {
        return {InstanceLock::Outcome::Unusable,
                QStringLiteral("无法写入锁文件 %1，请检查该文件夹的权限。").arg(path)};
    }
    if (!IsStale(lock, path)) return {InstanceLock::Outcome::Held, {}};
    // Two clients starting together may both find the lock stale: the one holding the guard
    // judges again, removes it and takes it; the other then finds a live lock.
    QLockFile guard(path + QStringLiteral(".rmlock"));
    guard.setStaleLockTime(0);
    if (!guard.tryLock(0)) return {InstanceLock::Outcome::Held, {}};
    if (IsStale(lock, path)) QFile::remove(path);
    const bool taken = lock.tryLock(0);
    guard.unlock();
    return {taken ? InstanceLock::Outcome::Acquired : InstanceLock::Outcome::Held, {}};
}

}  // namespace pellora::qt
