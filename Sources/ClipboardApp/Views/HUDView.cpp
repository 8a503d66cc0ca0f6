/*
 * Draws a short message with a symbol in a rounded capsule. The constructor measures the message
 * and fixes the widget's size, and painting works inwards from capsuleRect(), so both depend on
 * the same padding constants. The colours are resolved at each paint.
 */
#include "HUDView.h"

#include "DisplaySettings.h"
#include "Drawing.h"
#include "Symbols.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

QFont messageFont()
{
    return Drawing::systemFont(HUDView::textSize, QFont::Medium);
}

} // namespace

HUDView::HUDView(QString message, QWidget* parent) : QWidget(parent), m_message(std::move(message))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(m_message);
    // The message has no setter, so measuring it once is enough.
    setFixedSize(sizeHint());
    // Without a compositor nothing around the capsule can be see-through: the view is cut to the capsule
    // (its window takes the same outline), so no dark box shows around it.
    if (platform::DisplaySettings::shared().reduceTransparency())
        setMask(QRegion(Drawing::capsule(QRectF(capsuleRect())).toFillPolygon().toPolygon()));
}

QSize HUDView::sizeHint() const
{
    // Rounded up, as a fraction cut off here would leave the text rectangle in paintEvent too
    // narrow.
    const int text = int(std::ceil(QFontMetricsF(messageFont()).horizontalAdvance(m_message)));
    const int width = leadingPadding + symbolSize + spacing + text + trailingPadding;
    // A text 100 wide gives 12 + 15 + 8 + 100 + 16 = 151, then 191 by 78 with the outer padding on
    // both sides.
    return QSize(width + 2 * outerPadding, rowHeight + 2 * outerPadding);
}

QRect HUDView::capsuleRect() const
{
    return rect().adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
}

void HUDView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    const QPainterPath shape = Drawing::capsule(capsule);

    Drawing::drawShadow(painter, shape, Drawing::Shadow{QColor(0, 0, 0, int(std::lround(0.14 * 255))), 14, QPointF(0, 5)});
    painter.setPen(Qt::NoPen);
    // The canvas at 60 % under the material, which on this platform is the canvas colour itself.
    painter.setBrush(Theme::canvas.current(0.6));
    painter.drawPath(shape);
    // The second coat leaves little showing through: in light, at normal settings, 0.06 * 0.436,
    // about 2.6 %.
    painter.setBrush(QColor(Theme::canvas));
    painter.drawPath(shape);
    Drawing::strokeInside(painter, capsule, capsule.height() / 2, Theme::windowStroke, 1.0);

    const qreal dpr = devicePixelRatioF();
    const QPixmap symbol = Symbols::pixmap(symbolName, symbolSize, Theme::accent, dpr);
    const qreal symbolX = capsule.left() + leadingPadding;
    painter.drawPixmap(QPointF(symbolX, capsule.center().y() - symbolSize / 2.0), symbol);

    painter.setFont(messageFont());
    painter.setPen(QColor(Theme::graphite));
    // Repeats the sum of sizeHint from the left, so the width left over is that of the measured
    // text.
    const QRectF textRect(symbolX + symbolSize + spacing, capsule.top(),
                          capsule.right() - trailingPadding - (symbolX + symbolSize + spacing), capsule.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_message);
}
