/*
 * Builds the application's model from a set of platform services and keeps its preferences,
 * history and clipboard capture in step. The constructor opens the history and reads the stored
 * preferences without starting capture; launch() then registers the hot key, connects the
 * callbacks and either starts capture or shows onboarding. Plain setters change a value in memory
 * and signal it, while the actions also save the preference and drive the service behind it. The
 * panel, paste and window coordinators are made on first use and refer back to the model, so they
 * are destroyed before its services. A history that cannot be opened is replaced by one in memory,
 * with a warning kept.
 */
#include "AppModel.h"

#include "Accessibility.h"
#include "DisplaySettings.h"
#include "FileLock.h"
#include "FileUserDefaults.h"
#include "KeyEvents.h"
#include "Keychain.h"
#include "LoginItem.h"
#include "PanelCoordinator.h"
#include "PasteCoordinator.h"
#include "Pasteboard.h"
#include "SystemPasteboard.h"
#include "URLOpener.h"
#include "ViewFactory.h"
#include "WindowCoordinator.h"
#include "X11Pasteboard.h"
#include "XdgDirectories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <sys/stat.h>
#include <utility>

// Enumerations

QString AppearancePreferences::rawValue(AppearancePreference preference)
{
    // setAppearance() stores these strings. If one is changed, a preference saved under the old
    // spelling is no longer recognised and falls back to the system appearance at the next start.
    switch (preference) {
    case AppearancePreference::system:
        return QStringLiteral("system");
    case AppearancePreference::light:
        return QStringLiteral("light");
    case AppearancePreference::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return QStringLiteral("system");
}

std::optional<AppearancePreference> AppearancePreferences::fromRawValue(const QString& raw)
{
    // Searching through rawValue() keeps both directions in agreement without a second table. The
    // comparison is exact, so "Dark" or an empty string finds nothing.
    for (const AppearancePreference preference : allCases)
        if (rawValue(preference) == raw)
            return preference;
    return std::nullopt;
}

QString SettingsTabs::rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("general");
    case SettingsTab::history:
        return QStringLiteral("history");
    case SettingsTab::privacy:
        return QStringLiteral("privacy");
    case SettingsTab::directPaste:
        return QStringLiteral("directPaste");
    }
    return QStringLiteral("general");
}

std::optional<SettingsTab> SettingsTabs::fromRawValue(const QString& raw)
{
    // The same search as for appearances: a new tab is found here once it is in allCases and has
    // its own raw value.
    for (const SettingsTab tab : allCases)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

QString SettingsTabs::label(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::history:
        return QStringLiteral("History");
    case SettingsTab::privacy:
        return QStringLiteral("Privacy");
    case SettingsTab::directPaste:
        return QStringLiteral("Direct Paste");
    }
    return {};
}

QString SettingsTabs::symbol(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::history:
        return QStringLiteral("clock.arrow.circlepath");
    case SettingsTab::privacy:
        return QStringLiteral("hand.raised");
    case SettingsTab::directPaste:
        return QStringLiteral("arrow.down.doc");
    }
    return {};
}

int SettingsTabs::contentHeight(SettingsTab tab)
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
    // A value outside the enumerators gets the height of the General tab.
    return 360;
}

size_t qHash(AppearancePreference preference, size_t seed)
{
    // Equal values have equal raw strings and so equal hashes. Two cases sharing a string would
    // still work in a hash, but would collide.
    return qHash(AppearancePreferences::rawValue(preference), seed);
}

size_t qHash(SettingsTab tab, size_t seed)
{
    return qHash(SettingsTabs::rawValue(tab), seed);
}

// Environment

namespace {

// The history's folder is held by one process at a time: a second program that reached it (another login
// session of the same user) keeps its history in memory rather than write the same database.
std::unique_ptr<HistoryStore> openExclusively(const QString& folder, KeyStore& keyStore, const HistoryLimits& limits)
{
    // The folder is private from the start (the store makes sure of that again when it opens).
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // The lock file lies inside the folder, so the folder has to exist by now. The lock is taken
    // before the store is opened, so a process that fails to get it does not touch the database.
    auto lock = platform::FileLock::tryLock(QDir(folder).filePath(QStringLiteral("History.lock")));
    // AppModel::openHistory() catches this and carries on with a history in memory.
    if (!lock)
        throw HistoryError::database(QStringLiteral("The history is in use by another instance of the program."));
    // If opening throws, the local pointer still owns the lock and frees it on the way out.
    std::unique_ptr<HistoryStore> store = HistoryStore::openPersistent(folder, keyStore, limits);
    // The lock lasts as long as the store.
    lock->setParent(store.get());
    // The store owns the lock from here on. Without the release, the local pointer would delete it
    // on return and unlock the folder while the store is still in use.
    lock.release();
    return store;
}

} // namespace

