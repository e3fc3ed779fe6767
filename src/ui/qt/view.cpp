/*
 * Mirrors the client's window model into Qt widgets and sends user input back into it. The main
 * widget holds a Surface for the table, two message lists and a chat line edit, and each secondary
 * window is a FormWindow with its own surface and, for the chat history, a list. Refresh pushes
 * the model into the widgets and skips changes that are already in place. Input flows back through
 * OnEvent to the dispatcher, or through RunHook and OnUserWindowState for window-system events,
 * and each then calls the afterEvent hook. While RefreshMain runs, m_applying keeps the
 * window-state changes it causes from being taken as the user's.
 */
#include "ui/qt/view.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <cmath>

#include "table/client.h"
#include "ui/pictures/qt/picture_store.h"

namespace pellora::ui::qt {
namespace {

QRect Rounded(double l, double t, double w, double h) {
    const int x = static_cast<int>(std::lround(l));
    const int y = static_cast<int>(std::lround(t));
    return {x, y, static_cast<int>(std::lround(l + w)) - x,
            static_cast<int>(std::lround(t + h)) - y};
}

QRect Rounded(const ui::Control& c) {
    return Rounded(c.left, c.top, c.width, c.height);
}

// Leaves the widget alone when the size already matches, so a refresh does not re-set an unchanged
// font.
void SetPointSize(QWidget& w, double size) {
    QFont f = w.font();
    if (f.pointSizeF() != size) {
        f.setPointSizeF(size);
        w.setFont(f);
    }
}

// Message lines are one em high plus a pixel, as the table's 13-pixel lists expect of a
// 9-point font; a CJK font's own line spacing (ascent plus descent) would be half again as
// much and cut every line.
class TightLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // pixelSize() is positive only for a font sized in pixels; a point-sized font is resolved
    // through QFontInfo to the pixels actually used.
    static int EmPixels(const QFont& f) {
        return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    }

    // A 9-point font at 96 dpi is 12 pixels, which gives a 13-pixel row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), EmPixels(option.font) + 1};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int em = EmPixels(option.font);
        const QRect r = option.rect;
        // Selection is a translucent white wash over the list's own background instead of the
        // style's highlight.
        if (option.state & QStyle::State_Selected) p->fillRect(r, QColor(255, 255, 255, 40));
        p->save();
        p->setFont(option.font);
        p->setPen(option.palette.color(QPalette::Text));
        // Glyphs of a CJK font sit about 0.88 em above the baseline.
        const int baseline =
            r.top() + (r.height() - em) / 2 + static_cast<int>(std::lround(em * 0.88));
        // Text drawn from a point is neither wrapped nor elided.
        p->drawText(QPoint(r.left() + 2, baseline), index.data().toString());
        p->restore();
    }
};

// Secondary windows get a size when the model leaves it open.
constexpr int kDefaultFormWidth = 360;
constexpr int kDefaultFormHeight = 240;

}  // namespace

// The main window: the frame area around the table surface and the close and state events.
class View::MainWidget : public QWidget {
  public:
    // Set by View's constructor; each callback is checked before it is called, so an unset one is
    // skipped.
    std::function<void()> onClose;
    std::function<void(bool minimized)> onState;
    std::function<void()> onActivate;

  protected:
    void closeEvent(QCloseEvent* e) override {
        // The client decides whether and when it ends.
        e->ignore();
        if (onClose) onClose();
    }
    void changeEvent(QEvent* e) override {
        // Only minimized or not is reported, so a maximized window arrives as not minimized.
        if (e->type() == QEvent::WindowStateChange && onState) onState(isMinimized());
        // ActivationChange comes both on gaining and on losing activation; only gaining it calls
        // onActivate.
        if (e->type() == QEvent::ActivationChange && isActiveWindow() && onActivate) onActivate();
        QWidget::changeEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x1d, 0x2b, 0x3a));
    }
};

// A secondary window: a surface for its pictures and labels, and for the chat history a list.
class FormWindow : public QWidget {
  public:
    // The surface has no backing control (nullptr, unlike the table's Pic1) and carries the
    // window's name, so presses on the background reach the dispatcher as that name. The list is
    // created after the surface, so as the later sibling it lies above it.
    FormWindow(std::string name, ui::Form& form, Surface::Controls controls,
               const PictureStore& pictures, Surface::EventSink sink, ui::ListBox* list)
        : m_name(std::move(name)), m_form(form), m_list(list) {
        setWindowTitle(QString::fromStdString(m_form.caption));
        m_surface =
            new Surface(pictures, std::move(controls), nullptr, m_name, std::move(sink), this);
        if (m_list) m_listWidget = new QListWidget(this);
    }

