#include "qt/ui/view.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <optional>

#include "client/client.h"
#include "qt/pictures/picture_store.h"
#include "qt/ui/caret_rest.h"
#include "qt/ui/chat_events.h"
#include "qt/ui/table_events.h"
#include "wire/text.h"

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

    static int EmPixels(const QFont& f) {
        return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), EmPixels(option.font) + 1};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int em = EmPixels(option.font);
        const QRect r = option.rect;
        if (option.state & QStyle::State_Selected) p->fillRect(r, QColor(255, 255, 255, 40));
        p->save();
        p->setFont(option.font);
        p->setPen(option.palette.color(QPalette::Text));
        // Glyphs of a CJK font sit about 0.88 em above the baseline.
        const int baseline =
            r.top() + (r.height() - em) / 2 + static_cast<int>(std::lround(em * 0.88));
        p->drawText(QPoint(r.left() + 2, baseline), index.data().toString());
        p->restore();
    }
};

// Hands key presses of a widget to a function first; it returns true to keep the key from the
// widget.
class KeyForwarder : public QObject {
  public:
    KeyForwarder(std::function<bool(QKeyEvent*)> forward, QObject* parent)
        : QObject(parent), m_forward(std::move(forward)) {}

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        return e->type() == QEvent::KeyPress && m_forward(static_cast<QKeyEvent*>(e));
    }

  private:
    std::function<bool(QKeyEvent*)> m_forward;
};

// Tells a function when a widget gains or loses the keyboard.
class FocusWatcher : public QObject {
  public:
    using Changed = std::function<void(bool in, Qt::FocusReason why)>;
    FocusWatcher(Changed changed, QObject* parent)
        : QObject(parent), m_changed(std::move(changed)) {}

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            m_changed(e->type() == QEvent::FocusIn, static_cast<QFocusEvent*>(e)->reason());
        }
        return false;
    }

  private:
    Changed m_changed;
};

// The character code a key press types, as the input box's key handler expects it: 13 for
// either Enter, 8 for Backspace, 0 for keys that type nothing.
int TypedCharacter(const QKeyEvent& e) {
    if (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) return 13;
    if (e.key() == Qt::Key_Backspace) return 8;
    return e.text().isEmpty() ? 0 : static_cast<int>(e.text().at(0).unicode());
}

// The caret of a line edit in characters; Qt counts UTF-16 units.
std::size_t CaretCharacters(const QLineEdit& edit) {
    return static_cast<std::size_t>(edit.text().left(edit.cursorPosition()).toUcs4().size());
}

// The gold edge around a secondary window, inside its client area.
constexpr int kEdge = 1;

// Secondary windows get a size when the model leaves it open.
constexpr int kDefaultFormWidth = 360;
constexpr int kDefaultFormHeight = 240;

}  // namespace

// The main window: the frame area around the table surface and the close and state events.
class View::MainWidget : public QWidget {
  public:
    std::function<void()> onClose;
    std::function<void(bool minimized)> onState;
    std::function<void()> onActivate;
    std::function<void(QKeyEvent*)> onKey;
    std::function<void(QPoint)> onMove;
    // Keys of the chat box: true when the key is used up.
    std::function<bool(QKeyEvent*)> onChatKey;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && onChatKey && watched != this) {
            return onChatKey(static_cast<QKeyEvent*>(e));
        }
        return QWidget::eventFilter(watched, e);
    }
    void moveEvent(QMoveEvent* e) override {
        if (onMove) onMove(e->pos());
        QWidget::moveEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (onKey) onKey(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // The client decides whether and when it ends.
        e->ignore();
        if (onClose) onClose();
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange && onState) onState(isMinimized());
        if (e->type() == QEvent::ActivationChange && isActiveWindow() && onActivate) onActivate();
        QWidget::changeEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x1d, 0x2b, 0x3a));
    }
};

// A secondary window: a surface for its pictures and labels, and list widgets over it for its
// list boxes. A list box without a size fills the window (the chat history).
class FormWindow : public QWidget {
  public:
    using Lists = std::function<std::vector<ListRef>()>;
    using SyncList = std::function<void(QListWidget&, const ui::ListBox&)>;

