/*
 * Paints the small themed widgets that the windows are built from and controls how marked widgets
 * appear to assistive technologies. The painted widgets resolve their Theme colours inside
 * paintEvent, so a colour change needs only a repaint; ThemedLabel and colourButtonTitle leave the
 * painting to Qt and rewrite a palette instead. Accessibility works through marks: a helper sets
 * dynamic properties on a widget, and a factory installed with Qt reads them when the widget's
 * interface is made, so the marks have to be there first. Components that cast a shadow add its
 * extent to their size and take it off again to find their face.
 */
#include "Components.h"

#include "Symbols.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QSet>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace Components {

namespace {

// The factory is handed nothing but the object, so the mark has to travel on the widget itself, as
// a dynamic property.
const char* const hiddenProperty = "corvaneHiddenFromAccessibility";

// Presents a hidden component as invisible, so assistive technologies pass over it.
class HiddenAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    // Empty for every kind of text, so a name or description set on the widget is not passed on
    // either.
    QString text(QAccessible::Text) const override { return {}; }
};

// Qt offers every object to an installed factory; null for an unmarked one lets Qt go on to other
// factories and its own interfaces. Qt keeps and later deletes what is returned.
QAccessibleInterface* hiddenFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(hiddenProperty).toBool())
        return new HiddenAccessible(widget);
    return nullptr;
}

const char* const choiceProperty = "corvaneChoiceRole";
const char* const choiceGroupProperty = "corvaneChoiceGroup";

// An unset property gives an invalid QVariant, and that is what tells "no role" apart. The number
// alone could not: radioButton is 0, which is also what toInt() gives for an unset property.
std::optional<ChoiceRole> choiceRole(const QObject* object)
{
    const QVariant role = object->property(choiceProperty);
    if (!role.isValid())
        return std::nullopt;
    return static_cast<ChoiceRole>(role.toInt());
}

class ChoiceAccessible : public QAccessibleWidget {
public:
    ChoiceAccessible(QAbstractButton* button, ChoiceRole role)
        : QAccessibleWidget(button, role == ChoiceRole::radioButton ? QAccessible::RadioButton : QAccessible::PageTab),
          m_choiceRole(role)
    {
    }
    // The cast holds because the constructor takes nothing but a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // The plain widget interface does not read a button's text, so without this an unnamed
        // choice would have no name from its own label.
        if (t == QAccessible::Name && button()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Both roles read the same isChecked(); it is reported as checked for a radio button and
        // as selected for a page tab.
        if (m_choiceRole == ChoiceRole::radioButton) {
            s.checkable = true;
            s.checked = button()->isChecked();
        } else {
            s.selectable = true;
            s.selected = button()->isChecked();
        }
        return s;
    }
    // The press action goes in front of the inherited ones, since assistive technologies take the
    // first action as the default.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        // click() runs the same path as a user's click, signals included, and does nothing on a
        // disabled button.
        if (name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // Fixed when the interface is made; a later change of the widget's property does not reach it.
    ChoiceRole m_choiceRole;
};

class ChoiceGroupAccessible : public QAccessibleWidget {
public:
    ChoiceGroupAccessible(QWidget* group, ChoiceRole role)
        : QAccessibleWidget(group, role == ChoiceRole::radioButton ? QAccessible::Grouping : QAccessible::PageTabList)
    {
    }
};

QAccessibleInterface* choiceFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    const std::optional<ChoiceRole> role = widget ? choiceRole(widget) : std::nullopt;
    if (!role)
        return nullptr;
    // The group mark is tested before the button cast, so a widget marked as a group is one
    // whatever its class. A marked widget that is neither a group nor a button falls through to
    // Qt's own interface.
    if (widget->property(choiceGroupProperty).toBool())
        return new ChoiceGroupAccessible(widget, *role);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return new ChoiceAccessible(button, *role);
    return nullptr;
}

