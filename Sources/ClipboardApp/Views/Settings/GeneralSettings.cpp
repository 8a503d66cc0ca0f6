/*
 * Lays out the capture, hot key, appearance, login and update rows, wires them to the model or the
 * service behind them, and leaves it to refresh to write the current state into the rows that can
 * change. What the model announces arrives through its signals. No signal of the login item or the
 * update service is connected here, so the handlers of their switches call refresh themselves, and
 * so does showing the tab.
 */
#include "GeneralSettings.h"

#include "BrandConfig.h"
#include "ButtonStyles.h"
#include "ShortcutRecorder.h"
#include "StandardColors.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <algorithm>

namespace {

// The warning under "Open history": the symbol and the message in orange.
FormRow* makeWarningRow()
{
    auto* row = new FormRow;
    row->titleLabel()->setFont(Drawing::systemFont(12));
    row->titleLabel()->setColour(StandardColors::orange);
    row->rowLayout()->setSpacing(6);
    // With the minimum at 0 the row may be as low as its small text and symbol need.
    row->setMinimumHeight(0);
    auto* symbol = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, StandardColors::orange);
    // The row's title carries the message, so to a screen reader the symbol would be noise.
    Components::hideFromAccessibility(symbol);
    row->setLeading(symbol);
    return row;
}

} // namespace

GeneralSettings::GeneralSettings(AppModel& model, QWidget* parent)
    : GeneralSettings(model, MainBundle::infoDictionary(), parent)
{
}

GeneralSettings::GeneralSettings(AppModel& model, const QVariantMap& infoDictionary, QWidget* parent)
    : SettingsForm(parent), m_model(model)
{
    // Capture.
    m_monitor = new SwitchRow(GeneralSettingsPresenter::monitorTitle, GeneralSettingsPresenter::monitorSubtitle);
    addSection()->addRow(m_monitor);
    connect(m_monitor, &SwitchRow::flipped, this, [this](bool on) { m_model.setMonitoring(on); });

    // Hot key.
    FormSection* hotKey = addSection();
    m_recorder = new ShortcutRecorder(model);
    m_hotKey = new FormRow(GeneralSettingsPresenter::hotKeyTitle, QString(), m_recorder);
    hotKey->addRow(m_hotKey);
    // Has no text yet: refresh fills it and shows it only while the shortcut's status has a
    // message.
    m_warning = makeWarningRow();
    hotKey->addRow(m_warning);

    // Appearance and login.
    FormSection* appearance = addSection();
    m_appearance =
        new SegmentedRow(GeneralSettingsPresenter::appearanceTitle, GeneralSettingsPresenter::appearanceSegments());
    appearance->addRow(m_appearance);
    // The segment titles are made from allCases in its order, so segment 1 stands for allCases[1].
    // The range check keeps an index such as -1 from reading outside the list.
    connect(m_appearance->control(), &SegmentedControl::activated, this, [this](int index) {
        if (index >= 0 && index < int(AppearancePreferences::allCases.size()))
            m_model.setAppearance(AppearancePreferences::allCases[index]);
    });
    m_login = new SwitchRow(GeneralSettingsPresenter::loginTitle);
    appearance->addRow(m_login);
    connect(m_login, &SwitchRow::flipped, this, &GeneralSettings::flipLogin);

    // Updates and version.
    FormSection* updates = addSection();
    const QString version = GeneralSettingsPresenter::version(infoDictionary);
    // Asked once, while the tab is built. Without an updater m_automaticUpdates and m_checkNow
    // stay null, which refresh tests for before it uses the switch.
    UpdateService& service = model.updates();
    if (service.isAvailable()) {
        m_automaticUpdates = new SwitchRow(GeneralSettingsPresenter::automaticUpdatesTitle);
        updates->addRow(m_automaticUpdates);
        connect(m_automaticUpdates, &SwitchRow::flipped, this, [this](bool on) {
            m_model.updates().setAutomaticallyChecksForUpdates(on);
            // Reads the setting back, so that the switch shows what the service holds and not
            // merely what was clicked.
            refresh();
        });
        m_checkNow = new StyledButton(QuietButtonStyle{}, GeneralSettingsPresenter::checkNowTitle);
        // The button takes the row's trailing place, so the version joins the title, as in
        // "Version 1.2 (45)"; without an updater it is the trailing label instead.
        m_version =
            new FormRow(GeneralSettingsPresenter::versionTitle + QLatin1Char(' ') + version, QString(), m_checkNow);
        connect(m_checkNow, &QAbstractButton::clicked, this, [this] {
            // The program first comes to the front, so whatever the updater shows is in front too.
            window()->raise();
            window()->activateWindow();
            m_model.updates().checkForUpdates();
        });
    } else {
        m_version = new FormRow(GeneralSettingsPresenter::versionTitle, GeneralSettingsPresenter::noUpdaterSubtitle,
                                new ThemedLabel(version, Theme::secondaryText, 13));
    }
    updates->addRow(m_version);

    connect(&model, &AppModel::monitoringEnabledChanged, this, &GeneralSettings::refresh);
    connect(&model, &AppModel::shortcutChanged, this, &GeneralSettings::refresh);
    connect(&model, &AppModel::shortcutStatusChanged, this, &GeneralSettings::refresh);
    connect(&model, &AppModel::appearanceChanged, this, &GeneralSettings::refresh);
    refresh();
}

// This body runs before QWidget's destructor deletes the child widgets. By then the members of
// this class are gone, and a refresh called by a late signal would use them.
GeneralSettings::~GeneralSettings()
{
    // The recorder, going with the rows, may register the hot key again and so change the model's state:
    // nothing of that reaches this tab any more.
    disconnect(&m_model, nullptr, this, nullptr);
}

void GeneralSettings::refresh()
{
    m_monitor->setOn(m_model.monitoringEnabled());

    m_hotKey->setSubtitle(GeneralSettingsPresenter::hotKeyFootnote(m_model.shortcut(), m_model.brand().displayName));
    const std::optional<QString> warning = m_model.shortcutStatus().message();
    m_warning->setTitle(warning.value_or(QString()));
    m_warning->setVisible(warning.has_value());

    const auto& cases = AppearancePreferences::allCases;
    const auto chosen = std::find(cases.begin(), cases.end(), m_model.appearance());
    // The distance from the start is the segment's index: the third case gives 2.
    m_appearance->control()->setCurrentIndex(int(chosen - cases.begin()));

    // The login item is asked each time: it is the system's state, not the model's.
    const GeneralSettingsPresenter::LoginSwitch login =
        GeneralSettingsPresenter::loginSwitch(m_model.loginItem().status(), m_loginError);
    m_login->setOn(login.on);
    m_login->setSubtitle(login.secondLine.value_or(QString()));

    if (m_automaticUpdates)
        m_automaticUpdates->setOn(m_model.updates().automaticallyChecksForUpdates());
}

// Success clears the last error and a failure replaces it, so the row shows the outcome of the
// latest attempt only. The refresh follows either way and sets the switch to what the login item
// reports, whatever was asked for.
void GeneralSettings::flipLogin(bool on)
{
    try {
        m_model.setLaunchAtLogin(on);
        m_loginError.reset();
    } catch (const platform::LoginItemError& error) {
        m_loginError = error.description();
    }
    refresh();
}

void GeneralSettings::showEvent(QShowEvent* event)
{
    // The login item can change outside the program without a signal to this tab, so each showing
    // reads it again.
    refresh();
    SettingsForm::showEvent(event);
}
