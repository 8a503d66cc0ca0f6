#pragma once
// One running instance per user and bundle. The first start takes an exclusive lock on a file in a
// private folder of the user's (<runtime folder>/<bundle identifier>/, mode 0700, owned by the user; the
// runtime folder is $XDG_RUNTIME_DIR, else the user's cache folder) and listens on a local socket beside
// it; a later start finds the lock taken, tells the running instance to reopen through the socket and
// leaves. The kernel releases the lock when a process ends however it ends, so a crashed instance
// never blocks the next start, and its stale socket is replaced.
#include "FileLock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <memory>

class QSocketNotifier;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this process is the running instance
        secondary, // another instance runs and has been told to reopen
        failed,    // another instance holds the lock but could not be reached
    };

    // Claims the instance for the bundle: becomes primary (listening for reopen requests), or asks the
    // running instance to reopen. `runtimeDirectory` defaults to defaultRuntimeDirectory().
    explicit SingleInstance(const QString& bundleIdentifier, const QString& runtimeDirectory = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    Role role() const { return m_role; }
    // Why the claim failed, for the standard error; empty otherwise.
    QString errorText() const { return m_error; }
    QString socketPath() const { return m_socketPath; }

    // $XDG_RUNTIME_DIR; without one, $XDG_CACHE_HOME (default ~/.cache). Never the current folder.
    static QString defaultRuntimeDirectory();

signals:
    // Another start of the program asked this instance to reopen.
    void reopenRequested();

private:
    struct Connection;

    bool listen();
    void acceptConnections();
    void readFrom(int fd);
    void dropConnection(int fd);
    bool askToReopen();

    Role m_role = Role::failed;
    QString m_error;
    QString m_socketPath;
    std::unique_ptr<FileLock> m_lock;
    int m_listener = -1;
    std::unique_ptr<QSocketNotifier> m_listenerNotifier;
    std::map<int, std::unique_ptr<Connection>> m_connections;
};

} // namespace platform
