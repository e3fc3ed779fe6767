#pragma once
// The client's windows on screen: draws the window model with Qt Widgets after every event
// that entered the core, and hands user input back to the core by control name and index.

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qt/ui/dispatcher.h"
#include "qt/ui/surface.h"

namespace pellora {

class Client;
class PictureStore;

namespace ui::qt {

class FormWindow;

struct ViewHooks {
    // Runs after every event the view hands to the core (re-arm timers, repaint).
    std::function<void()> afterEvent;
    // The user closes the main window.
    std::function<void(Client&)> unload;
    // The main window was shown, restored or resized.
    std::function<void(Client&)> resize;
    // The main window became the active window.
    std::function<void(Client&)> activate;
    // A page of the web pane could not be loaded.
    std::function<void(Client&)> webPaneFailed;
};

class View {
  public:
    View(Client& client, const PictureStore& pictures, Dispatcher& dispatcher, ViewHooks hooks);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Brings every window in line with the window model, when an event may have changed it
    // since the last time (the model's change count moved).
    void Refresh();

    QWidget* MainWindow() const;
    // The top-level window of a secondary window of the model ("Score", "Talk", ...).
    QWidget* FormWidget(const std::string& name) const;

  private:
    class MainWidget;
    void OnEvent(const std::string& form, ControlEvent event, const EventArgs& args);
    void OnUserWindowState(bool minimized);
    // Hands a state of the window to the core; a restore runs the restore routine.
    void ReportWindowState(bool minimized);
    void RunHook(const std::function<void(Client&)>& hook);
    void RefreshMain();
    void SyncList(QListWidget& widget, const ui::ListBox& list, double fontSize);
    void RefreshAvatarMenu();
    void PaintFrame(QPainter& p);

    Client& m_client;
    const PictureStore& m_pictures;
    Dispatcher& m_dispatcher;
    ViewHooks m_hooks;

    std::unique_ptr<MainWidget> m_main;
    Surface* m_frame = nullptr;  // the frame and title bar, under the table
    Surface* m_table = nullptr;
    std::vector<QListWidget*> m_sysmsg;
    QLineEdit* m_chat = nullptr;
    // The input box's text and caret as the model last had them when the view and the model
    // agreed.
    std::string m_chatText;
    std::size_t m_caret = 0;
    std::vector<std::unique_ptr<FormWindow>> m_forms;
    QMenu* m_avatarMenu = nullptr;
    int m_avatarMenuOpened = 0;

    // What the view last applied, so the user's own moves are not fought over.
    std::string m_caption;
    bool m_mainShown = false;
    ui::WindowState m_appliedState = ui::WindowState::Normal;
    int m_raiseCount = 0;
    int m_systemMoves = 0;
    int m_webNavigations = 0;
    bool m_applying = false;
    std::uint64_t m_appliedChanges = 0;
    bool m_refreshed = false;
};

}  // namespace ui::qt
}  // namespace pellora
