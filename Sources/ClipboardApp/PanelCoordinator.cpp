#include "PanelCoordinator.h"

#include "AppModel.h"

PanelCoordinator::PanelCoordinator(AppModel& model, QObject* parent) : QObject(parent), m_model(model) {}

PanelCoordinator::~PanelCoordinator() = default;

void PanelCoordinator::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged();
}

void PanelCoordinator::show()
{
    setVisible(true);
}

void PanelCoordinator::close()
{
    setVisible(false);
}
