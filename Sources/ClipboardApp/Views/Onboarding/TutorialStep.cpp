/*
 * Runs a practice search over sample items: the user types, moves a selection, and chooses a row,
 * and a line below tells the outcome. m_state holds the query, the selection and the choice; the
 * widgets only show them. Input comes in three ways, and each changes m_state first: typed text
 * then goes through rebuildRows(), while clicks and handled key presses go through refresh().
 * Since rebuildRows() ends in refresh(), the selection, the empty-list message and the outcome
 * line are brought up to date in that one place. Key presses are watched only between the page's
 * show and hide events.
 */
#include "TutorialStep.h"

#include "AppModel.h"
#include "Components.h"
#include "Drawing.h"
#include "ProgramAccessibility.h"
#include "ShortcutService.h"
#include "StandardColors.h"
#include "Symbols.h"
#include "Theme.h"
#include "WindowCoordinator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

// Pieces

namespace {

// A one-line label that ends in an ellipsis when it is too narrow for its text.
class ElidedLabel : public ThemedLabel {
public:
    using ThemedLabel::ThemedLabel;
    // With a minimum width of 0 the layout may make the label narrower than its text. An unwrapped
    // label otherwise asks for its full text width, and a long title would then widen the row or
    // squeeze the source beside it instead of being cut.
    QSize minimumSizeHint() const override { return {0, ThemedLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        // The text is cut at each paint for the current width, so text() keeps the whole string
        // and a wider label shows more of it again.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), int(alignment()), shown);
    }
};

// The practice panel's face: a raised rounded surface with a hairline border. Its shadow is drawn by the
// page behind it, so that the panel keeps exactly its width.
class PracticePanel : public QWidget {
public:
    // Also read by the page's paintEvent(), so the shadow has the same corners as the face drawn
    // here.
    static constexpr qreal radius = 12;
    static Drawing::Shadow shadow() { return {QColor::fromRgbF(0, 0, 0, 0.08f), 16, {0, 6}}; }

    explicit PracticePanel(QWidget* parent) : QWidget(parent) { Components::followTheme(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Components::drawRaisedFace(painter, QRectF(rect()), radius);
    }
};

// The outcome line: the note, or a check mark and what choosing would have done, centred in its frame.
class OutcomeLine : public QWidget {
public:
    static constexpr qreal fontSize = 12.5;
    static constexpr int iconSpacing = 5;

    explicit OutcomeLine(QWidget* parent) : QWidget(parent)
    {
        setFont(Drawing::systemFont(fontSize));
        setFixedSize(TutorialStep::outcomeWidth, TutorialStep::outcomeHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        Components::followTheme(this);
    }

    // Takes the text and whether it reports a choice; the flag decides the colour and whether
    // there is a check mark. The text is painted by hand, so the accessible name must be set along
    // with it or assistive technologies would have nothing to read.
    void set(const QString& text, bool choice)
    {
        m_text = text;
        m_choice = choice;
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = m_choice ? Theme::accent.current() : Theme::tertiaryText.current();
        const QFontMetrics metrics(font());
        // The icon is a square as high as one line of text, and has no width when nothing is
        // chosen, which leaves the whole frame to the note.
        const int icon = m_choice ? metrics.height() : 0;
        const int room = width() - (m_choice ? icon + iconSpacing : 0);
        const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
        // Measures the wrapped text in the width left beside the icon. The height of 1000 only
        // gives the wrapping room to grow downwards; the block returned is as high as its lines
        // need.
        const QRect block = metrics.boundingRect(QRect(0, 0, room, 1000), flags, m_text);
        // Icon, gap and text are centred as one group. In a frame 400 wide with a 15 high line,
        // room is 400 - 20 = 380; a text block 200 wide makes total 220 and left 90, so the icon
        // covers 90 to 105 and the text starts at 90 + 220 - 200 = 110, after the gap of 5.
        const int total = block.width() + (m_choice ? icon + iconSpacing : 0);
        const int left = (width() - total) / 2;
        const int top = (height() - block.height()) / 2;
        if (m_choice) {
            const QPixmap check =
                Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), icon, colour, devicePixelRatioF());
            // Drawn at the top of the block, so with wrapped text the check mark stands beside the
            // first line and not at the middle of the block.
            painter.drawPixmap(QRect(left, top, icon, icon), check);
        }
        painter.setFont(font());
        painter.setPen(colour);
        // Uses the same font and flags as the measurement above; different ones could break the
        // lines elsewhere and overflow the measured block.
        painter.drawText(QRect(left + total - block.width(), top, block.width(), block.height()), flags, m_text);
    }

private:
    QString m_text;
    bool m_choice = false;
};

// A row is one accessibility element: a button that speaks its title and source, selected or not, whose
// default action chooses it.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(TutorialRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    TutorialRow* row() const { return static_cast<TutorialRow*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? row()->accessibleText() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // Read from the row at each query, so there is no second copy of the selection to keep in
        // step.
        s.selected = row()->isSelected();
        return s;
    }
    // The row reports no children, which keeps its icon and two labels from being met as separate
    // elements; accessibleText() already speaks both texts.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Takes the same path as a mouse click: activate() emits activated, and the page passes
        // the index to m_state and refreshes. Other action names are ignored.
        if (name == pressAction())
            row()->activate();
    }
};

