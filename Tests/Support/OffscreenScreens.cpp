/*
 * Points Qt at a screen description through a per-process file and an environment variable.
 */
#include "OffscreenScreens.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

bool useOffscreenScreens(const QByteArray& configuration)
{
    const QString path = QDir::tempPath() + QStringLiteral("/corvane-screens-%1.json").arg(getpid());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration) != configuration.size())
        return false;
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
    // A function-local static is destroyed at normal program exit, so the file stays readable
    // until then.
    static const struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{path};
    return true;
}
