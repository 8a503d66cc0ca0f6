#pragma once
// An exclusive advisory lock on a file (flock), held while the object lives. The kernel releases it when
// the process ends however it ends, so a crash never leaves a stale lock behind.
#include <QObject>
#include <QString>
#include <memory>

namespace platform {

class FileLock : public QObject {
    Q_OBJECT
public:
    // Creates the file (mode 0600, never following a link) and locks it without waiting; null when
    // another process holds it or the file cannot be opened (`error` then says why, when given).
    static std::unique_ptr<FileLock> tryLock(const QString& path, QString* error = nullptr);
    ~FileLock() override;

    // Whether another process holds the lock (false when the file cannot even be opened).
    static bool isHeldElsewhere(const QString& path);

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace platform
