#pragma once
// The single-instance lock: a QLockFile in the private runtime folder. Qt takes over a lock
// whose process has ended; a lock file it cannot read at all (garbage, a huge file, left by
// another machine or another user's process) would lock the user out for good, so it is
// judged here as well.

#include <QLockFile>
#include <QString>

namespace pellora::qt {

struct InstanceLock {
    enum class Outcome {
        Acquired,
        Held,      // a live client of this user holds it
        Unusable,  // the path is not a regular file, or the lock cannot be written
    };
    Outcome outcome = Outcome::Unusable;
    QString problem;  // for Unusable: what is wrong, naming the path
};

// Takes `lock`, which was made for `path`.
InstanceLock TakeInstanceLock(QLockFile& lock, const QString& path);

}  // namespace pellora::qt
