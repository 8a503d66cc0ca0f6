#include "WindowCoordinator.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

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
