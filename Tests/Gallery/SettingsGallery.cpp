// Gallery pages of the menu-bar window in each state and of the Settings window on its General and
// Direct Paste tabs, each on a model of its own (on test doubles, kept for the life of the program).
#include "AppTestSupport.h"
#include "FixedKeyboardLayoutSource.h"
#include "GalleryPages.h"
#include "KeyboardLayouts.h"
#include "MenuBarView.h"
#include "ProgramViews.h"
#include "SettingsForm.h"
#include "SettingsView.h"

#include <QDateTime>

namespace {

// A model on doubles, with the US layout for the hot key's name; `prepare` sets its preferences first.
AppModel& makeModel(const std::function<void(AppDoubles&)>& prepare = {},
                    const std::function<void(AppEnvironment&)>& environment = {})
{
    static const bool layout = [] {
        platform::KeyboardLayoutSource::setSystem(
            std::make_shared<platform::FixedKeyboardLayoutSource>(platform::XkbKeyLayout::fromNames("us")));
        return true;
    }();
    Q_UNUSED(layout);
    auto* doubles = new AppDoubles; // kept: the pages are drawn after this returns
    if (prepare)
        prepare(*doubles);
    AppEnvironment e = doubles->environment();
    e.views = std::make_shared<ProgramViews>();
    if (environment)
        environment(e);
    auto* model = new AppModel(e);
    model->resumeShortcut();
    runCaptureAsStored(*model);
    return *model;
}

// A fixed afternoon, so that the pause's end reads the same on every run.
QDateTime afternoon()
{
    return QDateTime(QDate(2024, 5, 14), QTime(15, 30), QTimeZone::systemTimeZone());
}

QWidget* menu(AppModel& model)
{
    auto* view = new MenuBarView(model);
    model.setClock([] { return afternoon(); });
    view->adjustSize();
    return view;
}

QWidget* settings(AppModel& model, SettingsTab tab)
{
    auto* controller = static_cast<SettingsTabController*>(ProgramViews().makeSettingsContent(model));
    controller->select(tab);
    controller->resize(SettingsTabs::contentWidth, SettingsTabController::toolbarHeight + SettingsTabs::contentHeight(tab));
    return controller;
}

const bool registered = [] {
    Gallery::add("menu-bar-monitoring", [] {
        AppModel& model = makeModel([](AppDoubles& d) { d.defaults->set(AppModel::monitoringEnabledKey, true); });
        model.setLastSkipMessage(QStringLiteral("Skipped a password from 1Password."));
        return menu(model);
    });
    Gallery::add("menu-bar-paused", [] {
        AppModel& model = makeModel([](AppDoubles& d) { d.defaults->set(AppModel::monitoringEnabledKey, true); });
        model.privacy().pause(MenuBar::shortPause, afternoon());
        return menu(model);
    });
    Gallery::add("menu-bar-off", [] { return menu(makeModel()); });
    Gallery::add("menu-bar-problem-in-memory", [] {
        AppModel& model = makeModel(
            [](AppDoubles& d) {
                d.defaults->set(AppModel::monitoringEnabledKey, true);
                d.hotKeys->heldByOthers.push_back({9, 0x300, 0, 0});
            },
            [](AppEnvironment& e) {
                e.openStore = [](const QString&, KeyStore&, const HistoryLimits&) -> std::unique_ptr<HistoryStore> {
                    throw HistoryError::database(QStringLiteral("disk I/O error"));
                };
            });
        model.setLastSkipMessage(QStringLiteral("Skipped a password from 1Password."));
        return menu(model);
    });

    Gallery::add("settings-general", [] {
        return settings(makeModel([](AppDoubles& d) { d.defaults->set(AppModel::monitoringEnabledKey, true); }),
                        SettingsTab::general);
    });
    Gallery::add("settings-general-problems", [] {
        AppModel& model = makeModel([](AppDoubles& d) {
            d.hotKeys->heldByOthers.push_back({40, 0x1800, 0, 0});
            d.loginItem->failure = QStringLiteral("Couldn't create the folder “/home/ada/.config/autostart”: "
                                                  "Permission denied");
        });
        model.setShortcut({40, 0x1800});
        QWidget* page = settings(model, SettingsTab::general);
        // The login switch flipped, and failed.
        for (auto* row : page->findChildren<SwitchRow*>())
            if (row->title() == QStringLiteral("Open at login"))
                row->toggle()->click();
        return page;
    });
    Gallery::add("settings-direct-paste", [] {
        return settings(makeModel([](AppDoubles& d) { d.defaults->set(AppModel::directPasteEnabledKey, true); }),
                        SettingsTab::directPaste);
    });
    Gallery::add("settings-direct-paste-untrusted", [] {
        return settings(makeModel([](AppDoubles& d) { d.accessibility->trusted = false; }), SettingsTab::directPaste);
    });
    return true;
}();

} // namespace
