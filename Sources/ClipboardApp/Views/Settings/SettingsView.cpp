/*
 * Makes each tab's settings view on first use, wraps it in a scrolling pane and sizes the
 * surrounding window for the pane that shows. A button's toggled signal and a direct call both run
 * through select(): showTab() switches the pane and the button, then didSelect() updates the model
 * and has fitWindow() size the window. m_selected is the state they share, so it has to be set
 * before the button is checked and before the window is fitted. Heights travel downwards: fit()
 * limits the window to the screen, the layout gives the pane what is left, and fitView() sizes the
 * view inside it.
 */
#include "SettingsView.h"

#include "Components.h"
#include "DisplaySettings.h"
#include "SettingsForm.h"
#include "Symbols.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

// Pages

void SettingsPages::set(SettingsTab tab, SettingsPageMaker maker)
{
    // The enumerator's value is the array index, so the values of SettingsTab must run from 0
    // without gaps, as many as allCases has. Setting a tab a second time replaces its maker.
    m_makers[static_cast<int>(tab)] = std::move(maker);
}

bool SettingsPages::has(SettingsTab tab) const
{
    return bool(m_makers[static_cast<int>(tab)]);
}

QWidget* SettingsPages::make(SettingsTab tab, AppModel& model) const
{
    const SettingsPageMaker& maker = m_makers[static_cast<int>(tab)];
    // A maker that returns null ends in the empty form too, so the result is never null.
    // SettingsPane relies on that: its constructor uses the view without a check.
    QWidget* view = maker ? maker(model) : nullptr;
    return view ? view : new SettingsForm;
}

// Pane

SettingsPane::SettingsPane(SettingsTab tab, AppModel& model, QWidget* view, QWidget* parent)
    : QScrollArea(parent), m_tab(tab), m_model(model)
{
    setFrameShape(QFrame::NoFrame);
    // The keyboard goes from the toolbar straight to the form's controls.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view is sized here, by the height its wrapped texts need at the pane's width.
    setWidgetResizable(false);
    setWidget(view);
    view->installEventFilter(this);
    setFixedWidth(SettingsTabs::contentWidth);
    // Only an upper limit: when the screen is too low for the tab, the layout makes the pane lower
    // and the view scrolls.
    setMaximumHeight(SettingsTabs::contentHeight(tab));
    setAccessibleName(SettingsTabs::label(tab));
}

bool SettingsPane::scrolls() const
{
    return verticalScrollBar()->maximum() > 0;
}

int SettingsPane::heightFor(int width) const
{
    QWidget* view = widget();
    // Wrapped text gets taller as it gets narrower, so a view that supports it is asked for its
    // height at this very width; the others have one preferred height. An explicit minimum height
    // wins over both.
    const int height = view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
    return std::max(height, view->minimumHeight());
}

void SettingsPane::fitView()
{
    QWidget* view = widget();
    if (!view)
        return;
    // As wide as the pane; with a scroll bar beside it only when its height at that width needs one.
    int width = this->width();
    // The bar takes width from the view, which can make its texts wrap further, so the height is
    // asked for again below. For a pane of 600 by 400 and a bar 15 wide, a view needing 500 at 600
    // becomes 585 wide and as high as it needs at 585; one needing 300 gets the full 600 by 400.
    if (heightFor(width) > height())
        width -= verticalScrollBar()->sizeHint().width();
    const QSize size(width, std::max(height(), heightFor(width)));
    if (view->size() != size)
        view->resize(size);
}

void SettingsPane::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitView();
}

// The zero timer puts fitView() off until control is back in the event loop, when the view has
// handled the layout request itself and reports its new height. With the pane as the timer's
// context, nothing is called if the pane is destroyed first.
bool SettingsPane::eventFilter(QObject* watched, QEvent* event)
{
    // The view's content changed (a row shown, a longer text): its height is worked out again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &SettingsPane::fitView);
    return QScrollArea::eventFilter(watched, event);
}

// Toolbar

namespace {

constexpr qreal toolbarSymbolSize = 20;
constexpr qreal toolbarLabelSize = 11;

// The strip of toolbar buttons above the panes, in the window's colour.
class SettingsToolbar : public QWidget {
public:
    explicit SettingsToolbar(QWidget* parent) : QWidget(parent)
    {
        Components::exposeAsChoiceGroup(this, Components::ChoiceRole::pageTab);
        Components::followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor canvas = Theme::canvas.current();
        // Any transparency in the theme colour is dropped, so the strip is painted opaque.
        canvas.setAlphaF(1.0);
        painter.fillRect(rect(), canvas);
    }
};

} // namespace

