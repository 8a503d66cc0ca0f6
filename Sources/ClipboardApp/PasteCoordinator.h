#pragma once
// Copy-back and direct paste: puts a chosen item back on the clipboard and, when asked, pastes it into
// the application that was in front. Made on first use by the application model.
#include <QObject>

class AppModel;

class PasteCoordinator : public QObject {
    Q_OBJECT
public:
    explicit PasteCoordinator(AppModel& model, QObject* parent = nullptr);
    ~PasteCoordinator() override;

    AppModel& model() const { return m_model; }

private:
    AppModel& m_model;
};
