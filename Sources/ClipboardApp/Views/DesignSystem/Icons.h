#pragma once
// File-type and application icons through one shared cache. File icons depend only on the file's
// type; application icons are looked up by desktop-entry id (the bundle identifier).
#include <QIcon>
#include <QString>
#include <QUrl>
#include <optional>

namespace platform {
struct DesktopEntry;
}

namespace Icons {

// The icon of the file's type: the folder icon for a URL whose path ends with "/", else the type the
// MIME database gives the file name's last extension, else generic data. Cached under "type:" and the
// MIME type's name.
QIcon file(const QUrl& url);

// The icon of an installed application; absent for no identifier, and absent (nothing cached) for
// an application that is not installed.
std::optional<QIcon> app(const std::optional<QString>& bundleIdentifier);
// The icon of an application whose desktop entry is at hand (cached under its id like the above).
QIcon app(const platform::DesktopEntry& entry);

// The cache's keys, for tests and diagnostics.
int cacheSize();
bool isCached(const QString& key);

} // namespace Icons
