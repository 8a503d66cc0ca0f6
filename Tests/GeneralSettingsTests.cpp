// The General tab: its texts by state, and the tab on Qt's offscreen platform against the model on
// doubles; "Open at login" also for real, as an autostart entry in a temporary $XDG_CONFIG_HOME.
#include "AppTestSupport.h"
#include "ButtonStyles.h"
#include "DisplaySettings.h"
#include "FakeDisplaySettings.h"
#include "FakeUpdaterController.h"
#include "GeneralSettings.h"
#include "ShortcutRecorder.h"
#include "StandardColors.h"
#include "Theme.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using platform::LoginItem;

// Checks the General tab on two levels. The presenter's functions are compared with tables of
// input and expected text; then a real tab is driven with mouse clicks, and its rows are compared
// with the model and the doubles behind it. The tests run in both directions: a click has to reach
// the model, and a change made in the model has to show in the tab. A second fixture puts a real
// autostart item in place of the login double, so that a click writes and removes an actual file.
// The text declared here is the expected footnote in both the table and the tab's tests.
const QString longFootnote = QStringLiteral(
    "Works in any app. While Corvane runs, ⇧⌘V replaces “Paste and Match Style” in apps like Mail.");

TEST(GeneralSettingsPresenterTest, TheHotKeyFootnoteByCombination)
{
    struct Case {
        KeyCombo combo;
        QString name;
        QString footnote;
    };
    // The sentence about "Paste and Match Style" belongs to the default combination alone, and
    // both its parts have to match: the third and fourth cases keep key 9 but change the
    // modifiers, the last keeps the modifiers but changes the key to 40, and all three get the
    // short text. The second case shows that the program's name is filled in from the argument.
    const Case cases[] = {
        {KeyCombo::defaultCombo(), "Corvane", longFootnote},
        {KeyCombo::defaultCombo(), "Clip Keeper",
         "Works in any app. While Clip Keeper runs, ⇧⌘V replaces “Paste and Match Style” in apps like Mail."},
        {{9, KeyCombo::controlKey | KeyCombo::optionKey}, "Corvane", "Works in any app."},
        {{9, KeyCombo::cmdKey}, "Corvane", "Works in any app."},
        {{40, KeyCombo::shiftKey | KeyCombo::cmdKey}, "Corvane", "Works in any app."},
    };
    // The combination is added to the message because a failure inside the loop would otherwise
    // not tell which case it came from.
    for (const Case& c : cases)
        EXPECT_EQ(GeneralSettingsPresenter::hotKeyFootnote(c.combo, c.name), c.footnote) << c.combo.display().toStdString();
}

