#include "XServer.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QProcessEnvironment environmentFor(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    return env;
}

// Everything a test starts ends with the test program, even when the program crashes.
void endWithParent()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void terminate(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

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
    m_xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int writeEnd = fds[1];
    m_xvfb->setChildProcessModifier([writeEnd] {
        // Keep the write end open across exec as descriptor 3.
        dup2(writeEnd, 3);
        endWithParent();
    });
    m_xvfb->start("Xvfb", {"-displayfd", "3", "-screen", "0",
                           QString("%1x%2x24").arg(m_options.width).arg(m_options.height),
                           "-nolisten", "tcp", "-noreset"});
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
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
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
        terminate(*m_xvfb);
        return;
    }
    m_display = ":" + QString::fromLatin1(number);

    if (m_options.windowManager) {
        m_windowManager = std::make_unique<QProcess>();
        m_windowManager->setProcessEnvironment(environmentFor(m_display));
        m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager->setChildProcessModifier(endWithParent);
        m_windowManager->start("openbox", {"--sm-disable"});
        if (!m_windowManager->waitForStarted(30000)) {
            m_error = "openbox did not start";
            stop();
            return;
        }
        // openbox announces itself by owning the WM_S0 selection; give it a moment to do so.
        for (int i = 0; i < 100; ++i) {
            QByteArray out;
            if (run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 2000, &out) == 0
                && out.contains("window id"))
                break;
            QThread::msleep(20);
        }
    }
}

XServer::~XServer() { stop(); }

void XServer::stop()
{
    for (auto& client : m_clients)
        terminate(*client);
    m_clients.clear();
    if (m_windowManager)
        terminate(*m_windowManager);
    if (m_xvfb)
        terminate(*m_xvfb);
    m_display.clear();
}

void XServer::exportDisplay() const { qputenv("DISPLAY", m_display.toLocal8Bit()); }

int XServer::run(const QString& program, const QStringList& arguments, int timeoutMs, QByteArray* output) const
{
    QProcess process;
    process.setProcessEnvironment(environmentFor(m_display));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        terminate(process);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QProcess* XServer::start(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environmentFor(m_display));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setChildProcessModifier(endWithParent);
    process->start(program, arguments);
    process->waitForStarted(5000);
    m_clients.push_back(std::move(process));
    return m_clients.back().get();
}
