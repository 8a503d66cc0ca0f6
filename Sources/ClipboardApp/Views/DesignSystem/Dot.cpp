/*
 * Paints an antialiased ellipse filling a widget of fixed square size. The setters store colour
 * and opacity and schedule a repaint; the two are combined only in the paint event.
 */
#include "Dot.h"

#include "Components.h"

#include <QPainter>
#include <cmath>

Dot::Dot(const DynamicColor& colour, qreal diameter, QWidget* parent) : QWidget(parent), m_colour(colour)
{
    // Rounded up to whole pixels: a diameter of 6.5 gives a side of 7.
    const int side = int(std::ceil(diameter));
    setFixedSize(side, side);
    Components::hideFromAccessibility(this);
    Components::followTheme(this);
}

void Dot::setColour(const DynamicColor& colour)
{
    if (m_colour == colour)
        return;
    m_colour = colour;
    update();
}

void Dot::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour.current(m_opacity));
    painter.drawEllipse(QRectF(rect()));
}