// Has the widget seen as its role says from now on. Its interface may have been made already (a change
// of its text made one): it is made again, by the factory.
void exposeAs(QWidget* widget, ChoiceRole role, bool group)
{
    // Both properties are written before exposeThroughFactory runs, because its query may call the
    // factory at once, and the factory reads them.
    widget->setProperty(choiceProperty, int(role));
    widget->setProperty(choiceGroupProperty, group);
    const auto isGroups = [](QAccessibleInterface* made) { return dynamic_cast<ChoiceGroupAccessible*>(made) != nullptr; };
    const auto isChoices = [](QAccessibleInterface* made) { return dynamic_cast<ChoiceAccessible*>(made) != nullptr; };
    // The unary plus turns each captureless lambda into a plain function pointer, which gives both
    // arms one type. Asking for the exact class means that an interface of the other kind is
    // dropped too.
    exposeThroughFactory(widget, choiceFactory, group ? +isGroups : +isChoices);
}

} // namespace

void exposeAsChoice(QAbstractButton* button, ChoiceRole role)
{
    exposeAs(button, role, false);
}

void exposeAsChoiceGroup(QWidget* group, ChoiceRole role)
{
    exposeAs(group, role, true);
}

void reportChoiceChanged(QAbstractButton* button)
{
    // An unmarked button has no role, which also differs from pageTab, so it returns here as well.
    if (choiceRole(button) != ChoiceRole::pageTab)
        return;
    QAccessible::State changed;
    // The flag names which state changed, not its new value, so the same event serves for chosen
    // and given up; the listener reads the value from state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

namespace {

// One set for the life of the process, shared by all callers, so the many widgets that use a
// factory install it once.
void installOnce(QAccessible::InterfaceFactory factory)
{
    static QSet<QAccessible::InterfaceFactory> installed;
    if (!installed.contains(factory)) {
        installed.insert(factory);
        QAccessible::installFactory(factory);
    }
}

} // namespace

void exposeThroughFactory(QWidget* widget, QAccessible::InterfaceFactory factory,
                          bool (*isFactorys)(QAccessibleInterface*))
{
    // Installed before the query, because the query makes an interface when there is none: a
    // marked widget then gets the factory's at once.
    installOnce(factory);
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    // Qt's cache owns the interface, so it is removed by its id rather than deleted directly,
    // which would leave the cache pointing at freed memory.
    if (existing && !isFactorys(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

// Sets the mark but drops no interface made earlier, so call it before anything asks for the
// widget's interface, as the constructors below do.
void hideFromAccessibility(QWidget* widget)
{
    installOnce(hiddenFactory);
    widget->setProperty(hiddenProperty, true);
}

bool isHiddenFromAccessibility(const QWidget* widget)
{
    return widget->property(hiddenProperty).toBool();
}

// The border goes on after the fill, which would otherwise cover it. Antialiasing and a shadow are
// left to the caller.
void drawRaisedFace(QPainter& painter, const QRectF& face, qreal radius)
{
    painter.fillPath(Drawing::roundedRect(face, radius), Theme::raised.current());
    Drawing::strokeInside(painter, face, radius, Theme::hairline.current());
}

void followTheme(QWidget* widget)
{
    // The widget is the receiver, so the connection ends with it. The overload is named because
    // update() also has forms that take a region.
    QObject::connect(&Theme::observer(), &Theme::Observer::changed, widget, qOverload<>(&QWidget::update));
}

void colourButtonTitle(QAbstractButton* button, const DynamicColor& colour)
{
    // Captures the colour by value because the connection keeps this lambda long after the call
    // has returned. The Disabled group is not touched, so a disabled button keeps its usual title
    // colour.
    const auto apply = [button, colour] {
        QPalette p = button->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            p.setColor(group, QPalette::ButtonText, colour.current());
        button->setPalette(p);
    };
    apply();
    // The button is the context object, so the lambda cannot run once the button is gone.
    QObject::connect(&Theme::observer(), &Theme::Observer::changed, button, apply);
}

bool showsFocusRing(Qt::FocusReason reason, bool shownBefore)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        // A button reached by Tab shows its ring; switching to another window and back passes true
        // here and the ring returns. The caller therefore has to keep its flag while the focus is
        // away.
        return shownBefore;
    // Covers the mouse and also a plain setFocus(), whose reason is OtherFocusReason.
    default:
        return false;
    }
}

void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    // A pen is centred on its path, so the path lies half a width outside the rectangle: at width
    // 3 it is moved out by 1.5 and the band covers 0 to 3 pixels outside. The radius grows by the
    // same 1.5, from 7 to 8.5 for example, to keep the corners concentric.
    const qreal half = focusRingWidth / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::accent.current(0.5), focusRingWidth));
    painter.drawPath(Drawing::roundedRect(rect.adjusted(-half, -half, half, half), radius + half));
    painter.restore();
}

} // namespace Components