SettingsToolbarButton::SettingsToolbarButton(SettingsTab tab, QWidget* parent) : QAbstractButton(parent), m_tab(tab)
{
    setText(SettingsTabs::label(tab));
    setAccessibleName(SettingsTabs::label(tab));
    setAccessibleDescription(SettingsTabs::label(tab));
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setFont(Drawing::systemFont(toolbarLabelSize));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Components::exposeAsChoice(this, Components::ChoiceRole::pageTab);
    // Tied to toggled rather than clicked, so that the button losing the selection reports its
    // change as well as the one gaining it.
    connect(this, &QAbstractButton::toggled, this, [this] { Components::reportChoiceChanged(this); });
    Components::followTheme(this);
}

QSize SettingsToolbarButton::sizeHint() const
{
    const qreal label = QFontMetricsF(font()).horizontalAdvance(text());
    // The label's width is rounded up and given 10 pixels on each side, but never less than 64 in
    // all: a label of 50 makes 70, one of 30 stays at 64. The height 46 is what the toolbar's 53
    // pixels leave after the layout's margins of 3 and 4.
    return QSize(std::max(64, int(std::ceil(label)) + 20), 46);
}

void SettingsToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = rect();
    if (isChecked() || isDown())
        painter.fillPath(Drawing::roundedRect(face, 6), Theme::hover.current());
    if (showsFocusRing()) {
        // The ring is drawn inside the face by its own width, and its radius shrinks by the same
        // amount to keep its corners parallel to those of the fill.
        const qreal ring = Components::focusRingWidth;
        Components::drawFocusRing(painter, face.adjusted(ring, ring, -ring, -ring), 6 - ring);
    }
    const DynamicColor& tint = isChecked() ? Theme::accent : Theme::secondaryText;
    const int side = int(toolbarSymbolSize);
    const QPixmap symbol =
        Symbols::pixmap(SettingsTabs::symbol(m_tab), side, tint.current(), devicePixelRatioF());
    painter.drawPixmap(QRect(QPoint((width() - side) / 2, 5), QSize(side, side)), symbol);
    painter.setFont(font());
    painter.setPen(isChecked() ? Theme::graphite.current() : Theme::secondaryText.current());
    // With the symbol 20 high from y = 5, the label starts at 27. In a button 46 high its box is
    // 17 high and ends at 44, two pixels above the bottom edge.
    painter.drawText(QRectF(0, 5 + side + 2, width(), height() - side - 9), Qt::AlignHCenter | Qt::AlignTop,
                     text());
}

void SettingsToolbarButton::focusInEvent(QFocusEvent* event)
{
    m_focusRing = Components::showsFocusRing(event->reason(), m_focusRing);
    QAbstractButton::focusInEvent(event);
}

void SettingsToolbarButton::keyPressEvent(QKeyEvent* event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    default:
        QAbstractButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // The group lists its buttons in the order they were added, which is the order on screen.
    // Without a group the list is empty and indexOf() gives -1, so either step falls outside the
    // range and nothing happens. There is no wrapping at the ends, where the key is still accepted
    // and goes no further.
    const QList<QAbstractButton*> buttons = group() ? group()->buttons() : QList<QAbstractButton*>{};
    const qsizetype next = buttons.indexOf(this) + step;
    if (next < 0 || next >= buttons.size())
        return;
    // The focus first, so that the tab's button has it (and its ring) when it is chosen.
    buttons[next]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    buttons[next]->click();
}

// Controller