    // The main window's geometry centres windows that the model has not placed.
    void Refresh(const QRect& over,
                 const std::function<void(QListWidget&, const ui::ListBox&)>& sync) {
        // A hidden window skips all syncing, so its widgets keep their old contents until the
        // model shows it again.
        if (!m_form.visible) {
            if (isVisible()) hide();
            return;
        }
        const QString caption = QString::fromStdString(m_form.caption);
        if (windowTitle() != caption) setWindowTitle(caption);
        // A zero or negative model size falls back to 360 x 240.
        const int w =
            m_form.width > 0 ? static_cast<int>(std::lround(m_form.width)) : kDefaultFormWidth;
        const int h =
            m_form.height > 0 ? static_cast<int>(std::lround(m_form.height)) : kDefaultFormHeight;
        if (size() != QSize(w, h)) resize(w, h);
        m_surface->setGeometry(0, 0, w, h);
        if (m_listWidget) {
            m_listWidget->setGeometry(0, 0, w, h);
            sync(*m_listWidget, *m_list);
        }
        m_surface->RefreshIfChanged();
        // Placement happens only when the window goes from hidden to shown; a later change to left
        // or top does not move a window already on show.
        if (!isVisible()) {
            // (0, 0) counts as unplaced: over centred at (640, 400) with a 360 x 240 window moves
            // it to (460, 280).
            if (m_form.left != 0 || m_form.top != 0) {
                move(static_cast<int>(std::lround(m_form.left)),
                     static_cast<int>(std::lround(m_form.top)));
            } else {
                move(over.center() - QPoint(w / 2, h / 2));
            }
            show();
        }
    }

  private:
    std::string m_name;
    // A reference into the client's model, which must outlive the window.
    ui::Form& m_form;
    ui::ListBox* m_list;
    Surface* m_surface = nullptr;
    QListWidget* m_listWidget = nullptr;
};

