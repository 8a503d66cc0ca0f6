#pragma once
// The application's single model object. It owns every service of the program, holds the user's
// preferences as observable state (Qt signals that fire only when a value really changes, except where
// noted), starts the program in a fixed order, and offers the few actions that change a preference
// together with the service behind it. Views and coordinators hold the model; none of them owns it.
//
// Main thread only.
#include "BrandConfig.h"
#include "CaptureState.h"
#include "ClipboardMonitor.h"
#include "HistoryLimits.h"
#include "HistoryStore.h"
#include "PrivacyService.h"
#include "ShortcutService.h"
#include "UpdateService.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "Workspace.h"

namespace platform {
class Accessibility;
class HotKeyCenter;
class KeyEvents;
class Keychain;
class LoginItem;
class Pasteboard;
class SessionEvents;
class URLOpener;
class UserDefaults;
} // namespace platform

class PanelCoordinator;
class PasteCoordinator;
class SystemPasteboard;
class ViewFactory;
class WindowCoordinator;

// The application's light or dark appearance; stored as its raw text.
enum class AppearancePreference { system, light, dark };

namespace AppearancePreferences {
inline constexpr std::array<AppearancePreference, 3> allCases{AppearancePreference::system,
                                                              AppearancePreference::light,
                                                              AppearancePreference::dark};
QString rawValue(AppearancePreference preference);
// Exactly "system", "light" or "dark"; absent for anything else.
std::optional<AppearancePreference> fromRawValue(const QString& raw);
} // namespace AppearancePreferences

// The Settings window's tabs, in toolbar order; the raw value is the case name.
enum class SettingsTab { general, history, privacy, directPaste };

namespace SettingsTabs {
inline constexpr std::array<SettingsTab, 4> allCases{SettingsTab::general, SettingsTab::history,
                                                     SettingsTab::privacy, SettingsTab::directPaste};
QString rawValue(SettingsTab tab);
std::optional<SettingsTab> fromRawValue(const QString& raw);
// "General", "History", "Privacy", "Direct Paste".
QString label(SettingsTab tab);
// The system symbol of the tab's toolbar button.
QString symbol(SettingsTab tab);
// The Settings window is always this wide; every tab's content is too, as high as its own height.
inline constexpr int contentWidth = 600;
// The tab's content height: general 360, history 700, privacy 660, direct paste 290.
int contentHeight(SettingsTab tab);
} // namespace SettingsTabs

size_t qHash(AppearancePreference preference, size_t seed = 0);
size_t qHash(SettingsTab tab, size_t seed = 0);

// Everything the model takes from the platform. `system()` is the real desktop; tests fill in doubles.
struct AppEnvironment {
    BrandConfig brand{BrandConfig::builtInDisplayName, BrandConfig::placeholderBundleIdentifier};
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::HotKeyCenter> hotKeys;
    std::shared_ptr<platform::Keychain> keychain;
    // Where the history's key is kept; null means the keychain item of the bundle.
    std::shared_ptr<KeyStore> keyStore;
    // The user's Application Support folder; the history lives in a folder named after the bundle.
    QString applicationSupportDirectory;
    // Opens the persistent history in a folder; throws what opening throws. Defaults to
    // HistoryStore::openPersistent.
    std::function<std::unique_ptr<HistoryStore>(const QString& folder, KeyStore& keyStore,
                                                const HistoryLimits& limits)>
        openStore;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    platform::Workspace* workspace = nullptr;
    // Sleep, wake and session notifications for the monitor; null means the system's.
    platform::SessionEvents* sessionEvents = nullptr;
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::LoginItem> loginItem;
    platform::UpdaterFactory updaterFactory;
    std::shared_ptr<ViewFactory> views;
    // Synthetic keystrokes (the direct paste) and the browser; null means the system's.
    std::shared_ptr<platform::KeyEvents> keyEvents;
    std::shared_ptr<platform::URLOpener> urlOpener;
    // This process's identifier, to tell its own activations from other applications'.
    qint64 processIdentifier = 0;

    // The desktop's services for the configuration of the program's own bundle, with these views and,
    // when given, this key store.
    static AppEnvironment system(std::shared_ptr<ViewFactory> views, std::shared_ptr<KeyStore> keyStore = {});
};