SettingsTabController::SettingsTabController(AppModel& model, SettingsPages pages, QWidget* parent)
    : SettingsContent(parent), m_model(model), m_pages(std::move(pages))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new SettingsToolbar(this);
    // One pixel is left for the hairline below, so that the two together make up the toolbarHeight
    // that fit() counts with.
    toolbar->setFixedHeight(toolbarHeight - 1);
    auto* buttons = new QHBoxLayout(toolbar);
    buttons->setContentsMargins(8, 3, 8, 4);
    buttons->setSpacing(2);
    buttons->addStretch(1);
    auto* group = new QButtonGroup(this);
    // Checking one button unchecks the previous one, which also emits toggled; the handler below
    // ignores that signal because its value is false.
    group->setExclusive(true);
    for (const SettingsTab tab : SettingsTabs::allCases) {
        auto* button = new SettingsToolbarButton(tab, toolbar);
        m_buttons[index(tab)] = button;
        group->addButton(button);
        buttons->addWidget(button);
        // However the button was turned on: a click, the keyboard, or an assistive technology's action
        // (which toggles it without a click).
        connect(button, &QAbstractButton::toggled, this, [this, tab](bool on) {
            // When select() itself checks the button, showTab() has already stored the tab in
            // m_selected, so this test keeps the signal from starting a second selection.
            if (on && m_selected != tab)
                select(tab);
        });
    }
    buttons->addStretch(1);
    layout->addWidget(toolbar);
    layout->addWidget(new Hairline(false, this));

    m_stackArea = new QWidget(this);
    m_stack = new QStackedLayout(m_stackArea);
    m_stack->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stackArea, 1);
}

SettingsTabController::~SettingsTabController()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

SettingsPane* SettingsTabController::pane(SettingsTab tab)
{
    // A reference to the array's slot, so the assignment below also stores the pane for later
    // calls.
    SettingsPane*& pane = m_panes[index(tab)];
    if (!pane) {
        pane = new SettingsPane(tab, m_model, m_pages.make(tab, m_model), m_stackArea);
        m_stack->addWidget(pane);
    }
    return pane;
}

void SettingsTabController::select(SettingsTab tab)
{
    if (m_selected == tab) {
        // Nothing changes; the window is still made to fit the tab (the screen may have changed).
        fitWindow(false, true);
        return;
    }
    // The order matters: fitWindow(), reached through didSelect(), takes the tab to fit from
    // m_selected, which showTab() sets.
    showTab(tab);
    didSelect(tab);
}

void SettingsTabController::showTab(SettingsTab tab)
{
    QWidget* previous = m_selected ? m_panes[index(*m_selected)] : nullptr;
    SettingsPane* next = pane(tab);
    // The old pane is captured before the switch, while it is still the current one. The first
    // selection has no previous pane, and a hidden controller has nothing to fade.
    if (previous && isVisible())
        crossFade(previous);
    m_stack->setCurrentWidget(next);
    m_selected = tab;
    SettingsToolbarButton* button = m_buttons[index(tab)];
    button->setChecked(true);
    // The keyboard focus does not stay on the button of another tab (whose ring would make two tabs look
    // chosen): it moves to the chosen one, without a ring.
    if (const auto* focus = qobject_cast<const SettingsToolbarButton*>(window()->focusWidget());
        focus && focus != button && focus->parentWidget() == button->parentWidget())
        button->setFocus(Qt::OtherFocusReason);
    window()->setWindowTitle(SettingsTabs::label(tab));
}

void SettingsTabController::didSelect(SettingsTab tab)
{
    if (tab != m_model.settingsTab())
        m_model.setSettingsTab(tab);
    // Without a parent the controller is its own window, and there is no surrounding window to
    // size.
    if (window() == this)
        return;
    fitWindow(animatesResize(window()->isVisible(), platform::DisplaySettings::shared().reduceMotion()), false);
}

bool SettingsTabController::animatesResize(bool windowVisible, bool reduceMotion)
{
    return windowVisible && !reduceMotion;
}

SettingsTabController::WindowFit SettingsTabController::fit(SettingsTab tab, const QRect& frame,
                                                            const QMargins& frameMargins, const QRect& available,
                                                            bool keepPosition)
{
    const int wanted = toolbarHeight + SettingsTabs::contentHeight(tab);
    // Suppose the screen offers y from 0 to 800 and the title bar takes 32, which leaves a room of
    // 768. A tab 500 high wants 554 and gets it; with its frame, 586 high, at y = 300 the bottom
    // would be at 886, so the top moves up to 214. A tab 900 high wants 954, is cut to 768 and
    // scrolls, and its frame then fills the screen from y = 0.
    const int room = available.height() - frameMargins.top() - frameMargins.bottom();
    WindowFit result;
    // However small the room is, the toolbar keeps its full height, so the tabs can still be
    // chosen.
    const int height = std::max(toolbarHeight, std::min(wanted, room));
    result.clientSize = QSize(SettingsTabs::contentWidth, height);
    result.scrolls = height < wanted;
    result.frameTopLeft = frame.topLeft();
    if (!keepPosition) {
        // The top-left corner stays, unless the bottom would leave the screen's available area; then the
        // window goes up just as far as it must.
        const int frameHeight = height + frameMargins.top() + frameMargins.bottom();
        // Computed from the height because QRect::bottom() is one less than the edge meant here.
        const int availableBottom = available.y() + available.height();
        if (result.frameTopLeft.y() + frameHeight > availableBottom)
            result.frameTopLeft.setY(std::max(available.y(), availableBottom - frameHeight));
    }
    return result;
}