namespace {

int ceilInt(qreal v)
{
    // The small allowance absorbs floating-point noise: 16.0004 gives 16 instead of 17, while 16.2
    // still gives 17.
    return int(std::ceil(v - 0.001));
}

QRect inset(const QRect& rect, const QMargins& margins)
{
    return rect.marginsRemoved(margins);
}

} // namespace

// ThemedLabel

ThemedLabel::ThemedLabel(const QString& text, const DynamicColor& colour, qreal size, QFont::Weight weight,
                         QWidget* parent)
    : QLabel(text, parent), m_colour(colour)
{
    setFont(Drawing::systemFont(size, weight));
    // Markup in the text is shown as typed rather than interpreted.
    setTextFormat(Qt::PlainText);
    // Inside a button the inherited role would be the button text's.
    setForegroundRole(QPalette::WindowText);
    applyColour();
    // applyColour reads m_colour when it runs, so setColour needs no new connection.
    connect(&Theme::observer(), &Theme::Observer::changed, this, &ThemedLabel::applyColour);
}

void ThemedLabel::setColour(const DynamicColor& colour)
{
    m_colour = colour;
    applyColour();
}

void ThemedLabel::applyColour()
{
    QPalette p = palette();
    const QColor c = m_colour.current();
    // Disabled is set too, so a label in a disabled widget keeps its colour instead of turning the
    // platform's grey.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::WindowText, c);
    setPalette(p);
}

// SymbolView

SymbolView::SymbolView(const QString& symbol, qreal size, const DynamicColor& tint, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_tint(tint)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Components::followTheme(this);
}

void SymbolView::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void SymbolView::setTint(const DynamicColor& tint)
{
    m_tint = tint;
    update();
}

void SymbolView::setPointSize(qreal size)
{
    m_size = size;
    // The size hint depends on the point size alone, so this setter tells the layout, while those
    // for symbol and tint only repaint.
    updateGeometry();
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = ceilInt(m_size);
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn at the rounded size although the hint rounds up: at 13.4 the frame is 14 and the
    // symbol 13, so it is not clipped.
    const int side = qRound(m_size);
    const QPixmap symbol = Symbols::pixmap(m_symbol, side, m_tint.current(), devicePixelRatioF());
    const QRect target(QPoint((width() - side) / 2, (height() - side) / 2), QSize(side, side));
    painter.drawPixmap(target, symbol);
}

// KeyCap

KeyCap::Metrics KeyCap::metrics(Size size)
{
    // The values are in the order of Metrics: font size, padding, minimum side, corner radius,
    // shadow.
    if (size == Size::large)
        return {26, 14, 60, 13, {QColor::fromRgbF(0, 0, 0, 0.12f), 0, {0, 3}}};
    return {11, 4, 18, 4.5, {QColor::fromRgbF(0, 0, 0, 0.10f), 0, {0, 1}}};
}

QFont KeyCap::labelFont(Size size)
{
    return Drawing::roundedFont(metrics(size).fontSize, QFont::Medium);
}

// The minimum holds in both directions, which keeps short labels from giving narrow caps. For a
// small cap, a label 7 wide needs 7 + 2 * 4 = 15 and gets 18; one 24 wide gets 32.
QSize KeyCap::faceSize(const QString& label, Size size)
{
    const Metrics m = metrics(size);
    const QFontMetricsF fm(labelFont(size));
    return {std::max(ceilInt(fm.horizontalAdvance(label) + 2 * m.padding), ceilInt(m.minimum)),
            std::max(ceilInt(fm.height()), ceilInt(m.minimum))};
}

