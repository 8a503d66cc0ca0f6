/*
 * Draws a push button in one of three styles held in a variant. buttonMetrics turns the style into
 * measurements, and layout, size hints, painting and hit testing all take theirs from it, so they
 * agree on where the face lies. The widget is larger than its face by the room the shadow needs.
 * Hover and press change only what paintEvent draws, while the disabled look and the focus ring
 * are graphics effects, of which a widget holds one at a time.
 */
#include "ButtonStyles.h"

#include "Components.h"
#include "StandardColors.h"

#include <QChildEvent>
#include <QFocusEvent>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace {

// Inherits the call operators of several lambdas, so that std::visit picks one by the type held. A
// style without a matching lambda does not compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

constexpr DynamicColor white = StandardColors::white;

const Drawing::Shadow primaryShadow{QColor::fromRgbF(0, 0, 0, 0.14f), 1.5, {0, 1}};
const Drawing::Shadow quietShadow{QColor::fromRgbF(0, 0, 0, 0.06f), 1, {0, 1}};

// The space between a label's symbol, its text and what a view adds.
constexpr int labelSpacing = 6;

// Draws the button and its focus ring around its face; the ring may reach past the button's rectangle.
class FocusRingEffect : public QGraphicsEffect {
public:
    explicit FocusRingEffect(StyledButton* button) : QGraphicsEffect(button), m_button(button) {}

    // Reports the area the ring may reach, rounded up to whole units; painting beyond this
    // rectangle could be cut off or left behind on screen.
    QRectF boundingRectFor(const QRectF& rect) const override
    {
        const qreal ring = std::ceil(Components::focusRingWidth);
        return rect.adjusted(-ring, -ring, ring, ring);
    }

protected:
    void draw(QPainter* painter) override
    {
        // The button as drawn, placed on the device as it is, then the ring around its face there.
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull())
            return;
        painter->save();
        // Pixmap and offset are in device coordinates already, so the painter's own transform
        // would move them a second time.
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(offset, source);
        Components::drawFocusRing(*painter, QRectF(m_button->faceRect().translated(offset)), m_button->faceRadius());
        painter->restore();
    }

private:
    StyledButton* m_button;
};

} // namespace

// The large forms change font size, padding, height and corner radius, and keep weight, shadow and
// pressed brightness. The ghost style has no shadow, so its face fills the widget, and its
// brightness stays 0 because paintEvent returns before darkening anything.
ButtonMetrics buttonMetrics(const ButtonStyle& style)
{
    return std::visit(
        Overloaded{
            [](const PrimaryButtonStyle& s) {
                return s.large ? ButtonMetrics{14, QFont::DemiBold, 22, 36, 9, primaryShadow, -0.08}
                               : ButtonMetrics{13, QFont::DemiBold, 14, 28, 7, primaryShadow, -0.08};
            },
            [](const QuietButtonStyle& s) {
                return s.large ? ButtonMetrics{14, QFont::Medium, 18, 36, 9, quietShadow, -0.04}
                               : ButtonMetrics{13, QFont::Medium, 12, 28, 7, quietShadow, -0.04};
            },
            [](const GhostButtonStyle&) { return ButtonMetrics{12.5, QFont::Medium, 8, 28, 6, std::nullopt, 0}; },
        },
        style);
}

