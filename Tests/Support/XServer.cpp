/*
 * Runs a private Xvfb, optionally with openbox, and the client programs a test starts on it. The
 * constructor brings these up in order: the server reports its display number through a pipe, the
 * window manager starts on that display, and a probe window shows when it manages windows. A
 * failed step records an error text and returns, so callers must check before use. Children
 * started later get the display through environment(), and stop() ends everything in reverse
 * order.
 */
#include "XServer.h"

#include <QDeadlineTimer>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

void endWithTestProgram()
{
    // Runs in the child between fork and exec. The setting survives exec, and SIGKILL cannot be
    // caught, so a child does not linger after a crashed test. Linux ties the signal to the thread
    // that forked, so that thread must live as long as the child is needed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void stopProcess(QProcess& process, int boundMs)
{
    // The bound applies to each wait separately: with 10000, a process that ignores the polite
    // request can take up to 20 seconds.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished(boundMs);
    }
}

XServer::XServer() : XServer(Options{}) {}

XServer::XServer(Options options) : m_options(options)
{
    // Xvfb chooses a free display number itself and writes it to the descriptor given with -displayfd.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return;
    }
    m_xvfb = std::make_unique<QProcess>();
    if (!m_options.environment.isEmpty())
        m_xvfb->setProcessEnvironment(m_options.environment);
    m_xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int writeEnd = fds[1];
    m_xvfb->setChildProcessModifier([writeEnd] {
        // Keep the write end open across exec as descriptor 3.
        dup2(writeEnd, 3);
        endWithTestProgram();
    });
    m_xvfb->start("Xvfb", {"-displayfd", "3", "-screen", "0",
                           QString("%1x%2x24").arg(m_options.width).arg(m_options.height),
                           "-nolisten", "tcp", "-noreset"});
    // The parent's copy has to go, or the read below would not see end of file when Xvfb exits
    // without reporting a number.
    close(fds[1]);
    // The bounds below only end waits for what is not coming: on a machine with every core busy, and
    // with other servers starting beside it, a server can take many seconds to come up.
    if (!m_xvfb->waitForStarted(30000)) {
        close(fds[0]);
        m_error = "Xvfb did not start: " + m_xvfb->errorString();
        return;
    }
    QByteArray number;
    QDeadlineTimer deadline(60000);
    char c;
    // A blocking read could outlast the deadline, so an empty pipe returns at once and the loop
    // sleeps briefly instead.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Reads one byte at a time up to the newline: "9", "7", newline gives "97" and the display
    // ":97". End of file also ends the loop, with whatever has arrived.
    while (!deadline.hasExpired()) {
        const ssize_t n = read(fds[0], &c, 1);
        if (n == 1) {
            if (c == '\n')
                break;
            number.append(c);
        } else if (n == 0) {
            break;
        } else {
            QThread::msleep(5);
        }
    }
    close(fds[0]);
    if (number.isEmpty()) {
        m_error = "Xvfb did not report a display";
        stopProcess(*m_xvfb);
        return;
    }
    m_display = ":" + QString::fromLatin1(number);

    // This must follow the assignment of m_display, which environment() puts into the window
    // manager's DISPLAY.
    if (m_options.windowManager) {
        m_windowManager = std::make_unique<QProcess>();
        m_windowManager->setProcessEnvironment(environment());
        m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager->setChildProcessModifier(endWithTestProgram);
        m_windowManager->start("openbox", {"--sm-disable"});
        if (!m_windowManager->waitForStarted(30000)) {
            m_error = "openbox did not start";
            stop();
            return;
        }
        if (!waitForWindowManager()) {
            m_error = "openbox did not take on a window";
            stop();
            return;
        }
    }
}

bool XServer::mapFramed(xcb_connection_t* c, xcb_window_t window, int boundMs)
{
    // A window manager that frames a window moves it from the root into a window of its own, so a
    // parent other than the root shows that it took over. A failed query counts as not framed.
    const auto framed = [&] {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
        return tree && tree->parent != tree->root;
    };
    QDeadlineTimer deadline(boundMs);
    bool managed = false;
    while (!managed && !deadline.hasExpired()) {
        xcb_map_window(c, window);
        xcb_flush(c);
        QDeadlineTimer attempt(3000);
        while (!(managed = framed()) && !attempt.hasExpired() && !deadline.hasExpired())
            QThread::msleep(20);
        // Unmapping lets the next round map the window afresh, which sends the window manager a
        // new request. Each round lasts at most 3 seconds, and the overall bound cuts the last one
        // short.
        if (!managed) {
            xcb_unmap_window(c, window);
            xcb_flush(c);
        }
    }
    return managed;
}

// openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it handles the windows that map; a window
// mapped in between can stay unmanaged for good. So the server counts as ready once openbox has framed a
// probe window of ours.
bool XServer::waitForWindowManager()
{
    xcb_connection_t* c = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const bool managed = mapFramed(c, probe);
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    // A round trip, so the probe is gone before anything else starts.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return managed;
}

XServer::~XServer() { stop(); }

void XServer::stop()
{
    // Clients go first and the server last, so no program loses its display while it is still
    // shutting down. A second call, as from the destructor after a failed start, finds nothing
    // running and does no harm.
    for (auto& client : m_clients)
        stopProcess(*client);
    m_clients.clear();
    if (m_windowManager)
        stopProcess(*m_windowManager);
    if (m_xvfb)
        stopProcess(*m_xvfb);
    m_display.clear();
}

QProcessEnvironment XServer::environment() const
{
    // An empty environment in the options means this process's own; DISPLAY is replaced in either
    // case.
    QProcessEnvironment env =
        m_options.environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : m_options.environment;
    env.insert("DISPLAY", m_display);
    return env;
}

QList<qint64> XServer::processIds() const
{
    QList<qint64> ids;
    // Either pointer may be null, when the start failed early or no window manager was asked for.
    for (const QProcess* process : {m_xvfb.get(), m_windowManager.get()})
        if (process && process->state() == QProcess::Running)
            ids.append(process->processId());
    for (const auto& client : m_clients)
        if (client->state() == QProcess::Running)
            ids.append(client->processId());
    return ids;
}

void XServer::exportDisplay() const { qputenv("DISPLAY", m_display.toLocal8Bit()); }

int XServer::run(const QString& program, const QStringList& arguments, int timeoutMs, QByteArray* output) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // A program that cannot start, runs out of time or crashes gives -1, and output is filled only
    // if it finished.
    if (!process.waitForStarted(5000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        stopProcess(process);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QProcess* XServer::start(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setChildProcessModifier(endWithTestProgram);
    process->start(program, arguments);
    process->waitForStarted(5000);
    // The list keeps ownership, so the returned pointer is valid until stop() and must not be
    // deleted by the caller. It is returned even if the program failed to start; its state tells.
    m_clients.push_back(std::move(process));
    return m_clients.back().get();
}
