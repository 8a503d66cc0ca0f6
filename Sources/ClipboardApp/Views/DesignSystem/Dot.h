#pragma once
// A filled circle in a colour: the recorder's red recording mark, the menu's status dot.
#include "Theme.h"

#include <QWidget>

class Dot : public QWidget {
    Q_OBJECT
public:
    explicit Dot(const DynamicColor& colour, qreal diameter = 6, QWidget* parent = nullptr);
    void setColour(const DynamicColor& colour);
    DynamicColor colour() const { return m_colour; }
    // The colour at this share of its own opacity (1 by default).
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DynamicColor m_colour;
    double m_opacity = 1.0;
};
