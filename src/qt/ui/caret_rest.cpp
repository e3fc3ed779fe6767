/*
 * Attaches a filter object to a text field, with the field as its Qt parent. The filter restarts a
 * single-shot timer on each key press, focus-in or mouse press on the field. When the timer runs
 * out, the application's cursor flash time is set to zero so the caret stops blinking. The next
 * such event restores the flash time recorded at construction.
 */
#include "qt/ui/caret_rest.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace pellora::ui::qt {
namespace {

class CaretRest : public QObject {
  public:
    CaretRest(QLineEdit& field, int ms)
        : QObject(&field), m_flashTime(QApplication::cursorFlashTime()) {
        m_rest.setSingleShot(true);
        m_rest.setInterval(ms);
        connect(&m_rest, &QTimer::timeout, this, [] { QApplication::setCursorFlashTime(0); });
        field.installEventFilter(this);
        m_rest.start();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::FocusIn:
            case QEvent::MouseButtonPress:
                if (QApplication::cursorFlashTime() != m_flashTime) {
                    QApplication::setCursorFlashTime(m_flashTime);
                }
                m_rest.start();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    int m_flashTime;
    QTimer m_rest;
};

}  // namespace

void RestCaretAfterTyping(QLineEdit& field, int ms) {
    // No pointer is kept: the field owns the filter as its Qt parent, so the filter is deleted
    // with the field.
    new CaretRest(field, ms);
}

}  // namespace pellora::ui::qt