TEST(GeneralSettingsPresenterTest, TheVersionFromTheInformationDictionary)
{
    struct Case {
        QVariantMap info;
        QString version;
    };
    // Each half falls back on its own: a missing short version becomes "0.0" and a missing bundle
    // version "0", so {"CFBundleVersion": "7"} alone gives "0.0 (7)".
    const Case cases[] = {
        {{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "45"}}, "1.2 (45)"},
        {{}, "0.0 (0)"},
        {{{"CFBundleShortVersionString", "2.0"}}, "2.0 (0)"},
        {{{"CFBundleVersion", "7"}}, "0.0 (7)"},
        // Values that are not texts count as missing.
        {{{"CFBundleShortVersionString", 3}, {"CFBundleVersion", QVariantList{"1"}}}, "0.0 (0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralSettingsPresenter::version(c.info), c.version);
}

TEST(GeneralSettingsPresenterTest, AppearanceSegmentsAndTheLoginSwitch)
{
    EXPECT_EQ(GeneralSettingsPresenter::appearanceSegments(), QStringList({"System", "Light", "Dark"}));

    using GeneralSettingsPresenter::loginSwitch;
    // The switch position comes from the item's status; the error argument only fills the second
    // line.
    EXPECT_TRUE(loginSwitch(LoginItem::Status::enabled, std::nullopt).on);
    EXPECT_FALSE(loginSwitch(LoginItem::Status::notRegistered, std::nullopt).on);
    EXPECT_EQ(loginSwitch(LoginItem::Status::notRegistered, std::nullopt).secondLine, std::nullopt);
    // A failure leaves the switch showing the item as it is, with the system's message under it.
    const auto failed = loginSwitch(LoginItem::Status::notRegistered, QStringLiteral("Permission denied"));
    EXPECT_FALSE(failed.on);
    EXPECT_EQ(failed.secondLine, "Permission denied");
}

// Builds one tab on one model for each test. Tests set up the doubles before make() when the first
// state matters, and change them afterwards to play the part of the outside world.
class GeneralSettingsTest : public ::testing::Test {
protected:
    AppDoubles doubles;
    platform::FakeDisplaySettings display;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<GeneralSettings> tab;
    // Not owned: it points into the controller handed out by the factory in make(), so it is valid
    // only while that controller lives, and stays null in tests without an updater.
    platform::FakeUpdaterController* updater = nullptr;

    void SetUp() override { platform::DisplaySettings::setShared(&display); }
    void TearDown() override
    {
        // The tab refers to the model, so it has to go first.
        tab.reset();
        model.reset();
        // The applied appearance is static state that a test may have set to dark; clearing it
        // keeps it from leaking into the next test.
        platform::DisplaySettings::setApplicationAppearance(std::nullopt);
        // The shared pointer leads to a member of this fixture, so it is withdrawn before the
        // fixture is destroyed.
        platform::DisplaySettings::setShared(nullptr);
    }

    // Call it once per test: a second call would replace the model while the earlier tab still
    // refers to it. A null `loginItem` keeps the double's own. The returned reference is to the
    // tab held by the fixture.
    GeneralSettings& make(bool withUpdater = false, std::shared_ptr<LoginItem> loginItem = nullptr)
    {
        AppEnvironment environment = doubles.environment();
        if (withUpdater) {
            environment.brand = BrandConfig("Corvane", BrandConfig::placeholderBundleIdentifier,
                                            QUrl("https://updates.example.com/feed.xml"), QStringLiteral("key"));
            environment.updaterFactory = [this](const QUrl&, const QString&) {
                auto controller = std::make_unique<platform::FakeUpdaterController>();
                // Taken before the move below, which leaves `controller` empty.
                updater = controller.get();
                return std::unique_ptr<platform::UpdaterController>(std::move(controller));
            };
        }
        if (loginItem)
            environment.loginItem = loginItem;
        model = std::make_unique<AppModel>(environment);
        // Comes before the tab is built, so the tab can show the outcome from the start: one test
        // expects the warning to be there as soon as make() returns.
        model->resumeShortcut();
        tab = std::make_unique<GeneralSettings>(
            *model, QVariantMap{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "45"}});
        tab->resize(600, 360);
        // Tests later hide and show the tab to trigger its reactions; hiding a widget that was
        // never shown would send no hide event.
        tab->show();
        return *tab;
    }
};

