#pragma once
// The window coordinator: owns the onboarding and Settings windows and keeps the activation policy:
// regular while one of them is open, accessory otherwise. There is no dock on this platform; the policy
// is kept and reported, and the windows simply show and hide.
#include "AppModel.h"
#include "ViewFactory.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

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
    static constexpr int settingsWidth = SettingsTabs::contentWidth;
    static int settingsHeight(SettingsTab tab) { return SettingsTabs::contentHeight(tab); }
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
    // Shows one of them in front of every other window (restored if minimised) with the regular policy.
    void bringToFront(QWidget* window);
    // Called as either window closes, however it closes.
    void windowWillClose(QWidget* window);

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }

signals:
    void activationPolicyChanged();

private:
    void setActivationPolicy(ActivationPolicy policy);

    AppModel& m_model;
    QPointer<HostWindow> m_settingsWindow;
    QPointer<SettingsContent> m_settingsContent;
    QPointer<HostWindow> m_onboardingWindow;
    ActivationPolicy m_activationPolicy = ActivationPolicy::accessory;
};
