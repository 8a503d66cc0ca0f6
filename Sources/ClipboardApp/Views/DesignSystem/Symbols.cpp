/*
 * Maps symbol names to freedesktop icon names and draws them as tinted pixmaps. A request goes
 * from the table to the icon theme, which is set up once before the first theme lookup, and then
 * through a tinting step whose result is cached for the life of the process. An unknown symbol
 * comes out as a null icon or pixmap rather than an error.
 */
#include "Symbols.h"

#include "XdgDirectories.h"

#include <QDir>
#include <QHash>
#include <QPainter>

namespace Symbols {

// Built on first use and constant afterwards, so references into it stay valid. Several symbols
// may share an icon: "pin", "pin.fill" and "pin.circle.fill" all give "view-pin-symbolic", so
// filled and outlined forms look alike.
const std::vector<std::pair<QString, QString>>& table()
{
    static const std::vector<std::pair<QString, QString>> symbols = {
        {"app.dashed", "application-x-executable-symbolic"},
        {"arrow.down.doc", "document-save-symbolic"},
        {"arrow.down.doc.fill", "document-save-symbolic"},
        {"arrow.up.right", "send-to-symbolic"},
        {"arrow.uturn.backward", "edit-undo-symbolic"},
        {"chart.bar.xaxis", "network-cellular-signal-excellent-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"checkmark.circle.fill", "emblem-default-symbolic"},
        {"checkmark.shield.fill", "security-high-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"clock.arrow.circlepath", "document-open-recent-symbolic"},
        {"doc", "text-x-generic-symbolic"},
        {"doc.on.clipboard", "edit-paste-symbolic"},
        {"exclamationmark.shield.fill", "security-low-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"folder", "folder-symbolic"},
        {"gearshape", "emblem-system-symbolic"},
        {"globe", "web-browser-symbolic"},
        {"hand.raised", "preferences-system-privacy-symbolic"},
        {"hand.raised.fill", "preferences-system-privacy-symbolic"},
        {"key.fill", "dialog-password-symbolic"},
        {"link", "insert-link-symbolic"},
        {"list.clipboard", "edit-paste-symbolic"},
        {"lock", "changes-prevent-symbolic"},
        {"lock.fill", "changes-prevent-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"minus.circle", "list-remove-symbolic"},
        {"network", "network-workgroup-symbolic"},
        {"pause", "media-playback-pause-symbolic"},
        {"pause.circle", "media-playback-pause-symbolic"},
        {"pause.circle.fill", "media-playback-pause-symbolic"},
        {"pause.fill", "media-playback-pause-symbolic"},
        {"photo", "image-x-generic-symbolic"},
        {"pin", "view-pin-symbolic"},
        {"pin.circle.fill", "view-pin-symbolic"},
        {"pin.fill", "view-pin-symbolic"},
        {"play.circle", "media-playback-start-symbolic"},
        {"plus", "list-add-symbolic"},
        {"power", "system-shutdown-symbolic"},
        {"record.circle", "media-record-symbolic"},
        {"stop.fill", "media-playback-stop-symbolic"},
        {"text.alignleft", "format-justify-left-symbolic"},
        {"timer", "alarm-symbolic"},
        {"tray.full", "view-list-symbolic"},
    };
    return symbols;
}

// Scans the table for an exact, case-sensitive match; an empty result means the symbol has no
// entry.
QString iconName(const QString& symbol)
{
    for (const auto& [name, icon] : table())
        if (name == symbol)
            return icon;
    return {};
}

// Must run before QIcon is asked for a theme icon, as icon() does. It changes QIcon's
// application-wide settings, and only the first call has an effect.
void ensureIconTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Without a desktop's platform theme, Qt looks in its own resources only: add the XDG icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList wanted{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& root : platform::xdgDataDirectories())
        wanted << root + QStringLiteral("/icons");
    // Existing search paths keep their place in front; folders that are already listed or do not
    // exist are skipped.
    for (const QString& path : wanted)
        if (!paths.contains(path) && QDir(path).exists())
            paths << path;
    QIcon::setThemeSearchPaths(paths);

    const QString theme = QIcon::themeName();
    // "hicolor" is the bare base theme of the icon specification, so it is treated like no theme
    // at all. A theme chosen by the desktop is left alone.
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The fallback is set separately, so that a desktop theme lacking one of the table's icons can
    // still get it from Adwaita.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QIcon icon(const QString& symbol)
{
    const QString name = iconName(symbol);
    if (name.isEmpty())
        return {};
    ensureIconTheme();
    return QIcon::fromTheme(name);
}

// Returns the symbol as a square of `pixelSize` logical pixels, filled with the tint. Sizes of 0
// or less give a null pixmap.
QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& tint, qreal devicePixelRatio)
{
    if (pixelSize <= 0)
        return {};
    // Rows redraw their symbols while scrolling: keep each drawn form (few names, sizes and tints).
    static QHash<QString, QPixmap> drawn;
    // Everything that affects the drawn pixels is in the key, including the tint's alpha and the
    // device pixel ratio, so screens of different density get their own copies.
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(symbol).arg(pixelSize).arg(tint.rgba(), 0, 16).arg(devicePixelRatio);
    if (auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    const QIcon source = icon(symbol);
    // A failed lookup is not cached, so the next call tries again.
    if (source.isNull())
        return {};
    // The image is drawn in device pixels: size 16 at ratio 1.5 gives a side of 24.
    const int side = qRound(pixelSize * devicePixelRatio);
    QPixmap shape = source.pixmap(QSize(side, side));
    // Symbolic icons are one-colour shapes: keep the shape, take the colour from the tint.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the tint would show wherever leftover alpha
    // remained.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.drawPixmap(QRect(0, 0, side, side), shape);
        // SourceIn keeps the alpha already drawn and takes the colour from the fill, so a
        // half-transparent tint also halves the icon's opacity.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(image);
    // Marks the enlarged pixmap as dense, so 24 pixels at ratio 1.5 are laid out as 16; it is set
    // before the insert so that the cached copy carries it too.
    result.setDevicePixelRatio(devicePixelRatio);
    drawn.insert(key, result);
    return result;
}

} // namespace Symbols
