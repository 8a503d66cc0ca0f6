#include "ViewFactory.h"

#include "PanelCoordinator.h"

#include <QLabel>

namespace {

// An empty tab controller: keeps the window at the tab's size.
class PlaceholderSettings final : public SettingsContent {
public:
    using SettingsContent::SettingsContent;
    // The labels are indexed by the tab's enum value, so their order must follow SettingsTab. The
    // title goes to whichever top-level window holds this widget at the time.
    void select(SettingsTab tab) override
    {
        static const char* const labels[] = {"General", "History", "Privacy", "Direct Paste"};
        window()->setWindowTitle(QString::fromLatin1(labels[static_cast<int>(tab)]));
    }
};

QWidget* emptyView(const QSize& size)
{
    auto* view = new QWidget;
    view->setFixedSize(size);
    return view;
}

} // namespace

QWidget* PlaceholderViews::makeMenuBarView(AppModel&)
{
    return emptyView(QSize(280, 160));
}

SettingsContent* PlaceholderViews::makeSettingsContent(AppModel&)
{
    return new PlaceholderSettings;
}

QWidget* PlaceholderViews::makeOnboardingView(AppModel&)
{
    return new QWidget;
}

QWidget* PlaceholderViews::makePanelView(PanelCoordinator&)
{
    return new QWidget;
}

QWidget* PlaceholderViews::makeToastView(const QString& message)
{
    auto* label = new QLabel(message);
    label->setContentsMargins(20, 20, 20, 20);
    return label;
}

QIcon PlaceholderViews::symbol(const QString&)
{
    return {};
}

QStyle* PlaceholderViews::menuStyle()
{
    return nullptr;
}
