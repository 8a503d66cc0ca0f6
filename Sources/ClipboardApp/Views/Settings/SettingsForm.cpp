/*
 * Builds settings pages from nested box layouts and paints their boxes, switches and segments with
 * theme colours read at paint time. Widgets handed to a form, section or row are parented through
 * its layout, and replacing a footer, leading or trailing widget deletes the old one at once. User
 * input travels outwards as signals: a click on a switch becomes flipped, and a click or arrow key
 * on a segment becomes activated, while the setters change what is shown without emitting either.
 * In the segmented control the button group holds the choice, and the focus proxy has to follow
 * it.
 */
#include "SettingsForm.h"

#include "ButtonStyles.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

using namespace SettingsFormMetrics;

// Footnote

Footnote::Footnote(const QString& text, QWidget* parent)
    : ThemedLabel(text, Theme::tertiaryText, footnoteSize, QFont::Normal, parent)
{
    setWordWrap(true);
    // A vertical policy of Minimum makes the size hint the least height, so a layout short of room
    // doesn't cut off wrapped lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

// Sections

namespace {

// The raised box of a section's rows, with a hairline between each two visible rows.
class SectionBox : public QWidget {
public:
    explicit SectionBox(QWidget* parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        Components::followTheme(this);
    }

protected:
    bool event(QEvent* event) override
    {
        // The base class handles the event first; update() only queues a repaint, so the
        // separators are drawn later, from the rows' new positions.
        const bool result = QWidget::event(event);
        // Rows shown, hidden, added or removed move the separators.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildRemoved)
            update();
        return result;
    }

    void paintEvent(QPaintEvent*) override
    {
        // A section without visible rows collapses to almost nothing, and its outline would
        // otherwise remain as a stray line.
        if (height() < 2)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF face = rect();
        painter.fillPath(Drawing::roundedRect(face, boxRadius), Theme::raised.current());
        Drawing::strokeInside(painter, face, boxRadius, Theme::hairline.current());
        const QColor separator = Theme::hairline.current();
        bool first = true;
        // The children include the box's own layout, which the cast skips. Hidden rows are passed
        // over without clearing first, so they neither get a line nor cause one.
        for (QObject* child : children()) {
            auto* row = qobject_cast<QWidget*>(child);
            if (!row || row->isHidden() || row->isWindow())
                continue;
            // The line takes the top pixel of the row's area and stops short of both edges: in a
            // box 300 wide it starts at 12 and is 276 long. The box paints before its child rows,
            // so a row with an opaque background would cover it.
            if (!first)
                painter.fillRect(QRectF(rowHorizontalPadding, row->y(), width() - 2 * rowHorizontalPadding, 1),
                                 separator);
            first = false;
        }
    }
};

} // namespace

// Members are initialized in the order the class declares them, so m_box has to stay declared
// before m_rows, whose layout is installed on it. The header label starts empty because setHeader
// sets both its text and its visibility.
FormSection::FormSection(const QString& header, QWidget* footer, QWidget* parent)
    : QWidget(parent), m_header(new ThemedLabel(QString(), Theme::graphite, headerSize, QFont::DemiBold, this)),
      m_box(new SectionBox(this)), m_rows(new QVBoxLayout(m_box)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    m_header->setWordWrap(true);
    m_header->setContentsMargins(rowHorizontalPadding / 2, 0, 0, 0);
    m_layout->addWidget(m_header);
    m_layout->addWidget(m_box);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    setHeader(header);
    setFooter(footer);
}

void FormSection::setHeader(const QString& header)
{
    m_header->setText(header);
    // A hidden label is left out of the layout along with the spacing beside it, so the box moves
    // up to the top of the section.
    m_header->setVisible(!header.isEmpty());
}

QString FormSection::header() const
{
    return m_header->text();
}

void FormSection::setFooter(QWidget* footer)
{
    // Without this test, setting the current footer again would delete it and then add the dead
    // widget to the layout. The section keeps a plain pointer, so a footer should be removed
    // through here rather than deleted elsewhere.
    if (m_footer == footer)
        return;
    delete m_footer;
    m_footer = footer;
    if (footer) {
        footer->setContentsMargins(rowHorizontalPadding / 2, 0, rowHorizontalPadding / 2, 0);
        // Appending is enough to place it under the box, since the header and the box went into
        // the layout first and the old footer left it when deleted.
        m_layout->addWidget(footer);
    }
}

void FormSection::addRow(QWidget* row)
{
    insertRow(m_rows->count(), row);
}

void FormSection::insertRow(int index, QWidget* row)
{
    // The layout gives the row to m_box as its child, which is what lets the box find it when
    // drawing separators. A negative index appends.
    m_rows->insertWidget(index, row);
    m_box->update();
}

int FormSection::rowCount() const
{
    // Hidden rows count too, so these indexes are layout positions and not the places of the
    // visible rows.
    return m_rows->count();
}

QWidget* FormSection::row(int index) const
{
    // itemAt gives null for an index out of range, so the caller gets null instead of a failure.
    QLayoutItem* item = m_rows->itemAt(index);
    return item ? item->widget() : nullptr;
}

// Form

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(formMargin, formMargin, formMargin, formMargin);
    m_layout->setSpacing(sectionSpacing);
    // The stretch takes the spare height, keeping sections at the top. It also keeps the layout's
    // count at one or more, which addSection needs for its index: with two sections the count is 3
    // and the next goes in at 2.
    m_layout->addStretch(1);
    Components::followTheme(this);
}