    FormWindow(std::string name, ui::Form& form, Surface::Controls controls,
               const PictureStore& pictures, Surface::EventSink sink, Lists lists,
               Qt::WindowFlags flags = {})
        : QWidget(nullptr, flags),
          m_name(std::move(name)),
          m_form(form),
          m_lists(std::move(lists)),
          m_sink(sink) {
        setWindowTitle(QString::fromStdString(m_form.caption));
        // A pop-up that follows the pointer must not take the keyboard from the table.
        if (flags.testFlag(Qt::ToolTip)) setAttribute(Qt::WA_ShowWithoutActivating);
        m_surface =
            new Surface(pictures, std::move(controls), nullptr, m_name, std::move(sink), this);
        // Parchment inside a thin gold edge: the windows stand out over the table even where
        // no window manager draws a frame around them.
        QPalette edge = palette();
        edge.setColor(QPalette::Window, QColor(0x8a, 0x7a, 0x50));
        setPalette(edge);
        setAutoFillBackground(true);
        QPalette inside = m_surface->palette();
        inside.setColor(QPalette::Window, QColor(0xfb, 0xf7, 0xea));
        m_surface->setPalette(inside);
    }

    const std::string& Name() const { return m_name; }

    // The main window's geometry centres windows that the model has not placed.
    void Refresh(const QRect& over, const SyncList& sync) {
        if (!m_form.visible) {
            if (isVisible()) hide();
            return;
        }
        const QString caption = QString::fromStdString(m_form.caption);
        if (windowTitle() != caption) setWindowTitle(caption);
        const int w =
            m_form.width > 0 ? static_cast<int>(std::lround(m_form.width)) : kDefaultFormWidth;
        const int h =
            m_form.height > 0 ? static_cast<int>(std::lround(m_form.height)) : kDefaultFormHeight;
        if (size() != QSize(w, h)) resize(w, h);
        m_surface->setGeometry(kEdge, kEdge, w - 2 * kEdge, h - 2 * kEdge);
        RefreshLists(w, h, sync);
        m_surface->RefreshIfChanged();
        if (!isVisible()) {
            // A window flag takes effect on the next show.
            if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != m_form.topmost) {
                setWindowFlag(Qt::WindowStaysOnTopHint, m_form.topmost);
            }
            m_placing = true;
            if (m_form.left != 0 || m_form.top != 0) {
                move(static_cast<int>(std::lround(m_form.left)),
                     static_cast<int>(std::lround(m_form.top)));
            } else {
                move(over.center() - QPoint(w / 2, h / 2));
            }
            show();
            m_placing = false;
            // A window opened from another one (the standings open a breakdown) comes in front.
            raise();
        }
        if (m_form.systemMoves != m_systemMoves) {
            m_systemMoves = m_form.systemMoves;
            // The window manager moves the window with the pointer, as from a title bar.
            if (windowHandle()) windowHandle()->startSystemMove();
        }
    }

  protected:
    // Where the user drags the window is where the model keeps it, so the next time it is
    // shown it comes back there.
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        if (m_placing || !isVisible()) return;
        m_form.left = pos().x();
        m_form.top = pos().y();
    }

  private:
    void RefreshLists(int w, int h, const SyncList& sync) {
        const std::vector<ListRef> lists = m_lists ? m_lists() : std::vector<ListRef>{};
        while (m_listWidgets.size() < lists.size()) {
            // Over the surface, in the same coordinates as the window's other controls.
            auto* widget = new QListWidget(m_surface);
            widget->setFocusPolicy(Qt::ClickFocus);
            widget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            BindListEvents(*widget, m_listWidgets.size());
            m_listWidgets.push_back(widget);
        }
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const ui::ListBox& list = *lists[i].list;
            QListWidget& widget = *m_listWidgets[i];
            const bool fills = list.width <= 0 || list.height <= 0;
            if (fills) {
                widget.setGeometry(0, 0, w - 2 * kEdge, h - 2 * kEdge);
            } else {
                widget.setGeometry(Rounded(list));
                // Placed lists are part of the window's design: text on the window's own
                // background, in the list's colour, with the table's tight lines so a whole
                // settlement breakdown fits its column.
                if (!dynamic_cast<TightLineDelegate*>(widget.itemDelegate())) {
                    widget.setItemDelegate(new TightLineDelegate(&widget));
                    widget.setUniformItemSizes(true);
                }
                widget.setFrameShape(QFrame::NoFrame);
                widget.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                QPalette pal = widget.palette();
                pal.setColor(QPalette::Base, Qt::transparent);
                pal.setColor(QPalette::Text, QColor::fromRgb(list.foreColor));
                if (widget.palette() != pal) widget.setPalette(pal);
                widget.viewport()->setAutoFillBackground(false);
            }
            widget.setVisible(list.visible);
            sync(widget, list);
        }
    }

    // The user's choice of line goes into the model at once; keys and double-clicks go to the
    // list's handlers by its name.
    void BindListEvents(QListWidget& widget, std::size_t i) {
        auto refAt = [this, i]() -> std::optional<ListRef> {
            const std::vector<ListRef> lists = m_lists();
            if (i >= lists.size()) return std::nullopt;
            return lists[i];
        };
        QObject::connect(&widget, &QListWidget::currentRowChanged, [refAt](int row) {
            if (auto ref = refAt()) ref->list->listIndex = row;
        });
        // A click reports the row and the list's top row, which the standings share.
        QObject::connect(&widget, &QListWidget::itemClicked, [this, refAt, &widget] {
            auto ref = refAt();
            if (!ref) return;
            ref->list->listIndex = widget.currentRow();
            const QListWidgetItem* top = widget.itemAt(2, 2);
            ref->list->topIndex = top ? widget.row(top) : 0;
            widget.setProperty("pelloraTopIndex", ref->list->topIndex);
            EventArgs args;
            args.hit = {std::string(ref->name), ref->index, 0, 0};
            args.button = 1;
            m_sink(ControlEvent::Click, args);
        });
        QObject::connect(&widget, &QListWidget::itemDoubleClicked, [this, refAt, &widget] {
            auto ref = refAt();
            if (!ref) return;
            ref->list->listIndex = widget.currentRow();
            EventArgs args;
            args.hit = {std::string(ref->name), ref->index, 0, 0};
            args.button = 1;
            m_sink(ControlEvent::DblClick, args);
        });
        widget.installEventFilter(new KeyForwarder(
            [this, refAt](QKeyEvent* e) {
                if (auto ref = refAt()) {
                    EventArgs args = KeyDownArgs(std::string(ref->name), e->key(), e->modifiers());
                    args.hit.index = ref->index;
                    m_sink(ControlEvent::KeyDown, args);
                }
                return false;
            },
            &widget));
    }

    std::string m_name;
    ui::Form& m_form;
    Lists m_lists;
    Surface::EventSink m_sink;
    int m_systemMoves = 0;
    bool m_placing = false;
    Surface* m_surface = nullptr;
    std::vector<QListWidget*> m_listWidgets;
};

