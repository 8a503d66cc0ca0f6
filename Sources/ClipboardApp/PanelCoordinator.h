#pragma once
// The history panel's view model and controller. Made on first use by the application model and kept
// for the life of the process; it refers to the model without owning it.
#include <QObject>

class AppModel;

class PanelCoordinator : public QObject {
    Q_OBJECT
public:
    explicit PanelCoordinator(AppModel& model, QObject* parent = nullptr);
    ~PanelCoordinator() override;

    AppModel& model() const { return m_model; }

    // Whether the panel is on screen.
    bool isVisible() const { return m_isVisible; }

    void show();
    void close();

signals:
    void isVisibleChanged();

private:
    void setVisible(bool visible);

    AppModel& m_model;
    bool m_isVisible = false;
};
