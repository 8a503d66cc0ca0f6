#pragma once
// Drawing pieces the components share: fonts sized in pixels, rounded shapes, strokes drawn inside a
// shape's edge, soft and hard shadows, brightness changes.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace Drawing {

// The system font at `size` device-independent pixels and a weight.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal);
// The rounded design of the system font. No rounded face ships with the desktop's fonts, so this is
// the system font itself.
QFont roundedFont(qreal size, QFont::Weight weight = QFont::Normal);

// A rounded rectangle (circular corners); a radius of half the shorter side gives a capsule.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);

// A `width`-pixel line along the inside of the rounded rectangle's edge.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width = 1.0);

// A shadow of `shape` in `colour`, blurred by `radius` pixels (0: a hard edge) and moved by `offset`.
struct Shadow {
    QColor colour;
    qreal radius = 0;
    QPointF offset;

    // Room the shadow needs around the shape that casts it.
    QMargins extent() const;
};
void drawShadow(QPainter& painter, const QPainterPath& shape, const Shadow& shadow);

// Adds `amount` (-1 to 1) to every colour channel, as a brightness adjustment does.
void adjustBrightness(QImage& image, qreal amount);

} // namespace Drawing
