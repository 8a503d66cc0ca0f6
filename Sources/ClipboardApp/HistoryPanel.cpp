// The panel window, and the window side of the panel coordinator: showing and closing, placement, the
// key monitor and the menus.
#include "HistoryPanel.h"

#include "AppModel.h"
#include "WindowCoordinator.h"
#include "DisplaySettings.h"
#include "KeyCodes.h"
#include "PanelCoordinator.h"
#include "PasteCoordinator.h"
#include "ViewFactory.h"
#include "WindowStates.h"

#include <QApplication>
#include <QChildEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <utility>
#include <xcb/xproto.h>

// MARK: HistoryPanel

HistoryPanel::HistoryPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Where a compositor runs, the corners outside the rounded outline stay see-through; elsewhere the
    // window is cut to the outline (updateMask).
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(accessibilityLabel);
    // The window itself never takes the keyboard focus from its content: a click on a part that takes no
    // focus (a row, a bar) leaves it with the search field, so typing goes on narrowing the list.
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, PanelCoordinator::panelWidth, PanelCoordinator::panelHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window has the frame it is given on every showing (PanelCoordinator::show); its content's needs
    // never make it larger, nor are they sent to the window manager as a minimum size.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    connect(&platform::DisplaySettings::events(), &platform::DisplaySettingsEvents::changed, this,
            &HistoryPanel::updateMask);
    updateMask();
}

HistoryPanel::~HistoryPanel() = default;

void HistoryPanel::setContentView(QWidget* view)
{
    if (m_content == view)
        return;
    delete m_content;
    m_content = view;
    if (view)
        layout()->addWidget(view);
}

bool HistoryPanel::isKey() const
{
    return isActiveWindow();
}

bool HistoryPanel::focusStaysWithPanel() const
{
    if (isKey())
        return true;
    // A menu of ours is open (it holds the keyboard through its grab).
    if (QApplication::activePopupWidget())
        return true;
    // A dialog of ours over the panel.
    const QWindow* panelWindow = windowHandle();
    for (const QWindow* window = QGuiApplication::focusWindow(); window && panelWindow;
         window = window->transientParent())
        if (window == panelWindow)
            return true;
    if (const QWidget* active = QApplication::activeWindow())
        for (const QWidget* owner = active->parentWidget(); owner; owner = owner->parentWidget())
            if (owner == this)
                return true;
    return false;
}

void HistoryPanel::showWithKeyboard()
{
    // Hidden while it had the keyboard, the panel may still be the toolkit's focus window: the toolkit
    // learns of a lost focus only from the window system, which does not always tell (not when the
    // pointer was over the window as it went). Its focus coming back then changes nothing for the
    // toolkit, and the widgets would stay without the keyboard: they are made active with it.
    const bool stale = !isVisible() && windowHandle() && QGuiApplication::focusWindow() == windowHandle();
    if (!isVisible()) {
        // A floating panel, not one of the open applications (winId() makes the window first).
        winId();
        platform::keepOutOfTaskbar(*windowHandle());
    }
    show();
    raise();
    activateWindow();
    if (stale && !isActiveWindow()) {
        // Active for the toolkit only: the window system has not given the panel the keyboard yet.
        m_activatingByHand = true;
        QApplication::setActiveWindow(this);
        m_activatingByHand = false;
    }
}

bool HistoryPanel::event(QEvent* event)
{
    // A window of ours over the panel (a dialog): watched for when it goes.
    if (event->type() == QEvent::ChildPolished)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()); child && child->isWindow())
            child->installEventFilter(this);
    return QWidget::event(event);
}

bool HistoryPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager need not give the keyboard back to a window kept out of the task bar (openbox
    // does not): when a dialog of ours over the panel goes, the panel takes the keyboard back itself.
    if (event->type() == QEvent::Hide && isVisible() && !qobject_cast<QMenu*>(watched))
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !isActiveWindow() && !QApplication::activePopupWidget())
                activateWindow();
        });
    return QWidget::eventFilter(watched, event);
}

void HistoryPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        if (onBecomeKey && !m_activatingByHand)
            onBecomeKey();
    } else if (onResignKey) {
        onResignKey();
    }
}