void KeyCap::paint(QPainter& painter, const QRectF& face, const QString& label, Size size)
{
    const Metrics m = metrics(size);
    // The painter may belong to a view that goes on drawing, so its font, pen and hints are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Drawing::roundedRect(face, m.radius);
    Drawing::drawShadow(painter, shape, m.shadow);
    painter.fillPath(shape, Theme::raised.current());
    Drawing::strokeInside(painter, face, m.radius, Theme::hairline.current());
    painter.setFont(labelFont(size));
    painter.setPen(size == Size::large ? Theme::graphite.current() : Theme::secondaryText.current());
    painter.drawText(face, Qt::AlignCenter, label);
    painter.restore();
}

KeyCap::KeyCap(const QString& label, Size size, QWidget* parent) : QWidget(parent), m_label(label), m_size(size)
{
    setFont(labelFont(size));
    // Minimum lets a layout widen the cap but not shrink it; the face follows, as it is computed
    // from the widget's rectangle.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    Components::hideFromAccessibility(this);
    Components::followTheme(this);
}

QRect KeyCap::faceRect() const
{
    // Removes the same extent that sizeHint adds, so at the hinted size the face is exactly
    // faceSize().
    return inset(rect(), metrics(m_size).shadow.extent());
}

QSize KeyCap::sizeHint() const
{
    return faceSize(m_label, m_size).grownBy(metrics(m_size).shadow.extent());
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, faceRect(), m_label, m_size);
}

// Pill

namespace {
constexpr qreal pillHorizontalPadding = 7;
constexpr qreal pillVerticalPadding = 2.5;
} // namespace

Pill::Pill(const QString& text, const DynamicColor& tint, QWidget* parent) : QWidget(parent), m_text(text), m_tint(tint)
{
    setFont(Drawing::systemFont(10.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is only painted, so the accessible name is what lets assistive technologies read
    // it.
    setAccessibleName(text);
    Components::followTheme(this);
}

QSize Pill::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Text 30.4 wide gives 30.4 + 2 * 7 = 44.4, rounded up to 45.
    return {ceilInt(fm.horizontalAdvance(m_text) + 2 * pillHorizontalPadding),
            ceilInt(fm.height() + 2 * pillVerticalPadding)};
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Drawing::capsule(rect()), m_tint.current(0.12));
    painter.setFont(font());
    painter.setPen(m_tint.current());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
}

// Hairline

Hairline::Hairline(bool vertical, QWidget* parent) : QWidget(parent), m_vertical(vertical)
{
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    Components::followTheme(this);
}

QSize Hairline::sizeHint() const
{
    // The hint along the rule is 0, so it asks for no length of its own; the Expanding policy
    // makes it take what the layout offers.
    return m_vertical ? QSize(1, 0) : QSize(0, 1);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::hairline.current());
}

// IconTile

IconTile::IconTile(const QString& symbol, const DynamicColor& tint, qreal size, QWidget* parent)
    : SymbolView(symbol, size * 0.46, tint, parent), m_tileSize(size)
{
    // Called from this constructor, sizeHint() is IconTile's own and not that of a subclass;
    // m_tileSize is already set by then.
    setFixedSize(sizeHint());
    Components::hideFromAccessibility(this);
}

QSize IconTile::sizeHint() const
{
    const int side = qRound(m_tileSize);
    return {side, side};
}

