/*
 * Builds one switch row and one trust row from the presenter's texts and keeps both in step with
 * the model. Control runs in a circle: a flip or a button press changes the model or asks it for
 * trust, the model's change signals call refresh, and refresh rewrites the widgets from the model,
 * so the handlers touch no widget themselves. A timer that runs from show to hide feeds new trust
 * readings into the same circle.
 */
#include "DirectPasteSettings.h"

#include "Accessibility.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "StandardColors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

DirectPasteSettings::DirectPasteSettings(AppModel& model, QWidget* parent) : SettingsForm(parent), m_model(model)
{
    m_switch = new SwitchRow(DirectPasteSettingsPresenter::switchTitle);
    addSection()->addRow(m_switch);
    connect(m_switch, &SwitchRow::flipped, this, &DirectPasteSettings::flip);

    // Tile, the status and what it allows, and one button.
    const QString name = model.brand().displayName;
    m_footnote = new Footnote(DirectPasteSettingsPresenter::footnote(name));
    FormSection* access = addSection(QString(), m_footnote);
    auto* row = m_trustRow = new FormRow;
    row->rowLayout()->setSpacing(12);
    row->rowLayout()->setContentsMargins(SettingsFormMetrics::rowHorizontalPadding,
                                         SettingsFormMetrics::rowVerticalPadding + 2,
                                         SettingsFormMetrics::rowHorizontalPadding,
                                         SettingsFormMetrics::rowVerticalPadding + 2);
    // The empty symbol and the orange tint only fill the place: the refresh that ends the
    // constructor sets both again from the current trust, and the button's style with them.
    m_tile = new IconTile(QString(), StandardColors::orange, 32);
    row->setLeading(m_tile);
    m_title = row->titleLabel();
    m_title->setFont(Drawing::systemFont(13, QFont::DemiBold));
    m_detail = row->subtitleLabel();
    m_detail->setFont(Drawing::systemFont(12));
    m_detail->setColour(Theme::secondaryText);
    m_button = new StyledButton(PrimaryButtonStyle{});
    row->setTrailing(m_button);
    access->addRow(row);
    connect(m_button, &QAbstractButton::clicked, this, &DirectPasteSettings::pressButton);

    m_poll.setInterval(trustPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &DirectPasteSettings::checkTrust);

    connect(&model, &AppModel::directPasteEnabledChanged, this, &DirectPasteSettings::refresh);
    connect(&model, &AppModel::isAccessibilityTrustedChanged, this, &DirectPasteSettings::refresh);
    // The signals report changes only, so the starting state is read once here, after every widget
    // that refresh writes to has been made.
    refresh();
}

void DirectPasteSettings::refresh()
{
    const bool enabled = m_model.directPasteEnabled();
    m_switch->setOn(enabled);
    m_switch->setSubtitle(DirectPasteSettingsPresenter::switchDescription(enabled));

    const DirectPasteSettingsPresenter::AccessibilityRow row =
        DirectPasteSettingsPresenter::accessibilityRow(m_model.isAccessibilityTrusted(), m_model.brand().displayName);
    m_tile->setSymbol(row.symbol);
    m_tile->setTint(row.tint);
    m_trustRow->setTitle(row.title);
    m_trustRow->setSubtitle(row.detail);
    m_button->setText(row.buttonTitle);
    if (row.primaryButton)
        m_button->setButtonStyle(PrimaryButtonStyle{});
    else
        m_button->setButtonStyle(GhostButtonStyle{Theme::accent});
}

void DirectPasteSettings::flip(bool on)
{
    // The setting is stored before trust is asked for, and no answer is awaited: direct paste can
    // be on while trust is missing, and the trust row then says so.
    m_model.setDirectPasteEnabled(on);
    // Turning it on without trust asks for it; turning it off never does.
    if (on && !m_model.isAccessibilityTrusted())
        m_model.requestAccessibility();
}

void DirectPasteSettings::pressButton()
{
    // Where the system would open its Accessibility settings, the trust is read again: on this platform
    // nothing can be granted, and no settings address is handed to another program.
    if (m_model.isAccessibilityTrusted())
        checkTrust();
    else
        m_model.requestAccessibility();
}

void DirectPasteSettings::checkTrust()
{
    // The false asks for a reading without a prompt, which matters because the timer comes here
    // every 1.5 seconds. The widgets follow from the model's signal.
    m_model.setAccessibilityTrusted(m_model.environment().accessibility->isProcessTrusted(false));
}

void DirectPasteSettings::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    // The first reading at once, then every 1.5 seconds while the tab is on screen.
    checkTrust();
    // Starting a timer that already runs restarts it, so a repeated show never leaves two polls
    // going.
    m_poll.start();
}

void DirectPasteSettings::hideEvent(QHideEvent* event)
{
    m_poll.stop();
    SettingsForm::hideEvent(event);
}
