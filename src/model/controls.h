#pragma once
// Controls as plain data: exactly the properties the client reads and writes. The core sets
// them, the Qt view draws them, tests read them ("a card is raised when its top is above
// HandTop" is a fact about numbers here, not about pixels on a screen).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pellora::ui {

struct Control {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool visible = true;
    bool enabled = true;
    // Higher is nearer the front; set through Form::BringToFront and Form::SendToBack.
    int z = 0;

    void Move(double l, double t) {
        left = l;
        top = t;
    }
    void Move(double l, double t, double w, double h) {
        left = l;
        top = t;
        width = w;
        height = h;
    }
};

inline constexpr int kNoPicture = 0;  // no picture id is 0

struct Image : Control {
    // Picture resource id, or kNoPicture.
    int picture = kNoPicture;
    bool stretch = false;
};

struct Label : Control {
    std::string caption;
    std::uint32_t foreColor = 0x000000;  // 0xRRGGBB
    double fontSize = 9;
};

struct ListBox : Control {
    std::vector<std::string> lines;
    int listIndex = -1;
    // The line shown at the top; the view scrolls no further than the last line allows.
    int topIndex = 0;
    double fontSize = 9;
    std::uint32_t foreColor = 0x000000;  // 0xRRGGBB

    void Clear() {
        lines.clear();
        listIndex = -1;
        topIndex = 0;
    }
    void AddItem(std::string line) { lines.push_back(std::move(line)); }
};

struct TextBox : Control {
    std::string text;
    bool hasFocus = false;
    // The box has the keyboard now, as the window system reports it (hasFocus asks for it).
    bool keyboardFocus = false;
    // The caret, in characters from the start of the text.
    std::size_t selStart = 0;
    // The most characters the user can type in; 0 = no limit.
    std::size_t maxLength = 0;
};

// A small menu that pops up at a point of its window; the user picks one of its items or
// dismisses it.
struct PopupMenu {
    bool visible = false;
    std::vector<std::string> items;
    double left = 0;
    double top = 0;
    // What the menu is about (an avatar's position).
    int owner = -1;
    // Bumped each time the menu is to pop up again.
    int opened = 0;

    void Open(std::vector<std::string> entries, double x, double y, int about) {
        items = std::move(entries);
        left = x;
        top = y;
        owner = about;
        visible = true;
        ++opened;
    }
};

// A window timer: fires every `interval` ms while enabled. Enabling it, or changing the
// interval, starts a fresh period, as a window timer does.
struct Timer {
    bool enabled = false;
    int interval = 0;
    // Tick count at which the next period ends; maintained by the timer scheduler.
    std::uint64_t due = 0;
    bool restart = false;

    void Enable() {
        enabled = true;
        restart = true;
    }
    void Disable() { enabled = false; }
    void SetEnabled(bool on) { on ? Enable() : Disable(); }
    void SetInterval(int ms) {
        interval = ms;
        restart = true;
    }
};

// A control array that can grow at run time (elements are created, never unloaded).
template <typename T>
class ControlArray {
  public:
    explicit ControlArray(std::size_t initial = 1) : m_items(initial) {}

    T& operator[](std::size_t i) { return m_items.at(i); }
    const T& operator[](std::size_t i) const { return m_items.at(i); }
    std::size_t size() const { return m_items.size(); }
    // Creates element i (and any before it) as a copy of element 0, as a window toolkit does.
    void Load(std::size_t i) {
        while (m_items.size() <= i) m_items.push_back(m_items.empty() ? T{} : m_items.front());
    }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

  private:
    std::vector<T> m_items;
};

enum class WindowState { Normal, Minimized, Maximized };

struct Form {
    std::string caption;
    bool visible = false;
    bool topmost = false;
    WindowState state = WindowState::Normal;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    int zCounter = 0;
    // Bumped each time the window asks the window manager to move it with the pointer, as a
    // press on a title bar does.
    int systemMoves = 0;

    void BringToFront(Control& c) { c.z = ++zCounter; }
    void SendToBack(Control& c) { c.z = -(++zCounter); }
    void Show() { visible = true; }
    void Hide() { visible = false; }
    // Places this window over the middle of `owner`.
    void CentreOver(const Form& owner) {
        left = owner.left + (owner.width - width) / 2;
        top = owner.top + (owner.height - height) / 2;
    }
};

}  // namespace pellora::ui