View::View(Client& client, const PictureStore& pictures, Dispatcher& dispatcher, ViewHooks hooks)
    : m_client(client), m_pictures(pictures), m_dispatcher(dispatcher), m_hooks(std::move(hooks)) {
    ui::MainForm& m = m_client.ui.main;
    m_main = std::make_unique<MainWidget>();
    m_main->setWindowTitle(QStringLiteral("Pellora"));
    // The window draws its own frame and title bar (or none, when it fills the screen).
    m_main->setWindowFlag(Qt::FramelessWindowHint);
    m_main->onClose = [this] { RunHook(m_hooks.unload); };
    m_main->onMove = [this](QPoint at) {
        // Windows placed from the main window's place follow it when the user drags it.
        if (!m_mainShown || m_applying) return;
        m_client.ui.main.left = at.x();
        m_client.ui.main.top = at.y();
    };
    m_frame = new Surface(
        m_pictures, [&m] { return FrameControls(m); }, nullptr, "Form",
        [this](ControlEvent e, const EventArgs& a) { OnEvent("MainForm", e, a); }, m_main.get());
    m_frame->SetUnderlay([this](QPainter& p) { PaintFrame(p); });
    m_main->onActivate = [this] { RunHook(m_hooks.activate); };
    m_main->onState = [this](bool minimized) { OnUserWindowState(minimized); };

    m_table = new Surface(
        m_pictures, [&m] { return TableControls(m); }, &m.Pic1, "Pic1",
        [this](ControlEvent e, const EventArgs& a) { OnEvent("MainForm", e, a); }, m_main.get());
    // The table takes the keyboard when clicked, so its keys reach the table's handlers.
    m_table->setFocusPolicy(Qt::StrongFocus);
    m_main->onKey = [this](QKeyEvent* e) {
        OnEvent("MainForm", ControlEvent::KeyDown, KeyDownArgs("Pic1", e->key(), e->modifiers()));
    };
    BindTableEvents(m_dispatcher);
    BindChatEvents(m_dispatcher);

    for (int i = 0; i < 2; ++i) {
        auto* list = new QListWidget(m_table);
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
        list->viewport()->setAutoFillBackground(true);
        m_sysmsg.push_back(list);
    }
    m_chat = new QLineEdit(m_table);
    m_chat->installEventFilter(m_main.get());
    m_main->onChatKey = [this](QKeyEvent* e) {
        OnEvent("MainForm", ControlEvent::KeyDown, KeyDownArgs("Chat", e->key(), e->modifiers()));
        // F1 is the boss key's alone; every other key still types.
        return e->key() == Qt::Key_F1;
    };
    m_chat->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #fbf7ea; color: #202020; border: 1px solid #8a7a50; }"));
    m_chat->setFont(QFont(QStringLiteral("SimSun")));
    // The field paints every pixel of its own, so a caret blink repaints the field alone and
    // not the table under it.
    m_chat->setAttribute(Qt::WA_OpaquePaintEvent);
    RestCaretAfterTyping(*m_chat);
    QObject::connect(m_chat, &QLineEdit::textEdited, [this](const QString& text) {
        m_client.RunEvent([&] { m_client.ui.main.Chat.text = text.toStdString(); });
        m_chatText = m_client.ui.main.Chat.text;
        EventArgs args;
        args.hit = {"Chat", -1, 0, 0};
        OnEvent("MainForm", ControlEvent::Change, args);
    });
    // The table's own keys stand aside while the box has the keyboard. A click that takes the
    // keyboard elsewhere in the window also ends the box's request for it, or the next redraw
    // would hand the keyboard straight back; leaving the window or a popup menu does not.
    m_chat->installEventFilter(new FocusWatcher(
        [this](bool in, Qt::FocusReason why) {
            if (m_client.Ended()) return;
            m_client.RunEvent([&] {
                ui::TextBox& box = m_client.ui.main.Chat;
                box.keyboardFocus = in;
                if (!in && why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) {
                    box.hasFocus = false;
                }
            });
        },
        m_chat));
    // Every typed key reaches the input box's key handler before the box takes it; Enter ends
    // the line there and never reaches the box.
    m_chat->installEventFilter(new KeyForwarder(
        [this](QKeyEvent* e) {
            const int typed = TypedCharacter(*e);
            if (typed == 0) return false;
            EventArgs args;
            args.hit = {"Chat", -1, 0, 0};
            args.keyAscii = typed;
            OnEvent("MainForm", ControlEvent::KeyPress, args);
            return typed == 13;
        },
        m_chat));

    m_avatarMenu = new QMenu(m_main.get());
    QObject::connect(m_avatarMenu, &QMenu::triggered, [this](QAction* action) {
        EventArgs args;
        args.hit = {"TouMenu", action->data().toInt(), 0, 0};
        args.button = 1;
        OnEvent("MainForm", ControlEvent::Click, args);
    });
    QObject::connect(m_avatarMenu, &QMenu::aboutToHide, [this] {
        if (m_client.Ended()) return;
        m_client.RunEvent([&] { m_client.ui.main.TouMenu.visible = false; });
    });

    auto sinkFor = [this](std::string form) {
        return [this, form](ControlEvent e, const EventArgs& a) { OnEvent(form, e, a); };
    };
    ui::Windows& w = m_client.ui;
    auto add = [&](std::string name, ui::Form& form, Surface::Controls controls,
                   FormWindow::Lists lists) {
        m_forms.push_back(std::make_unique<FormWindow>(name, form, std::move(controls), m_pictures,
                                                       sinkFor(name), std::move(lists)));
    };
    add(
        "Score", w.Score, [&w] { return PlayerListControls(w.Score); },
        [&w] { return SettlementLists(w.Score); });
    add(
        "Hero", w.Hero, [&w] { return StandingsControls(w.Hero); },
        [&w] { return StandingsLists(w.Hero); });
    add("frmOtherExit", w.frmOtherExit, [&w] { return OtherExitControls(w.frmOtherExit); }, {});
    add("frmExit", w.frmExit, [&w] { return ExitControls(w.frmExit); }, {});
    add("frmReconnect", w.frmReconnect, [&w] { return ReconnectControls(w.frmReconnect); }, {});
    add(
        "Talk", w.Talk, [&w] { return ChatControls(w.Talk); }, [&w] { return ChatLists(w.Talk); });
    add(
        "huifu", w.huifu, [&w] { return PhraseControls(w.huifu); },
        [&w] { return PhraseLists(w.huifu); });
    add("frmSelect", w.frmSelect, [&w] { return SelectControls(w.frmSelect); }, {});
    add("ChuPai", w.ChuPai, [&w] { return RuleNoticeControls(w.ChuPai); }, {});
    add(
        "Steps", w.Steps, [&w] { return StepsControls(w.Steps); },
        [&w] { return StepsLists(w.Steps); });
    add("VosSet", w.VosSet, [&w] { return SoundSettingsControls(w.VosSet); }, {});
    m_forms.push_back(std::make_unique<FormWindow>(
        "Information", w.Information, [&w] { return InformationControls(w.Information); },
        m_pictures, sinkFor("Information"), FormWindow::Lists{},
        Qt::ToolTip | Qt::FramelessWindowHint));
}