// Qt asks installed factories about objects of every kind, so anything that is not a TutorialRow
// must get null here to be left to the other factories.
QAccessibleInterface* rowAccessibleFactory(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<TutorialRow*>(object))
        return new RowAccessible(row);
    return nullptr;
}

QWidget* hintRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    const auto text = [row](const QString& words) { return new ThemedLabel(words, Theme::secondaryText, 15, QFont::Normal, row); };
    layout->addWidget(text(QStringLiteral("Type to search, choose with")), 0, Qt::AlignVCenter);
    layout->addWidget(new KeyCap(QStringLiteral("\u2191"), KeyCap::Size::small, row), 0, Qt::AlignVCenter);
    layout->addWidget(new KeyCap(QStringLiteral("\u2193"), KeyCap::Size::small, row), 0, Qt::AlignVCenter);
    layout->addWidget(text(QStringLiteral("and press")), 0, Qt::AlignVCenter);
    layout->addWidget(new KeyCap(QStringLiteral("\u21A9"), KeyCap::Size::small, row), 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// Row

TutorialRow::TutorialRow(int index, const TutorialSample& sample, QWidget* parent)
    : QWidget(parent), m_index(index), m_sample(sample)
{
    // A function-local static is initialised once, so the first row made installs the factory and
    // later rows skip it. It happens in the constructor, before assistive technologies can ask
    // about a row.
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);

    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(10);
    const bool link = sample.symbol == QLatin1String("link");
    layout->addWidget(new IconTile(sample.symbol, link ? Theme::accent : Theme::secondaryText, 26, this), 0,
                      Qt::AlignVCenter);
    auto* title = new ElidedLabel(sample.title, Theme::graphite, 13, QFont::Normal, this);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The title alone has a stretch factor, so it takes the spare width and pushes the source to
    // the right edge.
    layout->addWidget(title, 1, Qt::AlignVCenter);
    auto* source = new ThemedLabel(sample.source, Theme::tertiaryText, 11.5, QFont::Normal, this);
    layout->addWidget(source, 0, Qt::AlignVCenter);
    // The labels only paint: the row takes every click.
    for (QWidget* child : {static_cast<QWidget*>(title), static_cast<QWidget*>(source)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    Components::followTheme(this);
}

void TutorialRow::setSelected(bool selected)
{
    // refresh() calls this for every row on every change; leaving early limits repainting to the
    // rows whose selection did change.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QString TutorialRow::accessibleText() const
{
    return m_sample.title + QStringLiteral(", ") + m_sample.source;
}

void TutorialRow::activate()
{
    emit activated(m_index);
}

void TutorialRow::paintEvent(QPaintEvent*)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Drawing::roundedRect(QRectF(rect()), 8), Theme::selection.current());
}

void TutorialRow::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held clears the flag, so that press no longer
    // ends in a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TutorialRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // the position is checked: dragging off the row before letting go cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        activate();
}

// Page