TEST_F(GeneralSettingsTest, TheCaptureSwitchFollowsTheModelAndChangesIt)
{
    GeneralSettings& t = make();
    EXPECT_EQ(t.monitorRow()->title(), "Monitor clipboard");
    EXPECT_EQ(t.monitorRow()->subtitle(),
              "Keeps what you copy on this Mac, checking a few times a second. Copies replaced within a fraction of a "
              "second can be missed.");
    EXPECT_FALSE(t.monitorRow()->isOn());

    // One click has to arrive in three places: the model's flag, the stored preference and the
    // running monitor.
    QTest::mouseClick(t.monitorRow()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(model->monitoringEnabled());
    EXPECT_EQ(doubles.defaults->boolean(AppModel::monitoringEnabledKey), true);
    EXPECT_TRUE(model->monitor().isRunning());

    // Turned off elsewhere (the menu): the switch follows at once.
    model->setMonitoring(false);
    // Read without running the event loop in between, so an update that was merely queued would
    // fail here.
    EXPECT_FALSE(t.monitorRow()->isOn());
}

TEST_F(GeneralSettingsTest, TheHotKeyRowItsFootnoteAndTheWarningUnderIt)
{
    GeneralSettings& t = make();
    EXPECT_EQ(t.hotKeyRow()->title(), "Open history");
    EXPECT_EQ(t.hotKeyRow()->subtitle(), longFootnote);
    EXPECT_EQ(t.hotKeyRow()->trailing(), t.recorder());
    // isHidden() tells whether the row itself was hidden, whatever the visibility of its parents.
    EXPECT_TRUE(t.warningRow()->isHidden()) << "no warning while the hot key is registered";

    // Another application takes the next combination.
    doubles.hotKeys->heldByOthers.push_back({40, KeyCombo::cmdKey, 0, 0});
    // The competing entry has to be in the list before this call, which tries to register the
    // combination. Key 40 with Command is also not the default, hence the short footnote.
    model->setShortcut({40, KeyCombo::cmdKey});
    EXPECT_EQ(t.hotKeyRow()->subtitle(), "Works in any app.");
    ASSERT_FALSE(t.warningRow()->isHidden());
    EXPECT_EQ(t.warningRow()->title(), "Another app already uses this shortcut. Choose a different one.");
    EXPECT_EQ(t.warningRow()->titleLabel()->colour(), StandardColors::orange);

    // A later registration that succeeds removes it.
    t.recorder()->recording().reset();
    EXPECT_TRUE(t.warningRow()->isHidden());
    EXPECT_EQ(t.hotKeyRow()->subtitle(), longFootnote);
}

TEST_F(GeneralSettingsTest, ChoosingAnAppearanceStoresItAndAppliesItAtOnce)
{
    GeneralSettings& t = make();
    SegmentedControl* control = t.appearanceRow()->control();
    EXPECT_EQ(t.appearanceRow()->title(), "Appearance");
    ASSERT_EQ(control->count(), 3);
    EXPECT_EQ(control->title(0), "System");
    EXPECT_EQ(control->title(1), "Light");
    EXPECT_EQ(control->title(2), "Dark");
    EXPECT_EQ(control->currentIndex(), 0);
    QSignalSpy themeChanges(&Theme::observer(), &Theme::Observer::changed);

    // Segment 2 is "Dark". The choice has to reach the model, the stored text, the application's
    // appearance and the theme.
    QTest::mouseClick(control->segment(2), Qt::LeftButton);
    EXPECT_EQ(model->appearance(), AppearancePreference::dark);
    EXPECT_EQ(doubles.defaults->string(AppModel::appearanceKey), "dark");
    EXPECT_EQ(platform::DisplaySettings::applicationAppearance(), platform::Appearance::darkAqua);
    EXPECT_TRUE(Theme::isDarkNow());
    EXPECT_GE(themeChanges.count(), 1) << "every window repaints in the new appearance";

    // The other direction: the model changes and the control moves to segment 1 by itself.
    model->setAppearance(AppearancePreference::light);
    EXPECT_EQ(control->currentIndex(), 1);
}

TEST_F(GeneralSettingsTest, OpenAtLoginShowsTheItemAsItIsAndTheLastError)
{
    GeneralSettings& t = make();
    EXPECT_EQ(t.loginRow()->title(), "Open at login");
    EXPECT_FALSE(t.loginRow()->isOn());

    QTest::mouseClick(t.loginRow()->toggle(), Qt::LeftButton);
    EXPECT_EQ(doubles.loginItem->current, LoginItem::Status::enabled);
    EXPECT_TRUE(t.loginRow()->isOn());
    EXPECT_TRUE(t.loginRow()->subtitle().isEmpty());

    doubles.loginItem->failure = QStringLiteral("Couldn't create the folder “/home/u/.config/autostart”: Read-only "
                                                "file system");
    // This click tries to turn the item off. The double refuses, so the item stays enabled and the
    // switch has to return to on.
    QTest::mouseClick(t.loginRow()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(t.loginRow()->isOn()) << "still the item's real state";
    EXPECT_EQ(t.loginRow()->subtitle(), *doubles.loginItem->failure);
    EXPECT_EQ(t.loginError(), doubles.loginItem->failure);

    // The next change that works clears the error.
    doubles.loginItem->failure.reset();
    QTest::mouseClick(t.loginRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(t.loginRow()->isOn());
    EXPECT_TRUE(t.loginRow()->subtitle().isEmpty());

    // The item is read again each time the tab is shown.
    doubles.loginItem->current = LoginItem::Status::enabled;
    t.hide();
    t.show();
    EXPECT_TRUE(t.loginRow()->isOn());
}

TEST_F(GeneralSettingsTest, WithoutAnUpdaterTheVersionIsAPlainRow)
{
    GeneralSettings& t = make();
    EXPECT_EQ(t.automaticUpdatesRow(), nullptr);
    EXPECT_EQ(t.checkNowButton(), nullptr);
    EXPECT_EQ(t.versionRow()->title(), "Version");
    EXPECT_EQ(t.versionRow()->subtitle(), "Automatic updates aren't set up in this build.");
    // The cast gives null for any other kind of widget, so this also proves that a plain label
    // stands where the button would be.
    auto* value = qobject_cast<ThemedLabel*>(t.versionRow()->trailing());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), "1.2 (45)");
    EXPECT_EQ(value->colour(), Theme::secondaryText);
}

TEST_F(GeneralSettingsTest, WithAnUpdaterTheSwitchAndCheckNow)
{
    GeneralSettings& t = make(true);
    // Set only if the factory ran during make(); the checks below dereference it.
    ASSERT_NE(updater, nullptr);
    ASSERT_NE(t.automaticUpdatesRow(), nullptr);
    EXPECT_EQ(t.automaticUpdatesRow()->title(), "Check for updates automatically");
    EXPECT_FALSE(t.automaticUpdatesRow()->isOn());
    QTest::mouseClick(t.automaticUpdatesRow()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(updater->automaticChecks);
    EXPECT_TRUE(t.automaticUpdatesRow()->isOn());

    // With an updater the version moves into the title, as the button takes the trailing place.
    EXPECT_EQ(t.versionRow()->title(), "Version 1.2 (45)");
    ASSERT_NE(t.checkNowButton(), nullptr);
    EXPECT_EQ(t.checkNowButton()->text(), "Check Now");
    EXPECT_TRUE(std::holds_alternative<QuietButtonStyle>(t.checkNowButton()->buttonStyle()));
    QTest::mouseClick(t.checkNowButton(), Qt::LeftButton);
    EXPECT_EQ(updater->checks, 1);
}

TEST_F(GeneralSettingsTest, SwitchingAwayWhileRecordingRegistersTheHotKeyAgain)
{
    GeneralSettings& t = make();
    QTest::mouseClick(t.recorder()->mainButton(), Qt::LeftButton);
    // Recording releases the hot key. Without this check, the single registration expected at the
    // end could be the one from make().
    ASSERT_TRUE(doubles.hotKeys->registered.empty());
    t.hide(); // another tab selected, or the window closed
    EXPECT_FALSE(t.recorder()->recording().isRecording());
    EXPECT_EQ(doubles.hotKeys->registered.size(), 1u);
}

TEST_F(GeneralSettingsTest, TheTabGoesAwayWhileRecordingAndTheHotKeyRegistersAgain)
{
    // Taken by another application at first: the warning shows.
    doubles.hotKeys->heldByOthers.push_back({9, KeyCombo::shiftKey | KeyCombo::cmdKey, 0, 0});
    // The list above already holds the default combination, key 9 with Shift and Command, so the
    // first registration fails.
    GeneralSettings& t = make();
    ASSERT_FALSE(t.warningRow()->isHidden());
    QTest::mouseClick(t.recorder()->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(t.recorder()->recording().isRecording());

    // Freed meanwhile; the tab is destroyed while recording (the window closed for good).
    doubles.hotKeys->heldByOthers.clear();
    // Connected after recording began, so it counts only what the tab's destruction causes.
    QSignalSpy statuses(model.get(), &AppModel::shortcutStatusChanged);
    // Only the tab goes; the model has to outlive it to register again. The reset in TearDown()
    // then finds nothing left to do.
    tab.reset();
    EXPECT_EQ(statuses.count(), 1);
    EXPECT_EQ(model->shortcutStatus(), ShortcutService::Status::registered());
    EXPECT_EQ(doubles.hotKeys->registered.size(), 1u);
}

// The autostart entry, for real

class OpenAtLoginTest : public GeneralSettingsTest {
protected:
    QTemporaryDir config;
    // Read when the fixture is constructed, before SetUp() overwrites the variable.
    QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    std::shared_ptr<platform::AutostartLoginItem> item;
    // The space in the path is deliberate test input: it makes the quoting of the Exec line
    // matter.
    const QString program = QStringLiteral("/opt/Corvane Test/bin/corvane");

    void SetUp() override
    {
        GeneralSettingsTest::SetUp();
        // Set before the item is made, so that it cannot pick up the user's own folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        item = std::make_shared<platform::AutostartLoginItem>(BrandConfig::placeholderBundleIdentifier, "Corvane",
                                                              program);
    }
    void TearDown() override
    {
        // Destroys the tab and the model while the variable still points to the temporary folder.
        GeneralSettingsTest::TearDown();
        // Null means that the variable was not set at all, so it is removed rather than left as an
        // empty text.
        if (savedConfigHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfigHome);
    }
    QString entry() const { return config.filePath(QStringLiteral("autostart/app.corvane.Corvane.desktop")); }
};

TEST_F(OpenAtLoginTest, TheSwitchWritesReadsAndRemovesTheAutostartEntry)
{
    GeneralSettings& t = make(false, item);
    EXPECT_FALSE(t.loginRow()->isOn());

    QTest::mouseClick(t.loginRow()->toggle(), Qt::LeftButton);
    QFile file(entry());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The line breaks on both sides make this a match of the whole line; the quotes keep the path
    // with its space a single argument.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Corvane Test/bin/corvane\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(t.loginRow()->isOn());
    EXPECT_TRUE(t.loginRow()->subtitle().isEmpty());

    // Hidden by the desktop's own settings: off, read back when the tab is shown again.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    t.hide();
    t.show();
    // The file still exists here, so the state has to come from its content and not from its mere
    // presence.
    EXPECT_FALSE(t.loginRow()->isOn());

    // On again rewrites the entry whole; off removes it.
    QTest::mouseClick(t.loginRow()->toggle(), Qt::LeftButton);
    // The switch could not read as on if the Hidden line had survived the rewrite.
    EXPECT_TRUE(t.loginRow()->isOn());
    QTest::mouseClick(t.loginRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(t.loginRow()->isOn());
}

TEST_F(OpenAtLoginTest, AnAutostartFolderThatCannotBeMadeShowsTheSystemsMessage)
{
    // A plain file occupies the folder's name. Unlike a folder without write permission, this
    // makes creation fail for the root user too.
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    GeneralSettings& t = make(false, item);

    QTest::mouseClick(t.loginRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(t.loginRow()->isOn());
    const QString line = t.loginRow()->subtitle();
    // Only the beginning and the path are compared, as the reason that follows is the system's own
    // wording.
    EXPECT_TRUE(line.startsWith("Couldn't create the folder")) << line.toStdString();
    EXPECT_TRUE(line.contains(config.filePath(QStringLiteral("autostart")))) << line.toStdString();
    EXPECT_FALSE(QFile::exists(entry()));
}

} // namespace
