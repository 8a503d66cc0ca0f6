#pragma once
// A private desktop for tests that drive whole programs: its own folders (HOME, XDG_*), Xvfb with
// openbox, a session bus with an unlocked keyring, optionally a system-tray host; programs under test
// started in it, driven with xdotool and xclip, and their windows inspected and photographed through
// a connection of our own. Everything it starts ends with the test program and is stopped by process
// id when the session goes away; its folders are removed.
//
//   DesktopSession desktop({.trayHost = true});
//   ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
//   TestProgram& program = desktop.start(programPath, {"--flag"});
//   const auto window = desktop.waitForWindowTitled("Title");
//   ASSERT_TRUE(window && desktop.activate(window->id));
//   ASSERT_TRUE(desktop.copy("text") && desktop.key("ctrl+v"));
//   EXPECT_TRUE(waitUntil([&] { return QFile::exists(desktop.dataHome() + "/..."); }));
//   EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();
#include "PrivateBus.h"
#include "SecretServiceClient.h"
#include "XServer.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

// The bound of every wait on another process: generous, so it holds with every core busy.
inline constexpr std::chrono::milliseconds patience{30000};

// Polls the condition with short sleeps (handling this process's events in between) until it holds or
// the bound has passed; the condition is checked once more at the end.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = patience);

// A top-level or embedded window as the X server and the window manager describe it.
struct WindowInfo {
    quint32 id = 0;
    QString title;                  // _NET_WM_NAME, else WM_NAME
    QString instanceName, className; // WM_CLASS
    qint64 pid = 0;                 // _NET_WM_PID; 0 when not set
    QRect geometry;                 // on the screen, inside the window manager's frame
    QStringList states;             // _NET_WM_STATE, e.g. "_NET_WM_STATE_ABOVE"
    QStringList types;              // _NET_WM_WINDOW_TYPE, e.g. "_NET_WM_WINDOW_TYPE_NORMAL"
    bool overrideRedirect = false;  // menus, tooltips: not managed by the window manager
    bool mapped = false;            // shown (viewable)
};

// A program under test. Its standard output and error go to files, so it never blocks on a full pipe.
class TestProgram {
public:
    TestProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                const QString& workingDirectory, const QString& logPrefix);
    ~TestProgram();
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    QString name() const { return m_name; }
    qint64 pid() const { return m_pid; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QByteArray standardOutput() const;
    QByteArray standardError() const;
    // Waits until the standard output contains the text.
    bool waitForOutput(const QByteArray& text, std::chrono::milliseconds bound = patience) const;

    bool sendSignal(int signal);
    // The exit code once the program has exited normally; nothing while it runs or when a signal ended it.
    std::optional<int> waitForExit(std::chrono::milliseconds bound = patience);
    // Sends the signal and waits for the exit; kills the program when it has not exited within the bound.
    std::optional<int> stop(int signal = SIGTERM, std::chrono::milliseconds bound = patience);
    // "running", "exited with code N", "ended by signal N" or "did not start: …", for failure messages.
    QString exitDescription() const;

private:
    QString m_name;
    QString m_stdoutPath, m_stderrPath;
    QProcess m_process;
    qint64 m_pid = 0;
};