QMargins SettingsTabController::frameMargins() const
{
    const QWidget* w = window();
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    const QMargins actual(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                          frame.bottom() - client.bottom());
    // All four margins are zero as long as the frame and the client area are the same rectangle,
    // as before the window manager has put a frame on the window.
    if (actual.isNull())
        return assumedFrame;
    return actual;
}

bool SettingsTabController::isResizing() const
{
    return m_resize && m_resize->state() == QAbstractAnimation::Running;
}

void SettingsTabController::fitWindow(bool animate, bool keepPosition)
{
    QWidget* w = window();
    if (w == this || !m_selected)
        return;
    // The controller can end up in another window by being reparented, so the filter is moved to
    // whichever window it is in now.
    if (m_watchedWindow != w) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        w->installEventFilter(this);
    }
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const WindowFit f = fit(*m_selected, w->frameGeometry(), frameMargins(), screen->availableGeometry(), keepPosition);
    // A running animation would go on setting sizes towards the old tab's height. Once stopped,
    // the window keeps the size it had reached, and a new animation starts from there.
    if (m_resize)
        m_resize->stop();
    if (f.frameTopLeft != w->frameGeometry().topLeft())
        w->move(f.frameTopLeft);
    if (!animate || w->size() == f.clientSize) {
        // A fixed size is both the minimum and the maximum, so the user cannot resize the window
        // by hand.
        w->setFixedSize(f.clientSize);
        return;
    }
    if (!m_resize) {
        m_resize = new QVariantAnimation(this);
        m_resize->setDuration(resizeDurationMs);
        m_resize->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_resize, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            // The window is looked up at each step, as the pointer becomes null if the window is
            // destroyed during the animation.
            if (QWidget* target = m_watchedWindow)
                target->setFixedSize(value.toSize());
        });
    }
    m_resize->setStartValue(w->size());
    m_resize->setEndValue(f.clientSize);
    m_resize->start();
}

void SettingsTabController::crossFade(QWidget* from)
{
    // The old content, as a picture over the new one, fading out; clicks pass through it.
    delete m_fade;
    auto* fade = new QLabel(m_stackArea);
    // At most one picture exists at a time: a quick second switch has just deleted the earlier
    // one, along with its effect and animation, which are its children.
    fade->setPixmap(from->grab());
    fade->setAttribute(Qt::WA_TransparentForMouseEvents);
    fade->setGeometry(from->geometry());
    auto* effect = new QGraphicsOpacityEffect(fade);
    fade->setGraphicsEffect(effect);
    fade->show();
    fade->raise();
    auto* animation = new QPropertyAnimation(effect, "opacity", fade);
    animation->setDuration(crossFadeDurationMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    // Deleted later rather than at once, because the animation sending this signal belongs to the
    // label and would be destroyed while still emitting.
    connect(animation, &QAbstractAnimation::finished, fade, &QObject::deleteLater);
    animation->start();
    m_fade = fade;
}

bool SettingsTabController::eventFilter(QObject* watched, QEvent* event)
{
    // During an animated resize these events are left alone, since fitWindow(false, ...) would
    // stop the animation and jump to the final size. A move is answered with the position kept, so
    // fitting never moves the window in reply to a move: the user's drag is respected and no loop
    // can start.
    if (watched == m_watchedWindow && !isResizing()) {
        if (event->type() == QEvent::Show)
            fitWindow(false, false);
        else if (event->type() == QEvent::Move)
            fitWindow(false, true);
    }
    return SettingsContent::eventFilter(watched, event);
}
