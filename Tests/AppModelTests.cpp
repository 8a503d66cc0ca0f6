// The application model: construction order and what it reads, launch, preferences and their side
// effects, the storage fallback, skip messages and the front application, all on test doubles.
#include "AppTestSupport.h"
#include "Dates.h"
#include "DisplaySettings.h"
#include "HistoryStoreSupport.h"
#include "PanelCoordinator.h"
#include "PrefetchedKeyStore.h"
#include "WindowCoordinator.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>
#include <QTest>
#include <gtest/gtest.h>

using platform::RunningApplication;

namespace {

// The name repeats the bundle identifier and the window number repeats the process number, so two
// calls with the same arguments give equal records. The tests rely on this when they build the
// expected application afresh.
platform::RunningApplication app(qint64 pid, const QString& bundleID)
{
    platform::RunningApplication a;
    a.processIdentifier = pid;
    a.bundleIdentifier = bundleID;
    a.localizedName = bundleID;
    a.windowID = quint32(pid);
    return a;
}

// A missing or unreadable file gives the same empty bytes as an empty one. A before and after
// comparison therefore also works where no file exists, but it cannot tell these cases apart.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AppModelTest : public ::testing::Test {
protected:
    // Declared before the model, so it is destroyed after it: the model can still reach its
    // doubles while it is being torn down.
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;

    // Preferences, keychain and accessibility are read while the model is constructed, so a test
    // arranges those doubles before calling this. The reference holds until the model is reset or
    // made again.
    AppModel& make()
    {
        model = std::make_unique<AppModel>(doubles.environment());
        return *model;
    }
};

TEST_F(AppModelTest, AFirstRunWithEmptyPreferencesReadsTheDefaultsAndChangesNothing)
{
    AppModel& m = make();

    EXPECT_FALSE(m.monitoringEnabled());
    EXPECT_FALSE(m.directPasteEnabled());
    EXPECT_FALSE(m.hasCompletedOnboarding());
    EXPECT_EQ(m.appearance(), AppearancePreference::system);
    EXPECT_EQ(m.shortcut(), (KeyCombo{9, 0x300}));
    // This is the starting value, not the result of a registration: the hot key double is still
    // empty, as checked below. Only launch registers the stored combination.
    EXPECT_EQ(m.shortcutStatus(), ShortcutService::Status::registered());
    EXPECT_EQ(m.settingsTab(), SettingsTab::general);
    EXPECT_FALSE(m.lastSkipMessage());
    EXPECT_FALSE(m.lastExternalApp());
    EXPECT_FALSE(m.storageWarning());
    EXPECT_TRUE(m.store().isPersistent());
    EXPECT_EQ(m.store().limits(), ProductPolicy::defaultLimits);
    EXPECT_TRUE(m.isAccessibilityTrusted());
    // Construction asks for the trust state once, with false, meaning without prompting the user.
    // Only an explicit request adds a true to this list.
    EXPECT_EQ(doubles.accessibility->prompts, QList<bool>{false});
    EXPECT_EQ(m.brand().bundleIdentifier, BrandConfig::placeholderBundleIdentifier);

    // Construction registers nothing, starts nothing, opens nothing and writes no preference.
    EXPECT_EQ(doubles.defaults->writes(), 0);
    EXPECT_TRUE(doubles.hotKeys->registered.empty());
    EXPECT_FALSE(m.monitor().isRunning());
    EXPECT_FALSE(m.hasWindows());
    EXPECT_FALSE(m.hasPanel());
    EXPECT_TRUE(QFile::exists(doubles.databasePath()));
    // The key was made and kept in the keychain under the bundle identifier.
    EXPECT_TRUE(doubles.keychain->item(BrandConfig::placeholderBundleIdentifier, "history-encryption-key"));
}