View::View(Client& client, const PictureStore& pictures, Dispatcher& dispatcher, ViewHooks hooks)
    : m_client(client), m_pictures(pictures), m_dispatcher(dispatcher), m_hooks(std::move(hooks)) {
    ui::MainForm& m = m_client.ui.main;
    m_main = std::make_unique<MainWidget>();
    m_main->setWindowTitle(QStringLiteral("Pellora"));
    // The main widget ignores the close itself; the unload hook decides what follows.
    m_main->onClose = [this] { RunHook(m_hooks.unload); };
    m_main->onActivate = [this] { RunHook(m_hooks.activate); };
    m_main->onState = [this](bool minimized) { OnUserWindowState(minimized); };

    // The table's controls are given as a function over the model, not as a fixed list.
    m_table = new Surface(
        m_pictures, [&m] { return TableControls(m); }, &m.Pic1, "Pic1",
        [this](ControlEvent e, const EventArgs& a) { OnEvent("MainForm", e, a); }, m_main.get());

    // Two message lists; RefreshMain pairs them with at most the first two entries of m.Sysmsg.
    for (int i = 0; i < 2; ++i) {
        auto* list = new QListWidget(m_table);
        // No focus, so keys stay with the table or the chat line.
        list->setFocusPolicy(Qt::NoFocus);
        list->setFrameShape(QFrame::NoFrame);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setUniformItemSizes(true);
        list->setItemDelegate(new TightLineDelegate(list));
        QPalette pal = list->palette();
        pal.setColor(QPalette::Base, QColor(10, 24, 40, 170));
        pal.setColor(QPalette::Text, QColor(0xf4, 0xe9, 0xc8));
        list->setPalette(pal);
        // The viewport fills with the translucent Base colour set above, so the table shows
        // through behind the lines.
        list->viewport()->setAutoFillBackground(true);
        m_sysmsg.push_back(list);
    }
    m_chat = new QLineEdit(m_table);
    m_chat->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #fbf7ea; color: #202020; border: 1px solid #8a7a50; }"));
    // textEdited fires only on user edits, not on setText, so RefreshMain writing the model's text
    // back does not raise a Change. The model is updated before dispatching, so the handler sees
    // the new text.
    QObject::connect(m_chat, &QLineEdit::textEdited, [this](const QString& text) {
        m_client.RunEvent([&] { m_client.ui.main.Chat.text = text.toStdString(); });
        EventArgs args;
        args.hit = {"Chat", -1, 0, 0};
        OnEvent("MainForm", ControlEvent::Change, args);
    });
    // Enter reaches the dispatcher as a KeyPress with keyAscii 13, not as a KeyDown.
    QObject::connect(m_chat, &QLineEdit::returnPressed, [this] {
        EventArgs args;
        args.hit = {"Chat", -1, 0, 0};
        args.keyAscii = 13;
        OnEvent("MainForm", ControlEvent::KeyPress, args);
    });

    auto sinkFor = [this](std::string form) {
        return [this, form](ControlEvent e, const EventArgs& a) { OnEvent(form, e, a); };
    };
    ui::Windows& w = m_client.ui;
    // Score and Hero share the player-list controls. Only Talk is given a list; the last three
    // windows start with no controls.
    m_forms.push_back(std::make_unique<FormWindow>(
        "Score", w.Score, [&w] { return PlayerListControls(w.Score); }, m_pictures,
        sinkFor("Score"), nullptr));
    m_forms.push_back(std::make_unique<FormWindow>(
        "Hero", w.Hero, [&w] { return PlayerListControls(w.Hero); }, m_pictures, sinkFor("Hero"),
        nullptr));
    m_forms.push_back(std::make_unique<FormWindow>(
        "frmOtherExit", w.frmOtherExit, [&w] { return NoticeControls(w.frmOtherExit); }, m_pictures,
        sinkFor("frmOtherExit"), nullptr));
    m_forms.push_back(std::make_unique<FormWindow>(
        "frmExit", w.frmExit, [&w] { return NoticeControls(w.frmExit); }, m_pictures,
        sinkFor("frmExit"), nullptr));
    m_forms.push_back(std::make_unique<FormWindow>(
        "frmReconnect", w.frmReconnect, [&w] { return ReconnectControls(w.frmReconnect); },
        m_pictures, sinkFor("frmReconnect"), nullptr));
    m_forms.push_back(std::make_unique<FormWindow>(
        "Talk", w.Talk, [] { return std::vector<ControlRef>{}; }, m_pictures, sinkFor("Talk"),
        &w.Talk.history));
    m_forms.push_back(std::make_unique<FormWindow>(
        "frmSelect", w.frmSelect, [] { return std::vector<ControlRef>{}; }, m_pictures,
        sinkFor("frmSelect"), nullptr));
    m_forms.push_back(std::make_unique<FormWindow>(
        "ChuPai", w.ChuPai, [] { return std::vector<ControlRef>{}; }, m_pictures, sinkFor("ChuPai"),
        nullptr));
}

View::~View() = default;

QWidget* View::MainWindow() const {
    return m_main.get();
}

// Events are dropped once the client has ended, and afterEvent runs only when the dispatcher
// reports a handler.
void View::OnEvent(const std::string& form, ControlEvent event, const EventArgs& args) {
    if (m_client.Ended()) return;
    if (!m_dispatcher.Dispatch(m_client, form, event, args)) return;
    if (m_hooks.afterEvent) m_hooks.afterEvent();
}

// Hooks run inside RunEvent like dispatched events, then afterEvent follows.
void View::RunHook(const std::function<void(Client&)>& hook) {
    if (!hook || m_client.Ended()) return;
    m_client.RunEvent([&] { hook(m_client); });
    if (m_hooks.afterEvent) m_hooks.afterEvent();
}

// While m_applying is set, state changes that RefreshMain itself is applying are ignored.
// Recording m_appliedState keeps RefreshMain from reapplying the state the user just chose. A
// restore also runs the resize hook.
void View::OnUserWindowState(bool minimized) {
    if (m_applying || m_client.Ended()) return;
    const auto state = minimized ? ui::WindowState::Minimized : ui::WindowState::Normal;
    m_appliedState = state;
    m_client.RunEvent([&] {
        m_client.ui.main.state = state;
        if (!minimized && m_hooks.resize) m_hooks.resize(m_client);
    });
    if (m_hooks.afterEvent) m_hooks.afterEvent();
}

