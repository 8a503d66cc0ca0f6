#include "SingleInstance.h"

#include "PlatformLogging.h"
#include "XdgDirectories.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The socket is a plain local stream socket: Qt's local server would bring its whole network library
// (with Kerberos and proxy support) into a program that speaks one line on one socket.

namespace platform {
namespace {

const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");
constexpr qsizetype longestRequest = 64;
constexpr int connectTimeoutMs = 2000;

QString systemMessage()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The socket's address, or false when the path does not fit in one.
bool addressOf(const QString& path, sockaddr_un& address)
{
    const QByteArray encoded = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (encoded.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

int remainingMs(const QElapsedTimer& clock)
{
    return int(std::max<qint64>(0, connectTimeoutMs - clock.elapsed()));
}

} // namespace

struct SingleInstance::Connection {
    std::unique_ptr<QSocketNotifier> notifier;
    QByteArray received;
};

QString SingleInstance::defaultRuntimeDirectory()
{
    // Without a runtime folder (a session that logind did not start), the user's cache folder: never one
    // that depends on the current folder or the temporary one, so that every start of the user finds the
    // same instance. (The XDG rules ignore relative paths in both variables.)
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime;
    return xdgHomeDirectory("XDG_CACHE_HOME", QStringLiteral("/.cache"));
}

SingleInstance::SingleInstance(const QString& bundleIdentifier, const QString& runtimeDirectory, QObject* parent)
    : QObject(parent)
{
    const QString root = runtimeDirectory.isEmpty() ? defaultRuntimeDirectory() : runtimeDirectory;
    const QString folder = QDir(root).filePath(bundleIdentifier);
    const QByteArray folderPath = QFile::encodeName(folder);
    int made = ::mkdir(folderPath.constData(), 0700);
    if (made != 0 && errno == ENOENT && QDir().mkpath(root)) // the cache folder may not be there yet
        made = ::mkdir(folderPath.constData(), 0700);
    if (made != 0 && errno != EEXIST) {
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
    while (!m_connections.empty())
        dropConnection(m_connections.begin()->first);
    if (m_listener >= 0) {
        m_listenerNotifier.reset();
        ::close(m_listener);
        QFile::remove(m_socketPath);
    }
}

bool SingleInstance::listen()
{
    sockaddr_un address;
    if (!addressOf(m_socketPath, address)) {
        m_error = QStringLiteral("Couldn't listen for other starts: the path %1 is too long").arg(m_socketPath);
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = QStringLiteral("Couldn't listen for other starts: %1").arg(systemMessage());
        return false;
    }
    // Whatever socket is there belongs to an instance that no longer holds the lock.
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        m_error = QStringLiteral("Couldn't listen for other starts: %1").arg(systemMessage());
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_listenerNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_listenerNotifier.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // nothing more waiting (or a connection that went away before it was taken)
        }
        auto connection = std::make_unique<Connection>();
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(connection->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        m_connections[fd] = std::move(connection);
    }
}

void SingleInstance::readFrom(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    QByteArray& received = found->second->received;
    char buffer[longestRequest + 1];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest is still on its way
        if (count > 0) {
            received.append(buffer, count);
            // One short line; anything longer or different is not a request of ours.
            if (received.size() > longestRequest) {
                qCDebug(instanceLog) << "ignored an overlong request";
                dropConnection(fd);
                return;
            }
            continue;
        }
        // The other start has said what it had to say and closed its end (or the read failed).
        const bool isReopen = count == 0 && received == reopenMessage;
        dropConnection(fd);
        if (isReopen)
            emit reopenRequested();
        else
            qCDebug(instanceLog) << "ignored an unknown request";
        return;
    }
}

void SingleInstance::dropConnection(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    found->second->notifier->setEnabled(false);
    // The notifier may be the one whose signal is being handled: it goes once control is back in the loop.
    found->second->notifier.release()->deleteLater();
    m_connections.erase(found);
    ::close(fd);
}

bool SingleInstance::askToReopen()
{
    sockaddr_un address;
    if (!addressOf(m_socketPath, address)) {
        m_error = QStringLiteral("Another instance is running but did not answer: the path %1 is too long")
                      .arg(m_socketPath);
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // The running instance may hold the lock but not listen yet (it is just starting): try again for a
    // while, with a new socket each time.
    int fd = -1;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int reason = errno;
        ::close(fd);
        fd = -1;
        errno = reason;
        if (clock.elapsed() >= connectTimeoutMs)
            break;
        QThread::msleep(50);
    }
    // A send that cannot finish in time means nobody reads at the other end.
    qsizetype sent = 0;
    while (fd >= 0 && sent < reopenMessage.size()) {
        pollfd waiting{fd, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, remainingMs(clock));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            if (ready == 0)
                errno = ETIMEDOUT;
            break;
        }
        const ssize_t count = ::send(fd, reopenMessage.constData() + sent, size_t(reopenMessage.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno != EINTR && errno != EAGAIN)
            break;
        if (count > 0)
            sent += count;
    }
    if (sent == reopenMessage.size()) {
        ::close(fd);
        return true;
    }
    m_error = QStringLiteral("Another instance is running but did not answer: %1").arg(systemMessage());
    if (fd >= 0)
        ::close(fd);
    return false;
}

} // namespace platform
