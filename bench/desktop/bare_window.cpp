// The floor of the desktop measurements: an empty Qt Widgets window of the table's size, with
// nothing of ours in it. With --text it also shows one line of the table's kind of text, so the
// font set-up that any program drawing Chinese text pays is in the floor too.

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1024, 768);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto* line = new QLabel(QStringLiteral("连接服务器成功！欢迎进入"), &window);
        line->move(20, 20);
    }
    window.show();
    return QApplication::exec();
}
