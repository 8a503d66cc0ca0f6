#pragma once
// The General tab: capture on and off, the hot key and its recorder, the appearance, opening at login,
// and the version (with update checks when the build has an updater). Every change goes straight to the
// model, the update holder or the login item; the tab keeps nothing but the last login-item error.
#include "AppModel.h"
#include "GeneralSettingsPresenter.h"
#include "SettingsForm.h"

#include <QVariantMap>
#include <optional>

class ShortcutRecorder;
class StyledButton;

class GeneralSettings : public SettingsForm {
    Q_OBJECT
public:
    // The version comes from the program's information dictionary, or from the one given.
    explicit GeneralSettings(AppModel& model, QWidget* parent = nullptr);
    GeneralSettings(AppModel& model, const QVariantMap& infoDictionary, QWidget* parent = nullptr);
    ~GeneralSettings() override;

    SwitchRow* monitorRow() const { return m_monitor; }
    FormRow* hotKeyRow() const { return m_hotKey; }
    ShortcutRecorder* recorder() const { return m_recorder; }
    FormRow* warningRow() const { return m_warning; }
    SegmentedRow* appearanceRow() const { return m_appearance; }
    SwitchRow* loginRow() const { return m_login; }
    SwitchRow* automaticUpdatesRow() const { return m_automaticUpdates; } // null without an updater
    FormRow* versionRow() const { return m_version; }
    StyledButton* checkNowButton() const { return m_checkNow; }                 // null without an updater
    const std::optional<QString>& loginError() const { return m_loginError; }

    // Reads everything again, the login item's status included.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void flipLogin(bool on);

    AppModel& m_model;
    std::optional<QString> m_loginError;
    SwitchRow* m_monitor;
    FormRow* m_hotKey;
    ShortcutRecorder* m_recorder;
    FormRow* m_warning;
    SegmentedRow* m_appearance;
    SwitchRow* m_login;
    SwitchRow* m_automaticUpdates = nullptr;
    FormRow* m_version;
    StyledButton* m_checkNow = nullptr;
};
