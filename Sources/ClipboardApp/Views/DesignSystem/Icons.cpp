#include "Icons.h"

#include "DesktopEntries.h"
#include "Symbols.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

namespace Icons {

namespace {

// The one cache of file and application icons. File keys begin with "type:", which no desktop-entry
// id can, so the two never collide. No limit: the keys are few (types and installed applications).
QHash<QString, QIcon>& cache()
{
    static QHash<QString, QIcon> icons;
    return icons;
}

QIcon themeIcon(const QStringList& names)
{
    Symbols::ensureIconTheme();
    for (const QString& name : names)
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    return {};
}

const QString genericData = QStringLiteral("application/octet-stream");

} // namespace

QIcon file(const QUrl& url)
{
    static const QMimeDatabase database;
    QMimeType type;
    const QString text = url.toString();
    if (text.endsWith(QLatin1Char('/'))) {
        type = database.mimeTypeForName(QStringLiteral("inode/directory"));
    } else {
        // By the last extension alone: neither the rest of the name nor the file's contents count.
        const QString extension = QFileInfo(url.path()).suffix();
        if (!extension.isEmpty())
            type = database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
        if (!type.isValid() || type.isDefault())
            type = database.mimeTypeForName(genericData);
    }
    const QString key = QStringLiteral("type:") + type.name();
    auto& icons = cache();
    if (auto it = icons.constFind(key); it != icons.constEnd())
        return *it;
    const QIcon icon = themeIcon({type.iconName(), type.genericIconName(), QStringLiteral("application-x-generic"),
                                  QStringLiteral("text-x-generic")});
    icons.insert(key, icon);
    return icon;
}

std::optional<QIcon> app(const std::optional<QString>& bundleIdentifier)
{
    // A file key is never an application's identifier.
    if (!bundleIdentifier || bundleIdentifier->isEmpty() || bundleIdentifier->startsWith(QLatin1String("type:")))
        return std::nullopt;
    const auto& icons = cache();
    if (auto it = icons.constFind(*bundleIdentifier); it != icons.constEnd())
        return *it;
    const std::optional<platform::DesktopEntry> entry = platform::DesktopEntries::shared().entry(*bundleIdentifier);
    if (!entry)
        return std::nullopt;
    return app(*entry);
}

QIcon app(const platform::DesktopEntry& entry)
{
    auto& icons = cache();
    if (auto it = icons.constFind(entry.id); it != icons.constEnd())
        return *it;
    QIcon icon;
    if (QFileInfo(entry.icon).isAbsolute() && QFileInfo::exists(entry.icon))
        icon = QIcon(entry.icon);
    if (icon.isNull())
        icon = themeIcon({entry.icon, QStringLiteral("application-x-executable")});
    icons.insert(entry.id, icon);
    return icon;
}

int cacheSize()
{
    return int(cache().size());
}

bool isCached(const QString& key)
{
    return cache().contains(key);
}

} // namespace Icons
