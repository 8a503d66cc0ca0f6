#pragma once
// The views the application shell hosts but does not draw: the view layer above the shell makes them,
// and the program's entry hands that maker to the model. Without one, the shell shows empty views (the
// placeholders below), which is also what its own tests use.
#include "AppModel.h"

#include <QIcon>
#include <QString>
#include <QWidget>

class PanelCoordinator;
class QStyle;

// The Settings window's content: the tab controller, which shows one tab at a time.
class SettingsContent : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Shows the tab (and sizes the window for it).
    virtual void select(SettingsTab tab) = 0;
};

class ViewFactory {
public:
    virtual ~ViewFactory() = default;

    // The content of the window that opens at the menu-bar icon.
    virtual QWidget* makeMenuBarView(AppModel& model) = 0;
    // The Settings window's tab controller.
    virtual SettingsContent* makeSettingsContent(AppModel& model) = 0;
    // The onboarding window's content.
    virtual QWidget* makeOnboardingView(AppModel& model) = 0;
    // The history panel's root view.
    virtual QWidget* makePanelView(PanelCoordinator& panel) = 0;
    // The toast's content for a message, at the size it wants (its size hint), room for its shadow
    // included.
    virtual QWidget* makeToastView(const QString& message) = 0;
    // A system symbol by its name, drawn in the current appearance; a null icon when it has none.
    virtual QIcon symbol(const QString& name) = 0;
    // The style of the program's menus (MenuEntries::makeMenu), which draws the marks their entries carry;
    // null for the toolkit's own. It lives as long as the application.
    virtual QStyle* menuStyle() = 0;
};

// Empty views of the right kinds.
class PlaceholderViews : public ViewFactory {
public:
    QWidget* makeMenuBarView(AppModel& model) override;
    SettingsContent* makeSettingsContent(AppModel& model) override;
    QWidget* makeOnboardingView(AppModel& model) override;
    QWidget* makePanelView(PanelCoordinator& panel) override;
    QWidget* makeToastView(const QString& message) override;
    QIcon symbol(const QString& name) override;
    QStyle* menuStyle() override;
};