FormSection* SettingsForm::addSection(const QString& header, QWidget* footer)
{
    // Created without a parent; adding it to the form's layout makes the form its owner.
    auto* section = new FormSection(header, footer);
    addSection(section);
    return section;
}

void SettingsForm::addSection(FormSection* section)
{
    // Before the closing stretch.
    m_layout->insertWidget(m_layout->count() - 1, section);
}

QList<FormSection*> SettingsForm::sections() const
{
    QList<FormSection*> sections;
    // The stretch is an item without a widget, so the cast gives null and it is skipped.
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto* section = qobject_cast<FormSection*>(m_layout->itemAt(i)->widget()))
            sections.append(section);
    return sections;
}

void SettingsForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::sunken.current());
}

// Rows

FormRow::FormRow(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_labels(new QVBoxLayout),
      m_title(new ThemedLabel(QString(), Theme::graphite, titleSize)),
      m_subtitle(new ThemedLabel(QString(), Theme::secondaryText, subtitleSize))
{
    m_layout->setContentsMargins(rowHorizontalPadding, rowVerticalPadding, rowHorizontalPadding, rowVerticalPadding);
    m_layout->setSpacing(12);
    m_labels->setContentsMargins(0, 0, 0, 0);
    m_labels->setSpacing(2);
    m_title->setWordWrap(true);
    m_subtitle->setWordWrap(true);
    m_subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_labels->addWidget(m_title);
    m_labels->addWidget(m_subtitle);
    // Both labels were created without a parent and become children of the row here, when the
    // nested layout joins the row's. The stretch factor of 1 gives the labels the spare width and
    // pushes trailing content to the right edge.
    m_layout->addLayout(m_labels, 1);
    // 24 for the content plus 9 above and below makes rows at least 42 pixels high, even with a
    // title alone.
    setMinimumHeight(rowMinimumHeight + 2 * rowVerticalPadding);
    // These calls must come after the labels have joined the row: setVisible(true) on a label that
    // still has no parent would open it as a window of its own.
    setTitle(title);
    setSubtitle(subtitle);
    setTrailing(trailing);
}

void FormRow::setTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

QString FormRow::title() const
{
    return m_title->text();
}

void FormRow::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString FormRow::subtitle() const
{
    return m_subtitle->text();
}

void FormRow::setLeading(QWidget* leading)
{
    // As with a section's footer, setting the same widget again must not delete it.
    if (m_leading == leading)
        return;
    delete m_leading;
    m_leading = leading;
    if (leading)
        m_layout->insertWidget(0, leading, 0, Qt::AlignVCenter);
}

void FormRow::setTrailing(QWidget* trailing)
{
    if (m_trailing == trailing)
        return;
    delete m_trailing;
    m_trailing = trailing;
    // Added at the end, so it stays right of the labels whether or not a leading widget is set.
    if (trailing)
        m_layout->addWidget(trailing, 0, Qt::AlignVCenter | Qt::AlignRight);
}

QHBoxLayout* formRowLine(QWidget* row, int spacing)
{
    // The row must not have a layout yet, as Qt refuses to install a second one.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowHorizontalPadding, rowVerticalPadding, rowHorizontalPadding, rowVerticalPadding);
    layout->setSpacing(spacing);
    row->setMinimumHeight(rowMinimumHeight + 2 * rowVerticalPadding);
    return layout;
}

// Switch

namespace {
constexpr qreal trackWidth = 32;
constexpr qreal trackHeight = 18;
constexpr qreal focusRoom = 3;
} // namespace

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Components::followTheme(this);
}

QSize Switch::sizeHint() const
{
    // The size is 38 by 24: the 32 by 18 track with 3 pixels on each side for the focus ring.
    return QSize(int(trackWidth + 2 * focusRoom), int(trackHeight + 2 * focusRoom));
}

