#pragma once
// The program's entry and its windows:
// - ClipboardApp, the application: installs the delegate, creates the model and shows the menu-bar icon
//   (a system-tray icon), whose window opens at the icon;
// - AppDelegate, which starts the model once launching has finished and opens Settings when the program
//   is started again while it runs;
// - WindowCoordinator, which owns the onboarding and Settings windows and keeps the activation policy:
//   regular while one of them is open, accessory otherwise. There is no dock on this platform; the policy
//   is kept and reported, and the windows simply show and hide.
#include "AppModel.h"
#include "ViewFactory.h"

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;

enum class ActivationPolicy { accessory, regular };

// A top-level window of the program's that tells its coordinator when it is about to close.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void willClose();

protected:
    void closeEvent(QCloseEvent* event) override;
};

class WindowCoordinator : public QObject {
    Q_OBJECT
public:
    // The identifier the onboarding window carries.
    static inline const QString onboardingID = QStringLiteral("onboarding");

    // The Settings window: always this wide, as high as the tab it shows.
    static constexpr int settingsWidth = 600;
    static int settingsHeight(SettingsTab tab);
    // The onboarding window's content.
    static constexpr int onboardingWidth = 640;
    static constexpr int onboardingHeight = 580;

    explicit WindowCoordinator(AppModel& model, QObject* parent = nullptr);
    ~WindowCoordinator() override;

    AppModel& model() const { return m_model; }
    // Created on first use, then kept (closing only hides them).
    QWidget* settingsWindow() const { return m_settingsWindow; }
    QWidget* onboardingWindow() const { return m_onboardingWindow; }
    SettingsContent* settingsContent() const { return m_settingsContent; }

    void showOnboarding();
    // On the given tab, else on the one shown last.
    void showSettings(std::optional<SettingsTab> tab = std::nullopt);
    // The Settings and onboarding windows, in that order, that exist and are visible.
    QList<QWidget*> openWindows() const;
    // Called as either window closes, however it closes.
    void windowWillClose(QWidget* window);

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }

signals:
    void activationPolicyChanged();

private:
    void setActivationPolicy(ActivationPolicy policy);
    void bringToFront(QWidget* window);

    AppModel& m_model;
    QPointer<HostWindow> m_settingsWindow;
    QPointer<SettingsContent> m_settingsContent;
    QPointer<HostWindow> m_onboardingWindow;
    ActivationPolicy m_activationPolicy = ActivationPolicy::accessory;
};

// The window that opens at the menu-bar icon, holding the menu view.
class MenuBarWindow : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarWindow(QWidget* content);

    // Where a window of `size` opens: under (or, near the bottom of the screen, over) the icon, its
    // leading edge at the icon's; beside the pointer when the tray gives no geometry; always inside
    // `available`, the screen's available area.
    static QPoint placement(const QRect& iconGeometry, const QPoint& pointer, const QSize& size,
                            const QRect& available);

    void openAt(const QRect& iconGeometry);
};

// The menu-bar item: a system-tray icon whose image shows whether capture is active.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    // The time the icon's rule is evaluated again on its own, so an expired pause does not leave the
    // paused icon up.
    static constexpr int reevaluationIntervalMs = 30'000;

    MenuBarExtra(AppModel& model, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Capture is running at `now` (AppModel::captureState).
    static bool isActive(const AppModel& model, const QDateTime& now);
    // "MenuBarIcon" when active, else "MenuBarIconPaused"; the "list.clipboard" symbol when that image
    // is missing.
    static QIcon menuBarIcon(bool active, ViewFactory& views);
    // The name of the image shown for a state.
    static QString iconName(bool active);

    bool shownActive() const { return m_shownActive.value_or(false); }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    MenuBarWindow* window() const { return m_window; }

    void update();
    void openWindow();

signals:
    void iconChanged();

private:
    AppModel& m_model;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QPointer<MenuBarWindow> m_window;
    QTimer m_reevaluation;
    std::optional<bool> m_shownActive;
};

// The application delegate: starts the model when launching has finished, and answers a reopen.
class AppDelegate {
public:
    void applicationDidFinishLaunching();
    // Shows Settings on the tab shown last; answers false (nothing further to do).
    bool applicationShouldHandleReopen();
};

// The application: the delegate, the model and the menu-bar item.
class ClipboardApp : public QObject {
    Q_OBJECT
public:
    // Installs the delegate, then creates the shared model with the desktop's services, these views and,
    // when given, the key store the history's key comes from.
    explicit ClipboardApp(std::shared_ptr<ViewFactory> views, std::shared_ptr<KeyStore> keyStore = {},
                          QObject* parent = nullptr);
    // For tests: the model of this environment.
    ClipboardApp(AppEnvironment environment, QObject* parent);
    ~ClipboardApp() override;

    AppDelegate& delegate() { return m_delegate; }
    AppModel& model() const { return *m_model; }
    MenuBarExtra& menuBarExtra() const { return *m_menuBarExtra; }

    // Shows the menu-bar item and tells the delegate that launching has finished, from the event loop.
    void finishLaunching();

private:
    AppDelegate m_delegate;
    AppModel* m_model = nullptr;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
};
