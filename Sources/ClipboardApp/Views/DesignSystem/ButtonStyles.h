#pragma once
// The three button styles and the button that wears them.
//
//   auto* start = new StyledButton(PrimaryButtonStyle{}, "Start Monitoring");
//   auto* open = new StyledButton(QuietButtonStyle{}, "Open in Browser");
//   open->setSymbol("arrow.up.right");
//   auto* actions = new StyledButton(GhostButtonStyle{Theme::graphite}, "Actions");
//   actions->contentLayout()->addWidget(new KeyCap("⌘"));
//
// A button's label is an optional leading symbol, an optional text, and whatever a view adds to its
// content layout (those widgets let clicks through to the button). A disabled button, or one inside
// a disabled widget, is drawn at opacity 0.45 with its colours unchanged. Shadows are drawn inside
// the button's rectangle, around its face (`faceRect()`); the sizes of the styles are the face's.
// A button the keyboard brought the focus to (Tab) shows the focus ring just outside its face, over
// whatever surrounds it.
#include "Drawing.h"
#include "Theme.h"

#include <QAbstractButton>
#include <variant>

class QHBoxLayout;
class SymbolView;
class ThemedLabel;

// Filled accent button: white semibold label on the button fill with a soft top highlight.
struct PrimaryButtonStyle {
    bool large = false;
};

// Raised neutral button: graphite medium label on a raised face with a hairline border.
struct QuietButtonStyle {
    bool large = false;
};

// Borderless text button in a tint; the hover fill shows while the pointer is over it or it is pressed.
struct GhostButtonStyle {
    DynamicColor tint;
};

using ButtonStyle = std::variant<PrimaryButtonStyle, QuietButtonStyle, GhostButtonStyle>;

// What a style looks like, in device-independent pixels.
struct ButtonMetrics {
    qreal fontSize;
    QFont::Weight weight;
    qreal horizontalPadding;
    qreal minimumHeight;
    qreal radius;
    std::optional<Drawing::Shadow> shadow;
    qreal pressedBrightness; // added to the background's channels while pressed
};
ButtonMetrics buttonMetrics(const ButtonStyle& style);

inline constexpr double disabledButtonOpacity = 0.45;

class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StyledButton(const ButtonStyle& style, const QString& text = {}, QWidget* parent = nullptr);

    void setButtonStyle(const ButtonStyle& style);
    const ButtonStyle& buttonStyle() const { return m_style; }

    // The label's text (also the button's text for accessibility) and its leading symbol.
    void setText(const QString& text);
    void setSymbol(const QString& symbol);

    // Where the label's parts sit; a view may add its own widgets (after the text) or change spacing.
    QHBoxLayout* contentLayout() const { return m_layout; }
    ThemedLabel* textLabel() const { return m_text; }
    SymbolView* symbolView() const { return m_symbol; }
    // The colour of the label in this style.
    DynamicColor labelColour() const;

    bool isHovering() const { return m_hovering; }
    bool showsFocusRing() const { return hasFocus() && m_focusRing; }
    QRect faceRect() const;
    qreal faceRadius() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyStyle();
    // The dimming of a disabled button, or the focus ring.
    void applyEffect();
    QPainterPath faceShape() const;

    ButtonStyle m_style;
    QHBoxLayout* m_layout;
    SymbolView* m_symbol;
    ThemedLabel* m_text;
    bool m_hovering = false;
    bool m_focusRing = false;
};
