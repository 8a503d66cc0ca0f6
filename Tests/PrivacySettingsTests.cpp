// The Privacy tab: the status row in each state, the excluded applications' rows and the list's
// operations, the application picker on real desktop entries; then the tab itself on the model.
#include "AppTestSupport.h"
#include "ApplicationPicker.h"
#include "ButtonStyles.h"
#include "Dates.h"
#include "FakeDesktopEntries.h"
#include "PasteboardType.h"
#include "PrivacySettings.h"
#include "PrivacySettingsPresenter.h"
#include "ProgramViews.h"
#include "SettingsView.h"
#include "StandardColors.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using namespace PrivacySettingsPresenter;
using Control = MonitoringStatus::Control;

namespace {

// A fixed locale keeps times such as "14:15" the same on every machine. The status test passes it
// as an argument; the fixture for the tab installs it as the default locale.
const QLocale british(QLocale::English, QLocale::UnitedKingdom);

TEST(MonitoringStatusTest, IconTitleDetailAndControlInEachState)
{
    const QDateTime now(QDate(2024, 5, 6), QTime(14, 0));
    const QDateTime quarterPast = now.addSecs(900);
    // Two questions are answered separately. Monitoring being off decides the icon, title and
    // detail even during a pause, while the control follows the pause first: a running pause gives
    // `resume`, otherwise it is `pauseMenu` when on and `none` when off. A pause whose end equals
    // `now` has already ended.
    const struct {
        const char* name;
        bool monitoring;
        std::optional<QDateTime> pausedUntil;
        const char* symbol;
        DynamicColor tint;
        const char* title;
        const char* detail;
        Control control;
    } cases[] = {
        {"on", true, std::nullopt, "record.circle", StandardColors::green, "Monitoring",
         "New copies are added to your history.", Control::pauseMenu},
        {"on, a pause that has ended", true, now.addSecs(-60), "record.circle", StandardColors::green, "Monitoring",
         "New copies are added to your history.", Control::pauseMenu},
        {"on, a pause ending now", true, now, "record.circle", StandardColors::green, "Monitoring",
         "New copies are added to your history.", Control::pauseMenu},
        {"paused for 15 minutes", true, quarterPast, "pause.fill", StandardColors::orange, "Paused",
         "New copies aren't kept until 14:15.", Control::resume},
        {"paused until resumed", true, platform::distantFuture(), "pause.fill", StandardColors::orange, "Paused",
         "New copies aren't kept until you resume.", Control::resume},
        {"off", false, std::nullopt, "stop.fill", Theme::secondaryText, "Monitoring is off",
         "Turn it on in General to keep new copies.", Control::none},
        {"off while paused", false, quarterPast, "stop.fill", Theme::secondaryText, "Monitoring is off",
         "Turn it on in General to keep new copies.", Control::resume},
        {"off after a pause ended", false, now.addSecs(-1), "stop.fill", Theme::secondaryText, "Monitoring is off",
         "Turn it on in General to keep new copies.", Control::none},
    };
    for (const auto& c : cases) {
        // The current time is an argument, so the cases can sit exactly on a boundary; 900 seconds
        // after 14:00 gives the 14:15 in the detail.
        const MonitoringStatus status = monitoringStatus(c.monitoring, c.pausedUntil, now, british);
        EXPECT_EQ(status.symbol, c.symbol) << c.name;
        EXPECT_TRUE(status.tint == c.tint) << c.name;
        EXPECT_EQ(status.title, c.title) << c.name;
        EXPECT_EQ(status.detail, c.detail) << c.name;
        EXPECT_EQ(status.control, c.control) << c.name;
    }

    // The end of a timed pause in hours and minutes, also where the locale's short time carries seconds.
    EXPECT_EQ(monitoringStatus(true, quarterPast, now, QLocale::c()).detail, "New copies aren't kept until 14:15.");
}

TEST(ExcludedAppsTest, RowsNameInstalledAppsAndMarkTheOthers)
{
    platform::FakeDesktopEntries entries;
    // The names try out the removal of ".app", which is taken out wherever it stands and not just
    // at the end: "My.application" loses its middle and becomes "Mylication". A name that is
    // nothing but ".app" ends up empty, and the identifier takes its place.
    entries.entries = {{"org.keepassxc.KeePassXC", "KeePassXC", "keepassxc", "", "", "/a.desktop"},
                       {"com.example.Tool", "Tool.app", "", "", "", "/b.desktop"},
                       {"com.example.Mid", "My.application", "", "", "", "/c.desktop"},
                       {"com.example.Nameless", ".app", "", "", "", "/d.desktop"}};
    // An identifier without an entry also serves as its own name, but with `installed` false, so
    // the last two rows look alike in the name column and differ from the nameless application by
    // the flag.
    const struct {
        const char* id;
        const char* name;
        bool installed;
    } cases[] = {
        {"org.keepassxc.KeePassXC", "KeePassXC", true},
        {"com.example.Tool", "Tool", true},
        {"com.example.Mid", "Mylication", true},
        {"com.example.Nameless", "com.example.Nameless", true},
        {"com.bitwarden.desktop", "com.bitwarden.desktop", false},
        {"org.keepassxc.keepassxc", "org.keepassxc.keepassxc", false}, // identifiers compare exactly
    };
    for (const auto& c : cases) {
        const AppRowContent row = appRow(c.id, entries);
        EXPECT_EQ(row.name, c.name) << c.id;
        EXPECT_EQ(row.installed, c.installed) << c.id;
        // The description carries the identifier even where a name is known, so two applications
        // with the same name can still be told apart.
        EXPECT_EQ(row.removeDescription, QStringLiteral("Stop excluding ") + c.id);
    }
}

TEST(ExcludedAppsTest, AddingAppendsOnlyWhatIsNotExcludedYet)
{
    // `appended` is just the part to add, not the resulting list. Each chosen identifier is
    // checked against the excluded ones and against those already accepted in the same call, so
    // {"c", "c"} gives one "c". Empty identifiers are dropped, and the order of choosing is kept
    // without sorting.
    const struct {
        const char* name;
        QStringList excluded, chosen, appended;
    } cases[] = {
        {"one of two already excluded", {"a", "b"}, {"b", "c"}, {"c"}},
        {"chosen twice", {"a"}, {"c", "c"}, {"c"}},
        {"nothing new", {"a", "b"}, {"a"}, {}},
        {"an entry without identifier", {}, {"", "d"}, {"d"}},
        {"order kept", {}, {"z", "y", "x"}, {"z", "y", "x"}},
        {"case matters", {"com.Example"}, {"com.example"}, {"com.example"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(additions(c.excluded, c.chosen), c.appended) << c.name;
}

TEST(ExcludedAppsTest, ThePickerListsVisibleApplicationsByNameAndSearchesNameAndIdentifier)
{
    // The seventh field, set for the helper alone, keeps that entry out of the picker.
    std::vector<platform::DesktopEntry> installed{
        {"org.keepassxc.KeePassXC", "KeePassXC", "", "", "", ""},
        {"com.bitwarden.desktop", "Bitwarden", "", "", "", ""},
        {"org.gnome.Settings", "settings", "", "", "", ""},
        {"org.example.helper", "Helper", "", "", "", "", true},
        {"org.kde.kate", "Kate", "", "", "", ""},
    };
    const auto ids = [](const std::vector<platform::DesktopEntry>& entries) {
        QStringList list;
        for (const auto& e : entries)
            list << e.id;
        return list;
    };
    // An empty search lets every visible entry through, ordered by name and not by identifier:
    // "settings" comes last although its identifier sorts before two of the others.
    EXPECT_EQ(ids(pickerApplications(installed, "")),
              (QStringList{"com.bitwarden.desktop", "org.kde.kate", "org.keepassxc.KeePassXC", "org.gnome.Settings"}));
    EXPECT_EQ(ids(pickerApplications(installed, "KEE")), (QStringList{"org.keepassxc.KeePassXC"}));
    // The spaces around the term are ignored, and the match comes from the identifier, since the
    // name "settings" does not contain "gnome".
    EXPECT_EQ(ids(pickerApplications(installed, " gnome ")), (QStringList{"org.gnome.Settings"}));
    // Searching for a hidden entry by its exact name does not bring it back.
    EXPECT_EQ(ids(pickerApplications(installed, "helper")), QStringList());
}

// The application picker on real desktop entries

class ApplicationPickerTest : public ::testing::Test {
protected:
    // Both variables are pointed into the temporary folder so that the applications of the machine
    // running the tests cannot appear in the lists. "first" comes before "second" in the search
    // path, and the data home comes before both. A test must write its entries before it makes its
    // `XdgDesktopEntries`, so that they are there whenever the folders are read.
    void SetUp() override
    {
        m_savedHome = qgetenv("XDG_DATA_HOME");
        m_savedDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", (root.path() + "/home").toUtf8());
        qputenv("XDG_DATA_DIRS", (root.path() + "/first:" + root.path() + "/second").toUtf8());
        for (const char* folder : {"home", "first", "second"})
            QDir().mkpath(root.path() + "/" + folder + "/applications");
    }
    // The variables belong to the whole process, so without this later tests would look for
    // applications in a folder that has been deleted.
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", m_savedHome);
        qputenv("XDG_DATA_DIRS", m_savedDirs);
    }
    // `id` becomes the file name, and that is where the entry's identifier comes from. `group`
    // follows the standard Type line, so a "Type=Link" in it arrives as a second Type key. A
    // failed assertion leaves this helper but not the test that called it. The file is closed, and
    // so written out, when `file` goes out of scope.
    void write(const QString& folder, const QString& id, const QByteArray& group)
    {
        QFile file(root.path() + "/" + folder + "/applications/" + id + ".desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n" + group);
    }
    // The search hides rows and leaves them in the list, so `count()` stays the same while the
    // user types. Hidden rows have to be skipped here to get what is on screen.
    static QStringList shown(const ApplicationPicker& picker)
    {
        QStringList names;
        for (int i = 0; i < picker.list()->count(); ++i)
            if (!picker.list()->item(i)->isHidden())
                names << picker.list()->item(i)->text();
        return names;
    }

    // Each test gets its own fixture object and with it an empty folder, which is removed with the
    // fixture.
    QTemporaryDir root;

private:
    QByteArray m_savedHome, m_savedDirs;
};

TEST_F(ApplicationPickerTest, ListsTheInstalledApplicationsByNameAndChoosesSeveralAtOnce)
{
    write("first", "org.keepassxc.KeePassXC", "Name=KeePassXC\nIcon=keepassxc\n");
    write("second", "com.bitwarden.desktop", "Name=Bitwarden\nIcon=/nonexistent/bitwarden.png\n");
    write("second", "org.gnome.Terminal", "Name=Terminal\n");
    write("home", "org.gnome.Terminal", "Name=My Terminal\n"); // the user's own entry wins
    write("first", "org.example.Helper", "Name=Helper\nNoDisplay=true\n");
    write("first", "org.example.Removed", "Name=Removed\nHidden=true\n");
    write("second", "org.example.Link", "Name=Link\nType=Link\n");

    platform::XdgDesktopEntries entries;
    ApplicationPicker picker(entries);
    // Three of the seven files are left out for NoDisplay, Hidden and the Link type, and two share
    // one identifier, of which the one in the data home counts.
    EXPECT_EQ(shown(picker), (QStringList{"Bitwarden", "KeePassXC", "My Terminal"}));
    EXPECT_FALSE(picker.confirmButton()->isEnabled());
    EXPECT_EQ(picker.confirmButton()->text(), "Exclude");

    picker.list()->selectAll();
    // The identifiers come in the order of the rows, whatever the order of selection, and the
    // terminal appears once although it has two files.
    EXPECT_EQ(picker.chosenIDs(), (QStringList{"com.bitwarden.desktop", "org.keepassxc.KeePassXC", "org.gnome.Terminal"}));
    EXPECT_TRUE(picker.confirmButton()->isEnabled());

    // Searching narrows the list by name or identifier; only what the list shows is chosen.
    QTest::keyClicks(picker.searchField(), "GNOME");
    EXPECT_EQ(shown(picker), QStringList{"My Terminal"});
    // The other two rows are still selected underneath but hidden, and hidden rows do not count as
    // chosen.
    EXPECT_EQ(picker.chosenIDs(), QStringList{"org.gnome.Terminal"});
    picker.searchField()->clear();
    QTest::keyClicks(picker.searchField(), "nothing like it");
    EXPECT_TRUE(shown(picker).isEmpty());
    EXPECT_FALSE(picker.confirmButton()->isEnabled());
    // Emptying the search shows the rows again with their selection intact, which enables the
    // button. The click below depends on it, because `click()` does nothing on a disabled button
    // and the result would then stay at `Rejected`.
    picker.searchField()->clear();

    picker.confirmButton()->click();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}

TEST_F(ApplicationPickerTest, DownUpReturnAndEscapeWorkItFromTheKeyboard)
{
    write("first", "org.keepassxc.KeePassXC", "Name=KeePassXC\n");
    write("second", "com.bitwarden.desktop", "Name=Bitwarden\n");
    write("second", "org.gnome.Terminal", "Name=Terminal\n");
    const platform::XdgDesktopEntries entries;
    // Keys go where the keyboard focus is, as they do on the screen.
    const auto press = [](ApplicationPicker& picker, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        // The focus may be nowhere or in another window, for instance once the picker has closed;
        // the key then goes to the picker itself.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == &picker ? focus : &picker, key, modifiers);
    };
    // Qt reports a focus widget just for the active window, so the keys would miss their target if
    // the test went on before activation. The search field must hold the focus at the start, as
    // the steps below count from there.
    const auto open = [](ApplicationPicker& picker) {
        picker.show();
        picker.activateWindow();
        return QTest::qWaitForWindowActive(&picker) && picker.searchField()->hasFocus();
    };

    {
        ApplicationPicker picker(entries);
        ASSERT_TRUE(open(picker));
        // Return with nothing chosen adds nothing and keeps the picker open.
        press(picker, Qt::Key_Return);
        EXPECT_TRUE(picker.isVisible());
        // Down from the search field goes into the list, onto its first row, and on through it.
        press(picker, Qt::Key_Down);
        EXPECT_TRUE(picker.list()->hasFocus());
        // Entering the list also selects the row, so a single Down is enough to choose an
        // application.
        EXPECT_EQ(picker.chosenIDs(), QStringList{"com.bitwarden.desktop"});
        press(picker, Qt::Key_Down);
        EXPECT_EQ(picker.chosenIDs(), QStringList{"org.keepassxc.KeePassXC"});
        // Up goes back, and above the first row to the search field, where typing narrows the list.
        press(picker, Qt::Key_Up);
        EXPECT_EQ(picker.chosenIDs(), QStringList{"com.bitwarden.desktop"});
        press(picker, Qt::Key_Up);
        EXPECT_TRUE(picker.searchField()->hasFocus());
        // The letter is found in the first and third names and not in the second, in neither its
        // name nor its identifier, so a hidden row now lies between the two visible ones.
        QTest::keyClicks(picker.searchField(), "t");
        EXPECT_EQ(shown(picker), (QStringList{"Bitwarden", "Terminal"}));
        // Down again: the chosen row stays chosen; Shift+Down chooses the next one as well.
        press(picker, Qt::Key_Down);
        // The extension has to step over that hidden row. Its application must not slip into the
        // choice although it lies inside the range.
        press(picker, Qt::Key_Down, Qt::ShiftModifier);
        EXPECT_EQ(picker.chosenIDs(), (QStringList{"com.bitwarden.desktop", "org.gnome.Terminal"}));
        // Return adds the chosen applications.
        press(picker, Qt::Key_Return);
        EXPECT_FALSE(picker.isVisible());
        EXPECT_EQ(picker.result(), QDialog::Accepted);
        // The choice can still be read after the dialog has closed, which is when a caller that
        // waited for the result asks for it.
        EXPECT_EQ(picker.chosenIDs(), (QStringList{"com.bitwarden.desktop", "org.gnome.Terminal"}));
    }
    {
        // Return in the search field adds what was chosen in the list.
        ApplicationPicker picker(entries);
        ASSERT_TRUE(open(picker));
        press(picker, Qt::Key_Down);
        press(picker, Qt::Key_Up);
        ASSERT_TRUE(picker.searchField()->hasFocus());
        // The keypad's Enter is a different key code from Return and has to do the same.
        press(picker, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(picker.result(), QDialog::Accepted);
        EXPECT_EQ(picker.chosenIDs(), QStringList{"com.bitwarden.desktop"});
    }
    // Escape cancels, from the list as from the search field.
    for (const bool inList : {true, false}) {
        // A new picker for each round, since the one before has been closed by its Escape.
        ApplicationPicker picker(entries);
        ASSERT_TRUE(open(picker));
        if (inList)
            press(picker, Qt::Key_Down);
        press(picker, Qt::Key_Escape);
        EXPECT_FALSE(picker.isVisible()) << inList;
        // `Rejected` is also the result a dialog starts with, so it is the check on visibility
        // that proves Escape did something.
        EXPECT_EQ(picker.result(), QDialog::Rejected);
    }
}

TEST_F(ApplicationPickerTest, TheNamesLineUpWhateverTheIconsProportions)
{
    // Icons four times as wide as high, four times as high as wide, square, and one that is not installed
    // (the generic icon, or none, stands in).
    const struct {
        // The sizes have aspect ratios of 4:1, 1:4 and 1:1. The last row leaves the size at its
        // default, which Qt counts as invalid, and that selects the branch with an icon name no
        // theme has.
        const char* id;
        QSize icon;
    } apps[] = {{"wide", {64, 16}}, {"tall", {16, 64}}, {"square", {32, 32}}, {"none", {}}};
    for (const auto& app : apps) {
        QString icon = root.filePath(QStringLiteral("%1.png").arg(app.id));
        if (app.icon.isValid()) {
            QImage image(app.icon, QImage::Format_RGB32);
            image.fill(Qt::red);
            ASSERT_TRUE(image.save(icon));
        } else {
            icon = QStringLiteral("no-such-icon-anywhere");
        }
        // All names begin with the same word, so their first letter has the same shape and the
        // same left edge. Any difference in the starting column then comes from the icon.
        write("first", app.id, "Name=Name " + QByteArray(app.id) + "\nIcon=" + icon.toUtf8() + "\n");
    }
    const platform::XdgDesktopEntries entries;
    ApplicationPicker picker(entries);
    // The list needs its layout before its rows can be located and drawn.
    picker.show();
    QListWidget* list = picker.list();
    ASSERT_EQ(list->count(), 4);

    // Where each row's name starts: the first column where the row differs from the same row without
    // its name.
    const QImage named = list->viewport()->grab().toImage();
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        // The text is saved before it is cleared, for the failure message at the end.
        names << list->item(i)->text();
        list->item(i)->setText(QString());
    }
    const QImage unnamed = list->viewport()->grab().toImage();
    QList<int> starts;
    for (int i = 0; i < list->count(); ++i) {
        // Cut to the picture, so that the pixel reads below stay within its bounds.
        const QRect row = list->visualItemRect(list->item(i)) & named.rect();
        // Columns are the outer loop, so the first difference found is the leftmost one. The value
        // stays -1 if the row shows no difference at all.
        int start = -1;
        for (int x = row.left(); x <= row.right() && start < 0; ++x)
            for (int y = row.top(); y <= row.bottom() && start < 0; ++y)
                if (named.pixel(x, y) != unnamed.pixel(x, y))
                    start = x;
        starts << start;
    }
    // This also catches a list in which no name was drawn: the starts would all be -1 and would
    // pass the comparison below, as they are equal.
    EXPECT_GE(starts.first(), ApplicationPicker::iconBox.width()) << "the names begin after the icons' box";
    EXPECT_EQ(starts, QList<int>(starts.size(), starts.first())) << names.join(", ").toStdString();
}

TEST_F(ApplicationPickerTest, TheDefaultExclusionsNameTheDesktopsPasswordAndKeyringApplicationsByTheirEntries)
{
    // The entries as Debian's seahorse, kwalletmanager and keepassxc packages install them (their keys
    // that matter here), and Bitwarden's from its own package.
    write("second", "org.gnome.seahorse.Application",
          "Name=Passwords and Keys\nExec=seahorse %u\nIcon=org.gnome.seahorse.Application\n");
    write("second", "org.kde.kwalletmanager5", "Name=KWalletManager\nExec=kwalletmanager5 %F\nIcon=kwalletmanager\n");
    write("second", "org.keepassxc.KeePassXC",
          "Name=KeePassXC\nExec=keepassxc %f\nIcon=keepassxc\nStartupWMClass=keepassxc\n");
    write("first", "bitwarden", "Name=Bitwarden\nExec=/opt/Bitwarden/bitwarden %U\nIcon=bitwarden\n");

    // The exact order matters here, because the table below is matched to this list by position.
    EXPECT_EQ(PrivacyService::defaultExcludedBundleIDs,
              (QStringList{"org.gnome.seahorse.Application", "org.kde.kwalletmanager5", "1password", "bitwarden",
                           "com.bitwarden.desktop", "org.keepassxc.KeePassXC"}));
    const platform::XdgDesktopEntries entries;
    // Two of the identifiers have no file above, so they show as themselves and count as not
    // installed. One application is listed under two identifiers, and just the one whose file
    // exists gets a proper name.
    const struct {
        const char* id;
        const char* name;
        bool installed;
    } rows[] = {
        {"org.gnome.seahorse.Application", "Passwords and Keys", true},
        {"org.kde.kwalletmanager5", "KWalletManager", true},
        {"1password", "1password", false},
        {"bitwarden", "Bitwarden", true},
        {"com.bitwarden.desktop", "com.bitwarden.desktop", false},
        {"org.keepassxc.KeePassXC", "KeePassXC", true},
    };
    // Checked before the loop, which indexes `rows` up to the length of the other list.
    ASSERT_EQ(std::size(rows), size_t(PrivacyService::defaultExcludedBundleIDs.size()));
    for (qsizetype i = 0; i < PrivacyService::defaultExcludedBundleIDs.size(); ++i) {
        const QString& id = PrivacyService::defaultExcludedBundleIDs[i];
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(id, rows[i].id);
        const AppRowContent row = appRow(id, entries);
        EXPECT_EQ(row.name, rows[i].name);
        EXPECT_EQ(row.installed, rows[i].installed);
    }

    // A copy from KeePassXC's window (WM_CLASS "keepassxc", "KeePassXC") comes from an excluded application.
    const std::optional<platform::DesktopEntry> source = entries.entryForWindow("keepassxc", "KeePassXC", "keepassxc");
    ASSERT_TRUE(source);
    // Nothing is stored in these defaults, so the built-in exclusions apply and no pause is
    // running. The sole reason to skip a plain text copy is then its source.
    platform::MemoryUserDefaults defaults;
    const PrivacyService privacy(defaults);
    EXPECT_EQ(privacy.skipReason({PasteboardType::text}, source->id, QDateTime::currentDateTimeUtc()),
              SkipReason::excludedApp("org.keepassxc.KeePassXC"));
}

// The tab on the model

class PrivacySettingsTest : public ::testing::Test {
protected:
    // The locale, the shared entries and the monitoring switch are in place before the model and
    // the tab are built, so that both start from them. The tab keeps a reference to the model and
    // therefore comes after it.
    void SetUp() override
    {
        QLocale::setDefault(british);
        installed.entries = {{"org.keepassxc.KeePassXC", "KeePassXC", "", "", "", "/k.desktop"}};
        platform::DesktopEntries::setShared(&installed);
        doubles.defaults->set(AppModel::monitoringEnabledKey, true);
        model = std::make_unique<AppModel>(doubles.environment());
        tab = std::make_unique<PrivacySettings>(*model);
        // The clock reads the member at each call, so a test moves time by assigning to `now`. No
        // pause is stored yet, so what the tab showed before this line does not depend on the
        // time.
        model->setClock([this] { return now; });
    }
    // The tab goes first because it refers to the model. The shared pointer leads to a member of
    // this fixture and must be cleared before the fixture is destroyed.
    void TearDown() override
    {
        tab.reset();
        platform::DesktopEntries::setShared(nullptr);
        QLocale::setDefault(QLocale::system());
    }

    PrivacyService& privacy() { return model->privacy(); }
    // Lets queued events run. The tests call it after a change to the excluded list, before they
    // look at the rows; changes to the status are checked without it.
    static void settle() { QCoreApplication::processEvents(); }
    // Reads the rows that exist now, so an identifier listed twice comes back twice.
    QStringList rowIDs() const
    {
        QStringList ids;
        for (ExcludedAppRow* row : tab->appRows())
            ids << row->bundleID();
        return ids;
    }
    // Leaves as soon as an entry with that title has been triggered. An unknown title is reported
    // as a failure, but the test goes on.
    void choose(const QString& title)
    {
        for (QAction* action : tab->pauseMenu()->actions())
            if (action->text() == title)
                return action->trigger();
        ADD_FAILURE() << "no menu entry " << title.toStdString();
    }

    QDateTime now{QDate(2024, 5, 6), QTime(14, 0)};
    platform::FakeDesktopEntries installed;
    // Declared before the model, so it is destroyed after it; the model is built on the
    // environment these doubles provide.
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<PrivacySettings> tab;
};

TEST_F(PrivacySettingsTest, PausingForAQuarterOfAnHourShowsItsEndAndTheEndShowsWithinThirtySeconds)
{
    EXPECT_EQ(tab->statusRow()->title(), "Monitoring");
    // `isHidden()` is used because the tab is not on screen yet: `isVisible()` would be false for
    // both buttons, whichever one was meant to show.
    EXPECT_FALSE(tab->pauseButton()->isHidden());
    EXPECT_TRUE(tab->resumeButton()->isHidden());

    choose("For 15 Minutes");
    // The end is stored as a moment, 14:00 plus 900 seconds, and not as a remaining time. That is
    // why the row can turn back without anything being written when it passes.
    EXPECT_EQ(privacy().pausedUntil(), std::optional<QDateTime>(now.addSecs(900)));
    EXPECT_EQ(tab->statusRow()->title(), "Paused");
    EXPECT_EQ(tab->statusRow()->subtitle(), "New copies aren't kept until 14:15.");
    EXPECT_EQ(tab->statusTile()->symbol(), "pause.fill");
    EXPECT_TRUE(tab->pauseButton()->isHidden());
    EXPECT_FALSE(tab->resumeButton()->isHidden());

    // The schedule runs every 30 seconds, only while the tab is on screen.
    EXPECT_FALSE(tab->isRefreshingStatus());
    tab->show();
    EXPECT_TRUE(tab->isRefreshingStatus());
    EXPECT_EQ(tab->statusTimer()->interval(), 30'000);
    // 14:15:30: the pause has ended and nothing else has changed, so the row shows it at the schedule's
    // next turn, which has come at least once since 14:15.
    now = now.addSecs(930);
    // Moving the clock tells nobody, so the row keeps its old text until the timer makes it read
    // the time again.
    EXPECT_EQ(tab->statusRow()->title(), "Paused");
    elapse(tab->statusTimer());
    EXPECT_EQ(tab->statusRow()->title(), "Monitoring");
    EXPECT_EQ(tab->statusTile()->symbol(), "record.circle");
    EXPECT_FALSE(tab->pauseButton()->isHidden());
    tab->hide();
    EXPECT_FALSE(tab->isRefreshingStatus());
}

TEST_F(PrivacySettingsTest, PausesAndTheMonitoringSwitchChangedElsewhereShowAtOnce)
{
    choose("Until I Resume");
    EXPECT_EQ(privacy().pausedUntil(), std::optional<QDateTime>(platform::distantFuture()));
    EXPECT_EQ(tab->statusRow()->subtitle(), "New copies aren't kept until you resume.");

    model->setMonitoringEnabled(false);
    EXPECT_EQ(tab->statusRow()->title(), "Monitoring is off");
    EXPECT_EQ(tab->statusRow()->subtitle(), "Turn it on in General to keep new copies.");
    // This matches the "off while paused" case of the status: the title speaks of monitoring, the
    // button of the pause.
    EXPECT_FALSE(tab->resumeButton()->isHidden()); // the pause can still be cleared
    tab->resumeButton()->click();
    EXPECT_FALSE(privacy().pausedUntil());
    // Resuming removes the stored value and does not leave a past date behind.
    EXPECT_FALSE(doubles.defaults->value(PrivacyService::pausedUntilKey));
    // With monitoring off and no pause left there is nothing to control, so both buttons are gone.
    EXPECT_TRUE(tab->resumeButton()->isHidden());
    EXPECT_TRUE(tab->pauseButton()->isHidden());

    model->setMonitoringEnabled(true);
    // Pauses made directly on the service take the time as an argument. It has to be the fixture's
    // `now`, or the end would lie years away from the clock the model reads.
    privacy().pause(900, now); // from the menu-bar menu
    EXPECT_EQ(tab->statusRow()->title(), "Paused");
    privacy().resume();
    EXPECT_EQ(tab->statusRow()->title(), "Monitoring");
}

TEST_F(PrivacySettingsTest, TheExcludedListShowsEachEntryAndRemovesEveryCopyOfOne)
{
    EXPECT_EQ(rowIDs(), PrivacyService::defaultExcludedBundleIDs);
    for (ExcludedAppRow* row : tab->appRows()) {
        // The fixture installs one application, so every other default identifier has to show the
        // label and use itself as the name.
        const bool isInstalled = row->bundleID() == "org.keepassxc.KeePassXC";
        EXPECT_EQ(row->notInstalledLabel() == nullptr, isInstalled) << row->bundleID().toStdString();
        EXPECT_EQ(row->nameLabel()->text(), isInstalled ? "KeePassXC" : row->bundleID());
        EXPECT_EQ(row->removeButton()->accessibleName(), "Stop excluding " + row->bundleID());
    }

    // The service accepts a duplicate, and each copy gets a row of its own.
    privacy().setExcludedBundleIDs({"a.b", "org.keepassxc.KeePassXC", "a.b"});
    settle();
    ASSERT_EQ(rowIDs(), (QStringList{"a.b", "org.keepassxc.KeePassXC", "a.b"}));
    // The button belongs to the third row, yet the first row with the same identifier goes too:
    // removal works by identifier and not by position. The rows are fetched again afterwards
    // because the list has changed.
    tab->appRows()[2]->removeButton()->click();
    settle();
    EXPECT_EQ(privacy().excludedBundleIDs(), QStringList{"org.keepassxc.KeePassXC"});
    // Read from the stored defaults as well, to show that the removal would outlast this service
    // object.
    EXPECT_EQ(doubles.defaults->stringList(PrivacyService::excludedBundleIDsKey),
              std::optional<QStringList>(QStringList{"org.keepassxc.KeePassXC"}));
    EXPECT_EQ(rowIDs(), QStringList{"org.keepassxc.KeePassXC"});

    tab->restoreDefaultsButton()->click();
    settle();
    EXPECT_EQ(privacy().excludedBundleIDs(), PrivacyService::defaultExcludedBundleIDs);
    EXPECT_EQ(rowIDs(), PrivacyService::defaultExcludedBundleIDs);
}

// Tab follows the screen: the excluded applications' remove buttons, then "Add App…" and "Restore
// Defaults" under them, also after the list is made anew.
TEST_F(PrivacySettingsTest, TabReachesTheListsButtonsInTheOrderTheyShow)
{
    tab->resize(600, 660);
    tab->show();
    tab->activateWindow();
    // Tab moves the focus between widgets of the active window, so the walk cannot start earlier.
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get()));
    // An accessible name is preferred, which the remove buttons have. For a styled button without
    // one, the visible label stands in; any other widget without one gives an empty name.
    const auto name = [](const QWidget* button) {
        const auto* styled = qobject_cast<const StyledButton*>(button);
        return button->accessibleName().isEmpty() && styled ? styled->textLabel()->text() : button->accessibleName();
    };
    // Walks from the pause button, which is not part of the result, until the focus comes back to
    // it, is lost or meets a name already seen. The limit of 20 presses ends the walk if none of
    // that happens; the default list needs eight stops, six remove buttons and the two below them.
    const auto tabOrder = [&] {
        QStringList names;
        tab->pauseButton()->setFocus(Qt::TabFocusReason);
        for (int presses = 0; presses < 20; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const QWidget* focus = QApplication::focusWidget();
            if (!focus || focus == tab->pauseButton() || names.contains(name(focus)))
                break;
            names << name(focus);
        }
        return names;
    };
    // Built from the rows present at the time of the call, so the same helper serves before and
    // after the list changes.
    const auto expected = [this] {
        QStringList names;
        for (ExcludedAppRow* row : tab->appRows())
            names << row->removeButton()->accessibleName();
        return names + QStringList{"Add App…", "Restore Defaults"};
    };
    EXPECT_EQ(tabOrder(), expected());

    privacy().setExcludedBundleIDs({"a.b", "org.keepassxc.KeePassXC"});
    // Having the right identifiers is not enough: Tab passes over widgets that are not visible,
    // and the new rows would be missing from the walk if it began before they were shown.
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return rowIDs() == QStringList{"a.b", "org.keepassxc.KeePassXC"} &&
               std::ranges::all_of(tab->appRows(), [](const ExcludedAppRow* row) { return row->isVisible(); });
    }));
    EXPECT_EQ(tabOrder(), expected());
}