bool HistoryPanel::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // The X server giving the panel the keyboard. The toolkit says nothing of it when it already counted
    // the panel as active (shown again before it learnt that the panel had lost the keyboard).
    if (eventType == "xcb_generic_event_t" && onBecomeKey) {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_FOCUS_IN
            && static_cast<const xcb_focus_in_event_t*>(message)->detail != XCB_NOTIFY_DETAIL_POINTER)
            onBecomeKey();
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void HistoryPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void HistoryPanel::updateMask()
{
    if (!platform::DisplaySettings::shared().reduceTransparency()) {
        clearMask();
        return;
    }
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

// MARK: Keys

namespace {

// The Carbon key code of a key event: its position from the X key code when the window system gives
// one, else from the Qt key.
std::optional<std::uint16_t> carbonKeyCode(const QKeyEvent& event)
{
    if (event.nativeScanCode() > platform::xKeyCodeOffset)
        if (const auto code = platform::carbonKeyCode(event.nativeScanCode() - platform::xKeyCodeOffset))
            return code;
    return platform::carbonKeyCodeForQtKey(event.key());
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

} // namespace

// The panel's local key monitor: looks at key events on their way to the panel's widgets (the search
// field), acts on those of the key table and swallows them, and follows the modifier keys.
class PanelKeyMonitor final : public QObject {
public:
    explicit PanelKeyMonitor(PanelCoordinator& coordinator) : m_coordinator(&coordinator)
    {
        qApp->installEventFilter(this);
    }
    ~PanelKeyMonitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride
            && type != QEvent::InputMethod && type != QEvent::FocusIn && type != QEvent::FocusOut)
            return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!m_coordinator || !widget || !m_coordinator->panel() || widget->window() != m_coordinator->panel())
            return false;

        if (type == QEvent::FocusOut || type == QEvent::FocusIn) {
            // While a menu of ours (or another window) had the keyboard, the modifier keys went there: when
            // the panel gets the keyboard back, the keys held are asked of the window system.
            if (type == QEvent::FocusOut)
                m_keyboardLeft = true;
            else if (std::exchange(m_keyboardLeft, false))
                m_coordinator->setCommandHeld(
                    PanelKeys::isCommandAlone(platform::carbonModifiers(QGuiApplication::queryKeyboardModifiers())));
            return false;
        }
        if (type == QEvent::InputMethod) {
            // An input method's composition is under way while it shows preedit text.
            m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const std::uint32_t modifiers = platform::carbonModifiers(key->modifiers());
        if (isModifierKey(key->key()) && type != QEvent::ShortcutOverride)
            m_coordinator->setCommandHeld(PanelKeys::isCommandAlone(modifiers));
        if (type == QEvent::KeyRelease || m_composing)
            return false;
        const std::optional<std::uint16_t> code = carbonKeyCode(*key);
        if (!code)
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Keys of the table are keys, not shortcuts of some widget: they come back as key presses.
            if (PanelKeys::action(*code, modifiers) == PanelKeys::Action::none)
                return false;
            event->accept();
            return true;
        }
        return m_coordinator->handleKey(*code, modifiers);
    }

private:
    QPointer<PanelCoordinator> m_coordinator;
    bool m_composing = false;
    bool m_keyboardLeft = false;
};

bool PanelCoordinator::handleKey(std::uint16_t keyCode, std::uint32_t carbonModifiers)
{
    using PanelKeys::Action;
    const Action action = PanelKeys::action(keyCode, carbonModifiers);
    switch (action) {
    case Action::none:
        return false;
    case Action::moveUp:
        moveSelection(-1);
        break;
    case Action::moveDown:
        moveSelection(1);
        break;
    case Action::pageUp:
        moveSelection(-8);
        break;
    case Action::pageDown:
        moveSelection(8);
        break;
    case Action::paste:
        retrieveSelection(false, true);
        break;
    case Action::pastePlain:
        retrieveSelection(true, true);
        break;
    case Action::copyOnly:
        if (const std::optional<ClipItem> item = selectedItem())
            m_model.paste().retrieve(*item, false, std::nullopt);
        else
            systemBeep();
        break;
    case Action::close:
        close();
        break;
    case Action::togglePin:
        if (const std::optional<ClipItem> item = selectedItem())
            togglePin(*item);
        break;
    case Action::actionsMenu:
        showActionsMenu();
        break;
    case Action::settings:
        close();
        m_model.windows().showSettings(std::nullopt);
        break;
    case Action::deleteSelected:
        if (const std::optional<ClipItem> item = selectedItem())
            deleteItem(*item);
        break;
    case Action::quickSelect:
        quickSelect(PanelKeys::digit(keyCode));
        break;
    }
    return true;
}

void PanelCoordinator::installMonitors()
{
    if (!m_keyMonitor)
        m_keyMonitor = std::make_unique<PanelKeyMonitor>(*this);
}

