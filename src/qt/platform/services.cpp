#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "qt/platform/instance_lock.h"
#include "qt/platform/qt_ports.h"
#include "qt/pictures/picture_store.h"

namespace pellora::qt {

void Shell::OpenUrl(const std::string& url) {
    // The core checks addresses before they get here; a second look costs nothing and keeps
    // any other scheme (a local file, a program's handler) from being opened by mistake.
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return;
    }
    QDesktopServices::openUrl(address);
}

bool Files::Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void Files::Remove(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::string Files::ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

bool Files::FolderWritable(const std::string& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string Files::StateFolder() {
    namespace fs = std::filesystem;
    // A relative XDG_STATE_HOME is invalid and ignored, as the base directory rules say.
    fs::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = fs::path(home) / ".local" / "state";
    } else {
        return "";
    }
    const fs::path folder = base / "pellora";
    std::error_code ec;
    fs::create_directories(base, ec);
    // Private: the file tells who played whom and for how much.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    if (!fs::is_directory(folder, ec)) return "";
    return folder.string();
}

bool Pictures::Has(int id) const {
    return m_store.Has(id);
}

bool App::AcquireSingleInstance() {
    const bus::RuntimeFolder folder = bus::PrepareRuntimeFolder();
    if (!folder.ok()) {
        // Without a private folder there is no safe place for the lock; the lobby link fails
        // the same way and ends the client, so say why here.
        std::fprintf(stderr, "pellora: %s\n", qPrintable(folder.error));
        return true;
    }
    const QString path = folder.path + QStringLiteral("/pellora.lock");
    m_lock = std::make_unique<QLockFile>(path);
    const InstanceLock taken = TakeInstanceLock(*m_lock, path);
    m_lockProblem = taken.problem.toStdString();
    return taken.outcome == InstanceLock::Outcome::Acquired;
}

void App::MessageBox(const std::string& text, const std::string& title) {
    if (onMessageBox) onMessageBox(text, title);
    QMessageBox::warning(nullptr, QString::fromStdString(title), QString::fromStdString(text));
}

void App::Log(const std::string& line) {
    std::fprintf(stderr, "pellora: %s\n", line.c_str());
}

void App::Quit() {
    m_quit = true;
    QCoreApplication::exit(0);
}

int App::ScreenWidth() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().width() : 1024;
}

int App::ScreenHeight() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().height() : 768;
}

bool App::WindowActive() const {
    return QApplication::activeWindow() != nullptr;
}

void App::RequestAttention() {
    if (m_window) QApplication::alert(m_window);
}

namespace {
// Our file holds a handful of short lines.
constexpr qint64 kLargestSettingsFile = 64 * 1024;
}  // namespace

QString Settings::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pellora/pellora.conf");
}

std::map<std::string, std::string> Settings::Load() {
    const QFileInfo info(m_path);
    if (!info.isFile() || info.size() > kLargestSettingsFile) return {};
    QSettings file(m_path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) return {};
    std::map<std::string, std::string> values;
    for (const QString& key : file.allKeys()) {
        const QVariant v = file.value(key);
        if (v.typeId() == QMetaType::QString)
            values[key.toStdString()] = v.toString().toStdString();
    }
    return values;
}

bool Settings::Save(const std::map<std::string, std::string>& values) {
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) return false;
    // Written beside the file and renamed over it: a reader sees the old settings or the new,
    // never half of them, and a broken old file plays no part in what is written.
    const QString fresh = m_path + QStringLiteral(".new");
    QFile::remove(fresh);
    {
        QSettings file(fresh, QSettings::IniFormat);
        for (const auto& [key, value] : values) {
            file.setValue(QString::fromStdString(key), QString::fromStdString(value));
        }
        file.sync();
        if (file.status() != QSettings::NoError) {
            QFile::remove(fresh);
            return false;
        }
    }
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(m_path).constData()) !=
        0) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

}  // namespace pellora::qt
