#pragma once
// Helpers of the end-to-end tests: waiting while child processes report through the event
// loop, reading the client's test dump, and an X server of the test's own.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <memory>

namespace pellora::e2e {

// Sanitized builds run the programs several times slower; waits for them scale with this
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

// The event loop the child processes report through; one per test program.
inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "e2e";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

inline bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        // Child processes report output and exits through the event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

inline QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every value of `key=` in a dump, in order.
inline QStringList DumpValues(const QString& dump, const QString& key) {
    QStringList values;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('='))) values << line.mid(key.size() + 1);
    }
    return values;
}

// The first value of `key=` in a dump, or an empty string.
inline QString DumpValue(const QString& dump, const QString& key) {
    const QStringList values = DumpValues(dump, key);
    return values.isEmpty() ? QString() : values.front();
}

// An X server of our own on a display nobody uses; ended by its pid.
class Xvfb {
  public:
    ~Xvfb() { Stop(); }

    bool Start(int width, int height) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return false;
        for (int n = 90; n < 190; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) {
                continue;
            }
            m_process = std::make_unique<QProcess>();
            m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_process->setStandardOutputFile(QProcess::nullDevice());
            m_process->start(
                xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(width).arg(height),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_process->waitForStarted(5000)) return false;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (WaitFor(
                    [&] {
                        return QFile::exists(socket) || m_process->state() == QProcess::NotRunning;
                    },
                    10000) &&
                m_process->state() == QProcess::Running) {
                m_display = QStringLiteral(":%1").arg(n);
                return true;
            }
            Stop();
        }
        return false;
    }

    void Stop() {
        if (!m_process) return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) m_process->kill();
        m_process->waitForFinished(2000);
        m_process.reset();
    }

    QString Display() const { return m_display; }

  private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
};

}  // namespace pellora::e2e
