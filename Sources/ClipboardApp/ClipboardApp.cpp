#include "ClipboardApp.h"

#include "PrivacyService.h"
#include "UserDefaults.h"
#include "ViewFactory.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <cstdio>

// Outside any namespace, as Qt's resource initialisation requires.
static void initMenuBarIcons()
{
    Q_INIT_RESOURCE(MenuBarIcons);
}

// MARK: Windows

void HostWindow::closeEvent(QCloseEvent* event)
{
    emit willClose();
    event->accept();
}

namespace {

void centreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window->move(available.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

int WindowCoordinator::settingsHeight(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return 360;
    case SettingsTab::history:
        return 700;
    case SettingsTab::privacy:
        return 660;
    case SettingsTab::directPaste:
        return 290;
    }
    return 360;
}

WindowCoordinator::WindowCoordinator(AppModel& model, QObject* parent) : QObject(parent), m_model(model) {}

WindowCoordinator::~WindowCoordinator()
{
    delete m_settingsWindow.data();
    delete m_onboardingWindow.data();
}

void WindowCoordinator::setActivationPolicy(ActivationPolicy policy)
{
    if (m_activationPolicy == policy)
        return;
    m_activationPolicy = policy;
    emit activationPolicyChanged();
}

void WindowCoordinator::bringToFront(QWidget* window)
{
    setActivationPolicy(ActivationPolicy::regular);
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowCoordinator::showOnboarding()
{
    if (!m_onboardingWindow) {
        auto* window = new HostWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                   Qt::WindowMinimizeButtonHint);
        window->setWindowTitle(QStringLiteral("Welcome to ") + m_model.brand().displayName);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_model.views().makeOnboardingView(m_model));
        window->setFixedSize(onboardingWidth, onboardingHeight);
        connect(window, &HostWindow::willClose, this, [this, window] { windowWillClose(window); });
        m_onboardingWindow = window;
        centreOnScreen(window);
    }
    m_onboardingWindow->setObjectName(onboardingID);
    bringToFront(m_onboardingWindow);
}

void WindowCoordinator::showSettings(std::optional<SettingsTab> tab)
{
    if (tab && *tab != m_model.settingsTab())
        m_model.setSettingsTab(*tab);
    if (!m_settingsWindow) {
        auto* window = new HostWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                   Qt::WindowMinimizeButtonHint);
        SettingsContent* content = m_model.views().makeSettingsContent(m_model);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        connect(window, &HostWindow::willClose, this, [this, window] { windowWillClose(window); });
        m_settingsWindow = window;
        m_settingsContent = content;
        // The content may size the window further for its tab (its toolbar, the screen's height).
        window->setFixedSize(settingsWidth, settingsHeight(m_model.settingsTab()));
        content->select(m_model.settingsTab());
        centreOnScreen(window);
    }
    if (m_settingsContent)
        m_settingsContent->select(m_model.settingsTab());
    bringToFront(m_settingsWindow);
}

QList<QWidget*> WindowCoordinator::openWindows() const
{
    QList<QWidget*> windows;
    for (QWidget* window : {static_cast<QWidget*>(m_settingsWindow.data()),
                            static_cast<QWidget*>(m_onboardingWindow.data())})
        if (window && window->isVisible())
            windows.append(window);
    return windows;
}

void WindowCoordinator::windowWillClose(QWidget* window)
{
    if (window && window == m_onboardingWindow)
        m_model.completeOnboarding();
    // After the window has really left the screen; the other window may still be open.
    QTimer::singleShot(0, this, [this] {
        if (openWindows().isEmpty())
            setActivationPolicy(ActivationPolicy::accessory);
    });
}

// MARK: Menu-bar item

MenuBarWindow::MenuBarWindow(QWidget* content) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is always as high as its content: it grows and shrinks as rows and messages come and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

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
    const int maxX = std::max(available.left(), available.right() + 1 - size.width());
    const int maxY = std::max(available.top(), available.bottom() + 1 - size.height());
    origin.setX(std::clamp(origin.x(), available.left(), maxX));
    origin.setY(std::clamp(origin.y(), available.top(), maxY));
    return origin;
}

void MenuBarWindow::openAt(const QRect& iconGeometry)
{
    adjustSize();
    const QPoint pointer = QCursor::pos();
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
    delete m_window.data();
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
    initMenuBarIcons();
    const QString folder = QStringLiteral(":/MenuBarIcons/") + iconName(active);
    QIcon icon;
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
    if (m_shownActive == active)
        return;
    m_shownActive = active;
    m_trayIcon->setIcon(menuBarIcon(active, m_model.views()));
    emit iconChanged();
}

void MenuBarExtra::openWindow()
{
    if (!m_window)
        m_window = new MenuBarWindow(m_model.views().makeMenuBarView(m_model));
    m_window->openAt(m_trayIcon->geometry());
}

// MARK: Application

void AppDelegate::applicationDidFinishLaunching()
{
    AppModel::shared().launch();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    AppModel::shared().windows().showSettings();
    return false;
}

ClipboardApp::ClipboardApp(std::shared_ptr<ViewFactory> views, std::shared_ptr<KeyStore> keyStore, QObject* parent)
    : ClipboardApp(AppEnvironment::system(std::move(views), std::move(keyStore)), parent)
{
}

ClipboardApp::ClipboardApp(AppEnvironment environment, QObject* parent) : QObject(parent)
{
    m_model = &AppModel::makeShared(std::move(environment));
    m_menuBarExtra = std::make_unique<MenuBarExtra>(*m_model);
}

ClipboardApp::~ClipboardApp()
{
    m_menuBarExtra.reset();
    AppModel::releaseShared();
}

void ClipboardApp::finishLaunching()
{
    m_delegate.applicationDidFinishLaunching();
}