QRectF Switch::trackRect() const
{
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - trackWidth / 2, centre.y() - trackHeight / 2, trackWidth, trackHeight);
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledButtonOpacity);
    const QRectF track = trackRect();
    if (hasFocus()) {
        // The pen is centred on its path, so pulling the path in by half the pen's width puts the
        // ring exactly between the track's edge and 2.5 pixels outside it. That fits within
        // focusRoom, and a thicker ring would be clipped.
        const QRectF ring = track.adjusted(-2.5, -2.5, 2.5, 2.5);
        painter.setPen(QPen(Theme::accent.current(0.5), 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Drawing::capsule(ring.adjusted(1.25, 1.25, -1.25, -1.25)));
    }
    const QPainterPath shape = Drawing::capsule(track);
    QColor fill = isChecked() ? Theme::accent.current() : Theme::tertiaryText.current(0.35);
    if (isDown())
        fill = fill.darker(110);
    painter.fillPath(shape, fill);
    Drawing::strokeInside(painter, track, trackHeight / 2, Theme::hairline.current());

    const qreal knob = trackHeight - 2;
    // The 16 pixel knob keeps 1 pixel from the track. At the hinted size the track spans 3 to 35,
    // so the knob starts at 4 when off and at 18 when on.
    const qreal x = isChecked() ? track.right() - 1 - knob : track.left() + 1;
    const QRectF knobRect(x, track.top() + 1, knob, knob);
    Drawing::drawShadow(painter, Drawing::capsule(knobRect), {QColor::fromRgbF(0, 0, 0, 0.22f), 1, {0, 0.5}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
}

bool Switch::hitButton(const QPoint& pos) const
{
    // The room around the track counts as part of the switch, so a click just beside the track
    // still flips it.
    return rect().contains(pos);
}

void Switch::changeEvent(QEvent* event)
{
    // The painted opacity depends on the enabled state, so a change of it needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, QWidget* parent)
    : FormRow(title, subtitle, nullptr, parent), m_switch(new Switch)
{
    m_switch->setAccessibleName(title);
    // The switch is created without a parent, and this hands it to the row.
    setTrailing(m_switch);
    // clicked() comes only from the user (a click or the space bar), never from setChecked.
    connect(m_switch, &QAbstractButton::clicked, this, &SwitchRow::flipped);
}

bool SwitchRow::isOn() const
{
    return m_switch->isChecked();
}

void SwitchRow::setOn(bool on)
{
    if (m_switch->isChecked() == on)
        return;
    // setChecked doesn't emit clicked, so flipped stays silent when stored settings are shown.
    m_switch->setChecked(on);
    QAccessibleStateChangeEvent event(m_switch, [] {
        QAccessible::State state;
        // This flag names which state changed, not its new value, so it is true when the switch
        // goes off as well. Listeners read the current value from the switch.
        state.checked = true;
        return state;
    }());
    QAccessible::updateAccessibility(&event);
}

// Segmented control

namespace {

constexpr qreal segmentHeight = 22;
constexpr qreal segmentPadding = 12;
constexpr qreal controlRadius = 6;
constexpr qreal segmentInset = 2;

// One segment: its title, on the raised face while chosen.
class Segment : public QAbstractButton {
public:
    Segment(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        // Segments start out of reach of the keyboard; setCurrentIndex opens the chosen one to
        // Tab.
        setFocusPolicy(Qt::NoFocus);
        setFont(Drawing::systemFont(13, QFont::Normal));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        Components::exposeAsChoice(this, Components::ChoiceRole::radioButton);
        Components::followTheme(this);
    }

    QSize sizeHint() const override
    {
        // Measured in the heavier weight used while chosen, so the title still fits when the
        // choice moves here. A title 40.2 wide gives 64.2 with padding, rounded up to 65.
        QFont chosen = font();
        chosen.setWeight(QFont::Medium);
        const qreal width = QFontMetricsF(chosen).horizontalAdvance(text());
        return QSize(int(std::ceil(width + 2 * segmentPadding)), int(segmentHeight));
    }

protected:
    // The arrow keys are the control's: they choose the segment beside this one.
    void keyPressEvent(QKeyEvent* event) override
    {
        // QAbstractButton would use the arrows to move among the group's buttons itself. Ignoring
        // the event passes it to the parent control, whose handler acts on Left and Right and
        // hands Up and Down on.
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up ||
            event->key() == Qt::Key_Down) {
            event->ignore();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    // The control draws the focus ring around all its segments.
    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusInEvent(event);
        // The parent must exist whenever a segment can take focus; the parentless ones made for
        // measuring are never shown.
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusOutEvent(event);
        parentWidget()->update();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            const QRectF face = QRectF(rect()).adjusted(segmentInset, segmentInset, -segmentInset, -segmentInset);
            // Taking the inset off the radius, 6 less 2, keeps the face's corners parallel to the
            // control's.
            const QPainterPath shape = Drawing::roundedRect(face, controlRadius - segmentInset);
            Drawing::drawShadow(painter, shape, {QColor::fromRgbF(0, 0, 0, 0.12f), 1, {0, 0.5}});
            painter.fillPath(shape, Theme::raised.current());
            Drawing::strokeInside(painter, face, controlRadius - segmentInset, Theme::hairline.current());
        } else if (isDown() || underMouse()) {
            const QRectF face = QRectF(rect()).adjusted(segmentInset, segmentInset, -segmentInset, -segmentInset);
            painter.fillPath(Drawing::roundedRect(face, controlRadius - segmentInset), Theme::hover.current());
        }
        QFont f = font();
        f.setWeight(isChecked() ? QFont::Medium : QFont::Normal);
        painter.setFont(f);
        painter.setPen(isChecked() ? Theme::graphite.current() : Theme::secondaryText.current());
        painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group->setExclusive(true);
    int widest = 0;
    // Temporary segments measure the titles first, so that all segments can share the widest one's
    // width and the control keeps its size as the choice moves.
    for (const QString& title : titles)
        widest = std::max(widest, Segment(title, nullptr).sizeHint().width());
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new Segment(titles[i], this);
        segment->setFixedWidth(widest);
        // Makes Qt repaint a segment when the pointer enters or leaves, which the underMouse()
        // highlight depends on.
        segment->setAttribute(Qt::WA_Hover);
        // The id is the segment's position, so ids and indexes are interchangeable in the methods
        // below.
        m_group->addButton(segment, i);
        m_layout->addWidget(segment);
    }
    // The group has already checked the clicked segment. setCurrentIndex then moves the Tab stop
    // and focus proxy to it, before listeners hear of the choice.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        setCurrentIndex(index);
        emit activated(index);
    });
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(int(segmentHeight));
    Components::exposeAsChoiceGroup(this, Components::ChoiceRole::radioButton);
    Components::followTheme(this);
}

int SegmentedControl::count() const
{
    return int(m_group->buttons().size());
}

QString SegmentedControl::title(int index) const
{
    QAbstractButton* button = m_group->button(index);
    return button ? button->text() : QString();
}

QAbstractButton* SegmentedControl::segment(int index) const
{
    return m_group->button(index);
}

int SegmentedControl::currentIndex() const
{
    // This is -1 until a segment is chosen, since the constructor checks none.
    return m_group->checkedId();
}

void SegmentedControl::setCurrentIndex(int index)
{
    QAbstractButton* chosen = m_group->button(index);
    // An index without a segment leaves the current choice as it is; there is no way to clear it
    // here.
    if (!chosen) {
        update();
        return;
    }
    // Read before the proxy changes: hasFocus() follows the focus proxy, so afterwards it would
    // ask about the new segment, which doesn't have the focus yet.
    const bool focused = hasFocus();
    chosen->setChecked(true);
    // The keyboard reaches the chosen segment only (Tab skips the others) and follows the choice, so that
    // assistive technologies speak the segment chosen with the arrow keys.
    for (QAbstractButton* button : m_group->buttons())
        button->setFocusPolicy(button == chosen ? Qt::TabFocus : Qt::NoFocus);
    setFocusProxy(chosen);
    if (focused)
        chosen->setFocus(Qt::OtherFocusReason);
    update();
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = rect();
    painter.fillPath(Drawing::roundedRect(face, controlRadius), Theme::hover.current());
    // True while the chosen segment has the focus, through the proxy. The ring fills the outer 2
    // pixels, just the inset that the segments' faces leave free.
    if (hasFocus()) {
        painter.setPen(QPen(Theme::accent.current(0.6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Drawing::roundedRect(face.adjusted(1, 1, -1, -1), controlRadius - 1));
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    // The count test also protects the clamp below, which needs its upper bound not to be under 0.
    if (step == 0 || count() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The choice stops at the ends: with three segments, Right at index 2 clamps 3 back to 2 and
    // nothing is emitted. With none chosen, either arrow picks index 0, as both -2 and 0 clamp to
    // it.
    const int next = std::clamp(currentIndex() + step, 0, count() - 1);
    if (next != currentIndex()) {
        setCurrentIndex(next);
        emit activated(next);
    }
}

SegmentedRow::SegmentedRow(const QString& title, const QStringList& segments, QWidget* parent)
    : FormRow(title, {}, nullptr, parent), m_control(new SegmentedControl(segments))
{
    // Names the group as a whole; each segment is still announced by its own title.
    m_control->setAccessibleName(title);
    setTrailing(m_control);
}