AppEnvironment AppEnvironment::system(std::shared_ptr<ViewFactory> views, std::shared_ptr<KeyStore> keyStore)
{
    AppEnvironment environment;
    environment.brand = BrandConfig::current();
    // The same identifier names the preferences file and the autostart entry here, and the history
    // folder and keychain entry in openHistory().
    const QString bundleIdentifier = environment.brand.bundleIdentifier;
    environment.defaults = std::make_shared<platform::FileUserDefaults>(
        platform::FileUserDefaults::standardFilePath(bundleIdentifier));
    environment.hotKeys = platform::HotKeyCenter::system();
    environment.keychain = platform::Keychain::system();
    environment.keyStore = std::move(keyStore);
    environment.applicationSupportDirectory = platform::xdgDataDirectories().value(0);
    environment.openStore = &openExclusively;
    // The pasteboard and the key events share this one clipboard object, and it lives until the
    // last of them lets go.
    const auto clipboard = std::make_shared<platform::X11Pasteboard>();
    environment.pasteboard = clipboard;
    environment.keyEvents = platform::KeyEvents::system(clipboard);
    environment.workspace = &platform::sharedWorkspace();
    environment.accessibility = platform::Accessibility::system();
    environment.loginItem = std::make_shared<platform::AutostartLoginItem>(
        bundleIdentifier, environment.brand.displayName, QCoreApplication::applicationFilePath());
    environment.updaterFactory = platform::systemUpdaterFactory();
    environment.views = std::move(views);
    // trackFrontmostApp() compares against this id to leave out the program's own windows.
    environment.processIdentifier = QCoreApplication::applicationPid();
    return environment;
}

// Construction

namespace {
// A plain pointer that owns nothing by itself: makeShared() sets it, and releaseShared() or the
// model's destructor clears it.
AppModel* sharedInstance = nullptr;
}

AppModel::AppModel(AppEnvironment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)), m_brand(m_environment.brand)
{
    // Views, store opener, key events and URL opener may be left out and get a fallback.
    // Preferences, pasteboard, workspace and accessibility have none and must be set by the
    // caller.
    if (!m_environment.views)
        m_environment.views = std::make_shared<PlaceholderViews>();
    // This fallback opens the history without the lock file; AppEnvironment::system() supplies
    // openExclusively() instead.
    if (!m_environment.openStore)
        m_environment.openStore = &HistoryStore::openPersistent;
    if (!m_environment.keyEvents)
        m_environment.keyEvents = platform::KeyEvents::system();
    if (!m_environment.urlOpener)
        m_environment.urlOpener = platform::URLOpener::system();

    // 1-4: the hot-key service (nothing registered yet), its status, the trust check, the plain state.
    m_shortcuts = std::make_unique<ShortcutService>(m_environment.hotKeys);
    // A starting value only, so that no failure is reported before launch() has tried to register
    // the shortcut.
    m_shortcutStatus = ShortcutService::Status::registered();
    m_isAccessibilityTrusted = m_environment.accessibility->isProcessTrusted(false);

    // 5-7: the configuration (copied above), the preferences, the privacy filter.
    m_defaults = m_environment.defaults;
    m_privacy = std::make_unique<PrivacyService>(*m_defaults);

    // 8-11: the limits as stored (the store clamps them), then the history.
    HistoryLimits limits = ProductPolicy::defaultLimits;
    if (const std::optional<QByteArray> data = m_defaults->data(historyLimitsKey))
        limits = HistoryLimits::fromJSONOrDefault(*data);
    // Opening may set m_storageWarning, but it always yields a store, so the code below can use it
    // without a check.
    m_store = openHistory(limits);

    // 12-14: the pasteboard, the monitor (not started), the updater.
    m_pasteboard = std::make_unique<SystemPasteboard>(*m_environment.pasteboard);
    platform::Workspace* workspace = m_environment.workspace;
    // The monitor is handed the pasteboard, privacy filter, store and preferences by reference, so
    // all four are made first. The callback captures the workspace pointer rather than the model;
    // the workspace must outlive the monitor.
    m_monitor = std::make_unique<ClipboardMonitor>(
        *m_pasteboard, *m_privacy, *m_store, *m_defaults, pollingInterval,
        [workspace](const std::optional<QString>& marker, const std::optional<platform::PasteboardChange>& change) {
            return ClipboardMonitor::workspaceSource(marker, change, *workspace);
        },
        m_environment.sessionEvents);
    connect(m_monitor.get(), &ClipboardMonitor::runningChanged, this, &AppModel::captureRunningChanged);
    m_updates = std::make_unique<UpdateService>(m_brand, m_environment.updaterFactory);

    // 15-17: the stored preferences, taken as they are (nothing is applied or written back).
    m_hasCompletedOnboarding = m_defaults->boolean(hasCompletedOnboardingKey);
    m_monitoringEnabled = m_defaults->boolean(monitoringEnabledKey);
    m_directPasteEnabled = m_defaults->boolean(directPasteEnabledKey);
    // Two fallbacks in a row: a missing preference becomes an empty string, which matches no raw
    // value and so gives the system appearance. An unknown string such as "sepia" ends the same
    // way.
    m_appearance = AppearancePreferences::fromRawValue(m_defaults->string(appearanceKey).value_or(QString()))
                       .value_or(AppearancePreference::system);
    m_shortcut = KeyCombo::defaultCombo();
    // Stored data that cannot be read as a key combination gives the default one, as if nothing
    // had been stored.
    if (const std::optional<QByteArray> data = m_defaults->data(shortcutKey))
        m_shortcut = KeyCombo::fromJson(*data).value_or(KeyCombo::defaultCombo());
}

