#pragma once
// The Privacy tab: whether capture is running, paused or off, with the pause menu or Resume; the
// applications whose copies are never kept (added from a picker of the installed applications, removed
// one by one, or restored to the defaults); and three facts about how the history is handled. It works
// on the privacy filter and reads the model's monitoring switch, and never turns monitoring on or off.
#include "PrivacySettingsPresenter.h"
#include "SettingsForm.h"

#include <QDateTime>
#include <QList>
#include <QTimer>
#include <functional>
#include <optional>

class AppModel;
class IconTile;
class QMenu;
class StyledButton;

// One excluded application: icon, name (or identifier and "Not installed"), remove button.
class ExcludedAppRow : public QWidget {
    Q_OBJECT
public:
    ExcludedAppRow(const QString& bundleID, const PrivacySettingsPresenter::AppRowContent& content,
                   QWidget* parent = nullptr);
    QString bundleID() const { return m_bundleID; }
    ThemedLabel* nameLabel() const { return m_name; }
    // "Not installed"; null for an installed application.
    ThemedLabel* notInstalledLabel() const { return m_notInstalled; }
    StyledButton* removeButton() const { return m_remove; }
    // Whether the application's own icon shows (else the placeholder symbol).
    bool hasAppIcon() const { return m_hasIcon; }

private:
    QString m_bundleID;
    ThemedLabel* m_name;
    ThemedLabel* m_notInstalled = nullptr;
    StyledButton* m_remove;
    bool m_hasIcon = false;
};

class PrivacySettings : public SettingsForm {
    Q_OBJECT
public:
    // Asks the user for applications to exclude; their identifiers, or nothing when the user cancels.
    using ApplicationChooser = std::function<std::optional<QStringList>(QWidget* parent)>;

    explicit PrivacySettings(AppModel& model, QWidget* parent = nullptr);

    // What "Add App…" asks (the picker of installed applications by default).
    void setApplicationChooser(ApplicationChooser chooser);

    FormRow* statusRow() const { return m_status; }
    IconTile* statusTile() const { return m_tile; }
    StyledButton* pauseButton() const { return m_pause; }
    QMenu* pauseMenu() const { return m_pauseMenu; }
    StyledButton* resumeButton() const { return m_resume; }
    QList<ExcludedAppRow*> appRows() const;
    StyledButton* addAppButton() const { return m_addApp; }
    StyledButton* restoreDefaultsButton() const { return m_restore; }
    FormSection* yourData() const { return m_yourData; }
    // Whether the status row is re-evaluated every 30 seconds (only while the tab is on screen).
    bool isRefreshingStatus() const { return m_statusTimer.isActive(); }
    // The timer of that schedule.
    const QTimer* statusTimer() const { return &m_statusTimer; }

    // Runs the application chooser and appends what it returns that is not excluded yet.
    void addApp();
    // Shows the excluded list now (changes are otherwise shown on the next turn of the event loop, so that
    // a row's own remove button is never deleted while it reports its click).
    void refreshApps();
    void refreshStatus();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppModel& m_model;
    ApplicationChooser m_chooseApplications;
    FormRow* m_status;
    IconTile* m_tile;
    StyledButton* m_pause;
    QMenu* m_pauseMenu;
    StyledButton* m_resume;
    FormSection* m_excluded;
    QWidget* m_buttons;
    StyledButton* m_addApp;
    StyledButton* m_restore;
    FormSection* m_yourData;
    QList<PrivacySettingsPresenter::AppRowContent> m_shownApps;
    QTimer m_statusTimer;
    QTimer m_pendingApps;
};
