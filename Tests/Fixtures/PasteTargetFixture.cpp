// Another application for the tests: a window with one text field that has the keyboard focus. Every
// change of the field's text is written to standard output as one line, "text:" followed by the text
// (line breaks as "\n"), so a test can see what was typed or pasted into it. It prints "ready" once its
// window has the focus, and leaves when its standard input closes.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("paste-target"));
    QLineEdit field;
    field.setObjectName(QStringLiteral("field"));
    field.setWindowTitle(QStringLiteral("Paste Target"));
    field.resize(400, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        QString line = text;
        line.replace(u'\n', QStringLiteral("\\n"));
        std::printf("text:%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!field.isActiveWindow()) {
            field.activateWindow();
            return;
        }
        ready.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    ready.start(20);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::exit(0);
    });
    return app.exec();
}
