// The floating history panel's window.
#include "HistoryPanel.h"

#include "DisplaySettings.h"
#include "PanelCoordinator.h"
#include "WindowStates.h"

#include <QApplication>
#include <QChildEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xproto.h>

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