void PanelCoordinator::removeMonitors()
{
    m_keyMonitor.reset();
}

// MARK: Placement

QRect PanelCoordinator::integral(const QRectF& rect)
{
    const int left = int(std::floor(rect.left()));
    const int top = int(std::floor(rect.top()));
    const int right = int(std::ceil(rect.left() + rect.width()));
    const int bottom = int(std::ceil(rect.top() + rect.height()));
    return QRect(left, top, right - left, bottom - top);
}

QRect PanelCoordinator::panelFrame(const QRect& visible)
{
    const double width = std::min(visible.width() - panelScreenMargin, panelWidth);
    const double height = std::min(visible.height() - panelScreenMargin, panelHeight);
    const double x = visible.x() + visible.width() * 0.5 - width * 0.5;
    // y grows downwards here: the share of the free height that lies above the panel.
    const double y = visible.y() + (visible.height() - height) * (1.0 - panelFreeShareBelow);
    return integral(QRectF(x, y, width, height));
}

QScreen* PanelCoordinator::activeScreen(platform::Workspace& workspace,
                                        const std::optional<platform::RunningApplication>& app)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (app)
        if (const std::optional<QRect> frame = workspace.frontWindowFrame(*app)) {
            // The window system's pixels: each screen keeps its top-left corner there and spans its size
            // times its pixel ratio.
            const QPoint centre = frame->center();
            for (QScreen* screen : screens) {
                const QRect geometry = screen->geometry();
                const QRect native(geometry.topLeft(), geometry.size() * screen->devicePixelRatio());
                if (native.contains(centre))
                    return screen;
            }
        }
    const QPoint pointer = QCursor::pos();
    for (QScreen* screen : screens)
        if (screen->geometry().contains(pointer))
            return screen;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    return screens.value(0);
}

// MARK: Showing and closing

HistoryPanel* PanelCoordinator::panel() const
{
    return m_panel;
}

HistoryPanel* PanelCoordinator::makePanel()
{
    auto* panel = new HistoryPanel;
    const QPointer<PanelCoordinator> weak(this);
    panel->onResignKey = [weak] {
        if (weak)
            weak->judgeResignation();
    };
    panel->onBecomeKey = [weak] {
        if (weak)
            weak->m_hasBeenKey = true;
    };
    panel->setContentView(m_model.views().makePanelView(*this));
    return panel;
}

void PanelCoordinator::judgeResignation()
{
    // Judged on the next turn of the event loop, when the focus has settled and a menu of ours that took
    // it is known as such. The panel closes when the keyboard went from it to another application (or to
    // none); not for a menu or dialog of ours over it, nor for another window of this program. Until the
    // panel has had the keyboard it has resigned nothing: the application it was shown over is still in
    // front for a moment, and a late report of that must not close it. A showing that came in between
    // has a judgement of its own.
    QTimer::singleShot(0, this, [this, showing = m_presentationID] {
        if (!m_isVisible || !m_panel || m_presentationID != showing || m_panel->focusStaysWithPanel())
            return;
        const std::optional<platform::RunningApplication> front = m_model.workspace().frontmostApplication();
        if (front && isOwnProcess(*front)) {
            m_hasBeenKey = true;
            return;
        }
        if (m_hasBeenKey)
            close();
    });
}

bool PanelCoordinator::isOwnProcess(const platform::RunningApplication& app) const
{
    return app.processIdentifier == m_model.environment().processIdentifier;
}