class AppModel : public QObject {
    Q_OBJECT

public:
    // Preference keys owned by the model.
    static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
    static inline const QString monitoringEnabledKey = QStringLiteral("monitoringEnabled");
    static inline const QString directPasteEnabledKey = QStringLiteral("directPasteEnabled");
    static inline const QString appearanceKey = QStringLiteral("appearance");
    static inline const QString shortcutKey = QStringLiteral("shortcut");
    static inline const QString historyLimitsKey = QStringLiteral("historyLimits");

    // The polling interval of the clipboard monitor, in seconds.
    static constexpr double pollingInterval = 0.4;

    static inline const QString keychainWarning = QStringLiteral(
        "History isn't being saved: the Keychain didn't provide the encryption key. Items stay in memory until "
        "you quit.");
    static inline const QString openingWarning =
        QStringLiteral("History couldn't be opened, so items stay in memory until you quit.");

    // Builds every service in the fixed order of start-up; registers nothing, starts nothing, opens no
    // window and writes no preference.
    explicit AppModel(AppEnvironment environment, QObject* parent = nullptr);
    ~AppModel() override;

    // The single instance of the program: made by makeShared (the program's entry), kept until
    // releaseShared. shared() must not be called before makeShared.
    static AppModel& shared();
    static bool hasShared();
    static AppModel& makeShared(AppEnvironment environment);
    // Closes everything in order (the hot key, the monitor, the history's database) before the process
    // ends.
    static void releaseShared();
    // For a process that is ending without leaving its event loop (the display went away): releases the
    // hot key and closes the history's database, touching no window.
    static void closeServicesAtExit();

    // Constants.
    const BrandConfig& brand() const { return m_brand; }
    platform::UserDefaults& defaults() const { return *m_defaults; }
    PrivacyService& privacy() const { return *m_privacy; }
    HistoryStore& store() const { return *m_store; }
    ClipboardMonitor& monitor() const { return *m_monitor; }
    ShortcutService& shortcuts() const { return *m_shortcuts; }
    UpdateService& updates() const { return *m_updates; }
    const std::optional<QString>& storageWarning() const { return m_storageWarning; }
    const AppEnvironment& environment() const { return m_environment; }
    ViewFactory& views() const { return *m_environment.views; }
    platform::Workspace& workspace() const { return *m_environment.workspace; }

    // The coordinators, made on first use and kept.
    PanelCoordinator& panel();
    PasteCoordinator& paste();
    WindowCoordinator& windows();
    bool hasPanel() const { return m_panel != nullptr; }
    bool hasWindows() const { return m_windows != nullptr; }

    // Observed state.
    // The switch: whether the user wants capture on (stored; the General tab shows it).
    bool monitoringEnabled() const { return m_monitoringEnabled; }
    void setMonitoringEnabled(bool enabled);
    // Whether copies are being captured now, that is whether the clipboard monitor runs: what the menu-bar
    // icon, the menu and the panel show as monitoring. The switch can be on while capture is not running
    // yet, when the onboarding is open again after an interrupted first run.
    bool captureRunning() const;
    // Capture at `now`: off while capture does not run (captureRunning), else paused while a pause ends
    // after `now`, else running.
    CaptureState captureState(const QDateTime& now) const;
    // The same rule for a given switch in place of captureRunning: `captureOn` off gives off; otherwise
    // paused while `pausedUntil` is later than `now`, else running. The Privacy tab passes the stored
    // switch (monitoringEnabled).
    static CaptureState captureState(bool captureOn, const std::optional<QDateTime>& pausedUntil,
                                     const QDateTime& now);

