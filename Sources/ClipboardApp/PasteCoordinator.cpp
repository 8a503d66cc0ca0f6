#include "PasteCoordinator.h"

#include "AppModel.h"

PasteCoordinator::PasteCoordinator(AppModel& model, QObject* parent) : QObject(parent), m_model(model) {}

PasteCoordinator::~PasteCoordinator() = default;
