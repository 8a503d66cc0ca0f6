/*
 * Styles an area's vertical scroll bar through a style sheet. The colours are written into the
 * sheet as text, so it has to be rebuilt on each theme change, which the connection made in
 * apply() does.
 */
#include "ScrollBars.h"

#include "Theme.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace ScrollBars {

namespace {

// Writes the colour in style-sheet syntax; opaque red becomes "rgba(255, 0, 0, 1.000)".
QString rgba(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 3);
}

void style(QAbstractScrollArea* area)
{
    const QString handle = rgba(Theme::tertiaryText.current(0.55));
    const QString pressed = rgba(Theme::secondaryText.current(0.7));
    const QString sheet = QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 1px 2px 1px; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 28px; margin: 0 1px; }"
        "QScrollBar::handle:vertical:pressed { background: %2; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                              .arg(handle, pressed);
    // Setting a sheet replaces the previous one, so repeated calls do not pile up rules.
    area->verticalScrollBar()->setStyleSheet(sheet);
}

} // namespace

void apply(QAbstractScrollArea* area)
{
    style(area);
    // With `area` as context object, Qt drops the connection when the area is destroyed, so the
    // lambda never runs on a dangling pointer.
    QObject::connect(&Theme::observer(), &Theme::Observer::changed, area, [area] { style(area); });
}

} // namespace ScrollBars
