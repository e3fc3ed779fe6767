/*
 * Qt and standard-library versions of the shell, files, pictures and app ports. URLs go to the
 * desktop's handler. File calls use std::filesystem with error codes, so failures return quietly
 * instead of throwing. The app class holds the single-instance lock and reports the screen size.
 */
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>

#include <cstdio>
#include <filesystem>

#include "platform/qt/instance_lock.h"
#include "platform/qt/qt_ports.h"
#include "ui/pictures/qt/picture_store.h"

namespace pellora::qt {

void Shell::OpenUrl(const std::string& url) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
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
    // The path comes from the Linux /proc link; if it cannot be read, "." stands in.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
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
        // Returning true lets the client carry on without a lock.
        return true;
    }
    const QString path = folder.path + QStringLiteral("/pellora.lock");
    // Held as a member, so the lock stays taken as long as this App lives.
    m_lock = std::make_unique<QLockFile>(path);
    const InstanceLock taken = TakeInstanceLock(*m_lock, path);
    m_lockProblem = taken.problem.toStdString();
    return taken.outcome == InstanceLock::Outcome::Acquired;
}

void App::MessageBox(const std::string& text, const std::string& title) {
    if (onMessageBox) onMessageBox(text, title);
    QMessageBox::warning(nullptr, QString::fromStdString(title), QString::fromStdString(text));
}

void App::Quit() {
    m_quit = true;
    QCoreApplication::exit(0);
}

int App::ScreenWidth() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    // The available geometry leaves out desktop panels; with no screen at all, 1024 x 768 is used.
    return s ? s->availableGeometry().width() : 1024;
}

int App::ScreenHeight() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().height() : 768;
}

}  // namespace pellora::qt
