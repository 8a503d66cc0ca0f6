#pragma once
// System symbols: the symbol names the views use, drawn with icons of the installed freedesktop
// icon theme (symbolic icons, tinted with the colour the view gives).
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <utility>
#include <vector>

namespace Symbols {

// Every symbol name the views use, with the theme icon that draws it.
const std::vector<std::pair<QString, QString>>& table();

// The theme icon name for a symbol; empty for a name the table does not hold.
QString iconName(const QString& symbol);

// Selects an icon theme when the desktop names none (or only the bare hicolor fallback), so that the
// symbols are found: Adwaita, and Adwaita as the fallback theme too.
void ensureIconTheme();

// The symbol as an icon (null for an unknown name).
QIcon icon(const QString& symbol);

// The symbol drawn `pixelSize` pixels square in `tint`, for a device pixel ratio.
QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& tint, qreal devicePixelRatio = 1.0);

} // namespace Symbols
