#pragma once
// The Direct Paste tab: the switch that makes choosing an item also paste it into the application that
// was in front, and whether the program may send that application keystrokes (the trust check: on X11,
// whether the display offers XTEST). While the tab is on screen the trust is read again every 1.5
// seconds, so a change shows without any action in the tab. There is no system settings page to open on
// this platform: the buttons that would open one check the trust again instead.
#include "AppModel.h"
#include "DirectPasteSettingsPresenter.h"
#include "SettingsForm.h"

#include <QTimer>

class IconTile;
class StyledButton;

class DirectPasteSettings : public SettingsForm {
    Q_OBJECT
public:
    static constexpr int trustPollIntervalMs = 1500;

    explicit DirectPasteSettings(AppModel& model, QWidget* parent = nullptr);

    SwitchRow* switchRow() const { return m_switch; }
    IconTile* trustTile() const { return m_tile; }
    ThemedLabel* trustTitle() const { return m_title; }
    ThemedLabel* trustDetail() const { return m_detail; }
    StyledButton* trustButton() const { return m_button; }
    Footnote* footnote() const { return m_footnote; }
    // Whether the trust is being read every 1.5 seconds (only while the tab is on screen).
    bool isPollingTrust() const { return m_poll.isActive(); }

    // Reads the trust now (no prompt) and hands it to the model.
    void checkTrust();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void flip(bool on);
    void pressButton();

    AppModel& m_model;
    SwitchRow* m_switch;
    FormRow* m_trustRow;
    IconTile* m_tile;
    ThemedLabel* m_title;
    ThemedLabel* m_detail;
    StyledButton* m_button;
    Footnote* m_footnote;
    QTimer m_poll;
};
