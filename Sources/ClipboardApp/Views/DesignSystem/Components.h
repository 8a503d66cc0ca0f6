#pragma once
// The small views that give the program's windows one look: key caps, pills, hairlines, symbol
// tiles, cards, empty states, and the themed text and symbol views they are made of. Every colour
// is a Theme colour resolved when drawn, so each follows appearance changes.
//
// Shadows are drawn inside a component's own rectangle: a component that casts one keeps room for
// it around its face (`faceRect()`); sizes given for a component are those of its face.
#include "Drawing.h"
#include "Theme.h"

#include <QAccessible>
#include <QLabel>
#include <QWidget>

class QAbstractButton;
class QPainter;
class QVBoxLayout;

// A label whose text colour is a Theme colour and whose font is the system font at a pixel size.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, const DynamicColor& colour, qreal size, QFont::Weight weight = QFont::Normal,
                QWidget* parent = nullptr);
    void setColour(const DynamicColor& colour);
    DynamicColor colour() const { return m_colour; }

private:
    void applyColour();
    DynamicColor m_colour;
};

// A system symbol at a pixel size in a Theme colour, centred in its frame (by default square, the
// symbol's size).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbol, qreal size, const DynamicColor& tint, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setTint(const DynamicColor& tint);
    void setPointSize(qreal size);
    QString symbol() const { return m_symbol; }
    DynamicColor tint() const { return m_tint; }
    QSize sizeHint() const override;

protected:
    // Draws the symbol centred in the widget.
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    qreal m_size;
    DynamicColor m_tint;
};

// A keyboard key drawn as a small raised face.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    enum class Size { small, large };

    KeyCap(const QString& label, Size size = Size::small, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    Size size() const { return m_size; }
    QRect faceRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    struct Metrics {
        qreal fontSize, padding, minimum, radius;
        Drawing::Shadow shadow;
    };
    static Metrics metrics(Size size);
    static QFont labelFont(Size size);
    // The face of a key cap with this label (without the room for its shadow).
    static QSize faceSize(const QString& label, Size size);
    // Draws a key cap's shadow, face, border and label with its face at `face`, for views that draw
    // many key caps themselves.
    static void paint(QPainter& painter, const QRectF& face, const QString& label, Size size);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    Size m_size;
};

// A capsule label in a tint, on the tint at opacity 0.12.
class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(const QString& text, const DynamicColor& tint, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    DynamicColor m_tint;
};

// A 1-pixel rule: horizontal (as wide as offered) or vertical (as tall as offered).
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(bool vertical = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_vertical;
};

// A symbol on a rounded square of its tint; exactly `size` pixels square.
class IconTile : public SymbolView {
    Q_OBJECT
public:
    IconTile(const QString& symbol, const DynamicColor& tint, qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // Draws a tile `size` pixels square at `topLeft`, for views that draw many tiles themselves.
    static void paint(QPainter& painter, const QPointF& topLeft, const QString& symbol, const QColor& tint, qreal size,
                      qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_tileSize;
};

// A raised rounded surface around any content, as wide as offered, content at the leading edge.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(qreal padding, QWidget* content = nullptr, QWidget* parent = nullptr);
    // Puts `content` in the card (the card owns it), replacing what was there.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    QRect faceRect() const;
    static Drawing::Shadow shadow();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};

// A symbol in the accent colour on a soft accent disc, `discSize` pixels across.
class SymbolDisc : public SymbolView {
    Q_OBJECT
public:
    SymbolDisc(const QString& symbol, int discSize, qreal symbolSize, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A centred block: a symbol on a soft accent disc, a title, a message and optional actions.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& symbol, const QString& title, const QString& message, QWidget* actions = nullptr,
               QWidget* parent = nullptr);
    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* messageLabel() const { return m_message; }
    QWidget* disc() const { return m_disc; }
    QWidget* actions() const { return m_actions; }

private:
    QWidget* m_disc;
    ThemedLabel* m_title;
    ThemedLabel* m_message;
    QWidget* m_actions;
};

namespace Components {
// Has assistive technologies see the widget through `factory` from now on: the factory is installed the
// first time it is asked for, and an interface made for the widget before (by Qt, when its text was set)
// that `isFactorys` does not own is dropped, to be made again by the factory. The widget is marked for
// the factory first.
void exposeThroughFactory(QWidget* widget, QAccessible::InterfaceFactory factory,
                          bool (*isFactorys)(QAccessibleInterface*));
// Keeps a component out of the accessibility tree (its surroundings supply any spoken text).
void hideFromAccessibility(QWidget* widget);
bool isHiddenFromAccessibility(const QWidget* widget);
// A raised surface: the rounded rectangle filled in the raised colour, with a hairline inside its edge.
void drawRaisedFace(QPainter& painter, const QRectF& face, qreal radius);
// Repaints `widget` whenever the Theme's colours change.
void followTheme(QWidget* widget);
// Draws the button's title in the colour (resolved again whenever the Theme's colours change), as the
// platform draws the title of a button with the destructive role in the destructive red.
void colourButtonTitle(QAbstractButton* button, const DynamicColor& colour);

// One of a group's choices, one chosen at a time, as assistive technologies see it: a radio button
// (checked while chosen) or a page tab (selected while chosen), named by its accessible name or else its
// text, whose first action chooses it. Its group is a panel of radio buttons or a page-tab list, named by
// its accessible name. Both are set before the widget is first shown.
enum class ChoiceRole { radioButton, pageTab };
void exposeAsChoice(QAbstractButton* button, ChoiceRole role);
void exposeAsChoiceGroup(QWidget* group, ChoiceRole role);
// Tells assistive technologies that the choice was made or given up (a page tab's selected state; a
// radio button's checked state is reported by the button itself).
void reportChoiceChanged(QAbstractButton* button);

// Whether a control shows its focus ring once the keyboard focus has come to it for `reason`: it does
// when the keyboard brought it (Tab, Shift-Tab, a shortcut); the window coming back to the front, or a
// menu closing, keeps what showed before (`shownBefore`); a click or the program moving the focus shows
// none.
bool showsFocusRing(Qt::FocusReason reason, bool shownBefore);
// The keyboard focus ring: a band this many pixels wide in the accent colour, just outside the rounded
// rectangle it surrounds.
inline constexpr qreal focusRingWidth = 3;
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);
} // namespace Components