std::unique_ptr<HistoryStore> AppModel::openHistory(const HistoryLimits& limits)
{
    const QString folder = QDir(m_environment.applicationSupportDirectory).filePath(m_brand.bundleIdentifier);
    std::shared_ptr<KeyStore> keyStore = m_environment.keyStore;
    // A key store made here lives only until this function returns, so the reference passed to the
    // opener is good only during the opening.
    if (!keyStore)
        keyStore = std::make_shared<KeychainKeyStore>(m_brand.bundleIdentifier, m_environment.keychain);
    try {
        return m_environment.openStore(folder, *keyStore, limits);
    } catch (const HistoryError& error) {
        // A missing key gets its own warning; any other failure gets the general one. In both
        // cases control goes on to the history in memory.
        m_storageWarning = error.kind() == HistoryError::Kind::keyUnavailable ? keychainWarning : openingWarning;
    } catch (const std::exception&) {
        m_storageWarning = openingWarning;
    }
    // Held in memory under a fresh key; nothing of it outlives the process.
    try {
        return std::make_unique<HistoryStore>(std::nullopt, Cipher::randomKey(), limits);
    } catch (const std::exception& error) {
        // qFatal() ends the process, so this function never returns without a store.
        qFatal("The in-memory history could not be created: %s", error.what());
    }
}

AppModel::~AppModel()
{
    // The coordinators refer to the model and go first; the hot key is released before anything else of
    // the services goes.
    m_windows.reset();
    m_paste.reset();
    m_panel.reset();
    m_shortcuts->unregister();
    // The monitor is already gone if closeServicesAtExit() ran before.
    if (m_monitor) {
        // Nobody is told of a stop while the model goes.
        m_monitor->disconnect(this);
        m_monitor->stop();
    }
    // Covers a shared model deleted directly. A model made apart from makeShared() leaves the
    // pointer alone.
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

AppModel& AppModel::shared()
{
    // The assertion is absent from release builds, so callers must come after makeShared() or ask
    // hasShared() first.
    Q_ASSERT(sharedInstance);
    return *sharedInstance;
}

bool AppModel::hasShared()
{
    return sharedInstance != nullptr;
}

AppModel& AppModel::makeShared(AppEnvironment environment)
{
    Q_ASSERT(!sharedInstance);
    sharedInstance = new AppModel(std::move(environment));
    return *sharedInstance;
}

void AppModel::releaseShared()
{
    // Deleting null does nothing, so this may be called when no shared model exists.
    delete sharedInstance;
    sharedInstance = nullptr;
}

void AppModel::closeServicesAtExit()
{
    // Ends the services but leaves the model itself alive. Capture stops and the monitor goes
    // before the store it was given. Afterwards the model has neither, so setMonitoring() and
    // setLimits() must not be called, nor this function a second time.
    AppModel* model = sharedInstance;
    if (!model)
        return;
    model->m_shortcuts->unregister();
    model->m_monitor->disconnect(model);
    model->m_monitor->stop();
    model->m_monitor.reset();
    model->m_store.reset();
}

// Coordinators

PanelCoordinator& AppModel::panel()
{
    // Made on first use, because the coordinator takes the finished model; the constructor could
    // only offer one half built.
    if (!m_panel)
        m_panel = std::make_unique<PanelCoordinator>(*this);
    return *m_panel;
}

PasteCoordinator& AppModel::paste()
{
    if (!m_paste)
        m_paste = std::make_unique<PasteCoordinator>(*this);
    return *m_paste;
}

WindowCoordinator& AppModel::windows()
{
    if (!m_windows)
        m_windows = std::make_unique<WindowCoordinator>(*this);
    return *m_windows;
}

// Observed state

void AppModel::setMonitoringEnabled(bool enabled)
{
    if (m_monitoringEnabled == enabled)
        return;
    // Changes the value in memory only. setMonitoring() is the one that also saves it and starts
    // or stops capture.
    m_monitoringEnabled = enabled;
    emit monitoringEnabledChanged();
}

bool AppModel::captureRunning() const
{
    // Tells whether capture really runs, which can differ from m_monitoringEnabled: during
    // onboarding the preference may be on while the monitor is stopped.
    return m_monitor && m_monitor->isRunning();
}

CaptureState AppModel::captureState(const QDateTime& now) const
{
    return captureState(captureRunning(), m_privacy->pausedUntil(), now);
}

CaptureState AppModel::captureState(bool captureOn, const std::optional<QDateTime>& pausedUntil, const QDateTime& now)
{
    // Off wins over a pause: with capture stopped and a pause lasting another hour, the result is
    // off.
    if (!captureOn)
        return CaptureState::off;
    return PrivacyService::pauseRuns(pausedUntil, now) ? CaptureState::paused : CaptureState::running;
}

void AppModel::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    emit clockChanged();
}

