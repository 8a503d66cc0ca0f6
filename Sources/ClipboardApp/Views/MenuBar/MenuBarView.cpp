/*
 * Shows the menu's header and two groups of clickable rows, and keeps them in step with the model.
 * Model signals, a timer that runs while the view is shown, and showing the view all lead to
 * rebuild(), which asks the presenter for the current texts and rows. fillGroup() replaces a
 * group's row widgets only when their data differ, and moves the keyboard focus to a fitting new
 * row. Clicks and key shortcuts meet in choose(), which hands the action to the presenter; the
 * resulting change comes back through the model's signals.
 */
#include "MenuBarView.h"

#include "Components.h"
#include "DisplayHelpers.h"
#include "Dot.h"
#include "MenuBarExtra.h"
#include "ProgramAccessibility.h"
#include "StandardColors.h"
#include "Symbols.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

// Rows

namespace {
constexpr int rowHeight = 28;
constexpr int rowPadding = 9;
constexpr int rowSpacing = 9;
constexpr int symbolFrame = 18;
} // namespace

MenuRow::MenuRow(const MenuBar::Row& row, QWidget* parent) : QAbstractButton(parent), m_row(row)
{
    setText(row.title);
    setAccessibleName(row.title);
    setFont(Drawing::systemFont(13));
    setAttribute(Qt::WA_Hover);
    // Reached with Tab but not focused by a click, so a clicked row isn't left highlighted by
    // hasFocus() in paintEvent.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
    Components::followTheme(this);
}

QSize MenuRow::sizeHint() const
{
    // The 10 pixels are the left and right margins of 5 that rowGroup() sets.
    return QSize(MenuBarView::viewWidth - 10, rowHeight);
}

void MenuRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keyboard focus shares the hover fill, so it is the sign of where the keyboard is.
    if (m_hovering || isDown() || hasFocus())
        painter.fillPath(Drawing::roundedRect(rect(), 6), Theme::hover.current());

    int x = rowPadding;
    const int symbolSide = 13;
    const QPixmap symbol = Symbols::pixmap(m_row.symbol, symbolSide, Theme::secondaryText.current(), devicePixelRatioF());
    // Centres the symbol in its frame with whole-number division: (18 - 13) / 2 = 2 across and (28
    // - 13) / 2 = 7 down.
    painter.drawPixmap(QRect(x + (symbolFrame - symbolSide) / 2, (height() - symbolSide) / 2, symbolSide, symbolSide),
                       symbol);
    // Titles start at 9 + 18 + 9 = 36 whatever the symbol, so they line up.
    x += symbolFrame + rowSpacing;

    int right = width() - rowPadding;
    // The shortcut is placed first because the title gets the width it leaves over.
    if (m_row.shortcut) {
        const QFont shortcutFont = Drawing::roundedFont(12);
        const int shortcutWidth = QFontMetrics(shortcutFont).horizontalAdvance(*m_row.shortcut);
        painter.setFont(shortcutFont);
        painter.setPen(Theme::tertiaryText.current());
        painter.drawText(QRect(right - shortcutWidth, 0, shortcutWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                         *m_row.shortcut);
        right -= shortcutWidth + rowSpacing;
    }
    painter.setFont(font());
    painter.setPen(Theme::graphite.current());
    // A row too narrow for its parts makes right - x negative; the limit of 0 keeps that from the
    // elision.
    const QString title = QFontMetrics(font()).elidedText(m_row.title, Qt::ElideRight, std::max(0, right - x));
    painter.drawText(QRect(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
}

void MenuRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MenuRow::hideEvent(QHideEvent* event)
{
    // A row hidden under the pointer may get no leave event, and would otherwise still be drawn
    // highlighted when shown again.
    m_hovering = false;
    QAbstractButton::hideEvent(event);
}

// View

namespace {

// The application's icon, 30 pixels square.
class AppIcon : public QWidget {
public:
    explicit AppIcon(AppModel& model, QWidget* parent = nullptr) : QWidget(parent), m_model(model)
    {
        setFixedSize(30, 30);
        Components::hideFromAccessibility(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QIcon icon = QApplication::windowIcon();
        // Without an application icon, the menu-bar icon stands in. This is decided at each paint,
        // so an icon set later is picked up at the next one.
        if (icon.isNull())
            icon = MenuBarExtra::menuBarIcon(true, m_model.views());
        QPainter painter(this);
        icon.paint(&painter, rect());
    }

private:
    AppModel& m_model;
};

QVBoxLayout* rowGroup()
{
    // Made without a parent; the view's main layout takes ownership when the group is added to it.
    auto* group = new QVBoxLayout;
    group->setContentsMargins(5, 5, 5, 5);
    group->setSpacing(1);
    return group;
}

} // namespace

// The child widgets are created without parents here and become children of the view as their
// layouts are joined to its main layout.
MenuBarView::MenuBarView(AppModel& model, QWidget* parent)
    : QWidget(parent), m_presenter(model), m_icon(new AppIcon(model)),
      m_name(new ThemedLabel(model.brand().displayName, Theme::graphite, 13, QFont::DemiBold)),
      m_dot(new Dot(Theme::tertiaryText)), m_status(new ThemedLabel(QString(), Theme::secondaryText, 11.5)),
      m_messageBox(new QWidget), m_messageSymbol(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11,
                                                                StandardColors::orange)),
      m_message(new ThemedLabel(QString(), Theme::tertiaryText, 11)), m_firstGroup(rowGroup()),
      m_secondGroup(rowGroup())
{
    setFixedWidth(viewWidth);
    Components::followTheme(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(14, 12, 14, 11);
    header->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(m_name);
    auto* status = new QHBoxLayout;
    status->setSpacing(5);
    status->addWidget(m_dot, 0, Qt::AlignVCenter);
    status->addWidget(m_status, 1, Qt::AlignVCenter);
    names->addLayout(status);
    top->addLayout(names, 1);
    header->addLayout(top);
    // Symbol and text sit in a widget of their own, so that hiding it removes the whole line.
    auto* message = new QHBoxLayout(m_messageBox);
    message->setContentsMargins(0, 0, 0, 0);
    message->setSpacing(5);
    Components::hideFromAccessibility(m_messageSymbol);
    message->addWidget(m_messageSymbol, 0, Qt::AlignTop);
    m_message->setWordWrap(true);
    m_message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    message->addWidget(m_message, 1);
    header->addWidget(m_messageBox);
    layout->addLayout(header);

    layout->addWidget(new Hairline);
    layout->addLayout(m_firstGroup);
    // Kept as a member because fillGroup() stacks the first group's new rows beneath it.
    m_secondHairline = new Hairline;
    layout->addWidget(m_secondHairline);
    layout->addLayout(m_secondGroup);

    // Command-comma and Command-Q while the window is open.
    for (const MenuBar::Row& row : m_presenter.secondGroup()) {
        // Qt's codes for these keys equal the upper-case character: 'q' becomes 'Q', which is
        // Qt::Key_Q, and the comma is unchanged by toUpper(). The second group's actions are
        // fixed, so the shortcuts are made once and survive row changes.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(row.key->toUpper().unicode())), this);
        const MenuBar::Action action = row.action;
        connect(shortcut, &QShortcut::activated, this, [this, action] { choose(action); });
    }

    m_tick.setInterval(reevaluationIntervalMs);
    // The capture state also depends on the current time, so a change that comes with time alone
    // is picked up by the timer.
    connect(&m_tick, &QTimer::timeout, this, &MenuBarView::rebuild);
    connect(&model, &AppModel::captureRunningChanged, this, &MenuBarView::rebuild);
    connect(&model, &AppModel::shortcutChanged, this, &MenuBarView::rebuild);
    connect(&model, &AppModel::shortcutStatusChanged, this, &MenuBarView::rebuild);
    connect(&model, &AppModel::lastSkipMessageChanged, this, &MenuBarView::rebuild);
    connect(&model.privacy(), &PrivacyService::pausedUntilChanged, this, &MenuBarView::rebuild);
    connect(&model, &AppModel::clockChanged, this, &MenuBarView::rebuild);
    // Fills the rows before the first show, so that the size hint already counts them.
    rebuild();
}

void MenuBarView::rebuild()
{
    const QString status = m_presenter.statusText();
    // A change in place is read out (its label's new name would not be) while the menu is open.
    if (status != m_status->text() && isVisible())
        ProgramAccessibility::announce(status);
    m_status->setText(status);
    switch (m_presenter.dot()) {
    case CaptureState::off:
        m_dot->setColour(Theme::tertiaryText);
        break;
    case CaptureState::paused:
        m_dot->setColour(StandardColors::orange);
        break;
    case CaptureState::running:
        m_dot->setColour(StandardColors::green);
        break;
    }
    const std::optional<MenuBar::Message> message = m_presenter.message();
    m_messageBox->setVisible(message.has_value());
    // Without a message the labels keep their old contents, so whether the box is hidden is what
    // tells if a message is shown.
    if (message) {
        m_message->setText(message->text);
        m_message->setColour(message->warning ? StandardColors::orange : Theme::tertiaryText);
        m_message->setFont(Drawing::systemFont(11));
        m_messageSymbol->setVisible(message->warning);
    }
    fillGroup(m_firstGroup, m_presenter.firstGroup());
    fillGroup(m_secondGroup, m_presenter.secondGroup());
}

void MenuBarView::fillGroup(QVBoxLayout* group, const QList<MenuBar::Row>& rows)
{
    QList<MenuRow*> current;
    for (int i = 0; i < group->count(); ++i)
        if (auto* row = qobject_cast<MenuRow*>(group->itemAt(i)->widget()))
            current.append(row);
    // Unchanged rows are left alone: rebuild() runs at each tick, and new widgets would lose
    // hover, focus and a press in progress.
    bool same = current.size() == rows.size();
    for (int i = 0; same && i < rows.size(); ++i)
        same = current[i]->row() == rows[i];
    if (same)
        return;
    QList<MenuBar::Row> before;
    qsizetype focused = -1;
    for (MenuRow* row : current) {
        // The size before the append is this row's index; it stays -1 when the focus is elsewhere.
        if (row->hasFocus())
            focused = before.size();
        before.append(row->row());
        // This takes the row out of the layout only; it stays a child of the view until it is
        // deleted below.
        group->removeWidget(row);
    }
    // The new rows come in the old ones' place, also in the order assistive technologies read.
    QWidget* next = group == m_firstGroup ? m_secondHairline : nullptr;
    QList<MenuRow*> added;
    for (const MenuBar::Row& entry : rows) {
        auto* row = new MenuRow(entry, this);
        // Each row goes directly beneath the hairline and so above the row placed before it: A,
        // then B, ends as A, B, hairline. The second group needs no such step, as new children go
        // on top.
        if (next)
            row->stackUnder(next);
        const MenuBar::Action action = entry.action;
        connect(row, &QAbstractButton::clicked, this, [this, action] { choose(action); });
        group->addWidget(row);
        // Qt doesn't show a child added to a parent that is already visible; before the first
        // show, the parent's own show does it.
        if (isVisible())
            row->show();
        added.append(row);
    }
    // The keyboard stays where it was, on the row that took the chosen one's place, before that goes.
    if (focused >= 0)
        if (const std::optional<qsizetype> target = MenuBar::focusAfterChange(before, focused, rows))
            added[*target]->setFocus(Qt::OtherFocusReason);
    // The row being clicked may be among the old ones: they go once the click is over.
    for (MenuRow* row : current) {
        row->hide();
        row->deleteLater();
    }
}

void MenuBarView::choose(MenuBar::Action action)
{
    // The guarded pointer turns null if the window is destroyed before the presenter calls back,
    // and a window already closed isn't closed twice.
    const QPointer<QWidget> target = window();
    m_presenter.perform(action, [target] {
        if (target && target->isVisible())
            target->close();
    });
}

QString MenuBarView::statusText() const
{
    return m_status->text();
}

std::optional<MenuBar::Message> MenuBarView::shownMessage() const
{
    // isHidden() reports the widget's own setting, whereas isVisible() would be false whenever the
    // menu is closed; the answer thus holds for a closed menu too.
    if (m_messageBox->isHidden())
        return std::nullopt;
    return MenuBar::Message{m_message->text(), !m_messageSymbol->isHidden()};
}

QList<MenuRow*> MenuBarView::rows() const
{
    // Read from the layouts, so replaced rows that still await deletion are left out.
    QList<MenuRow*> rows;
    for (QVBoxLayout* group : {m_firstGroup, m_secondGroup})
        for (int i = 0; i < group->count(); ++i)
            if (auto* row = qobject_cast<MenuRow*>(group->itemAt(i)->widget()))
                rows.append(row);
    return rows;
}

MenuRow* MenuBarView::row(const QString& title) const
{
    for (MenuRow* row : rows())
        if (row->row().title == title)
            return row;
    return nullptr;
}

void MenuBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor canvas = Theme::canvas.current();
    // The canvas is translucent in the normal settings; full opacity keeps what lies behind the
    // menu from showing through.
    canvas.setAlphaF(1.0);
    painter.fillRect(rect(), canvas);
    // Also true when the view is the direct child of a window, but not when it is nested deeper.
    if (isWindow() || (parentWidget() && parentWidget()->isWindow())) {
        // The window's edge, as the desktop draws none around it.
        painter.setPen(Theme::windowStroke.current());
        // A one-pixel outline extends one pixel past the rectangle at the right and bottom; the
        // adjustment keeps those edges inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void MenuBarView::showEvent(QShowEvent* event)
{
    // The timer stood still while the view was hidden, so the texts may be out of date by now.
    rebuild();
    m_tick.start();
    QWidget::showEvent(event);
}

void MenuBarView::hideEvent(QHideEvent* event)
{
    m_tick.stop();
    QWidget::hideEvent(event);
}