// The skin's nine pieces: corners as they are, edges stretched along the window.
void View::PaintFrame(QPainter& p) {
    const ui::MainForm& m = m_client.ui.main;
    const QRect all(QPoint(0, 0), m_frame->size());
    p.fillRect(all, QColor(0x1d, 0x2b, 0x3a));
    const QPixmap skin = m_pictures.Pixmap(m.Skin.picture);
    if (!m.framed || skin.isNull()) return;
    constexpr int kSide = 8;
    constexpr int kTitle = 20;
    constexpr int kBottom = 8;
    const int sw = skin.width();
    const int sh = skin.height();
    const int w = all.width();
    const int h = all.height();
    auto piece = [&](QRect to, QRect from) {
        if (to.width() > 0 && to.height() > 0) p.drawPixmap(to, skin, from);
    };
    piece({0, 0, kSide, kTitle}, {0, 0, kSide, kTitle});
    piece({kSide, 0, w - 2 * kSide, kTitle}, {kSide, 0, sw - 2 * kSide, kTitle});
    piece({w - kSide, 0, kSide, kTitle}, {sw - kSide, 0, kSide, kTitle});
    piece({0, kTitle, kSide, h - kTitle - kBottom}, {0, kTitle, kSide, sh - kTitle - kBottom});
    piece({w - kSide, kTitle, kSide, h - kTitle - kBottom},
          {sw - kSide, kTitle, kSide, sh - kTitle - kBottom});
    piece({0, h - kBottom, kSide, kBottom}, {0, sh - kBottom, kSide, kBottom});
    piece({kSide, h - kBottom, w - 2 * kSide, kBottom},
          {kSide, sh - kBottom, sw - 2 * kSide, kBottom});
    piece({w - kSide, h - kBottom, kSide, kBottom}, {sw - kSide, sh - kBottom, kSide, kBottom});
}

