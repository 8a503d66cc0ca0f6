// Gallery pages of the Settings window on its History and Privacy tabs, with a history of a few hundred
// items of every kind, some pinned and in collections, and some excluded applications installed.
#include "AppTestSupport.h"
#include "FakeDesktopEntries.h"
#include "GalleryPages.h"
#include "HistorySettings.h"
#include "HistoryStoreSupport.h"
#include "ProgramViews.h"
#include "SettingsView.h"

#include <QDateTime>

namespace {

// A model on doubles (kept for the life of the program: pages are drawn after they are made) whose
// history holds `items` items, about a tenth of them pinned, spread over a few collections.
AppModel& modelWithHistory(int items, bool monitoring = true)
{
    auto* doubles = new AppDoubles;
    doubles->defaults->set(AppModel::monitoringEnabledKey, monitoring);
    AppEnvironment environment = doubles->environment();
    environment.views = std::make_shared<ProgramViews>();
    auto* model = new AppModel(environment);
    runCaptureAsStored(*model);
    HistoryStore& store = model->store();
    QList<ClipCollection> collections;
    for (const QString& name : {QStringLiteral("Work"), QStringLiteral("Recipes"), QStringLiteral("Travel plans"),
                                QStringLiteral("Code snippets"), QStringLiteral("Empty for now")})
        collections << store.createCollection(name);
    for (int i = 0; i < items; ++i) {
        // Mostly short texts, now and then a screenshot-sized item.
        const qsizetype bytes = i % 25 == 0 ? 2'400'000 + i * 1'000 : 300 + (i * 37) % 4'000;
        const QUuid id = store.add(sizedClip(QStringLiteral("Item %1").arg(i), bytes));
        if (i % 10 == 0)
            store.setPinned(id, true);
        if (i % 5 < 4) // the last collection stays empty
            store.setItem(id, collections[i % 5].id, true);
    }
    return *model;
}

QWidget* settings(AppModel& model, SettingsTab tab)
{
    auto* controller = static_cast<SettingsTabController*>(ProgramViews().makeSettingsContent(model));
    controller->select(tab);
    controller->resize(SettingsTabs::contentWidth, SettingsTabController::toolbarHeight + SettingsTabs::contentHeight(tab));
    return controller;
}

// Two of the default exclusions installed, with an application the user added.
void installedApps()
{
    static platform::FakeDesktopEntries entries = [] {
        platform::FakeDesktopEntries e;
        e.entries = {{"org.keepassxc.KeePassXC", "KeePassXC", "keepassxc", "keepassxc", "keepassxc", "/usr/share/applications/org.keepassxc.KeePassXC.desktop"},
                     {"com.bitwarden.desktop", "Bitwarden", "bitwarden", "bitwarden", "", "/usr/share/applications/com.bitwarden.desktop.desktop"},
                     {"org.gnome.Terminal", "Terminal", "org.gnome.Terminal", "gnome-terminal", "", "/usr/share/applications/org.gnome.Terminal.desktop"}};
        return e;
    }();
    platform::DesktopEntries::setShared(&entries);
}

const bool registered = [] {
    Gallery::add("settings-history", [] { return settings(modelWithHistory(400), SettingsTab::history); });
    Gallery::add("settings-history-near-limit", [] {
        AppModel& model = modelWithHistory(30);
        model.setLimits({604'800, 25, 52'428'800}); // a stored value no option offers: 25 items
        for (const ClipItem& item : model.store().items())
            if (!item.isPinned && model.store().usage().pinnedCount < 21)
                model.store().setPinned(item.id, true);
        return settings(model, SettingsTab::history);
    });
    // The clear-history confirmation over the tab, its two choices in the destructive red.
    Gallery::add("settings-history-clear", []() -> QWidget* {
        QWidget* tab = settings(modelWithHistory(30), SettingsTab::history);
        auto* history = tab->findChild<HistorySettings*>();
        history->confirmClear();
        return history->clearConfirmation();
    });
    Gallery::add("settings-privacy", [] {
        installedApps();
        AppModel& model = modelWithHistory(0);
        model.privacy().appendExcludedBundleID(QStringLiteral("org.gnome.Terminal"));
        return settings(model, SettingsTab::privacy);
    });
    Gallery::add("settings-privacy-paused", [] {
        installedApps();
        AppModel& model = modelWithHistory(0);
        model.privacy().pause(std::nullopt, QDateTime::currentDateTime());
        return settings(model, SettingsTab::privacy);
    });
    return true;
}();

} // namespace
