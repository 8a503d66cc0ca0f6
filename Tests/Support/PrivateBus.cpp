/*
 * Writes a configuration for dbus-daemon into the folder, starts the daemon on it and reads the
 * address it prints. The constructor runs these steps in order and returns at the first that
 * fails, which leaves the address empty for the caller to check.
 */
#include "PrivateBus.h"

#include "XServer.h"

#include <QDeadlineTimer>
#include <QFile>

PrivateBus::PrivateBus(const QString& folder, const QProcessEnvironment& environment)
    : m_folder(folder.isEmpty() ? m_temporary.path() : folder)
{
    // The folder's initializer reads m_temporary, which works because that member is declared
    // first; it also outlives the daemon.
    const QString config = m_folder + "/bus.conf";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(m_folder)
                   .toUtf8());
    // Closing flushes the text to disk before the daemon reads it.
    file.close();
    if (!environment.isEmpty())
        m_daemon.setProcessEnvironment(environment);
    m_daemon.setStandardErrorFile(m_folder + "/bus.log");
    m_daemon.setChildProcessModifier(endWithTestProgram);
    m_daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (!m_daemon.waitForStarted(10000))
        return;
    // The address is printed once the daemon listens.
    QDeadlineTimer deadline(30000);
    // Short waits let the loop notice an exited daemon or the deadline within about 250 ms.
    while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(250);
    if (m_daemon.canReadLine())
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus() { stopProcess(m_daemon, 10000); }