void IconTile::paint(QPainter& painter, const QPointF& topLeft, const QString& symbol, const QColor& tint, qreal size,
                     qreal devicePixelRatio)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(topLeft, QSizeF(size, size));
    QColor fill = tint;
    // Scales the tint's own alpha instead of replacing it, so a tint at 0.5 fills at 0.06.
    fill.setAlphaF(fill.alphaF() * 0.12f);
    painter.fillPath(Drawing::roundedRect(tile, size * 0.27), fill);
    const int side = qRound(size * 0.46);
    const QPixmap drawn = Symbols::pixmap(symbol, side, tint, devicePixelRatio);
    // Whole pixels, so the symbol is not blurred by a fractional position. For a 28-pixel tile the
    // symbol is 12.88 rounded to 13 and the offset is 15 / 2 = 7, which leaves 7 pixels before it
    // and 8 after.
    const int offset = (qRound(size) - side) / 2;
    painter.drawPixmap(QRect(topLeft.toPoint() + QPoint(offset, offset), QSize(side, side)), drawn);
    painter.restore();
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), symbol(), tint().current(), m_tileSize, devicePixelRatioF());
}

// Card

namespace {
constexpr qreal cardRadius = 10;
} // namespace

Drawing::Shadow Card::shadow()
{
    return {QColor::fromRgbF(0, 0, 0, 0.05f), 2, {0, 1}};
}

Card::Card(qreal padding, QWidget* content, QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    const int p = qRound(padding);
    // The shadow's extent is added to the padding, so the padding is measured from the visible
    // face and not from the widget's edge.
    m_layout->setContentsMargins(QMargins(p, p, p, p) + shadow().extent());
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Components::followTheme(this);
    if (content)
        setContent(content);
}

void Card::setContent(QWidget* content)
{
    // Deletion waits for the event loop, so a handler inside the old content can replace it and
    // still return normally.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    // Adding to the layout makes the card the parent, and so the owner. Null leaves the card
    // empty.
    if (content)
        m_layout->addWidget(content);
}

QRect Card::faceRect() const
{
    return inset(rect(), shadow().extent());
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    // The shadow comes first, so that the face covers the part beneath it.
    Drawing::drawShadow(painter, Drawing::roundedRect(face, cardRadius), shadow());
    Components::drawRaisedFace(painter, face, cardRadius);
}

// SymbolDisc

SymbolDisc::SymbolDisc(const QString& symbol, int discSize, qreal symbolSize, QWidget* parent)
    : SymbolView(symbol, symbolSize, Theme::accent, parent)
{
    // The fixed size overrides the symbol-sized hint; the base class centres the symbol in the
    // larger frame.
    setFixedSize(discSize, discSize);
    Components::hideFromAccessibility(this);
}

void SymbolDisc::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before the base class opens its own: a widget can have
        // only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accentSoft.current());
        painter.drawEllipse(QRectF(rect()));
    }
    SymbolView::paintEvent(event);
}

// EmptyState

EmptyState::EmptyState(const QString& symbol, const QString& title, const QString& message, QWidget* actions,
                       QWidget* parent)
    : QWidget(parent), m_disc(new SymbolDisc(symbol, 52, 22, this)),
      m_title(new ThemedLabel(title, Theme::graphite, 15, QFont::DemiBold, this)),
      m_message(new ThemedLabel(message, Theme::secondaryText, 13, QFont::Normal, this)), m_actions(actions)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which centres the block
    // vertically.
    layout->addStretch(1);
    layout->addWidget(m_disc, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    // As wide as its longest line, wrapping at 300 pixels.
    const QFontMetricsF fm(m_message->font());
    qreal longest = 0;
    for (const QString& line : message.split(QLatin1Char('\n')))
        longest = std::max(longest, fm.horizontalAdvance(line));
    // The spare pixel keeps the longest line from wrapping through rounding. Lines of 120 and
    // 210.4 give 211 + 1 = 212; a line of 420 gives 300 and wraps.
    m_message->setFixedWidth(std::min(300, ceilInt(longest) + 1));
    // Measured after the width is fixed, because the wrapped height depends on it; the minimum
    // keeps a tight layout from cutting off lines.
    m_message->setMinimumHeight(m_message->heightForWidth(m_message->width()));
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    // Without actions the gap above them is left out too, so the block stays centred on what it
    // shows.
    if (actions) {
        layout->addSpacing(16);
        layout->addWidget(actions, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}