View::~View() = default;

QWidget* View::MainWindow() const {
    return m_main.get();
}

QWidget* View::FormWidget(const std::string& name) const {
    for (const auto& f : m_forms) {
        if (f->Name() == name) return f.get();
    }
    return nullptr;
}

void View::OnEvent(const std::string& form, ControlEvent event, const EventArgs& args) {
    if (m_client.Ended()) return;
    // A disabled main window (the choice window is open) takes neither mouse nor keys.
    if (form == "MainForm" && !m_client.ui.main.enabled) return;
    // The caret moves without events of its own; every handler sees where it stands.
    m_client.ui.main.Chat.selStart = CaretCharacters(*m_chat);
    m_caret = m_client.ui.main.Chat.selStart;
    if (!m_dispatcher.Dispatch(m_client, form, event, args)) return;
    if (m_hooks.afterEvent) m_hooks.afterEvent();
}

void View::RunHook(const std::function<void(Client&)>& hook) {
    if (!hook || m_client.Ended()) return;
    m_client.RunEvent([&] { hook(m_client); });
    if (m_hooks.afterEvent) m_hooks.afterEvent();
}

void View::OnUserWindowState(bool minimized) {
    if (m_applying || m_client.Ended()) return;
    const auto state = minimized ? ui::WindowState::Minimized : ui::WindowState::Normal;
    m_appliedState = state;
    // The window system also reports, sometimes later, the states the view applied from the
    // model: a state the model already holds is no move of the user's, and a restore made by
    // a routine has run its restore routine there.
    if (state == m_client.ui.main.state) return;
    ReportWindowState(minimized);
}

