/*
 * Shows the capture state as a tray icon and opens a popup window at it. Capture, pause and clock
 * signals and a repeating timer all lead to update, which works out the state again and touches
 * the tray only when it differs from the one last shown. Activating the icon leads to openWindow,
 * which makes the popup on first use, keeps it for later openings and has it sized, placed and
 * raised each time. The popup has no parent widget, so the menu-bar item deletes it itself.
 */
#include "MenuBarExtra.h"

#include "PrivacyService.h"
#include "ProgramAccessibility.h"
#include "ViewFactory.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <utility>

// Outside any namespace, as Qt's resource initialisation requires.
static void initMenuBarIcons()
{
    // Registers the compiled-in images, which a linker may drop from a static library when nothing
    // refers to them; calling it again does no harm.
    Q_INIT_RESOURCE(MenuBarIcons);
}

MenuBarWindow::MenuBarWindow(QWidget* content) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
{
    ProgramAccessibility::listMenuWindows();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is always as high as its content: it grows and shrinks as rows and messages come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The layout gives the content this window as its parent, so the content is deleted with it.
    layout->addWidget(content);
}

// QRect::bottom() and right() name the last pixel inside, hence the + 1 wherever an edge is meant.
// With an icon at (1800, 0) of 24 x 24, a window of 300 x 400 and an available area of 1920 x 1056
// at (0, 24), the origin starts at (1800, 24); 24 + 400 fits above 1080, and x is then drawn back
// to 1920 - 300 = 1620.
QPoint MenuBarWindow::placement(const QRect& iconGeometry, const QPoint& pointer, const QSize& size,
                                const QRect& available)
{
    QPoint origin;
    if (iconGeometry.isValid() && !iconGeometry.isEmpty()) {
        origin = QPoint(iconGeometry.left(), iconGeometry.bottom() + 1);
        // An icon in a panel at the bottom of the screen opens the window above it.
        if (origin.y() + size.height() > available.bottom() + 1)
            origin.setY(iconGeometry.top() - size.height());
    } else {
        origin = pointer + QPoint(0, 1);
        if (origin.y() + size.height() > available.bottom() + 1)
            origin.setY(pointer.y() - size.height());
    }
    // std::clamp needs its lower bound not to exceed its upper one. For a window larger than the
    // area the maximum falls back to the left or top edge, so its beginning stays in view.
    const int maxX = std::max(available.left(), available.right() + 1 - size.width());
    const int maxY = std::max(available.top(), available.bottom() + 1 - size.height());
    origin.setX(std::clamp(origin.x(), available.left(), maxX));
    origin.setY(std::clamp(origin.y(), available.top(), maxY));
    return origin;
}

void MenuBarWindow::openAt(const QRect& iconGeometry)
{
    // The size must be settled first, since the placement below is worked out from size().
    adjustSize();
    const QPoint pointer = QCursor::pos();
    // screenAt answers null for a point on no screen; the primary screen then serves. Without any
    // screen the area is the window's own size at (0, 0), which places the window there.
    QScreen* screen = QGuiApplication::screenAt(iconGeometry.isValid() ? iconGeometry.center() : pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(placement(iconGeometry, pointer, size(), available));
    show();
    raise();
    activateWindow();
}

MenuBarExtra::MenuBarExtra(AppModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_trayIcon(std::make_unique<QSystemTrayIcon>())
{
    initMenuBarIcons();
    m_trayIcon->setToolTip(model.brand().displayName);
    // The listed reasons all open the same window; a middle click does nothing.
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
            reason == QSystemTrayIcon::DoubleClick)
            openWindow();
    });
    connect(&model, &AppModel::captureRunningChanged, this, &MenuBarExtra::update);
    connect(&model.privacy(), &PrivacyService::pausedUntilChanged, this, &MenuBarExtra::update);
    connect(&model, &AppModel::clockChanged, this, &MenuBarExtra::update);
    connect(&m_reevaluation, &QTimer::timeout, this, &MenuBarExtra::update);
    m_reevaluation.setTimerType(Qt::VeryCoarseTimer);
    m_reevaluation.start(reevaluationIntervalMs);
    update();
    // The toolkit's window for the icon (which the tray embeds, and makes anew when the tray changes) is
    // titled with the display name, as the program's other windows are, not the application's name.
    qApp->installEventFilter(this);
    // Shown only after update has set an image and the event filter is in place, so the icon's
    // window gets its title at its first Show event.
    m_trayIcon->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fprintf(stderr,
                     "%s: no system tray is available on this desktop; the history opens with the hot key, "
                     "and starting the program again opens Settings.\n",
                     qUtf8Printable(model.brand().displayName));
    }
}

MenuBarExtra::~MenuBarExtra()
{
    // Deleting null is harmless: the pointer is empty if the window was never opened or is already
    // gone.
    delete m_window.data();
}

bool MenuBarExtra::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of the whole application, so the cheap type test comes first. The
    // icon's window belongs to a private class of the toolkit and is recognised by its object
    // name. The event always goes on to its receiver.
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        watched->objectName() == QLatin1String("QSystemTrayIconSys")) {
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && window->windowTitle() != m_model.brand().displayName)
            window->setWindowTitle(m_model.brand().displayName);
    }
    return QObject::eventFilter(watched, event);
}

bool MenuBarExtra::isActive(const AppModel& model, const QDateTime& now)
{
    return model.captureState(now) == CaptureState::running;
}

QString MenuBarExtra::iconName(bool active)
{
    return active ? QStringLiteral("MenuBarIcon") : QStringLiteral("MenuBarIconPaused");
}

QIcon MenuBarExtra::menuBarIcon(bool active, ViewFactory& views)
{
    // This function is static and may be called before any menu-bar item exists, so it registers
    // the images itself.
    initMenuBarIcons();
    const QString folder = QStringLiteral(":/MenuBarIcons/") + iconName(active);
    QIcon icon;
    // A size that cannot be read is skipped; the fallback symbol is used only when none could be
    // read.
    for (const int size : {16, 22, 24, 32, 44, 48, 64}) {
        const QString file = QStringLiteral("%1-%2.png").arg(folder).arg(size);
        // Decoded as PNG, said outright: a reader left to guess the format loads every image plug-in.
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    if (icon.isNull())
        return views.symbol(QStringLiteral("list.clipboard"));
    return icon;
}

void MenuBarExtra::update()
{
    const bool active = isActive(m_model, m_model.now());
    // Before the first call the stored state is empty, which equals neither true nor false, so
    // that call always sets an icon.
    if (m_shownActive == active)
        return;
    m_shownActive = active;
    m_trayIcon->setIcon(menuBarIcon(active, m_model.views()));
    emit iconChanged();
}

void MenuBarExtra::openWindow()
{
    if (!m_window) {
        m_window = new MenuBarWindow(m_model.views().makeMenuBarView(m_model));
        // Window lists and assistive technologies name the window by its title.
        m_window->setWindowTitle(m_model.brand().displayName);
        m_window->setAccessibleName(m_model.brand().displayName);
    }
    // The geometry is read at each opening, as the icon may have moved since the last one.
    m_window->openAt(m_trayIcon->geometry());
}