    // The current time, which every view and coordinator reads for "now": the wall clock in local time,
    // unless tests set another clock (the views showing the time follow at once).
    QDateTime now() const { return m_clock(); }
    void setClock(std::function<QDateTime()> clock);
    bool directPasteEnabled() const { return m_directPasteEnabled; }
    // Writes "directPasteEnabled" on every call, changed or not.
    void setDirectPasteEnabled(bool enabled);
    AppearancePreference appearance() const { return m_appearance; }
    // Writes "appearance" and applies it on every call, changed or not.
    void setAppearance(AppearancePreference appearance);
    const KeyCombo& shortcut() const { return m_shortcut; }
    void setShortcutValue(const KeyCombo& combo);
    const ShortcutService::Status& shortcutStatus() const { return m_shortcutStatus; }
    void setShortcutStatus(const ShortcutService::Status& status);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool completed);
    bool isAccessibilityTrusted() const { return m_isAccessibilityTrusted; }
    void setAccessibilityTrusted(bool trusted);
    const std::optional<QString>& lastSkipMessage() const { return m_lastSkipMessage; }
    void setLastSkipMessage(const std::optional<QString>& message);
    SettingsTab settingsTab() const { return m_settingsTab; }
    void setSettingsTab(SettingsTab tab);
    // Not observed: the most recently activated application other than this one.
    const std::optional<platform::RunningApplication>& lastExternalApp() const { return m_lastExternalApp; }

    // Start-up, once, when the application has finished launching.
    void launch();
    // Onboarding is over, however it ended (Done, or its window closed): marks it complete in the model and
    // the preferences, and, after launch, starts capture as launch does for a completed onboarding when
    // monitoring is on and capture is not running yet (what is on the clipboard now is taken at once).
    void completeOnboarding();

    // Switches capture on or off and remembers the choice; switching on takes what is on the clipboard
    // now as the baseline.
    void setMonitoring(bool enabled);
    // Makes the combination the hot key, stores it and registers it.
    void setShortcut(const KeyCombo& combo);
    // Registers the stored combination again after the shortcut recorder suspended it.
    void resumeShortcut();
    // Hands new limits to the store and remembers the limits it keeps.
    void setLimits(const HistoryLimits& limits);
    // Asks for Accessibility trust (letting the system prompt) and records the answer.
    void requestAccessibility();
    // Registers or unregisters the program as a login item; throws platform::LoginItemError.
    void setLaunchAtLogin(bool enabled);
    platform::LoginItem& loginItem() const { return *m_environment.loginItem; }
    // Applies `appearance` to the whole application.
    void applyAppearance();

    // The hot key's action: closes the panel when it is visible, else shows it.
    void togglePanel();
    // The monitor's event handler: remembers the message of a skip worth telling.
    void handleMonitorEvent(const ClipboardMonitor::Event& event);
    // The workspace's activation handler: remembers an application other than this one.
    void trackFrontmostApp(const std::optional<platform::RunningApplication>& app);

signals:
    void monitoringEnabledChanged();
    void captureRunningChanged();
    void directPasteEnabledChanged();
    void appearanceChanged();
    void shortcutChanged();
    void shortcutStatusChanged();
    void hasCompletedOnboardingChanged();
    void isAccessibilityTrustedChanged();
    void lastSkipMessageChanged();
    void settingsTabChanged();
    void clockChanged();

private:
    std::unique_ptr<HistoryStore> openHistory(const HistoryLimits& limits);
    void writeJSON(const QString& key, const std::optional<QByteArray>& json);

    AppEnvironment m_environment;

    // Built in this order.
    std::unique_ptr<ShortcutService> m_shortcuts;
    ShortcutService::Status m_shortcutStatus = ShortcutService::Status::registered();
    bool m_isAccessibilityTrusted = false;
    std::optional<QString> m_lastSkipMessage;
    SettingsTab m_settingsTab = SettingsTab::general;
    std::optional<platform::RunningApplication> m_lastExternalApp;
    BrandConfig m_brand;
    std::shared_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<PrivacyService> m_privacy;
    std::optional<QString> m_storageWarning;
    std::unique_ptr<HistoryStore> m_store;
    std::unique_ptr<SystemPasteboard> m_pasteboard;
    std::unique_ptr<ClipboardMonitor> m_monitor;
    std::unique_ptr<UpdateService> m_updates;
    bool m_hasCompletedOnboarding = false;
    bool m_monitoringEnabled = false;
    bool m_directPasteEnabled = false;
    AppearancePreference m_appearance = AppearancePreference::system;
    KeyCombo m_shortcut;

    std::unique_ptr<PanelCoordinator> m_panel;
    std::unique_ptr<PasteCoordinator> m_paste;
    std::unique_ptr<WindowCoordinator> m_windows;
    bool m_launched = false;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
};
