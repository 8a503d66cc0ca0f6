// Another application with a text field, for tests that type or paste into it: a titled window whose
// only child, a text field, has the focus. After every change the field's full text is written to the
// output file (atomically: a reader sees the old text or the new one, never a part). Prints
// "window <id>" once the window is shown; quits with exit code 0 on SIGTERM or SIGINT.
//
//   TextFieldFixture --output FILE [--title TITLE] [--class NAME] [--multiline]
//
// --class sets the application name, which becomes the window's WM_CLASS; --multiline uses a field
// that keeps line breaks.
#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Never outlive the test that started us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The stop signals are read through a descriptor; blocked before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"output", "File that receives the text.", "file"},
                       {"title", "Window title.", "title", "Text Field Fixture"},
                       {"class", "Application name (WM_CLASS).", "name"},
                       {"multiline", "Keep line breaks."}});
    parser.process(app);
    if (!parser.isSet("output")) {
        std::fprintf(stderr, "TextFieldFixture: --output is required\n");
        return 2;
    }
    if (parser.isSet("class"))
        app.setApplicationName(parser.value("class"));
    const QString outputPath = parser.value("output");
    auto save = [&](const QString& text) {
        QSaveFile file(outputPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
            std::fprintf(stderr, "TextFieldFixture: cannot write %s\n", qPrintable(outputPath));
    };

    QWidget window;
    window.setWindowTitle(parser.value("title"));
    window.resize(400, parser.isSet("multiline") ? 200 : 60);
    auto* layout = new QVBoxLayout(&window);
    QWidget* field = nullptr;
    if (parser.isSet("multiline")) {
        auto* edit = new QPlainTextEdit;
        QObject::connect(edit, &QPlainTextEdit::textChanged, [&save, edit] { save(edit->toPlainText()); });
        field = edit;
    } else {
        auto* edit = new QLineEdit;
        QObject::connect(edit, &QLineEdit::textChanged, save);
        field = edit;
    }
    layout->addWidget(field);
    save({});
    window.show();
    field->setFocus();

    const int descriptor = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    QSocketNotifier notifier(descriptor, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { app.quit(); });

    std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return app.exec();
}