StyledButton::StyledButton(const ButtonStyle& style, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_style(style), m_layout(new QHBoxLayout(this)),
      m_symbol(new SymbolView(QString(), 13, white, this)), m_text(new ThemedLabel(QString(), white, 13))
{
    m_layout->setSpacing(labelSpacing);
    m_layout->addWidget(m_symbol);
    m_layout->addWidget(m_text);
    // Both parts start hidden, since the layout gives a hidden widget neither room nor spacing;
    // setText and setSymbol show them once they have content.
    m_symbol->hide();
    m_text->hide();
    setAttribute(Qt::WA_Hover);
    // A click leaves the keyboard focus where it was (the panel's search field keeps it).
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Components::followTheme(this);
    applyStyle();
    setText(text);
    applyEffect();
}

void StyledButton::setButtonStyle(const ButtonStyle& style)
{
    // The graphics effect needs no change here: the ring asks for the face's rectangle and radius
    // each time it is drawn.
    m_style = style;
    applyStyle();
}

void StyledButton::setText(const QString& text)
{
    // The base class keeps the text for its own callers, while the label is what draws it.
    QAbstractButton::setText(text);
    m_text->setText(text);
    m_text->setVisible(!text.isEmpty());
    updateGeometry();
}

void StyledButton::setSymbol(const QString& symbol)
{
    m_symbol->setSymbol(symbol);
    m_symbol->setVisible(!symbol.isEmpty());
    updateGeometry();
}

DynamicColor StyledButton::labelColour() const
{
    return std::visit(Overloaded{
                          [](const PrimaryButtonStyle&) { return white; },
                          [](const QuietButtonStyle&) { return Theme::graphite; },
                          [](const GhostButtonStyle& s) { return s.tint; },
                      },
                      m_style);
}

void StyledButton::applyStyle()
{
    const ButtonMetrics m = buttonMetrics(m_style);
    const QMargins shadow = m.shadow ? m.shadow->extent() : QMargins();
    const int padding = qRound(m.horizontalPadding);
    // The shadow's extent is added outside the padding, and again to the minimum height below, so
    // the face keeps its nominal size. With a shadow reaching 2 above and 4 below, a height of 28
    // becomes 34.
    m_layout->setContentsMargins(QMargins(padding, 0, padding, 0) + shadow);
    m_text->setFont(Drawing::systemFont(m.fontSize, m.weight));
    m_text->setColour(labelColour());
    // The symbol sits at the label's size, in the label's colour.
    m_symbol->setTint(labelColour());
    m_symbol->setPointSize(m.fontSize);
    setFont(m_text->font());
    setMinimumHeight(qRound(m.minimumHeight) + shadow.top() + shadow.bottom());
    updateGeometry();
    update();
}

// Disabled wins over focused, and focused over plain. An effect of the right kind is left in
// place, because setting a new one deletes the old.
void StyledButton::applyEffect()
{
    if (!isEnabled()) {
        if (!qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) {
            auto* effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(disabledButtonOpacity);
            setGraphicsEffect(effect);
        }
        return;
    }
    if (showsFocusRing()) {
        // The ring class declares no Q_OBJECT, so qobject_cast cannot tell it apart.
        if (!dynamic_cast<FocusRingEffect*>(graphicsEffect()))
            setGraphicsEffect(new FocusRingEffect(this));
        return;
    }
    setGraphicsEffect(nullptr);
}

// Takes off exactly the margins that applyStyle added for the shadow.
QRect StyledButton::faceRect() const
{
    const ButtonMetrics m = buttonMetrics(m_style);
    return m.shadow ? rect().marginsRemoved(m.shadow->extent()) : rect();
}

qreal StyledButton::faceRadius() const
{
    return buttonMetrics(m_style).radius;
}

QPainterPath StyledButton::faceShape() const
{
    return Drawing::roundedRect(faceRect(), faceRadius());
}

QSize StyledButton::sizeHint() const
{
    return m_layout->sizeHint().expandedTo(minimumSizeHint());
}

QSize StyledButton::minimumSizeHint() const
{
    // The width comes from the label's parts; the height is the one applyStyle set, shadow
    // included.
    return QSize(m_layout->minimumSize().width(), minimumHeight());
}

void StyledButton::paintEvent(QPaintEvent*)
{
    const ButtonMetrics m = buttonMetrics(m_style);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    const QPainterPath shape = faceShape();

    // The ghost style paints a background only while hovered or pressed, and never a shadow or an
    // outline.
    if (std::holds_alternative<GhostButtonStyle>(m_style)) {
        if (m_hovering || isDown())
            painter.fillPath(shape, Theme::hover.current());
        return;
    }

    if (m.shadow)
        Drawing::drawShadow(painter, shape, *m.shadow);

    // The background on a layer of its own, so that pressing can darken fill and highlight together.
    const qreal dpr = devicePixelRatioF();
    // The layer is sized in device pixels: a face of 100 by 28 at a ratio of 2 gets 200 by 56. A
    // new QImage holds undefined pixels, hence the clearing.
    QImage layer((face.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer's pixels are changed and drawn.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        const QRectF local(QPointF(0, 0), face.size());
        const QPainterPath localShape = Drawing::roundedRect(local, m.radius);
        if (std::holds_alternative<PrimaryButtonStyle>(m_style)) {
            p.fillPath(localShape, Theme::buttonFill.current());
            // The highlight runs from the top edge to the middle of the face, from 16% white to
            // none; below that the last, clear colour continues.
            QLinearGradient highlight(local.topLeft(), QPointF(local.left(), local.center().y()));
            highlight.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.16f));
            highlight.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
            p.fillPath(localShape, highlight);
        } else {
            p.fillPath(localShape, Theme::raised.current());
        }
    }
    if (isDown())
        Drawing::adjustBrightness(layer, m.pressedBrightness);
    // Set only after the painting, which scaled by itself; set earlier, the ratio would have been
    // applied twice. Now the layer draws at its logical size.
    layer.setDevicePixelRatio(dpr);
    painter.drawImage(face.topLeft(), layer);

    // The outline goes on after the layer, so pressing does not darken it.
    if (std::holds_alternative<QuietButtonStyle>(m_style))
        Drawing::strokeInside(painter, face, m.radius, Theme::hairline.current());
}

bool StyledButton::hitButton(const QPoint& pos) const
{
    // The ghost button's clear background is clickable too.
    if (std::holds_alternative<GhostButtonStyle>(m_style))
        return rect().contains(pos);
    // Tests the centre of the pixel, so clicks on the shadow or outside the rounded corners do not
    // count.
    return faceShape().contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void StyledButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        applyEffect();
    QAbstractButton::changeEvent(event);
}

// Acts as each child arrives, so it also covers views added to the button later.
void StyledButton::childEvent(QChildEvent* event)
{
    // The label's parts never take the button's clicks.
    if (event->added())
        if (auto* widget = qobject_cast<QWidget*>(event->child()))
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    QAbstractButton::childEvent(event);
}

void StyledButton::focusInEvent(QFocusEvent* event)
{
    // Updated before applyEffect picks the effect. The earlier value is passed in too;
    // focusOutEvent leaves it unchanged for that use.
    m_focusRing = Components::showsFocusRing(event->reason(), m_focusRing);
    QAbstractButton::focusInEvent(event);
    applyEffect();
}

void StyledButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    applyEffect();
}

void StyledButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void StyledButton::showEvent(QShowEvent* event)
{
    // Cleared on showing and on hiding, so that a button hidden under the pointer does not come
    // back drawn as hovered.
    m_hovering = false;
    QAbstractButton::showEvent(event);
}

void StyledButton::hideEvent(QHideEvent* event)
{
    m_hovering = false;
    QAbstractButton::hideEvent(event);
}
