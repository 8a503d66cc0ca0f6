#pragma once
// A private X server for one test program: Xvfb on a display number it picks itself, optionally with
// openbox as window manager. Everything it starts is stopped by process id when it goes away.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <xcb/xcb.h>

// Makes a process started by a test end with the test program, even when the program crashes (a
// QProcess child-process modifier).
void endWithTestProgram();

// Asks a process to stop (SIGTERM) and kills it when it has not stopped within the bound.
void stopProcess(QProcess& process, int boundMs = 3000);

class XServer {
public:
    struct Options {
        bool windowManager = false; // openbox, which maintains _NET_ACTIVE_WINDOW
        int width = 1280;
        int height = 800;
        // The environment of everything started on this server (DISPLAY is added); empty: this process's.
        QProcessEnvironment environment{};
    };

    XServer();
    explicit XServer(Options options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; } // ":N"
    QString errorText() const { return m_error; }
    // Xvfb, openbox and the clients started through start() that still run.
    QList<qint64> processIds() const;

    // Points DISPLAY at this server for the rest of the process (and every child it starts).
    void exportDisplay() const;

    // Runs a client program against this server and waits for it; returns its exit code, or -1 when it
    // could not run or did not finish within the timeout. Standard output is returned through `output`.
    int run(const QString& program, const QStringList& arguments, int timeoutMs = 10000,
            QByteArray* output = nullptr) const;

    // Starts a client program against this server and leaves it running; it is killed when the server
    // stops (or earlier, through the returned pointer).
    QProcess* start(const QString& program, const QStringList& arguments);

    // Maps a top-level window and waits until the window manager has framed it (reparented it into its
    // frame), for at most `boundMs`. Under load openbox can leave a map request unanswered for good (the
    // window stays unmapped while openbox sleeps): a window still unframed after a few seconds is mapped
    // again. False when it was never framed.
    static bool mapFramed(xcb_connection_t* connection, xcb_window_t window, int boundMs = 60000);

private:
    void stop();
    bool waitForWindowManager();
    QProcessEnvironment environment() const;

    Options m_options;
    QString m_display;
    QString m_error;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_windowManager;
    std::vector<std::unique_ptr<QProcess>> m_clients;
};