TutorialStep::TutorialStep(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_search(new QLineEdit), m_panel(new PracticePanel(this)),
      m_list(new QVBoxLayout),
      m_noMatches(new ThemedLabel(TutorialStepPresenter::noMatchesText, Theme::tertiaryText, 13)),
      m_outcome(new OutcomeLine(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacerItem(new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* title = new ThemedLabel(QStringLiteral("Try it"), Theme::graphite, 26, QFont::Bold, this);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    title->setFont(titleFont);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(hintRow(this), 0, Qt::AlignHCenter);
    layout->addSpacing(28);

    // The practice panel: search row, hairline, list.
    m_panel->setFixedWidth(panelWidth);
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    auto* searchRow = new QWidget(m_panel);
    searchRow->setFixedHeight(searchRowHeight);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(14, 0, 14, 0);
    searchLayout->setSpacing(10);
    auto* glass = new SymbolView(QStringLiteral("magnifyingglass"), 15, Theme::tertiaryText, searchRow);
    Components::hideFromAccessibility(glass);
    searchLayout->addWidget(glass, 0, Qt::AlignVCenter);
    // The field was created without a parent in the initialiser list, because its row did not
    // exist yet.
    m_search->setParent(searchRow);
    m_search->setFrame(false);
    m_search->setFont(Drawing::systemFont(16));
    m_search->setPlaceholderText(QStringLiteral("Search sample items"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field takes its colours from a palette, which holds fixed values, so it is filled in now
    // and again at each theme change. All three groups are set to keep the field looking the same
    // when its window is inactive, and the transparent base lets the panel's face show through.
    const auto paintSearch = [this] {
        QPalette p = m_search->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Base, Qt::transparent);
            p.setColor(group, QPalette::Text, Theme::graphite.current());
            p.setColor(group, QPalette::PlaceholderText, Theme::tertiaryText.current());
        }
        m_search->setPalette(p);
    };
    paintSearch();
    connect(&Theme::observer(), &Theme::Observer::changed, m_search, paintSearch);
    searchLayout->addWidget(m_search, 1, Qt::AlignVCenter);
    searchLayout->addWidget(new Pill(QStringLiteral("SAMPLE DATA"), StandardColors::orange, searchRow), 0,
                            Qt::AlignVCenter);
    panelLayout->addWidget(searchRow);
    panelLayout->addWidget(new Hairline(false, m_panel));

    auto* list = new QWidget(m_panel);
    list->setFixedHeight(listHeight);
    // The search field's keys move the selection: the list has the focus to assistive technologies while
    // the field has the keyboard, and its selected row is the one they read.
    list->setFocusProxy(m_search);
    list->setLayout(m_list);
    m_list->setContentsMargins(6, 6, 6, 6);
    m_list->setSpacing(1);
    // rebuildRows() and refresh() find the list widget through this label's parent, so the parent
    // must be set before the first rebuildRows() below.
    m_noMatches->setParent(list);
    m_noMatches->setFixedHeight(TutorialRow::rowHeight);
    m_noMatches->setAlignment(Qt::AlignCenter);
    // The message and the stretch stay last in the layout: rows are inserted ahead of them, and
    // the stretch keeps a short list at the top.
    m_list->addWidget(m_noMatches);
    m_list->addStretch(1);
    panelLayout->addWidget(list);
    layout->addWidget(m_panel, 0, Qt::AlignHCenter);

    layout->addSpacing(16);
    layout->addWidget(m_outcome, 0, Qt::AlignHCenter);
    layout->addSpacerItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The query must reach m_state first, since rebuildRows() reads the filtered samples from
        // it.
        m_state.setQuery(text);
        rebuildRows();
    });
    // The setting affects the outcome text and not which samples match, so the rows can stay.
    connect(&model, &AppModel::directPasteEnabledChanged, this, &TutorialStep::refresh);
    rebuildRows();
}

TutorialStep::~TutorialStep()
{
    // The key handler captures this and uses m_state and the rows, so it is removed before any
    // member is destroyed.
    removeMonitor();
}

QLabel* TutorialStep::noMatchesLabel() const
{
    return m_noMatches;
}

QString TutorialStep::outcomeText() const
{
    // Worked out at each call from the choice and the current setting, so a change of the setting
    // rewords the outcome of a choice already made.
    return TutorialStepPresenter::outcomeText(m_state.chosen(), m_model.directPasteEnabled());
}

void TutorialStep::rebuildRows()
{
    // Deleting a widget also takes it out of its layout, which leaves m_list with just the message
    // and the stretch, so new rows can be inserted from 0. The rows are deleted at once, which is
    // why a click leads to refresh() and not here: the clicked row is still handling its mouse
    // event.
    qDeleteAll(m_rows);
    m_rows.clear();
    const QList<TutorialSample> samples = m_state.filtered();
    for (int index = 0; index < samples.size(); ++index) {
        // The index is the place among the filtered samples, not among all of them, and is what
        // m_state.click() and m_state.selected() are matched with. Two matches give rows 0 and 1,
        // with the message at 2 and the stretch at 3.
        auto* row = new TutorialRow(index, samples[index], m_noMatches->parentWidget());
        connect(row, &TutorialRow::activated, this, [this](int clicked) {
            m_state.click(clicked);
            refresh();
        });
        m_list->insertWidget(index, row);
        m_rows.append(row);
    }
    refresh();
}

void TutorialStep::refresh()
{
    TutorialRow* deselected = nullptr;
    TutorialRow* selected = nullptr;
    for (TutorialRow* row : m_rows) {
        const bool isSelected = row->index() == m_state.selected();
        // Compared before setSelected(), which would erase the difference. When the selection
        // moves from row 0 to row 1, row 0 becomes deselected and row 1 selected; when it stays
        // put, both pointers remain null and nothing is announced.
        if (row->isSelected() != isSelected)
            (isSelected ? selected : deselected) = row;
        row->setSelected(isSelected);
    }
    // The visibility test keeps the refresh made during construction silent. The move is reported
    // on the list widget, which stands for the focused element while the search field has the
    // keyboard.
    if (selected && isVisible())
        ProgramAccessibility::selectionMoved(QAccessible::queryAccessibleInterface(m_noMatches->parentWidget()),
                                             deselected ? QAccessible::queryAccessibleInterface(deselected) : nullptr,
                                             QAccessible::queryAccessibleInterface(selected));
    // A hidden widget takes no room in a layout, so the message does not push the rows about.
    m_noMatches->setVisible(m_rows.isEmpty());
    // The cast holds because the constructor makes m_outcome an OutcomeLine, a type known only in
    // this source file.
    static_cast<OutcomeLine*>(m_outcome)->set(outcomeText(), showsChoice());
}

void TutorialStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_search->setFocus(Qt::OtherFocusReason);
    // A further show event while the monitor is in place only renews the focus; replacing the
    // monitor is not needed.
    if (m_monitor)
        return;
    // Each press once, as it reaches its window, before the search field has it.
    m_monitor.emplace(LocalKeyMonitor::keyPress, LocalKeyMonitor::windows, [this](QEvent& key, QObject* window) {
        const auto keyCode = std::uint16_t(KeyCombo::fromEvent(static_cast<const QKeyEvent&>(key)).keyCode);
        // m_state decides from the key code and the window the press was meant for. Keys it does
        // not handle return false and go on to the search field, so typing still works.
        if (!m_state.handleKeyDown(keyCode, LocalKeyMonitor::identifier(static_cast<const QWindow*>(window))))
            return false;
        // A handled key needs only the selection and outcome redrawn; rows are rebuilt by the
        // field's text change.
        refresh();
        return true;
    });
}

void TutorialStep::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Once the page is hidden its handler must not go on taking keys meant for other pages.
    removeMonitor();
}

void TutorialStep::removeMonitor()
{
    // Resetting an empty monitor does nothing, so destruction after a hide event is fine.
    m_monitor.reset();
}

void TutorialStep::paintEvent(QPaintEvent*)
{
    // The practice panel's shadow, behind the panel.
    QPainter painter(this);
    // A parent paints before its children, so the panel covers the inner part of the shadow. The
    // panel is a direct child, so its geometry is already in this widget's coordinates.
    Drawing::drawShadow(painter, Drawing::roundedRect(QRectF(m_panel->geometry()), PracticePanel::radius),
                        PracticePanel::shadow());
}
