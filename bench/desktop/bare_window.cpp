// The floor of the desktop measurements: an empty Qt Widgets window of the table's size, with
// nothing of ours in it.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1024, 768);
    window.show();
    return QApplication::exec();
}
