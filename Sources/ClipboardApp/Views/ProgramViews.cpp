#include "ProgramViews.h"

#include "HUDView.h"
#include "PanelCoordinator.h"
#include "PanelView.h"
#include "Symbols.h"
#include "Theme.h"

ProgramViews::ProgramViews()
{
    // Follows the desktop's appearance and the application's own from now on.
    Theme::observer();
}

QIcon ProgramViews::symbol(const QString& name)
{
    return Symbols::icon(name);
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
