#pragma once
// A session bus of a test's own: dbus-daemon listening in a folder, starting no services, so nothing
// answers on it unless the test put it there. It ends with the test program and is stopped by process
// id when it goes away.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class PrivateBus {
public:
    // Listens in `folder` (a temporary one when empty); the daemon gets `environment` (this process's
    // when empty).
    explicit PrivateBus(const QString& folder = {}, const QProcessEnvironment& environment = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return m_address; } // empty when it did not start
    QString folder() const { return m_folder; }
    qint64 processId() const { return m_daemon.processId(); }

private:
    QTemporaryDir m_temporary;
    QString m_folder;
    QProcess m_daemon;
    QString m_address;
};