void AppModel::setDirectPasteEnabled(bool enabled)
{
    // The comparison has to come before the assignment. The preference is written even when
    // nothing changed, but the signal is sent only on a change.
    const bool changed = m_directPasteEnabled != enabled;
    m_directPasteEnabled = enabled;
    m_defaults->set(directPasteEnabledKey, enabled);
    if (changed)
        emit directPasteEnabledChanged();
}

void AppModel::setAppearance(AppearancePreference appearance)
{
    const bool changed = m_appearance != appearance;
    m_appearance = appearance;
    m_defaults->set(appearanceKey, AppearancePreferences::rawValue(appearance));
    // The new look is applied before the signal, so listeners that redraw already find it in
    // force.
    applyAppearance();
    if (changed)
        emit appearanceChanged();
}

void AppModel::setShortcutValue(const KeyCombo& combo)
{
    if (m_shortcut == combo)
        return;
    m_shortcut = combo;
    emit shortcutChanged();
}

void AppModel::setShortcutStatus(const ShortcutService::Status& status)
{
    if (m_shortcutStatus == status)
        return;
    m_shortcutStatus = status;
    emit shortcutStatusChanged();
}

void AppModel::setHasCompletedOnboarding(bool completed)
{
    if (m_hasCompletedOnboarding == completed)
        return;
    m_hasCompletedOnboarding = completed;
    emit hasCompletedOnboardingChanged();
}

void AppModel::setAccessibilityTrusted(bool trusted)
{
    if (m_isAccessibilityTrusted == trusted)
        return;
    m_isAccessibilityTrusted = trusted;
    emit isAccessibilityTrustedChanged();
}

void AppModel::setLastSkipMessage(const std::optional<QString>& message)
{
    if (m_lastSkipMessage == message)
        return;
    m_lastSkipMessage = message;
    emit lastSkipMessageChanged();
}

void AppModel::setSettingsTab(SettingsTab tab)
{
    if (m_settingsTab == tab)
        return;
    m_settingsTab = tab;
    emit settingsTabChanged();
}

// Start-up

void AppModel::launch()
{
    Q_ASSERT(!m_launched);
    m_launched = true;

    applyAppearance();

    // The callbacks are held by services, so they check this pointer, which turns null once the
    // model is destroyed, instead of trusting a captured address.
    const QPointer<AppModel> weak(this);
    m_shortcuts->onPress = [weak] {
        if (weak)
            weak->togglePanel();
    };
    // Registered after onPress is set, so the first press already has a handler. The result
    // replaces the constructor's starting status.
    setShortcutStatus(m_shortcuts->registerCombo(m_shortcut));

    m_monitor->onEvent = [weak](const ClipboardMonitor::Event& event) {
        if (weak)
            weak->handleMonitorEvent(event);
    };

    // Naming the model as receiver ends the connection with the model. The assertion checks that
    // activations arrive on the model's own thread, as the tracked app has no lock.
    connect(m_environment.workspace, &platform::Workspace::didActivateApplication, this,
            [this](const platform::RunningApplication& app) {
                Q_ASSERT(QThread::currentThread() == thread());
                trackFrontmostApp(app);
            });
    // The signal reports later activations only, so the application in front right now is read
    // directly.
    m_lastExternalApp = m_environment.workspace->frontmostApplication();

    // Until onboarding is complete, capture stays stopped even if monitoring is stored as on;
    // completeOnboarding() starts it then.
    if (m_hasCompletedOnboarding) {
        if (m_monitoringEnabled)
            m_monitor->start(true);
    } else {
        windows().showOnboarding();
    }
}

