// The Privacy tab: the status row in each state, the excluded applications' rows and the list's
// operations, the application picker on real desktop entries; then the tab itself on the model.
#include "Dates.h"
#include "FakeDesktopEntries.h"
#include "PrivacySettingsRules.h"
#include "StandardColors.h"

#include <gtest/gtest.h>

using namespace PrivacySettingsRules;
using Control = MonitoringStatus::Control;

namespace {

const QLocale british(QLocale::English, QLocale::UnitedKingdom);

TEST(MonitoringStatusTest, IconTitleDetailAndControlInEachState)
{
    const QDateTime now(QDate(2024, 5, 6), QTime(14, 0));
    const QDateTime quarterPast = now.addSecs(900);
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
        const MonitoringStatus status = monitoringStatus(c.monitoring, c.pausedUntil, now, british);
        EXPECT_EQ(status.symbol, c.symbol) << c.name;
        EXPECT_TRUE(status.tint == c.tint) << c.name;
        EXPECT_EQ(status.title, c.title) << c.name;
        EXPECT_EQ(status.detail, c.detail) << c.name;
        EXPECT_EQ(status.control, c.control) << c.name;
    }
}

TEST(ExcludedAppsTest, RowsNameInstalledAppsAndMarkTheOthers)
{
    platform::FakeDesktopEntries entries;
    entries.entries = {{"org.keepassxc.KeePassXC", "KeePassXC", "keepassxc", "", "", "/a.desktop"},
                       {"com.example.Tool", "Tool.app", "", "", "", "/b.desktop"},
                       {"com.example.Mid", "My.application", "", "", "", "/c.desktop"},
                       {"com.example.Nameless", ".app", "", "", "", "/d.desktop"}};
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
        EXPECT_EQ(row.removeDescription, QStringLiteral("Stop excluding ") + c.id);
    }
}

TEST(ExcludedAppsTest, AddingAppendsOnlyWhatIsNotExcludedYet)
{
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
    EXPECT_EQ(ids(pickerApplications(installed, "")),
              (QStringList{"com.bitwarden.desktop", "org.kde.kate", "org.keepassxc.KeePassXC", "org.gnome.Settings"}));
    EXPECT_EQ(ids(pickerApplications(installed, "KEE")), (QStringList{"org.keepassxc.KeePassXC"}));
    EXPECT_EQ(ids(pickerApplications(installed, " gnome ")), (QStringList{"org.gnome.Settings"}));
    EXPECT_EQ(ids(pickerApplications(installed, "helper")), QStringList());
}

} // namespace
