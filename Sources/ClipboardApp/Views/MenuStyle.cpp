#include "MenuStyle.h"

#include "MenuEntries.h"
#include "StandardColors.h"
#include "Symbols.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionMenuItem>

namespace {

bool keepsCheckColumn(const QWidget* widget)
{
    return widget && widget->property(MenuEntries::checkColumnProperty).toBool();
}

} // namespace

MenuStyle::MenuStyle() = default;

MenuStyle* MenuStyle::shared()
{
    static QPointer<MenuStyle> style;
    if (!style) {
        style = new MenuStyle;
        style->setParent(qApp);
    }
    return style;
}

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem && keepsCheckColumn(widget))
        result.rwidth() += checkColumnWidth;
    return result;
}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem shown(*item);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    const QAction* action = menu ? menu->actionAt(item->rect.center()) : nullptr;
    if (action && action->property(MenuEntries::destructiveProperty).toBool())
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            shown.palette.setColor(group, QPalette::Text, StandardColors::red.current());
    if (!keepsCheckColumn(widget)) {
        QProxyStyle::drawControl(element, &shown, painter, widget);
        return;
    }

    // The row's background (and highlight) across its whole width.
    QStyleOptionMenuItem background(shown);
    background.text.clear();
    background.icon = QIcon();
    background.checkType = QStyleOptionMenuItem::NotCheckable;
    background.checked = false;
    background.menuItemType = QStyleOptionMenuItem::Normal;
    QProxyStyle::drawControl(element, &background, painter, widget);

    // The symbol and the title after the check column, on that background.
    const bool selected = shown.state.testFlag(State_Selected);
    const bool enabled = shown.state.testFlag(State_Enabled);
    QStyleOptionMenuItem content(shown);
    content.rect.setLeft(content.rect.left() + checkColumnWidth);
    content.checkType = QStyleOptionMenuItem::NotCheckable;
    content.checked = false;
    if (selected) {
        content.state &= ~State_Selected;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            content.palette.setColor(group, QPalette::Text, shown.palette.color(group, QPalette::HighlightedText));
    }
    QProxyStyle::drawControl(element, &content, painter, widget);

    // The check mark, in the title's colour.
    if (item->checked) {
        const QColor colour = !enabled ? shown.palette.color(QPalette::Disabled, QPalette::Text)
                              : selected ? shown.palette.color(QPalette::HighlightedText)
                                         : shown.palette.color(QPalette::Text);
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap mark = Symbols::pixmap(QStringLiteral("checkmark"), checkMarkSize, colour, dpr);
        const QRect column(item->rect.left(), item->rect.top(), checkColumnWidth, item->rect.height());
        const QPoint at(column.right() + 1 - checkMarkSize, column.center().y() - checkMarkSize / 2);
        painter->drawPixmap(QRect(at, QSize(checkMarkSize, checkMarkSize)), mark);
    }
}