void View::ReportWindowState(bool minimized) {
    const auto state = minimized ? ui::WindowState::Minimized : ui::WindowState::Normal;
    m_client.RunEvent([&] {
        m_client.ui.main.state = state;
        if (!minimized && m_hooks.resize) m_hooks.resize(m_client);
    });
    if (m_hooks.afterEvent) m_hooks.afterEvent();
}

void View::SyncList(QListWidget& widget, const ui::ListBox& list, double fontSize) {
    SetPointSize(widget, fontSize > 0 ? fontSize : 9);
    // Lists mostly grow at their end (the chat history, the standings): the lines the widget
    // already shows stay, and only what follows them is added.
    const int lines = static_cast<int>(list.lines.size());
    int kept = 0;
    while (kept < widget.count() && kept < lines &&
           widget.item(kept)->text().toStdString() == list.lines[static_cast<std::size_t>(kept)]) {
        ++kept;
    }
    const bool same = kept == widget.count() && kept == lines;
    if (kept == 0 && widget.count() > 0) widget.clear();
    while (widget.count() > kept) delete widget.takeItem(widget.count() - 1);
    for (int i = kept; i < lines; ++i) {
        widget.addItem(QString::fromStdString(list.lines[static_cast<std::size_t>(i)]));
    }
    if (widget.currentRow() != list.listIndex) {
        widget.setCurrentRow(list.listIndex);
        if (list.listIndex >= 0) widget.scrollToItem(widget.item(list.listIndex));
    }
    // A scroll the model asks for is applied once the list is on screen, where it has the
    // size that decides how far it can scroll.
    const char* kTopIndex = "pelloraTopIndex";
    const QVariant applied = widget.property(kTopIndex);
    if (!same || !applied.isValid() || applied.toInt() != list.topIndex) {
        if (list.topIndex >= 0 && list.topIndex < widget.count()) {
            widget.scrollToItem(widget.item(list.topIndex), QAbstractItemView::PositionAtTop);
        }
        widget.setProperty(kTopIndex, widget.isVisible() ? QVariant(list.topIndex) : QVariant());
    }
}

void View::RefreshAvatarMenu() {
    const ui::PopupMenu& menu = m_client.ui.main.TouMenu;
    if (!menu.visible || menu.opened == m_avatarMenuOpened) return;
    m_avatarMenuOpened = menu.opened;
    m_avatarMenu->clear();
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        QAction* action = m_avatarMenu->addAction(QString::fromStdString(menu.items[i]));
        action->setData(static_cast<int>(i));
    }
    const QPoint at(static_cast<int>(std::lround(menu.left)),
                    static_cast<int>(std::lround(menu.top)));
    m_avatarMenu->popup(m_table->mapToGlobal(at));
}

