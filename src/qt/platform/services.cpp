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

#include "client/files.h"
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
    // The browser is started with the address on its command line, which every local user
    // can read: a user name and password in it stay here.
    QDesktopServices::openUrl(address.adjusted(QUrl::RemoveUserInfo));
}

bool Files::Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void Files::Remove(const std::string& path) {
    // Only what the client may have made goes: a regular file of the user, or a link of the
    // user (the link, not what it leads to). A folder, a FIFO or another user's file stays.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlink(path.c_str());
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
    const FileRead file =
        ReadAcceptedFile(QFile::encodeName(m_path).toStdString(), kLargestSettingsFile,
                         FileOwners::User);
    if (file.outcome != FileRead::Outcome::Read) {
        if (file.outcome == FileRead::Outcome::Refused) Report(file.problem);
        return {};
    }
    // The file as QSettings writes it: "[group]" lines, then "key=value" lines; keys outside
    // a group stand under [General]. Read from the bytes already taken, so nothing but the
    // checked file is ever opened.
    std::map<std::string, std::string> values;
    QString group;
    const QByteArray bytes(reinterpret_cast<const char*>(file.bytes.data()),
                           static_cast<qsizetype>(file.bytes.size()));
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2).trimmed();
            if (group == QLatin1String("General")) group.clear();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString name = group.isEmpty() ? key : group + QLatin1Char('/') + key;
        values[name.toStdString()] = line.mid(eq + 1).trimmed().toStdString();
    }
    return values;
}

void Settings::Report(const std::string& problem) {
    if (m_log != nullptr && problem != m_reported) m_log->Write(problem + "; the defaults hold");
    m_reported = problem;
}

bool Settings::Save(const std::map<std::string, std::string>& values) {
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) return false;
    // The new file replaces only the user's own settings file, or the one the user's link
    // leads to; never a folder, a FIFO or another user's file.
    std::string problem;
    const std::string target =
        ReplaceableFile(QFile::encodeName(m_path).toStdString(), &problem);
    if (target.empty()) {
        Report(problem);
        return false;
    }
    const QString destination = QFile::decodeName(QByteArray::fromStdString(target));
    // Written beside the file and renamed over it: a reader sees the old settings or the new,
    // never half of them, and a broken old file plays no part in what is written.
    const QString fresh = destination + QStringLiteral(".new");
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
    if (std::rename(QFile::encodeName(fresh).constData(),
                    QFile::encodeName(destination).constData()) != 0) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

}  // namespace pellora::qt
