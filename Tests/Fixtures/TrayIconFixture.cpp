// A program with nothing but a system-tray icon, for the tray tests: shows the first image given as its
// icon, and on every SIGUSR1 swaps to the other one. Prints "ready" once the icon has been shown.
//
//   TrayIconFixture ICON [OTHER-ICON]
#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Never outlive the test that started us.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // SIGUSR1 is read through a descriptor; blocked before any thread starts, so every thread ignores it.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);

    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: TrayIconFixture ICON [OTHER-ICON]\n");
        return 2;
    }
    const QList<QIcon> icons{QIcon(arguments.value(0)), QIcon(arguments.value(1, arguments.value(0)))};
    qsizetype shown = 0;

    QSystemTrayIcon tray(icons[shown]);
    tray.show();

    const int descriptor = signalfd(-1, &usr1, SFD_CLOEXEC);
    QSocketNotifier notifier(descriptor, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info;
        if (read(descriptor, &info, sizeof info) != sizeof info)
            return;
        shown = 1 - shown;
        tray.setIcon(icons[shown]);
    });

    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