void PanelCoordinator::show()
{
    // 1. The paste target: the front application, or the last other one when it is this program.
    platform::Workspace& workspace = m_model.workspace();
    std::optional<platform::RunningApplication> target = workspace.frontmostApplication();
    if (target && target->processIdentifier == m_model.environment().processIdentifier)
        target = m_model.lastExternalApp();
    setTargetApp(target);

    // 2. A fresh start.
    setQuery(QString());
    setScope(SearchScope::all());
    setSelectionID(std::nullopt);
    setCommandHeld(false);
    ++m_presentationID;
    emit presentationIDChanged();

    // 3. One panel for every showing.
    m_hasBeenKey = false;
    if (!m_panel)
        m_panel = makePanel();

    // 4. On the target's screen.
    if (QScreen* screen = activeScreen(workspace, m_targetApp)) {
        if (QWindow* window = m_panel->windowHandle())
            window->setScreen(screen);
        m_panel->setGeometry(panelFrame(screen->availableGeometry()));
    }

    // 5-7. Shown with the keyboard, faded in unless motion is reduced.
    const bool reduceMotion = platform::DisplaySettings::shared().reduceMotion();
    m_panel->setWindowOpacity(reduceMotion ? 1.0 : 0.0);
    m_panel->showWithKeyboard();
    if (!reduceMotion) {
        auto* fade = new QPropertyAnimation(m_panel, "windowOpacity", m_panel);
        fade->setDuration(fadeInMs);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // 8-9.
    setVisible(true);
    installMonitors();
    // Another application coming to the front after the panel takes the keyboard from it, whatever the
    // toolkit made of the focus events (the window manager's report of the panel counts as its having the
    // keyboard).
    if (!m_activations)
        m_activations = connect(&workspace, &platform::Workspace::didActivateApplication, this,
                                [this](const platform::RunningApplication& app) {
                                    if (isOwnProcess(app))
                                        m_hasBeenKey = true;
                                    else
                                        judgeResignation();
                                });
}

void PanelCoordinator::close()
{
    if (!m_isVisible)
        return;
    setVisible(false);
    setCommandHeld(false);
    const bool hadKeyboard = m_panel && m_panel->focusStaysWithPanel();
    if (m_panel) {
        for (auto* fade : m_panel->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly))
            fade->stop();
        m_panel->hide();
    }
    removeMonitors();
    disconnect(m_activations);
    m_activations = {};
    m_previews.clear();
    m_thumbnails.clear();
    // On X11 the panel took the keyboard from the application in front: it gets it back, unless the user
    // has already moved on to another window.
    if (hadKeyboard && m_targetApp) {
        platform::Workspace& workspace = m_model.workspace();
        const std::optional<platform::RunningApplication> front = workspace.frontmostApplication();
        const bool frontIsOurs = !front || front->processIdentifier == m_model.environment().processIdentifier;
        if (frontIsOurs && !workspace.isTerminated(*m_targetApp))
            workspace.activate(*m_targetApp);
    }
}

// MARK: Menus

void PanelCoordinator::popUp(const QList<MenuEntry>& entries, const QPoint& topLeftInContent)
{
    QWidget* content = m_panel ? m_panel->contentView() : nullptr;
    if (!content)
        return;
    QMenu* menu = MenuEntries::makeMenu(entries, m_model.views(), m_panel);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(content->mapToGlobal(topLeftInContent));
}

void PanelCoordinator::showActionsMenu()
{
    const std::optional<ClipItem> item = selectedItem();
    QWidget* content = m_panel ? m_panel->contentView() : nullptr;
    if (!item || !content) {
        systemBeep();
        return;
    }
    popUp(ItemActionList::entries(*this, *item, ItemActionList::Menu::actions),
          QPoint(content->width() - actionsMenuFromRight, content->height() - actionsMenuFromBottom));
}

void PanelCoordinator::showScopeMenu()
{
    QWidget* content = m_panel ? m_panel->contentView() : nullptr;
    if (!content)
        return;
    popUp(scopeMenuEntries(), QPoint(content->width() - scopeMenuFromRight, scopeMenuFromTop));
}

QList<MenuEntry> PanelCoordinator::scopeMenuEntries()
{
    const QPointer<PanelCoordinator> weak(this);
    const auto scopeEntry = [&](const QString& title, const QString& symbol, const SearchScope& scope) {
        MenuEntry entry = MenuEntry::action(title, [weak, scope] {
            if (!weak)
                return;
            weak->setScope(scope);
            weak->setSelectionID(std::nullopt);
        });
        entry.symbol = symbol;
        entry.checked = m_scope == scope;
        return entry;
    };
    QList<MenuEntry> entries{scopeEntry(QStringLiteral("All Items"), QStringLiteral("tray.full"), SearchScope::all()),
                             scopeEntry(QStringLiteral("Pinned"), QStringLiteral("pin"), SearchScope::pinned())};
    const QList<ClipCollection>& collections = m_model.store().collections();
    if (!collections.isEmpty())
        entries.append(MenuEntry::separator());
    for (const ClipCollection& collection : collections)
        entries.append(scopeEntry(collection.name, QStringLiteral("folder"), SearchScope::collection(collection.id)));
    entries.append(MenuEntry::separator());
    entries.append(MenuEntry::action(QStringLiteral("Manage Collections…"), [weak] {
        if (!weak)
            return;
        weak->close();
        weak->model().windows().showSettings(SettingsTab::history);
    }));
    return entries;
}