class DesktopSession {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        bool secretService = true; // gnome-keyring on the session bus, unlocked with keyringPassword
        bool trayHost = false;     // an XEmbed system-tray host, started before any program
        QStringList dataDirs{"/usr/local/share", "/usr/share"}; // XDG_DATA_DIRS
    };
    static constexpr const char* keyringPassword = "desktop-session";

    DesktopSession();
    explicit DesktopSession(Options options);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    QString errorText() const { return m_error; }

    // Folders, all inside one temporary root.
    QString root() const { return m_root.path(); }
    QString home() const { return root() + "/home"; }
    QString runtimeDir() const { return root() + "/runtime"; }
    QString dataHome() const { return home() + "/.local/share"; }
    QString configHome() const { return home() + "/.config"; }
    QString cacheHome() const { return home() + "/.cache"; }
    // For programs started afterwards, e.g. a folder holding applications/*.desktop first.
    void setDataDirs(const QStringList& folders) { m_options.dataDirs = folders; }

    QString display() const;
    QString busAddress() const { return m_bus ? m_bus->address() : QString(); }
    // What a program under test gets: this desktop's DISPLAY, bus, HOME, XDG_* and QT_QPA_PLATFORM=xcb;
    // from this process only PATH, library paths and sanitizer options, no desktop variables.
    QProcessEnvironment environment() const;
    // Every process this session started that still runs.
    QList<qint64> processIds() const;

    // Starts a program under test (in HOME, with environment() plus `extra`); it is stopped with the
    // session at the latest.
    TestProgram& start(const QString& program, const QStringList& arguments = {},
                       const QProcessEnvironment& extra = {});
    // The same, with variables removed from the environment too, and in a folder of the test's choice.
    struct StartIn {
        QString workingDirectory = {}; // HOME when empty
        QProcessEnvironment extra = {};
        QStringList unset = {};
    };
    TestProgram& start(const QString& program, const QStringList& arguments, const StartIn& how);

    // Starts the desktop's accessibility bus (at-spi) and, on it, a client listening as a screen reader
    // does to the given kinds of events (Support/atspi-events.py: "object:state-changed:showing",
    // "keystroke", ...), which prints "listening" once registered and then a line per event. Programs
    // started afterwards with onAccessibilityBus() in their environment are on that bus.
    TestProgram& startScreenReader(const QStringList& eventKinds);
    // What a program started on this desktop needs in its environment to be on its accessibility bus.
    static QProcessEnvironment onAccessibilityBus();

    // Runs a helper command on this desktop and waits for it; the exit code (-1 when it could not run or
    // did not finish in time) and its standard output.
    struct Result {
        int exitCode = -1;
        QByteArray output;
    };
    Result run(const QString& program, const QStringList& arguments, std::chrono::milliseconds bound = patience) const;

    // The Secret Service (absent unless Options::secretService).
    bool lockKeyring();
    bool unlockKeyring();
    SecretServiceClient* secretService() { return m_secrets.get(); }

    // The clipboard. copy() makes xclip the owner of CLIPBOARD, offering the data as the one type (xclip
    // hands the same bytes for any type asked), and returns once it reads back. clipboard() reads a type
    // (nothing when there is no owner or it refuses); clipboardTypes() is what the owner offers (TARGETS).
    // select() makes xclip the owner of PRIMARY with the text, as selecting it in an application does.
    bool copy(const QByteArray& data, const QString& type = "UTF8_STRING");
    bool select(const QByteArray& text);
    std::optional<QByteArray> clipboard(const QString& type = "UTF8_STRING",
                                        std::chrono::milliseconds bound = patience) const;
    QStringList clipboardTypes() const;
    // The window that owns CLIPBOARD; 0 when none does.
    quint32 clipboardOwner() const;

    // Synthetic input through XTest (xdotool), to whichever window has the focus. Keys do not repeat
    // (auto-repeat is off), however long a loaded machine holds one down.
    bool key(const QString& keys);  // "ctrl+v", "Return", "Escape shift+Tab" (in turn)
    bool type(const QString& text); // characters of the keyboard layout; ASCII is safest
    bool click(QPoint position, int button = 1);
    bool activate(quint32 window);  // through the window manager; returns once it is active
    // Asks the window manager to close the window, as the close button of its title bar does. Unlike the
    // window manager's key binding, this does not depend on which window has the focus.
    bool closeWindow(quint32 window);

    // Windows.
    std::optional<WindowInfo> describe(quint32 window) const;
    std::optional<WindowInfo> activeWindow() const;
    QList<WindowInfo> windows() const; // mapped top-level windows: managed ones, then override-redirect ones
    std::optional<WindowInfo> waitForWindow(const std::function<bool(const WindowInfo&)>& matches,
                                            std::chrono::milliseconds bound = patience) const;
    std::optional<WindowInfo> waitForWindowTitled(const QString& title) const;
    std::optional<WindowInfo> waitForWindowOfClass(const QString& className) const;
    // The tray host's embedded icon windows.
    QList<WindowInfo> trayIcons() const;
    // Waits until the program has an icon in the tray (its own, or one of that window class), or has
    // ended; whether it has one.
    bool waitForTrayIcon(const TestProgram& program, const QString& className) const;

    // Paints the desktop (the root window, where no window lies) in the colour; returns once it shows.
    bool setBackground(const QColor& colour);
    // What the screen shows: all of it, or a region of it (clipped to the screen); a null image on failure.
    QImage screenshot(const QRect& region = {}) const;
    QImage image(const WindowInfo& window) const { return screenshot(window.geometry); }

private:
    bool setUp();
    // xclip serving the data as the selection's owner, until another owner takes it; true once it reads back.
    bool own(const QString& selection, const QByteArray& data, const QString& type);
    std::optional<QByteArray> read(const QString& selection, const QString& type, std::chrono::milliseconds bound) const;
    // Starts a service or helper of this desktop, its output going to logs/<logName>.*.
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments,
                                     const QString& logName) const;
    bool startKeyring();
    bool startTrayHost();
    quint32 rootWindow() const;
    quint32 atom(const char* name) const;
    QByteArray property(quint32 window, const char* name, int* format = nullptr) const;
    QStringList atomNames(const QByteArray& atoms) const;
    QList<quint32> children(quint32 window) const;
    bool fail(const QString& message);

    Options m_options;
    QTemporaryDir m_root;
    QString m_error;
    std::unique_ptr<PrivateBus> m_bus;
    QString m_dbusConnectionName;
    std::unique_ptr<QProcess> m_keyring;
    std::unique_ptr<SecretServiceClient> m_secrets;
    std::unique_ptr<XServer> m_x;
    xcb_connection_t* m_xcb = nullptr;
    std::unique_ptr<QProcess> m_trayHost;
    std::vector<std::unique_ptr<TestProgram>> m_programs;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
    int m_started = 0;
};