// A missing font size means 9 points. The items are rebuilt in full when the count or any line
// differs, so appending one line clears and re-adds them all. A listIndex of -1 sets the row
// without scrolling.
void View::SyncList(QListWidget& widget, const ui::ListBox& list, double fontSize) {
    SetPointSize(widget, fontSize > 0 ? fontSize : 9);
    bool same = widget.count() == static_cast<int>(list.lines.size());
    for (int i = 0; same && i < widget.count(); ++i) {
        same = widget.item(i)->text().toStdString() == list.lines[static_cast<std::size_t>(i)];
    }
    if (!same) {
        widget.clear();
        for (const std::string& line : list.lines) widget.addItem(QString::fromStdString(line));
    }
    if (widget.currentRow() != list.listIndex) {
        widget.setCurrentRow(list.listIndex);
        if (list.listIndex >= 0) widget.scrollToItem(widget.item(list.listIndex));
    }
}

void View::RefreshMain() {
    ui::MainForm& m = m_client.ui.main;
    m_applying = true;
    if (m.caption != m_caption) {
        m_caption = m.caption;
        m_main->setWindowTitle(QString::fromStdString(m.caption));
    }
    // The size is applied only when both sides are positive; the position is used only on the
    // first show.
    const QRect form = Rounded(m.left, m.top, m.width, m.height);
    if (form.width() > 0 && form.height() > 0 && m_main->size() != form.size()) {
        m_main->setFixedSize(form.size());
    }
    m_table->setGeometry(Rounded(m.Pic1));
    for (std::size_t i = 0; i < m_sysmsg.size() && i < m.Sysmsg.size(); ++i) {
        const ui::ListBox& list = m.Sysmsg[i];
        QListWidget& widget = *m_sysmsg[i];
        widget.setGeometry(Rounded(list));
        // A list is shown only when the model marks it visible and gives it a positive size.
        widget.setVisible(list.visible && list.width > 0 && list.height > 0);
        SyncList(widget, list, list.fontSize);
    }
    m_chat->setGeometry(Rounded(m.Chat));
    m_chat->setVisible(m.Chat.visible && m.Chat.width > 0 && m.Chat.height > 0);
    m_chat->setEnabled(m.Chat.enabled);
    const QString chatText = QString::fromStdString(m.Chat.text);
    // Text is set only when it differs, so the cursor is not reset on every refresh.
    if (m_chat->text() != chatText) m_chat->setText(chatText);
    if (m.Chat.hasFocus && m_chat->isVisible() && !m_chat->hasFocus()) m_chat->setFocus();
    m_table->RefreshIfChanged();

    // The first show seeds the applied state and raiseCount, so a count that is already nonzero
    // raises nothing. The queued call runs after m_applying is cleared and reports the shown state
    // as a user change, which runs the resize hook.
    if (m.visible && !m_mainShown) {
        m_mainShown = true;
        m_main->move(form.topLeft());
        m_main->show();
        m_appliedState = ui::WindowState::Normal;
        m_raiseCount = m.raiseCount;
        // The first show is a resize of the window, as the window system reports it.
        QTimer::singleShot(0, m_main.get(), [this] { OnUserWindowState(m_main->isMinimized()); });
    } else if (!m.visible && m_mainShown && m_main->isVisible()) {
        m_main->hide();
        m_mainShown = false;
    }
    // Any model state other than Minimized, Maximized included, is applied with showNormal.
    if (m_mainShown && m.state != m_appliedState) {
        m_appliedState = m.state;
        if (m.state == ui::WindowState::Minimized) {
            m_main->showMinimized();
        } else {
            m_main->showNormal();
        }
    }
    // raiseCount works as a counter: any change from the last seen value raises and activates the
    // window once.
    if (m_mainShown && m.raiseCount != m_raiseCount) {
        m_raiseCount = m.raiseCount;
        m_main->raise();
        m_main->activateWindow();
    }
    m_applying = false;
}

// The main window is refreshed first so that its geometry is current when the secondary windows
// are centred over it.
void View::Refresh() {
    RefreshMain();
    const QRect over = m_main->geometry();
    for (auto& f : m_forms) {
        f->Refresh(over,
                   [this](QListWidget& w, const ui::ListBox& l) { SyncList(w, l, l.fontSize); });
    }
}

}  // namespace pellora::ui::qt
