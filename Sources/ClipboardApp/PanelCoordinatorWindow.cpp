// The window side of PanelCoordinator: showing and closing the history panel, its placement and the
// choice of the screen, the key monitor while it is shown, closing it when the keyboard goes to another
// application, and the menus it pops up. The class's state and actions are in PanelCoordinator.cpp;
// this file is named for the class it continues so the two are found side by side.
#include "PanelCoordinator.h"

#include "AppModel.h"
#include "DisplaySettings.h"
#include "HistoryPanel.h"
#include "ViewFactory.h"
#include "WindowCoordinator.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Closes the program's open popups (the tray's window, menus): each holds the keyboard while it is open.
void closePopups()
{
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            break; // one that stays open
    }
}

} // namespace

void PanelCoordinator::installMonitors()
{
    if (!m_keyMonitor)
        m_keyMonitor = std::make_unique<PanelKeyMonitor>(*this);
}

void PanelCoordinator::removeMonitors()
{
    m_keyMonitor.reset();
}

// Placement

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

// Showing and closing

HistoryPanel* PanelCoordinator::panel() const
{
    return m_panel;
}

HistoryPanel* PanelCoordinator::makePanel()
{
    auto* panel = new HistoryPanel;
    // Window lists name the window by its title.
    panel->setWindowTitle(m_model.brand().displayName);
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

    // 3. One panel for every showing, in place of any popup of ours that holds the keyboard.
    closePopups();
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
    // Keys typed right after the hot key that showed it wait for the panel.
    if (const std::shared_ptr<platform::HotKeyCenter>& hotKeys = m_model.environment().hotKeys)
        hotKeys->handKeyboardTo(std::uint32_t(m_panel->winId()));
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
    // Keys held for a panel that goes before it could take them go on as after any hot key.
    if (const std::shared_ptr<platform::HotKeyCenter>& hotKeys = m_model.environment().hotKeys)
        hotKeys->releaseKeyboard();
    // Its menus go with it.
    closePopups();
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

// Menus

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
