// The program's entry: one running instance per user; a second start asks the running one to open
// Settings and leaves. The program runs until it is quit or asked to end (SIGTERM, SIGINT, SIGHUP, the
// end of the session), and then closes everything in order: the hot key is released and the history's
// database closed.
#include "BrandConfig.h"
#include "ClipboardApp.h"
#include "PrefetchedKeyStore.h"
#include "ProgramViews.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "WindowCoordinator.h"
#include "Workspace.h"
#include "XConnection.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    const BrandConfig brand = BrandConfig::current();

    // Without an X server Qt would end the process with an abort and advice to reinstall: say what is
    // missing instead. (Another platform named in QT_QPA_PLATFORM, as tests use, needs no display.)
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM");
    if (platformName.isEmpty() || platformName.startsWith("xcb")) {
        QByteArray displayName; // Qt's "-display name" option, else $DISPLAY
        for (int i = 1; i + 1 < argc; ++i)
            if (qstrcmp(argv[i], "-display") == 0 || qstrcmp(argv[i], "--display") == 0)
                displayName = argv[i + 1];
        const platform::XConnection display(displayName);
        if (!display.isConnected()) {
            std::fprintf(stderr, "%s needs an X11 display: %s\n", qUtf8Printable(brand.displayName),
                         qUtf8Printable(display.failure()));
            return 1;
        }
    }

    // The history's key is read from the keyring while the application object connects to the display.
    auto keyStore = std::make_shared<PrefetchedKeyStore>(std::make_shared<KeychainKeyStore>(brand.bundleIdentifier));

    QApplication application(argc, argv);
    // A menu-bar program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(brand.bundleIdentifier);
    QGuiApplication::setDesktopFileName(brand.bundleIdentifier);
    // The program's own windows in front (a copy made in them, the panel's target) are named by the
    // configuration, whatever desktop entry is installed.
    platform::sharedWorkspace().setOwnNames(brand.bundleIdentifier, brand.displayName);

    platform::SingleInstance instance(brand.bundleIdentifier);
    switch (instance.role()) {
    case platform::SingleInstance::Role::secondary:
        return 0;
    case platform::SingleInstance::Role::failed:
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(brand.displayName), qUtf8Printable(instance.errorText()));
        return 1;
    case platform::SingleInstance::Role::primary:
        break;
    }

    // When the display goes away (the session ends without asking), Qt ends the process with exit():
    // the history is closed in order on that road too.
    std::atexit(&AppModel::closeServicesAtExit);

    platform::TerminationSignals termination;
    // Leaves the loop without closing the windows first (closing the onboarding would count as finishing it).
    QObject::connect(&termination, &platform::TerminationSignals::received, &application,
                     [] { QCoreApplication::exit(0); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &application, [] {
        // The session is ending: nothing to save, everything is written as it happens.
    });

    int status = 0;
    {
        ClipboardApp program(makeProgramViews(), keyStore);
        // A second start: the delegate answers whether the platform's own reopen follows (bringing the
        // program's open windows back to the front); it shows Settings itself and answers false.
        QObject::connect(&instance, &platform::SingleInstance::reopenRequested, &program, [&program] {
            if (!program.delegate().applicationShouldHandleReopen())
                return;
            WindowCoordinator& windows = program.model().windows();
            for (QWidget* window : windows.openWindows())
                windows.bringToFront(window);
        });
        QTimer::singleShot(0, &program, [&program] {
            program.finishLaunching();
            // For start-up measurements: say when the program is ready (history loaded, hot key
            // registered, capture running, tray icon requested), in nanoseconds of the system clock,
            // and leave.
            if (qEnvironmentVariableIsSet("CORVANE_BENCHMARK_EXIT_WHEN_READY")) {
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                std::printf("ready %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            }
        });
        status = QApplication::exec();
    }
    return status;
}
