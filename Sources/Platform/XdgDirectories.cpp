/*
 * Builds the XDG folder lists from the environment on every call and caches nothing, so a changed
 * variable shows at the next call.
 */
#include "XdgDirectories.h"

#include <QDir>

namespace platform {

QStringList xdgDataDirectories()
{
    QStringList roots;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    roots << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home);
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    roots << dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList folders;
    for (const QString& root : roots) {
        // Cleaning first turns "/usr/share/" into "/usr/share", so the comparison finds the repeat
        // and the earlier entry keeps its place.
        const QString folder = QDir::cleanPath(root);
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

QString xdgHomeDirectory(const char* variable, const QString& underHome)
{
    const QString path = qEnvironmentVariable(variable);
    return path.isEmpty() || !QDir::isAbsolutePath(path) ? QDir::homePath() + underHome : path;
}

} // namespace platform