TEST_F(PrivacySettingsTest, AddingAppendsTheChosenApplicationsNotYetExcluded)
{
    // The chooser below replaces the dialog and captures this by reference, so changing it later
    // changes what the next click receives.
    std::optional<QStringList> answer = QStringList{"com.bitwarden.desktop", "org.gnome.Terminal"};
    int asked = 0;
    tab->setApplicationChooser([&](QWidget*) {
        ++asked;
        return answer;
    });
    tab->addAppButton()->click();
    settle();
    EXPECT_EQ(asked, 1);
    // The first of the two answers is among the defaults already, so the list grows by one, at its
    // end.
    QStringList expected = PrivacyService::defaultExcludedBundleIDs;
    expected << "org.gnome.Terminal";
    EXPECT_EQ(privacy().excludedBundleIDs(), expected);
    EXPECT_EQ(rowIDs(), expected);

    // An absent value means the user cancelled, which differs from an empty list of choices.
    // Either way the exclusions must stay as they are.
    answer.reset(); // cancelled
    tab->addAppButton()->click();
    settle();
    EXPECT_EQ(privacy().excludedBundleIDs(), expected);
}

TEST_F(PrivacySettingsTest, TheDefaultListFitsTheTabsHeightAndOnlyALongerOneScrolls)
{
    // In the Settings window's pane for the tab, as the window lays it out.
    std::unique_ptr<SettingsContent> content(ProgramViews().makeSettingsContent(*model));
    // The cast is unchecked and relies on the program's views making this very type of content.
    auto* controller = static_cast<SettingsTabController*>(content.get());
    controller->select(SettingsTab::privacy);
    // The toolbar's height is added so that the pane below it gets exactly the tab's content
    // height. The assertion on 660 confirms this before anything is measured against it.
    controller->resize(600, SettingsTabController::toolbarHeight + SettingsTabs::contentHeight(SettingsTab::privacy));
    controller->show();
    SettingsPane* pane = controller->pane(SettingsTab::privacy);
    auto* form = qobject_cast<PrivacySettings*>(pane->view());
    ASSERT_NE(form, nullptr);
    // One pass may not be enough, as handling a layout request can post further ones to parents
    // and children.
    const auto laidOut = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    laidOut();
    ASSERT_EQ(pane->height(), 660);
    ASSERT_EQ(form->appRows().size(), PrivacyService::defaultExcludedBundleIDs.size());
    // Asked for the same width the window has, because wrapped text makes the height depend on it.
    const int needed = form->heightForWidth(600);
    EXPECT_LE(needed, 660) << "the content needs " << needed;
    EXPECT_FALSE(pane->scrolls());
    // The last fact is on screen whole.
    QWidget* last = form->yourData()->row(2);
    // The row's rectangle is moved into the viewport's coordinates. `contains` asks for the whole
    // rectangle, so a last row cut off at the lower edge fails the test even if its title can be
    // read.
    const QRect shown(last->mapTo(pane->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(pane->viewport()->rect().contains(shown)) << "\"No analytics\" at " << shown.y() << " to "
                                                        << shown.bottom();

    // Six more applications: now the list is longer than the area, and it scrolls.
    QStringList longer = PrivacyService::defaultExcludedBundleIDs;
    // Twelve rows in place of six. None of the new ones is installed, which makes no difference to
    // their number.
    for (int i = 0; i < 6; ++i)
        longer << QStringLiteral("org.example.Vault%1").arg(i);
    privacy().setExcludedBundleIDs(longer);
    laidOut();
    ASSERT_EQ(form->appRows().size(), longer.size());
    // Waits up to five seconds, since the scrolling depends on layout that may come after the
    // passes above.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->scrolls(); }, 5000));
}

TEST_F(PrivacySettingsTest, YourDataStatesItsThreeFacts)
{
    FormSection* section = tab->yourData();
    EXPECT_EQ(section->header(), "Your data");
    // Stops the test before rows are fetched by index and cast without a check.
    ASSERT_EQ(section->rowCount(), 3);
    const auto title = [&](int i) { return static_cast<FormRow*>(section->row(i))->title(); };
    EXPECT_EQ(title(0), "Stays on this Mac");
    EXPECT_EQ(title(1), "Minimal network use");
    EXPECT_EQ(title(2), "No analytics");
    EXPECT_EQ(static_cast<FormRow*>(section->row(2))->subtitle(), "No usage tracking and no crash reporting.");
}

} // namespace
