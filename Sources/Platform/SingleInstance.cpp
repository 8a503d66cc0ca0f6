#include "SingleInstance.h"

#include "PlatformLogging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");
constexpr int connectTimeoutMs = 2000;

QString systemMessage()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString SingleInstance::defaultRuntimeDirectory()
{
    // $XDG_RUNTIME_DIR, or a private folder of the user's that Qt makes when it is not set.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::SingleInstance(const QString& bundleIdentifier, const QString& runtimeDirectory, QObject* parent)
    : QObject(parent)
{
    const QString root = runtimeDirectory.isEmpty() ? defaultRuntimeDirectory() : runtimeDirectory;
    const QString folder = QDir(root).filePath(bundleIdentifier);
    const QByteArray folderPath = QFile::encodeName(folder);
    if (::mkdir(folderPath.constData(), 0700) != 0 && errno != EEXIST) {
        m_error = QStringLiteral("Couldn't create %1: %2").arg(folder, systemMessage());
        return;
    }
    // The folder must be ours and private, or another user could answer in our place.
    struct stat info {};
    if (::lstat(folderPath.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        m_error = QStringLiteral("%1 is not a private folder of this user").arg(folder);
        return;
    }
    if ((info.st_mode & 0077) != 0 && ::chmod(folderPath.constData(), 0700) != 0) {
        m_error = QStringLiteral("Couldn't make %1 private: %2").arg(folder, systemMessage());
        return;
    }
    m_socketPath = QDir(folder).filePath(QStringLiteral("reopen"));
    const QString lockPath = QDir(folder).filePath(QStringLiteral("instance.lock"));
    m_lock = FileLock::tryLock(lockPath);
    if (m_lock) {
        m_role = listen() ? Role::primary : Role::failed;
        return;
    }
    if (!FileLock::isHeldElsewhere(lockPath)) {
        m_error = QStringLiteral("Couldn't take the instance lock in %1").arg(folder);
        return;
    }
    m_role = askToReopen() ? Role::secondary : Role::failed;
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        QFile::remove(m_socketPath);
    }
}

bool SingleInstance::listen()
{
    // Whatever socket is there belongs to an instance that no longer holds the lock.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_error = QStringLiteral("Couldn't listen for other starts: %1").arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One short line; anything longer or different is not a request of ours.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine(64);
                socket->disconnectFromServer();
                if (line == reopenMessage)
                    emit reopenRequested();
                else
                    qCDebug(instanceLog) << "ignored an unknown request";
            });
        }
    });
    return true;
}

bool SingleInstance::askToReopen()
{
    QLocalSocket socket;
    // The running instance may hold the lock but not listen yet (it is just starting): try again for a
    // while.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(connectTimeoutMs))
            break;
        if (clock.elapsed() >= connectTimeoutMs) {
            m_error = QStringLiteral("Another instance is running but did not answer: %1").arg(socket.errorString());
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(reopenMessage);
    if (!socket.waitForBytesWritten(connectTimeoutMs)) {
        m_error = QStringLiteral("Another instance is running but did not answer: %1").arg(socket.errorString());
        return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeoutMs);
    return true;
}

} // namespace platform