void AppModel::completeOnboarding()
{
    setHasCompletedOnboarding(true);
    m_defaults->set(hasCompletedOnboardingKey, true);
    // Launch left capture stopped while onboarding was not complete; an onboarding shown again after an
    // interrupted first run may end without either of its choices, with monitoring stored as on.
    if (m_launched && m_monitoringEnabled)
        m_monitor->start(true);
}

void AppModel::togglePanel()
{
    PanelCoordinator& coordinator = panel();
    if (coordinator.isVisible())
        coordinator.close();
    else
        coordinator.show();
}

void AppModel::handleMonitorEvent(const ClipboardMonitor::Event& event)
{
    // Only skipped copies that carry a reason go further, which also makes reading the optional
    // below valid.
    if (event.kind() != ClipboardMonitor::Event::Case::skipped || !event.skipReason())
        return;
    const SkipReason& reason = *event.skipReason();
    // The program's own writes and copies made during a pause are expected, so they leave the last
    // message as it was.
    if (reason.kind() == SkipReason::Case::ownWrite || reason.kind() == SkipReason::Case::paused)
        return;
    setLastSkipMessage(reason.message());
}

void AppModel::trackFrontmostApp(const std::optional<platform::RunningApplication>& app)
{
    // When the program itself comes to the front, the previous entry stays: after an editor and
    // then the panel are activated, m_lastExternalApp is still the editor.
    if (!app || app->processIdentifier == m_environment.processIdentifier)
        return;
    m_lastExternalApp = app;
}

// Actions

void AppModel::setMonitoring(bool enabled)
{
    // The wish is signalled and saved before the monitor acts; the actual running state is
    // reported separately through captureRunningChanged.
    setMonitoringEnabled(enabled);
    m_defaults->set(monitoringEnabledKey, enabled);
    if (enabled)
        m_monitor->start(false);
    else
        m_monitor->stop();
}

void AppModel::writeJSON(const QString& key, const std::optional<QByteArray>& json)
{
    // No value removes the key, so the next start finds nothing stored and uses the default.
    if (json)
        m_defaults->set(key, *json);
    else
        m_defaults->remove(key);
}

void AppModel::setShortcut(const KeyCombo& combo)
{
    // The combination is kept and saved before it is registered, so it stays the user's choice
    // even if registration fails; the failure shows only in the status.
    setShortcutValue(combo);
    writeJSON(shortcutKey, combo.toJson());
    setShortcutStatus(m_shortcuts->registerCombo(combo));
}

void AppModel::resumeShortcut()
{
    // Registers the current combination again without saving it, for use after the hot key was
    // released.
    setShortcutStatus(m_shortcuts->registerCombo(m_shortcut));
}

void AppModel::setLimits(const HistoryLimits& limits)
{
    try {
        m_store->setLimits(limits);
    } catch (const std::exception&) {
        // The preference then records the limits still in force.
    }
    std::optional<QByteArray> json;
    try {
        // Read back from the store rather than taken from the argument, because the store may have
        // clamped the values. If encoding fails, json stays empty and writeJSON() removes the
        // preference.
        json = m_store->limits().toJSON();
    } catch (const CoderError&) {
    }
    writeJSON(historyLimitsKey, json);
}

void AppModel::requestAccessibility()
{
    setAccessibilityTrusted(m_environment.accessibility->isProcessTrusted(true));
}

void AppModel::setLaunchAtLogin(bool enabled)
{
    if (enabled)
        m_environment.loginItem->registerItem();
    else
        m_environment.loginItem->unregisterItem();
}

void AppModel::applyAppearance()
{
    // The constructor only reads the preference; launch() and setAppearance() call this to put it
    // into effect. Passing no value sets no appearance of the program's own.
    switch (m_appearance) {
    case AppearancePreference::system:
        platform::DisplaySettings::setApplicationAppearance(std::nullopt);
        break;
    case AppearancePreference::light:
        platform::DisplaySettings::setApplicationAppearance(platform::Appearance::aqua);
        break;
    case AppearancePreference::dark:
        platform::DisplaySettings::setApplicationAppearance(platform::Appearance::darkAqua);
        break;
    }
}
