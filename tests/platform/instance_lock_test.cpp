// The single-instance lock over real files: what a crash, a stray editor or another machine
// leaves at the lock's path must not lock the user out, and a path that is no file at all is
// named rather than taken for a running client.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <functional>

#include "qt/platform/instance_lock.h"

namespace pellora::qt {
namespace {

// QLockFile records the program's name; a lock counts as live only for a process of that name.
QCoreApplication& App() {
    // The statics keep one application for the whole process. Its name matches the program line
    // written into the leftover locks below.
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A process id that has just ended.
qint64 EndedProcess() {
    // The child ends at once and is reaped, so its pid names no running process when the lock is
    // written.
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Each test gets a fresh folder, and the application exists before any lock is taken.
class InstanceLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(m_dir.isValid());
    }
    QString LockPath() const { return m_dir.filePath(QStringLiteral("pellora.lock")); }
    // Truncating means each case fully replaces whatever the previous one left.
    void WriteLock(const QByteArray& bytes) {
        QFile f(LockPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
};

// For every leftover, TakeInstanceLock must acquire with no problem text and record this process's
// pid. It must also shrink the file below 4096 bytes and leave no .rmlock after unlock. The
// foreign-host case uses this live pid, so only the host makes that lock stale.
TEST_F(InstanceLockTest, WhatNoLiveClientHoldsIsTakenOver) {
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const struct {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"garbage", [&] { WriteLock("Pellora已经运行 or not"); }},
        {"an empty file", [&] { WriteLock(""); }},
        {"binary bytes", [&] { WriteLock(QByteArray("\x00\xff\x13\x00\x7f", 5)); }},
        {"a huge file",
         [&] {
             WriteLock("12");
             // 16 << 20 is 16777216 bytes, so a 16 MiB file lies behind the two bytes written.
             ASSERT_EQ(truncate(LockPath().toLocal8Bit().constData(), 16 << 20), 0);
         }},
        {"a lock of an ended client",
         [&] { WriteLock(QByteArray::number(EndedProcess()) + "\nplatform_tests\n" + host + "\n"); }},
        {"a lock made on another machine",
         [&] { WriteLock(QByteArray::number(getpid()) + "\nplatform_tests\nelsewhere.example\n"); }},
    };
    for (const auto& c : cases) {
        c.leave();
        QLockFile lock(LockPath());
        const InstanceLock taken = TakeInstanceLock(lock, LockPath());
        EXPECT_EQ(taken.outcome, InstanceLock::Outcome::Acquired) << c.what;
        EXPECT_TRUE(taken.problem.isEmpty()) << c.what;
        qint64 pid = 0;
        QString hostName;
        QString app;
        EXPECT_TRUE(lock.getLockInfo(&pid, &hostName, &app)) << c.what;
        EXPECT_EQ(pid, getpid()) << c.what;
        EXPECT_LT(QFileInfo(LockPath()).size(), 4096) << c.what;
        // unlock removes the lock file, so the next case starts from an empty path.
        lock.unlock();
        EXPECT_FALSE(QFile::exists(LockPath() + QStringLiteral(".rmlock"))) << c.what;
    }
}

TEST_F(InstanceLockTest, ALiveClientsLockIsRespected) {
    QLockFile running(LockPath());
    // running holds the lock like a live client, and tryLock(0) does not wait.
    ASSERT_TRUE(running.tryLock(0));
    QLockFile second(LockPath());
    const InstanceLock taken = TakeInstanceLock(second, LockPath());
    EXPECT_EQ(taken.outcome, InstanceLock::Outcome::Held);
    EXPECT_TRUE(taken.problem.isEmpty());
    running.unlock();
    // Once running lets go, the same QLockFile that saw Held can acquire.
    EXPECT_EQ(TakeInstanceLock(second, LockPath()).outcome, InstanceLock::Outcome::Acquired);
}

// The link points at a name that never exists. For each case the outcome is Unusable, the problem
// text contains the path, and lstat shows the thing still in place.
TEST_F(InstanceLockTest, APathThatIsNotARegularFileIsNamedAndLeftAlone) {
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a folder", [&] { return QDir().mkdir(LockPath()); }},
        {"a symbolic link",
         [&] { return QFile::link(m_dir.filePath(QStringLiteral("elsewhere")), LockPath()); }},
        {"a pipe", [&] { return mkfifo(LockPath().toLocal8Bit().constData(), 0600) == 0; }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.make()) << c.what;
        QLockFile lock(LockPath());
        const InstanceLock taken = TakeInstanceLock(lock, LockPath());
        EXPECT_EQ(taken.outcome, InstanceLock::Outcome::Unusable) << c.what;
        EXPECT_TRUE(taken.problem.contains(LockPath())) << taken.problem.toStdString();
        struct stat st {};
        EXPECT_EQ(lstat(LockPath().toLocal8Bit().constData(), &st), 0) << c.what << " is kept";
        // rmdir handles the folder case and QFile::remove the link or pipe, so the next case
        // starts with nothing at the path.
        if (!QDir().rmdir(LockPath())) QFile::remove(LockPath());
    }
}

}  // namespace
}  // namespace pellora::qt