void View::RefreshMain() {
    ui::MainForm& m = m_client.ui.main;
    m_applying = true;
    if (m.caption != m_caption) {
        m_caption = m.caption;
        m_main->setWindowTitle(QString::fromStdString(m.caption));
    }
    const QRect form = Rounded(m.left, m.top, m.width, m.height);
    if (form.width() > 0 && form.height() > 0 && m_main->size() != form.size()) {
        m_main->setFixedSize(form.size());
    }
    m_frame->setGeometry(0, 0, m_main->width(), m_main->height());
    m_frame->lower();
    m_frame->RefreshIfChanged();
    m_table->setGeometry(Rounded(m.Pic1));
    for (std::size_t i = 0; i < m_sysmsg.size() && i < m.Sysmsg.size(); ++i) {
        const ui::ListBox& list = m.Sysmsg[i];
        QListWidget& widget = *m_sysmsg[i];
        widget.setGeometry(Rounded(list));
        widget.setVisible(list.visible && list.width > 0 && list.height > 0);
        SyncList(widget, list, list.fontSize);
    }
    m_chat->setGeometry(Rounded(m.Chat));
    m_chat->setVisible(m.Chat.visible && m.Chat.width > 0 && m.Chat.height > 0);
    m_chat->setEnabled(m.Chat.enabled && m.enabled);
    const int maxLength = m.Chat.maxLength > 0 ? static_cast<int>(m.Chat.maxLength) : 32767;
    if (m_chat->maxLength() != maxLength) m_chat->setMaxLength(maxLength);
    // Only what the routines changed is written back, so the box and the model never take
    // turns correcting each other.
    const bool textChanged = m.Chat.text != m_chatText;
    if (textChanged) {
        m_chatText = m.Chat.text;
        m_chat->setText(QString::fromStdString(m.Chat.text));
    }
    if (textChanged || m.Chat.selStart != m_caret) {
        m_caret = m.Chat.selStart;
        m_chat->setCursorPosition(static_cast<int>(
            QString::fromStdString(FirstCharacters(m.Chat.text, m.Chat.selStart)).size()));
    }
    if (m.Chat.hasFocus && m_chat->isVisible() && !m_chat->hasFocus()) m_chat->setFocus();
    m_table->RefreshIfChanged();
    RefreshAvatarMenu();

    if (m.visible && !m_mainShown) {
        m_mainShown = true;
        m_main->move(form.topLeft());
        m_main->show();
        m_appliedState = ui::WindowState::Normal;
        m_raiseCount = m.raiseCount;
        // The first show is a resize of the window, as the window system reports it.
        QTimer::singleShot(0, m_main.get(), [this] {
            if (m_client.Ended()) return;
            m_appliedState =
                m_main->isMinimized() ? ui::WindowState::Minimized : ui::WindowState::Normal;
            ReportWindowState(m_main->isMinimized());
        });
    } else if (!m.visible && m_mainShown && m_main->isVisible()) {
        m_main->hide();
        m_mainShown = false;
    }
    if (m_mainShown && m.state != m_appliedState) {
        m_appliedState = m.state;
        if (m.state == ui::WindowState::Minimized) {
            m_main->showMinimized();
        } else {
            m_main->showNormal();
        }
    }
    if (m_mainShown && m.systemMoves != m_systemMoves) {
        m_systemMoves = m.systemMoves;
        // The window manager moves the window with the pointer (X11 and Wayland alike).
        if (QWindow* window = m_main->windowHandle()) window->startSystemMove();
    }
    const ui::WebView& pane = m.WebBrowser1;
    if (pane.navigations != m_webNavigations) {
        m_webNavigations = pane.navigations;
        // This program has no web view: every page fails to load, as a page that cannot be
        // reached does, and the pane stays hidden. Reported after this refresh, as the web
        // view's own events would be.
        QTimer::singleShot(0, m_main.get(), [this] { RunHook(m_hooks.webPaneFailed); });
    }
    if (m_mainShown && m.raiseCount != m_raiseCount) {
        m_raiseCount = m.raiseCount;
        m_main->raise();
        m_main->activateWindow();
        // The table comes up with the windows open over it: a dialog left behind the table
        // (the table filling while the exit dialog is open) could be neither seen nor clicked.
        for (const auto& form : m_forms) {
            if (form->isVisible()) form->raise();
        }
    }
    m_applying = false;
}

void View::Refresh() {
    if (m_refreshed && m_client.ui.changes == m_appliedChanges) return;
    m_refreshed = true;
    m_appliedChanges = m_client.ui.changes;
    RefreshMain();
    const QRect over = m_main->geometry();
    for (auto& f : m_forms) {
        f->Refresh(over,
                   [this](QListWidget& w, const ui::ListBox& l) { SyncList(w, l, l.fontSize); });
    }
}

}  // namespace pellora::ui::qt
