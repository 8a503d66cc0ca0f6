/*
 * Declares the concrete view factory and a function that hands it out as its base type, so a
 * caller can make views without including the headers of the view classes.
 */
#pragma once
// The program's views, as the application shell hosts them.
#include "ViewFactory.h"

#include <memory>

class ProgramViews : public ViewFactory {
public:
    ProgramViews();
    QWidget* makeMenuBarView(AppModel& model) override;
    SettingsContent* makeSettingsContent(AppModel& model) override;
    QWidget* makeOnboardingView(AppModel& model) override;
    QIcon symbol(const QString& name) override;
    QStyle* menuStyle() override;
    QWidget* makeToastView(const QString& message) override;
    QWidget* makePanelView(PanelCoordinator& panel) override;
};

std::shared_ptr<ViewFactory> makeProgramViews();