// Each row stores one preference, builds a model on it and checks the one property read from it. A
// value of the wrong type or form must act like a missing one, without an error and without being
// overwritten.
TEST_F(AppModelTest, StoredPreferencesAreReadAsTheyAreAndUnreadableOnesAsMissing)
{
    struct Case {
        const char* name;
        QString key;
        platform::PreferenceValue stored;
        std::function<void(const AppModel&)> check;
    };
    // Each value is above what the store accepts, and the store ends up with the default limits.
    // The cast comes before the shift because shifting a plain int by 40 bits is undefined.
    const HistoryLimits above{10'000'000, 99'999, qint64(1) << 40};
    // Types are matched strictly: the text "true" and the integer 1 are not booleans, and a
    // shortcut must be bytes, not text. In the recorded shortcut the decimal 2304 is 0x900 (9 ×
    // 256). The junk value passes its length, 6, because it contains a zero byte that would
    // otherwise end it.
    const Case cases[] = {
        {"appearance light", "appearance", QString("light"),
         [](const AppModel& m) { EXPECT_EQ(m.appearance(), AppearancePreference::light); }},
        {"appearance dark", "appearance", QString("dark"),
         [](const AppModel& m) { EXPECT_EQ(m.appearance(), AppearancePreference::dark); }},
        {"appearance with a capital", "appearance", QString("Dark"),
         [](const AppModel& m) { EXPECT_EQ(m.appearance(), AppearancePreference::system); }},
        {"appearance of the wrong type", "appearance", true,
         [](const AppModel& m) { EXPECT_EQ(m.appearance(), AppearancePreference::system); }},
        {"monitoring on", "monitoringEnabled", true, [](const AppModel& m) { EXPECT_TRUE(m.monitoringEnabled()); }},
        {"monitoring as text", "monitoringEnabled", QString("true"),
         [](const AppModel& m) { EXPECT_FALSE(m.monitoringEnabled()); }},
        {"direct paste on", "directPasteEnabled", true,
         [](const AppModel& m) { EXPECT_TRUE(m.directPasteEnabled()); }},
        {"onboarding done", "hasCompletedOnboarding", true,
         [](const AppModel& m) { EXPECT_TRUE(m.hasCompletedOnboarding()); }},
        {"onboarding as an integer", "hasCompletedOnboarding", qint64(1),
         [](const AppModel& m) { EXPECT_FALSE(m.hasCompletedOnboarding()); }},
        {"a recorded shortcut", "shortcut", QByteArray(R"({"keyCode":8,"modifiers":2304})"),
         [](const AppModel& m) { EXPECT_EQ(m.shortcut(), (KeyCombo{8, 0x900})); }},
        {"a shortcut without modifiers", "shortcut", QByteArray(R"({"keyCode":8})"),
         [](const AppModel& m) { EXPECT_EQ(m.shortcut(), KeyCombo::defaultCombo()); }},
        {"a shortcut that is junk", "shortcut", QByteArray("\xff\x00junk", 6),
         [](const AppModel& m) { EXPECT_EQ(m.shortcut(), KeyCombo::defaultCombo()); }},
        {"a shortcut stored as text", "shortcut", QString(R"({"keyCode":8,"modifiers":2304})"),
         [](const AppModel& m) { EXPECT_EQ(m.shortcut(), KeyCombo::defaultCombo()); }},
        {"limits above the maxima", "historyLimits", above.toJSON(),
         [](const AppModel& m) { EXPECT_EQ(m.store().limits(), ProductPolicy::defaultLimits); }},
        {"limits of one day and 100 items", "historyLimits",
         HistoryLimits{86'400, 100, 20'971'520}.toJSON(),
         [](const AppModel& m) { EXPECT_EQ(m.store().limits(), (HistoryLimits{86'400, 100, 20'971'520})); }},
        {"limits that do not decode", "historyLimits", QByteArray("{\"maxAge\":1}"),
         [](const AppModel& m) { EXPECT_EQ(m.store().limits(), ProductPolicy::defaultLimits); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        // New doubles for each row, so that no preference stored by an earlier row is seen by a
        // later one.
        AppDoubles fresh;
        fresh.defaults->setValue(c.key, c.stored);
        // Counted after the row's own value is stored, so the comparison below sees only writes
        // made by the model's construction.
        const int writesBefore = fresh.defaults->writes();
        AppModel m(fresh.environment());
        c.check(m);
        // Nothing read is rewritten: the stored value stays exactly as it was.
        EXPECT_EQ(fresh.defaults->writes(), writesBefore);
        EXPECT_EQ(fresh.defaults->value(c.key), std::optional<platform::PreferenceValue>(c.stored));
    }
}

// Two kinds of failure are told apart: the key cannot be read or kept, or the key is there but the
// database cannot be opened. Either way the model is built, works in memory and carries the
// matching warning.
TEST_F(AppModelTest, AStoreThatCannotBeOpenedFallsBackToMemoryWithTheRightWarning)
{
    struct Case {
        const char* name;
        // Runs on the doubles before the model exists, as the store is opened during construction.
        std::function<void(AppDoubles&)> arrange;
        QString warning;
    };
    const Case cases[] = {
        {"a locked keyring",
         [](AppDoubles& d) { d.keychain->copyMatchingStatus = platform::KeychainStatus::interactionNotAllowed; },
         AppModel::keychainWarning},
        {"no keyring service",
         [](AppDoubles& d) { d.keychain->copyMatchingStatus = platform::KeychainStatus::notAvailable; },
         AppModel::keychainWarning},
        {"a keyring that refuses the new key",
         [](AppDoubles& d) { d.keychain->addStatus = platform::KeychainStatus::noSuchKeychain; },
         AppModel::keychainWarning},
        {"a database that is not a database, with its key in the keyring",
         [](AppDoubles& d) {
             // The key is placed in the keychain first, so that fetching it succeeds and the
             // failure comes from the file. Without it this row would not show that an existing
             // key leads to the opening warning.
             const SymmetricKey key = testKey();
             d.keychain->setItem(BrandConfig::placeholderBundleIdentifier, "history-encryption-key",
                                 {QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()))});
             // No model has run on these doubles yet, so the folder has to be made before a file
             // can be written into it.
             QDir().mkpath(d.historyFolder());
             QFile file(d.databasePath());
             // A fatal assertion leaves only this lambda, not the test. The lambda must return
             // nothing for it to compile.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // 8192 bytes of one letter: enough content to be read as a file, but with no valid
             // database header.
             file.write(QByteArray(8192, 'x'));
         },
         AppModel::openingWarning},
        {"a folder that is a file",
         [](AppDoubles& d) {
             // A plain file takes the folder's place, so no database can be created beneath it.
             // The database bytes are then empty both before and after.
             QFile file(d.historyFolder());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("not a folder");
         },
         AppModel::openingWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppDoubles d;
        c.arrange(d);
        // Taken before the model is built, because opening the store is the step that could
        // overwrite or delete a damaged file.
        const QByteArray databaseBefore = fileBytes(d.databasePath());
        AppModel m(d.environment());

        EXPECT_EQ(m.storageWarning(), std::optional<QString>(c.warning));
        EXPECT_FALSE(m.store().isPersistent());
        // The in-memory history works, and the file on disk was left as it was.
        CapturedClip clip = textClip(QStringLiteral("kept in memory only"));
        // Adding must work without a disk behind it; the byte comparison that follows shows that
        // the clip did not reach the old file either.
        m.store().add(clip);
        EXPECT_EQ(m.store().items().size(), 1);
        EXPECT_EQ(fileBytes(d.databasePath()), databaseBefore);
    }
}

// Nothing is stored beforehand, so onboarding is incomplete and monitoring is off. Launch must
// then register the hot key and show the window, but leave the clipboard alone.
TEST_F(AppModelTest, TheFirstLaunchRegistersTheHotKeyAndOpensTheOnboardingWithoutCapturing)
{
    doubles.workspace.front = app(77, "org.example.editor");
    // Put there so that the empty history below means something: there was text to take, and
    // launch did not take it.
    doubles.pasteboard->setContents({{{"public.utf8-plain-text", "copied before the first start"}}});
    AppModel& m = make();

    m.launch();

    // Fatal, because the next lines dereference the first registration, which would be undefined
    // on an empty map.
    ASSERT_EQ(doubles.hotKeys->registered.size(), 1u);
    EXPECT_EQ(doubles.hotKeys->registered.begin()->second.keyCode, 9u);
    EXPECT_EQ(doubles.hotKeys->registered.begin()->second.modifiers, 0x300u);
    EXPECT_EQ(m.shortcutStatus(), ShortcutService::Status::registered());
    ASSERT_TRUE(m.hasWindows());
    ASSERT_NE(m.windows().onboardingWindow(), nullptr);
    EXPECT_TRUE(m.windows().onboardingWindow()->isVisible());
    EXPECT_FALSE(m.monitor().isRunning());
    EXPECT_TRUE(m.store().items().isEmpty());
    EXPECT_EQ(m.lastExternalApp(), std::optional(app(77, "org.example.editor")));
}

// With onboarding done, launch goes by the stored monitoring switch: on starts the monitor and
// takes the waiting text, off does neither. No window is created in either case.
TEST_F(AppModelTest, ALaterLaunchStartsCaptureAndTakesWhatWasCopiedMeanwhile)
{
    struct Case {
        const char* name;
        bool monitoring;
        bool captures;
    };
    for (const Case& c : {Case{"monitoring on", true, true}, Case{"monitoring off", false, false}}) {
        SCOPED_TRACE(c.name);
        AppDoubles d;
        d.defaults->set(AppModel::hasCompletedOnboardingKey, true);
        d.defaults->set(AppModel::monitoringEnabledKey, c.monitoring);
        // The last count seen is 1 and the clipboard stands at 5, so the monitor can tell that
        // something was copied since it last ran and takes it at launch.
        d.defaults->set(ClipboardMonitor::lastObservedChangeCountKey, qint64(1));
        d.pasteboard->setContents({{{"public.utf8-plain-text", "copied while the program was not running"}}});
        // Set after the contents, so the count is 5 whatever filling the clipboard did to it.
        d.pasteboard->setChangeCount(5);
        AppModel m(d.environment());

        m.launch();

        EXPECT_EQ(m.monitor().isRunning(), c.monitoring);
        EXPECT_FALSE(m.hasWindows());
        // Fatal, so that the title is read below only when there is an item to read it from.
        ASSERT_EQ(m.store().items().size(), c.captures ? 1 : 0);
        if (c.captures) {
            EXPECT_EQ(m.store().items()[0].summary.title, "copied while the program was not running");
        }
    }
}

TEST_F(AppModelTest, AnOnboardingShownAgainWithMonitoringStoredOnStartsCaptureWhenItEnds)
{
    // The first run was interrupted after "Start Monitoring": monitoring is stored as on, onboarding is not
    // complete, so launch shows the onboarding again and leaves capture stopped.
    struct Case {
        const char* name;
        std::function<void(AppModel&)> end; // how the onboarding ends
        bool monitoring;                    // as stored by the first run
        bool runs;
    };
    // Closing the window is a way to end the onboarding: the rows that use this expect it to be
    // stored as complete, just as the explicit call does.
    const auto close = [](AppModel& m) { m.windows().onboardingWindow()->close(); };
    // Capture starts at the end only if monitoring is still on at that moment. In the last row it
    // was stored as on, but is switched off before the window closes, so nothing starts.
    const Case cases[] = {
        {"closed on its first page", close, true, true},
        {"done", [](AppModel& m) { m.completeOnboarding(); }, true, true},
        {"closed, monitoring stored as off", close, false, false},
        {"closed after Not Now", [&](AppModel& m) {
             m.setMonitoring(false);
             close(m);
         }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppDoubles d;
        d.defaults->set(AppModel::monitoringEnabledKey, c.monitoring);
        d.defaults->set(ClipboardMonitor::lastObservedChangeCountKey, qint64(1));
        d.pasteboard->setContents({{{"public.utf8-plain-text", "copied while nothing captured"}}});
        d.pasteboard->setChangeCount(5);
        AppModel m(d.environment());
        // Attached before launch, so a start that came too early would be counted as well.
        QSignalSpy running(&m, &AppModel::captureRunningChanged);
        m.launch();
        ASSERT_NE(m.windows().onboardingWindow(), nullptr);
        // The stored switch and actual capture differ at this point: monitoring may read as on
        // while the unfinished onboarding holds capture back.
        EXPECT_EQ(m.monitoringEnabled(), c.monitoring);
        EXPECT_FALSE(m.captureRunning());
        EXPECT_EQ(running.count(), 0);

        c.end(m);

        EXPECT_TRUE(m.hasCompletedOnboarding());
        EXPECT_TRUE(d.defaults->boolean(AppModel::hasCompletedOnboardingKey));
        EXPECT_EQ(m.captureRunning(), c.runs);
        EXPECT_EQ(m.monitor().isRunning(), c.runs);
        // One signal for the single step from stopped to running. Switching monitoring off while
        // capture is already stopped, as after Not Now, gives none.
        EXPECT_EQ(running.count(), c.runs ? 1 : 0);
        // Started as launch starts it: what was copied while nothing captured is taken at once.
        ASSERT_EQ(m.store().items().size(), c.runs ? 1 : 0);
        if (c.runs) {
            EXPECT_EQ(m.store().items()[0].summary.title, "copied while nothing captured");
            // And the next copy at the next poll.
            d.pasteboard->setContents({{{"public.utf8-plain-text", "copied after the onboarding"}}});
            // Polling needs a running event loop, which this wait provides. It returns as soon as
            // the second item is there; the ten seconds are only the upper bound.
            EXPECT_TRUE(QTest::qWaitFor([&] { return m.store().items().size() == 2; }, 10000));
        }
    }
}

// Two setters are told apart here: setMonitoringEnabled changes only the property, while
// setMonitoring also starts or stops the monitor. The captureRunning signal follows the monitor.
TEST_F(AppModelTest, CaptureRunsOnlyWhileTheMonitorRuns)
{
    AppModel& m = make();
    QSignalSpy running(&m, &AppModel::captureRunningChanged);
    // The switch alone, without the monitor, is not capture.
    m.setMonitoringEnabled(true);
    EXPECT_FALSE(m.captureRunning());
    EXPECT_EQ(running.count(), 0);

    m.setMonitoring(true);
    EXPECT_TRUE(m.captureRunning());
    m.setMonitoring(true); // already running: no news
    // Two calls have been made but only the first changed anything, so one signal. Stopping below
    // brings the count to two.
    EXPECT_EQ(running.count(), 1);
    m.setMonitoring(false);
    EXPECT_FALSE(m.captureRunning());
    EXPECT_EQ(running.count(), 2);
    // A completed onboarding does not start capture before launch.
    m.setMonitoringEnabled(true);
    // Onboarding ends with monitoring on, which starts capture after a launch. This model was
    // never launched, so it stays stopped and the count remains two.
    m.completeOnboarding();
    EXPECT_FALSE(m.captureRunning());
    EXPECT_EQ(running.count(), 2);
}

TEST_F(AppModelTest, TheCaptureStateIsOffPausedOrRunningAtAGivenTime)
{
    // A fixed moment in UTC, so the rows do not depend on the wall clock or on the time zone of
    // the machine.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    // Off wins over a pause, and a pause counts only while its end lies strictly after the given
    // time. One millisecond later is paused; exactly now is running. Ends are compared as moments,
    // so the same one written an hour east of UTC is also over.
    struct Case {
        const char* name;
        bool captureOn;
        std::optional<QDateTime> pausedUntil;
        CaptureState expected;
    } cases[] = {
        {"off", false, std::nullopt, CaptureState::off},
        {"off with a pause running", false, now.addSecs(900), CaptureState::off},
        {"off with a pause until resumed", false, platform::distantFuture(), CaptureState::off},
        {"running", true, std::nullopt, CaptureState::running},
        {"paused for a while", true, now.addSecs(900), CaptureState::paused},
        {"paused a millisecond more", true, now.addMSecs(1), CaptureState::paused},
        {"paused until resumed", true, platform::distantFuture(), CaptureState::paused},
        {"a pause ending exactly now", true, now, CaptureState::running},
        {"a pause that has ended", true, now.addSecs(-1), CaptureState::running},
        {"a pause ending now, written in another zone", true, now.toTimeZone(QTimeZone(3600)), CaptureState::running},
    };
    // The function is static and takes all it needs as arguments, so these rows need no model.
    for (const Case& c : cases)
        EXPECT_EQ(AppModel::captureState(c.captureOn, c.pausedUntil, now), c.expected) << c.name;

    // The model's own answer goes by whether capture runs, not by the stored switch.
    AppModel& m = make();
    m.setMonitoringEnabled(true);
    EXPECT_EQ(m.captureState(now), CaptureState::off) << "switched on, capture not running";
    // The pause lasts 900 seconds from the given time. It is kept while capture is off and shows
    // only once capture runs.
    m.privacy().pause(900, now);
    EXPECT_EQ(m.captureState(now), CaptureState::off) << "switched on, paused, capture not running";
    m.setMonitoring(true);
    EXPECT_EQ(m.captureState(now), CaptureState::paused);
    // The same model gives another answer for a later time with nothing called in between: the
    // state is worked out from the time passed in, so no timer has to fire.
    EXPECT_EQ(m.captureState(now.addSecs(900)), CaptureState::running) << "the pause ends exactly then";
    m.privacy().resume();
    EXPECT_EQ(m.captureState(now), CaptureState::running);
    m.setMonitoring(false);
    EXPECT_EQ(m.captureState(now), CaptureState::off);
}

TEST_F(AppModelTest, EveryNowIsTheModelsClock)
{
    AppModel& m = make();
    // The model's time is held between two direct readings of the clock, which avoids comparing
    // for equality with a clock that moves on.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime wall = m.now();
    EXPECT_LE(before, wall);
    EXPECT_LE(wall, QDateTime::currentDateTime());
    EXPECT_EQ(wall.timeSpec(), Qt::LocalTime) << "the wall clock in local time";

    const QDateTime fixed = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    QSignalSpy changed(&m, &AppModel::clockChanged);
    // The lambda keeps its own copy of the moment. Replacing the clock also signals, so whatever
    // shows times can refresh.
    m.setClock([fixed] { return fixed; });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m.now(), fixed);
}

TEST_F(AppModelTest, AHotKeyHeldByAnotherProgramIsAStatusAndTheProgramRunsOn)
{
    // The first two values are the key code and modifiers the model starts with, so the
    // registration made by launch meets a combination that is already taken.
    doubles.hotKeys->heldByOthers.push_back({9, 0x300, 0, 0});
    doubles.defaults->set(AppModel::hasCompletedOnboardingKey, true);
    doubles.defaults->set(AppModel::monitoringEnabledKey, true);
    AppModel& m = make();
    QSignalSpy statusChanges(&m, &AppModel::shortcutStatusChanged);

    m.launch();

    EXPECT_EQ(m.shortcutStatus(), ShortcutService::Status::usedByAnotherApp());
    // The status goes once, from its starting value registered to used by another application. The
    // spy is attached before launch so as to catch it.
    EXPECT_EQ(statusChanges.count(), 1);
    // The refused hot key does not cut launch short: capture still starts.
    EXPECT_TRUE(m.monitor().isRunning());
}

// The steps run on one model, so each expected message is the one left behind by all the steps
// before it. A capture, a failure, the program's own write and a pause neither set the message nor
// clear it.
TEST_F(AppModelTest, OnlySkipsWorthTellingBecomeTheLastSkipMessage)
{
    AppModel& m = make();
    QSignalSpy changes(&m, &AppModel::lastSkipMessageChanged);
    using Event = ClipboardMonitor::Event;
    struct Step {
        Event event;
        std::optional<QString> expected;
    };
    const QString concealed = SkipReason::concealed().message();
    const QString oversized = SkipReason::oversized().message();
    const Step steps[] = {
        {Event::captured(QUuid::createUuid()), std::nullopt},
        {Event::skipped(SkipReason::concealed()), concealed},
        {Event::skipped(SkipReason::ownWrite()), concealed},
        {Event::skipped(SkipReason::paused()), concealed},
        {Event::captured(QUuid::createUuid()), concealed},
        {Event::failed(QStringLiteral("disk full")), concealed},
        {Event::skipped(SkipReason::concealed()), concealed},
        {Event::skipped(SkipReason::oversized()), oversized},
        {Event::skipped(SkipReason::excludedApp(QStringLiteral("org.example.vault"))),
         SkipReason::excludedApp(QStringLiteral("org.example.vault")).message()},
    };
    for (const Step& step : steps) {
        // Events are handed in directly, so no monitor has to run and no clipboard has to change.
        m.handleMonitorEvent(step.event);
        EXPECT_EQ(m.lastSkipMessage(), step.expected);
    }
    // A repeated message notifies nobody.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(AppModelTest, TheLastExternalApplicationFollowsActivationsOfOtherProcessesOnly)
{
    // The front application is this program itself, to show that launch takes it without the
    // filter that later activations go through.
    doubles.workspace.front = app(AppDoubles::ownProcess, "app.corvane.Corvane");
    AppModel& m = make();
    m.launch();
    // The front application at launch is taken whichever it is, this one included.
    EXPECT_EQ(m.lastExternalApp(), std::optional(app(AppDoubles::ownProcess, "app.corvane.Corvane")));

    doubles.workspace.bringToFront(app(10, "org.example.mail"));
    EXPECT_EQ(m.lastExternalApp(), std::optional(app(10, "org.example.mail")));
    // Bringing this program forward must not replace the mail program, or the record of the last
    // other application would be lost whenever one of its own windows is used.
    doubles.workspace.bringToFront(app(AppDoubles::ownProcess, "app.corvane.Corvane"));
    EXPECT_EQ(m.lastExternalApp(), std::optional(app(10, "org.example.mail")));
    doubles.workspace.bringToFront(app(11, "org.example.editor"));
    EXPECT_EQ(m.lastExternalApp(), std::optional(app(11, "org.example.editor")));
}

TEST_F(AppModelTest, TheHotKeyOpensAndThenClosesThePanel)
{
    doubles.defaults->set(AppModel::hasCompletedOnboardingKey, true);
    AppModel& m = make();
    m.launch();
    EXPECT_FALSE(m.hasPanel());

    // The double calls the registered handler as a real key press would, and noError says that one
    // took it. The panel does not exist until this first press.
    ASSERT_EQ(doubles.hotKeys->press(), platform::HotKeyStatus::noError);
    ASSERT_TRUE(m.hasPanel());
    EXPECT_TRUE(m.panel().isVisible());
    // The same key works as a switch: the panel is visible, so this press hides it.
    doubles.hotKeys->press();
    EXPECT_FALSE(m.panel().isVisible());
}

// These two setters store and act even when the value is unchanged, while their change signals
// still need a real change. The next test covers the setters that do nothing for an equal value.
TEST_F(AppModelTest, DirectPasteAndAppearanceActOnEveryAssignmentAndNotifyOnlyOnChange)
{
    AppModel& m = make();
    QSignalSpy directPasteChanges(&m, &AppModel::directPasteEnabledChanged);
    QSignalSpy appearanceChanges(&m, &AppModel::appearanceChanged);
    // The display settings belong to the whole process and not to the doubles, so this counts
    // appearances applied by anyone while the spy lives.
    QSignalSpy applied(&platform::DisplaySettings::events(), &platform::DisplaySettingsEvents::changed);

    const int writes = doubles.defaults->writes();
    m.setDirectPasteEnabled(false); // the value it already has
    // Measured against the count taken just before, so exactly one write comes from assigning a
    // value that was already false.
    EXPECT_EQ(doubles.defaults->writes(), writes + 1);
    EXPECT_EQ(doubles.defaults->value(AppModel::directPasteEnabledKey), std::optional<platform::PreferenceValue>(false));
    EXPECT_EQ(directPasteChanges.count(), 0);
    m.setDirectPasteEnabled(true);
    EXPECT_EQ(directPasteChanges.count(), 1);

    m.setAppearance(AppearancePreference::system); // the value it already has
    // Applied again although the value is the same, but without a change signal from the model.
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(doubles.defaults->string(AppModel::appearanceKey), QStringLiteral("system"));
    EXPECT_EQ(appearanceChanges.count(), 0);
    m.setAppearance(AppearancePreference::dark);
    EXPECT_EQ(applied.count(), 2);
    EXPECT_EQ(platform::DisplaySettings::applicationAppearance(), std::optional(platform::Appearance::darkAqua));
    EXPECT_EQ(doubles.defaults->string(AppModel::appearanceKey), QStringLiteral("dark"));
    EXPECT_EQ(appearanceChanges.count(), 1);
    m.setAppearance(AppearancePreference::light);
    EXPECT_EQ(platform::DisplaySettings::applicationAppearance(), std::optional(platform::Appearance::aqua));
    // System removes the override, which reads back as absent. It also leaves the process-wide
    // setting without one for the tests that follow.
    m.setAppearance(AppearancePreference::system);
    EXPECT_EQ(platform::DisplaySettings::applicationAppearance(), std::nullopt);
}

TEST_F(AppModelTest, OtherPropertiesOnlyStoreAndNotifyWhenTheyChange)
{
    AppModel& m = make();
    QSignalSpy monitoring(&m, &AppModel::monitoringEnabledChanged);
    QSignalSpy tab(&m, &AppModel::settingsTabChanged);
    QSignalSpy shortcut(&m, &AppModel::shortcutChanged);
    QSignalSpy trust(&m, &AppModel::isAccessibilityTrustedChanged);
    QSignalSpy onboarding(&m, &AppModel::hasCompletedOnboardingChanged);
    const int writes = doubles.defaults->writes();

    // Each property gets its present value as well as a new one, before or after it. Only the step
    // to the new value may signal, so every count below is one. Monitoring, for instance, goes
    // false, true, true from false.
    m.setMonitoringEnabled(false);
    m.setMonitoringEnabled(true);
    m.setMonitoringEnabled(true);
    m.setSettingsTab(SettingsTab::general);
    m.setSettingsTab(SettingsTab::privacy);
    m.setShortcutValue(KeyCombo::defaultCombo());
    m.setShortcutValue(KeyCombo{8, 0x100});
    m.setAccessibilityTrusted(true);
    m.setAccessibilityTrusted(false);
    m.setHasCompletedOnboarding(true);
    m.setHasCompletedOnboarding(true);

    EXPECT_EQ(monitoring.count(), 1);
    EXPECT_EQ(tab.count(), 1);
    EXPECT_EQ(shortcut.count(), 1);
    EXPECT_EQ(trust.count(), 1);
    EXPECT_EQ(onboarding.count(), 1);
    // Assigning them directly neither persists nor touches the monitor or the hot key.
    EXPECT_EQ(doubles.defaults->writes(), writes);
    EXPECT_FALSE(m.monitor().isRunning());
    EXPECT_TRUE(doubles.hotKeys->registered.empty());
}

// Switching monitoring on by hand differs from launch: what is already on the clipboard is taken
// as seen, and only later copies count.
TEST_F(AppModelTest, SetMonitoringRemembersTheChoiceAndTakesThePresentContentsAsTheBaseline)
{
    AppModel& m = make();
    // The stored count is what lets launch pick up missed copies. It is set here to show that
    // setMonitoring ignores it, as the history stays empty below.
    doubles.defaults->set(ClipboardMonitor::lastObservedChangeCountKey, qint64(1));
    doubles.pasteboard->setContents({{{"public.utf8-plain-text", "on the clipboard before switching on"}}});

    m.setMonitoring(true);
    EXPECT_TRUE(m.monitoringEnabled());
    EXPECT_TRUE(doubles.defaults->boolean(AppModel::monitoringEnabledKey));
    EXPECT_TRUE(m.monitor().isRunning());
    EXPECT_TRUE(m.store().items().isEmpty());

    m.setMonitoring(false);
    EXPECT_FALSE(m.monitoringEnabled());
    // The choice is stored as an explicit false rather than removed, so the full value is
    // compared; a plain boolean reading might not show the difference.
    EXPECT_EQ(doubles.defaults->value(AppModel::monitoringEnabledKey), std::optional<platform::PreferenceValue>(false));
    EXPECT_FALSE(m.monitor().isRunning());
}

TEST_F(AppModelTest, SetShortcutStoresAndRegistersAndResumeRegistersTheStoredOneAgain)
{
    AppModel& m = make();
    // Registers the starting combination first, so the single registration found after setShortcut
    // shows that the old one was released and not merely joined.
    m.launch();
    const KeyCombo combo{8, 0x900}; // Option-Command-C

    m.setShortcut(combo);
    EXPECT_EQ(m.shortcut(), combo);
    EXPECT_EQ(doubles.defaults->data(AppModel::shortcutKey), combo.toJson());
    ASSERT_EQ(doubles.hotKeys->registered.size(), 1u);
    EXPECT_EQ(doubles.hotKeys->registered.begin()->second.keyCode, 8u);

    // The recorder suspends the hot key; resuming registers the stored combination again.
    m.shortcuts().unregister();
    EXPECT_TRUE(doubles.hotKeys->registered.empty());
    // Queues one failure for the next registration only. The first resume therefore fails and the
    // second succeeds, which shows that a failed attempt can be repeated.
    doubles.hotKeys->nextStatuses.push_back(platform::HotKeyStatus::eventInternal);
    m.resumeShortcut();
    EXPECT_EQ(m.shortcutStatus().kind(), ShortcutService::Status::Kind::failed);
    m.resumeShortcut();
    EXPECT_EQ(m.shortcutStatus(), ShortcutService::Status::registered());
    ASSERT_EQ(doubles.hotKeys->registered.size(), 1u);
    // The modifiers come from the stored combination, not from the one the model started with,
    // whose modifiers are 0x300.
    EXPECT_EQ(doubles.hotKeys->registered.begin()->second.modifiers, 0x900u);
}

TEST_F(AppModelTest, SetLimitsStoresTheLimitsTheStoreKeeps)
{
    doubles.defaults->set(AppModel::historyLimitsKey, HistoryLimits{1e9, 1'000'000, qint64(1) << 40}.toJSON());
    AppModel& m = make();
    // Read clamped, kept unclamped in the preference until the next change.
    EXPECT_EQ(m.store().limits(), ProductPolicy::defaultLimits);

    // An age of 60 seconds is below the minimum and is raised to 3'600; the other two values are
    // within range and stay. The preference receives the adjusted limits, not the ones asked for,
    // so a later start reads what the store really uses.
    m.setLimits(HistoryLimits{60, 50, 30'000'000});
    EXPECT_EQ(m.store().limits(), (HistoryLimits{3'600, 50, 30'000'000}));
    const std::optional<QByteArray> stored = doubles.defaults->data(AppModel::historyLimitsKey);
    // Fatal, because the optional is dereferenced on the next line.
    ASSERT_TRUE(stored);
    EXPECT_EQ(HistoryLimits::fromJSON(*stored), std::optional(HistoryLimits{3'600, 50, 30'000'000}));
}

TEST_F(AppModelTest, AccessibilityAndLoginItemGoThroughThePlatform)
{
    // Set before the model is made, since construction reads the trust state. Changing the double
    // afterwards is not noticed until the model asks again.
    doubles.accessibility->trusted = false;
    AppModel& m = make();
    EXPECT_FALSE(m.isAccessibilityTrusted());
    doubles.accessibility->trusted = true;
    m.requestAccessibility();
    EXPECT_TRUE(m.isAccessibilityTrusted());
    // The first entry is the silent question of construction, the second the request, which may
    // prompt the user.
    EXPECT_EQ(doubles.accessibility->prompts, (QList<bool>{false, true}));

    m.setLaunchAtLogin(true);
    EXPECT_EQ(doubles.loginItem->current, platform::LoginItem::Status::enabled);
    m.setLaunchAtLogin(false);
    EXPECT_EQ(doubles.loginItem->current, platform::LoginItem::Status::notRegistered);
    // From here on the login item refuses changes. The error must reach the caller with its own
    // text, so a settings window can show it.
    doubles.loginItem->failure = QStringLiteral("Permission denied");
    try {
        m.setLaunchAtLogin(true);
        // Reached only if nothing was thrown, so a swallowed error fails the test instead of
        // passing unnoticed.
        ADD_FAILURE() << "a failing login item must fail to the caller";
    } catch (const platform::LoginItemError& error) {
        EXPECT_EQ(error.description(), "Permission denied");
    }
}

TEST_F(AppModelTest, EnumerationsRoundTripTheirRawValuesAndRefuseOthers)
{
    // Goes through the list of all cases, so a value added there without a matching raw value is
    // caught here.
    for (const AppearancePreference p : AppearancePreferences::allCases)
        EXPECT_EQ(AppearancePreferences::fromRawValue(AppearancePreferences::rawValue(p)), p);
    for (const SettingsTab t : SettingsTabs::allCases)
        EXPECT_EQ(SettingsTabs::fromRawValue(SettingsTabs::rawValue(t)), t);
    // Raw values are spelled out in stored preferences, so this spelling is fixed: a renamed one
    // would no longer be recognised when read back.
    EXPECT_EQ(SettingsTabs::rawValue(SettingsTab::directPaste), "directPaste");
    // Matching is exact: capitals count, and a leading space is not trimmed away.
    for (const char* junk : {"", "Dark", "LIGHT", "auto", " system"})
        EXPECT_FALSE(AppearancePreferences::fromRawValue(QString::fromLatin1(junk))) << junk;
    for (const char* junk : {"", "General", "direct paste", "advanced"})
        EXPECT_FALSE(SettingsTabs::fromRawValue(QString::fromLatin1(junk))) << junk;
}

TEST_F(AppModelTest, GoingAwayReleasesTheHotKeyAndStopsCapture)
{
    doubles.defaults->set(AppModel::hasCompletedOnboardingKey, true);
    doubles.defaults->set(AppModel::monitoringEnabledKey, true);
    AppModel& m = make();
    m.launch();
    // Shows that there is a registration to release; otherwise the empty map below would prove
    // nothing.
    ASSERT_EQ(doubles.hotKeys->registered.size(), 1u);

    // Destroys the model while the doubles live on, so they can be inspected afterwards. The
    // reference m must not be used from here on.
    model.reset();
    EXPECT_TRUE(doubles.hotKeys->registered.empty());
    EXPECT_EQ(doubles.hotKeys->handlers.size(), 0u);
    // A press after the model is gone reaches nothing.
    EXPECT_EQ(doubles.hotKeys->press(), platform::HotKeyStatus::eventNotHandled);
}

// The wrapper begins reading the key when it is constructed and hands that result to the first
// load. Each later load asks the inner store again, so the early result is used once and not kept
// as a cache.
TEST(PrefetchedKeyStoreTest, TheFirstReadIsTheOneStartedEarlyAndLaterOnesAskTheStore)
{
    auto inner = std::make_shared<MemoryKeyStore>();
    // Set before the wrapper is built, because the early read may happen at any time from then on.
    inner->key = testKey(1);
    PrefetchedKeyStore store(inner);
    EXPECT_EQ(store.loadKey(), testKey(1));
    // One read in all: the first load took the result of the early one instead of starting its
    // own.
    EXPECT_EQ(inner->loads, 1);
    inner->key = testKey(2);
    // The key was changed behind the wrapper, and the new one is returned, so the first result was
    // not kept.
    EXPECT_EQ(store.loadKey(), testKey(2));
    EXPECT_EQ(inner->loads, 2);
    store.saveKey(testKey(3));
    EXPECT_EQ(store.loadKey(), testKey(3));

    // A failing first read fails the first load with the store's error.
    auto failing = std::make_shared<MemoryKeyStore>();
    failing->loadFailure = platform::KeychainStatus::interactionNotAllowed;
    PrefetchedKeyStore locked(failing);
    // The early read's failure is held back until the first load asks for it, so constructing the
    // wrapper does not throw.
    EXPECT_THROW(locked.loadKey(), KeychainError);
    failing->loadFailure.reset();
    // The failure is used up as well: this load asks the store anew and finds no key, which is an
    // empty result and not an error.
    EXPECT_EQ(locked.loadKey(), std::nullopt);

    // A save before the first load replaces what that read would have found.
    auto empty = std::make_shared<MemoryKeyStore>();
    PrefetchedKeyStore fresh(empty);
    // The early read started on a store without a key. Its result must be dropped once a key is
    // saved, or the first load would report no key although one exists.
    fresh.saveKey(testKey(4));
    EXPECT_EQ(fresh.loadKey(), testKey(4));
}

} // namespace
