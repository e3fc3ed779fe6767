#pragma once
// What the tests of real programs and real sockets share: the Qt event loop their sockets and
// child processes report through, waiting on a condition while that loop runs, time limits
// that grow under the sanitizers, and screenshots of an X display.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace pellora::test_support {

// Sanitized builds run the programs several times slower; time limits scale with this
// factor. PELLORA_E2E_TIME_SCALE overrides it.
inline double TimeScale() {
    if (const char* v = std::getenv("PELLORA_E2E_TIME_SCALE"); v != nullptr && *v != 0) {
        const double scale = std::atof(v);
        if (scale > 0) return scale;
    }
#if defined(__SANITIZE_ADDRESS__)
    return 3;
#else
    return 1;
#endif
}

inline int Scaled(int ms) {
    return static_cast<int>(ms * TimeScale());
}

// The event loop that sockets and child processes report through; one per test program,
// created on first use.
inline QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "pellora_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` holds or `ms` have passed; true when `done` holds. A
// negative assertion is made only after waiting for something that comes after the event
// it rules out, never after a fixed time.
inline bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    App();
    QElapsedTimer clock;
    clock.start();
    // Wakes the blocking wait below often enough to notice a condition that no event of this
    // process announces (a file another process writes).
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (clock.elapsed() > ms) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A picture of the whole X display of `env` for a person to look at, kept as
// `folder`/`name`. ImageMagick's import is optional: without it nothing is kept.
inline void Screenshot(const QProcessEnvironment& env, const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    QProcess shot;
    shot.setProcessEnvironment(env);
    shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                          folder + QLatin1Char('/') + name});
    if (!shot.waitForStarted(5000)) return;
    if (!shot.waitForFinished(15000)) {
        shot.kill();
        shot.waitForFinished(2000);
    }
}

}  // namespace pellora::test_support
