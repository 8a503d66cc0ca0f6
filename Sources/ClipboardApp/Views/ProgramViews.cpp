/*
 * Builds the application's views behind the ViewFactory interface, so the concrete view classes
 * are named here and callers need none of them. The factory keeps no state of its own: each widget
 * is made anew from the arguments passed in, without a parent, and is left to the caller to place
 * and delete.
 */
#include "ProgramViews.h"

#include "DirectPasteSettings.h"
#include "GeneralSettings.h"
#include "HUDView.h"
#include "HistorySettings.h"
#include "MenuBarView.h"
#include "MenuStyle.h"
#include "OnboardingView.h"
#include "PanelCoordinator.h"
#include "PanelView.h"
#include "PrivacySettings.h"
#include "SettingsView.h"
#include "Symbols.h"
#include "Theme.h"

ProgramViews::ProgramViews()
{
    // Follows the desktop's appearance and the application's own from now on.
    Theme::observer();
}

QWidget* ProgramViews::makeMenuBarView(AppModel& model)
{
    return new MenuBarView(model);
}

SettingsContent* ProgramViews::makeSettingsContent(AppModel& model)
{
    SettingsPages pages;
    // Each tab is registered as a function that gets the model as its argument; capturing nothing,
    // the functions hold no reference to this call's locals when they are moved on with the pages.
    pages.set(SettingsTab::general, [](AppModel& m) { return new GeneralSettings(m); });
    pages.set(SettingsTab::history, [](AppModel& m) { return new HistorySettings(m); });
    pages.set(SettingsTab::privacy, [](AppModel& m) { return new PrivacySettings(m); });
    pages.set(SettingsTab::directPaste, [](AppModel& m) { return new DirectPasteSettings(m); });
    return new SettingsTabController(model, std::move(pages));
}

QWidget* ProgramViews::makeOnboardingView(AppModel& model)
{
    return new OnboardingView(model);
}

QIcon ProgramViews::symbol(const QString& name)
{
    return Symbols::icon(name);
}

QStyle* ProgramViews::menuStyle()
{
    return MenuStyle::shared();
}

QWidget* ProgramViews::makeToastView(const QString& message)
{
    return new HUDView(message);
}

QWidget* ProgramViews::makePanelView(PanelCoordinator& panel)
{
    return new PanelView(panel, panel.model());
}

std::shared_ptr<ViewFactory> makeProgramViews()
{
    return std::make_shared<ProgramViews>();
}
