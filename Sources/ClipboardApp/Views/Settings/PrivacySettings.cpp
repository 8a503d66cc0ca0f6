/*
 * Builds the Privacy tab and keeps it in step with the model and its privacy service. Clicks
 * change only the service; the rows follow from its signals, so the widgets hold no separate list
 * to keep in agreement. Status changes are shown at once by refreshStatus, while changes of the
 * excluded list pass through a zero-length timer to refreshApps. Showing the tab refreshes both
 * and starts the periodic status timer, and hiding it stops that timer.
 */
#include "PrivacySettings.h"

#include "AppModel.h"
#include "ApplicationPicker.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "Icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

using namespace PrivacySettingsPresenter;
using namespace SettingsFormMetrics;

namespace {

// A row with a symbol tile, a title over a detail line, and room at its end; `extra` pixels more above
// and below than the usual row.
FormRow* tileRow(IconTile* tile, qreal titleSize, QFont::Weight titleWeight, int spacing, int extra)
{
    // The tile is decoration beside the title, so it is hidden from accessibility. Title and
    // subtitle texts are left for the caller to set.
    auto* row = new FormRow;
    row->rowLayout()->setSpacing(spacing);
    row->rowLayout()->setContentsMargins(rowHorizontalPadding, rowVerticalPadding + extra, rowHorizontalPadding,
                                         rowVerticalPadding + extra);
    row->setLeading(tile);
    Components::hideFromAccessibility(tile);
    row->titleLabel()->setFont(Drawing::systemFont(titleSize, titleWeight));
    row->subtitleLabel()->setFont(Drawing::systemFont(12));
    row->subtitleLabel()->setColour(Theme::secondaryText);
    return row;
}

// The rows of the excluded list (and its buttons) are list rows: as high as their 28-pixel controls with a
// narrow margin above and below, so that the default list and the whole tab fit its 660 pixels; a longer
// list scrolls.
constexpr int listRowVerticalPadding = 5;

QHBoxLayout* listRowLine(QWidget* row, int spacing)
{
    QHBoxLayout* layout = formRowLine(row, spacing);
    layout->setContentsMargins(rowHorizontalPadding, listRowVerticalPadding, rowHorizontalPadding,
                               listRowVerticalPadding);
    // The minimum includes both margins, so the content keeps the full rowMinimumHeight between
    // them.
    row->setMinimumHeight(rowMinimumHeight + 2 * listRowVerticalPadding);
    return layout;
}

std::optional<QStringList> chooseInstalledApplications(QWidget* parent)
{
    // exec blocks in its own event loop until the dialog closes. Cancelling gives nullopt, which
    // addApp tells apart from an accepted but empty choice.
    ApplicationPicker picker(platform::DesktopEntries::shared(), parent);
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    return picker.chosenIDs();
}

} // namespace

// Excluded application row

ExcludedAppRow::ExcludedAppRow(const QString& bundleID, const AppRowContent& content, QWidget* parent)
    : QWidget(parent), m_bundleID(bundleID)
{
    QHBoxLayout* layout = listRowLine(this, 10);

    // The icon is looked up only for an installed application. A missing icon and a null one both
    // lead to the placeholder, so an installed application may show the placeholder too.
    const std::optional<QIcon> icon = content.installed ? Icons::app(bundleID) : std::nullopt;
    m_hasIcon = icon && !icon->isNull();
    QWidget* image;
    if (m_hasIcon) {
        auto* label = new QLabel;
        // The pixmap is requested for the screen's pixel ratio to stay sharp, and scaled contents
        // make a smaller one fill the 22-pixel square.
        label->setPixmap(icon->pixmap(QSize(22, 22), qApp->devicePixelRatio()));
        label->setScaledContents(true);
        image = label;
    } else {
        image = new SymbolView(QStringLiteral("app.dashed"), 17, Theme::tertiaryText);
    }
    // Icon and placeholder get the same size, so the names line up from row to row.
    image->setFixedSize(22, 22);
    Components::hideFromAccessibility(image);
    layout->addWidget(image, 0, Qt::AlignVCenter);

    m_name = new ThemedLabel(content.name, content.installed ? Theme::graphite : Theme::secondaryText, titleSize);
    layout->addWidget(m_name, 0, Qt::AlignVCenter);
    if (!content.installed) {
        m_notInstalled = new ThemedLabel(notInstalled, Theme::tertiaryText, 11.5);
        layout->addWidget(m_notInstalled, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);

    m_remove = new StyledButton(GhostButtonStyle{Theme::secondaryText});
    m_remove->setSymbol(QStringLiteral("minus.circle"));
    // The button shows only a symbol, so this name is what assistive technologies can announce.
    m_remove->setAccessibleName(content.removeDescription);
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);
}

// Tab

PrivacySettings::PrivacySettings(AppModel& model, QWidget* parent)
    : SettingsForm(parent), m_model(model), m_chooseApplications(&chooseInstalledApplications)
{
    // The lambdas below fetch the service from the model again rather than capture this local
    // reference.
    PrivacyService& privacy = model.privacy();

    // Status.
    m_tile = new IconTile(QString(), Theme::secondaryText, 32);
    m_status = tileRow(m_tile, 13, QFont::DemiBold, 12, 2);
    auto* controls = new QWidget;
    auto* controlLayout = new QHBoxLayout(controls);
    controlLayout->setContentsMargins(0, 0, 0, 0);
    m_pause = new StyledButton(QuietButtonStyle{}, pauseTitle);
    auto* chevron = new SymbolView(QStringLiteral("chevron.down"), 10, Theme::secondaryText);
    Components::hideFromAccessibility(chevron);
    m_pause->contentLayout()->addWidget(chevron);
    m_pauseMenu = new QMenu(m_pause);
    // The duration is copied into each action, but the current time is read when the action is
    // chosen, so a pause counts from the click and not from when the tab was built.
    for (const PauseChoice& choice : pauseChoices)
        m_pauseMenu->addAction(choice.title, this,
                               [this, seconds = choice.seconds] { m_model.privacy().pause(seconds, m_model.now()); });
    // The menu opens with its top left corner at the button's bottom left corner. popup returns at
    // once, and the chosen action does the rest.
    connect(m_pause, &QAbstractButton::clicked, this,
            [this] { m_pauseMenu->popup(m_pause->mapToGlobal(QPoint(0, m_pause->height()))); });
    m_resume = new StyledButton(QuietButtonStyle{}, resumeTitle);
    connect(m_resume, &QAbstractButton::clicked, this, [this] { m_model.privacy().resume(); });
    controlLayout->addWidget(m_pause);
    controlLayout->addWidget(m_resume);
    // Both buttons share the row's trailing place; refreshStatus decides which of them is visible.
    m_status->setTrailing(controls);
    addSection()->addRow(m_status);

    // Only the interval is set here. showEvent starts the timer, so a tab that was never shown
    // does no periodic work.
    m_statusTimer.setInterval(statusRefreshMilliseconds);
    connect(&m_statusTimer, &QTimer::timeout, this, &PrivacySettings::refreshStatus);
    connect(&model, &AppModel::monitoringEnabledChanged, this, &PrivacySettings::refreshStatus);
    connect(&model, &AppModel::clockChanged, this, &PrivacySettings::refreshStatus);
    connect(&privacy, &PrivacyService::pausedUntilChanged, this, &PrivacySettings::refreshStatus);

    // Excluded applications, then the row of the list's two buttons.
    m_excluded = addSection(excludedHeader, new Footnote(excludedFootnote));
    m_buttons = new QWidget;
    QHBoxLayout* buttons = listRowLine(m_buttons, 8);
    m_addApp = new StyledButton(QuietButtonStyle{}, addAppTitle);
    m_restore = new StyledButton(GhostButtonStyle{Theme::secondaryText}, restoreDefaultsTitle);
    buttons->addWidget(m_addApp, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(m_restore, 0, Qt::AlignVCenter);
    // The button row goes in first and stays last, because refreshApps inserts the application
    // rows from index 0, ahead of it.
    m_excluded->addRow(m_buttons);
    connect(m_addApp, &QAbstractButton::clicked, this, &PrivacySettings::addApp);
    connect(m_restore, &QAbstractButton::clicked, this,
            [this] { m_model.privacy().setExcludedBundleIDs(PrivacyService::defaultExcludedBundleIDs); });

    // Starting a running timer restarts it, so several changes in one turn of the event loop, such
    // as adding three applications, lead to a single rebuild. The overload without arguments is
    // picked to keep the interval of 0.
    m_pendingApps.setSingleShot(true);
    m_pendingApps.setInterval(0);
    connect(&m_pendingApps, &QTimer::timeout, this, &PrivacySettings::refreshApps);
    connect(&privacy, &PrivacyService::excludedBundleIDsChanged, &m_pendingApps, qOverload<>(&QTimer::start));

    // Your data.
    m_yourData = addSection(yourDataHeader);
    for (const Fact& fact : facts) {
        FormRow* row = tileRow(new IconTile(fact.symbol, Theme::accent, 28), 13, QFont::Medium, 12, 1);
        row->setTitle(fact.title);
        row->setSubtitle(fact.text);
        m_yourData->addRow(row);
    }

    // The first fill comes last because refreshStatus needs the tile and both status buttons, and
    // refreshApps needs the button row and its two buttons for stacking and tab order.
    refreshStatus();
    refreshApps();
}

void PrivacySettings::setApplicationChooser(ApplicationChooser chooser)
{
    // The chooser must not be empty: addApp calls it without a check, and calling an empty
    // std::function throws.
    m_chooseApplications = std::move(chooser);
}

void PrivacySettings::refreshStatus()
{
    // The status also depends on the current time, which is why a timer calls this besides the
    // change signals.
    const MonitoringStatus status =
        monitoringStatus(m_model.monitoringEnabled(), m_model.privacy().pausedUntil(), m_model.now());
    m_tile->setSymbol(status.symbol);
    m_tile->setTint(status.tint);
    m_status->setTitle(status.title);
    m_status->setSubtitle(status.detail);
    // At most one of the two buttons shows; a status that asks for neither control hides both.
    m_pause->setVisible(status.control == MonitoringStatus::Control::pauseMenu);
    m_resume->setVisible(status.control == MonitoringStatus::Control::resume);
}

QList<ExcludedAppRow*> PrivacySettings::appRows() const
{
    return m_excluded->rowsOf<ExcludedAppRow>();
}

void PrivacySettings::refreshApps()
{
    // A direct call already shows the latest list, so a refresh still waiting would be wasted
    // work.
    m_pendingApps.stop();
    // The list is short: when it or an application's installation changed, its rows are made anew.
    const QStringList ids = m_model.privacy().excludedBundleIDs();
    const platform::DesktopEntries& entries = platform::DesktopEntries::shared();
    QList<AppRowContent> contents;
    for (const QString& id : ids)
        contents.append(appRow(id, entries));
    // With unchanged contents the rows stay, which keeps keyboard focus in them when the tab is
    // merely shown again. The row count is checked as well, so that the remembered contents are
    // not trusted without rows to match.
    if (contents == m_shownApps && appRows().size() == ids.size())
        return;
    m_shownApps = contents;
    // The rows are destroyed at once, not with deleteLater, so this must not be called directly
    // from a row's click handler; removal therefore goes through the service and the timer.
    qDeleteAll(appRows());
    QWidget* last = nullptr;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        auto* row = new ExcludedAppRow(ids[i], contents[i]);
        // The identifier is copied, so the click removes the right application whatever its
        // position in the list.
        connect(row->removeButton(), &QAbstractButton::clicked, this,
                [this, id = ids[i]] { m_model.privacy().removeExcludedBundleID(id); });
        // Each row is placed directly beneath the buttons in the stacking order, and so after the
        // rows already there: A gives A, buttons; then B gives A, B, buttons.
        m_excluded->insertRow(int(i), row);
        // Assistive technologies reading in order meet the rows where they show: above the buttons.
        row->stackUnder(m_buttons);
        last = row->removeButton();
    }
    // The keyboard too: the buttons come after the rows, made after them.
    if (last) {
        // New rows join the end of the focus chain, after the two older buttons. Moving Add behind
        // the last remove button, then Restore behind Add, gives rows, Add, Restore. With no rows
        // the chain needs no change.
        QWidget::setTabOrder(last, m_addApp);
        QWidget::setTabOrder(m_addApp, m_restore);
    }
}

void PrivacySettings::addApp()
{
    const std::optional<QStringList> chosen = m_chooseApplications(this);
    if (!chosen)
        return;
    PrivacyService& privacy = m_model.privacy();
    // The additions are worked out once, before the first append, so the growing list does not
    // affect the loop.
    for (const QString& id : additions(privacy.excludedBundleIDs(), *chosen))
        privacy.appendExcludedBundleID(id);
}

void PrivacySettings::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    // Looked at again now, then every 30 seconds while the tab is on screen; applications may have been
    // installed or removed meanwhile.
    refreshStatus();
    // An installation changes no excluded identifier and so sends no signal from the list;
    // refreshApps looks up each application again and rebuilds only on a difference.
    refreshApps();
    m_statusTimer.start();
}

void PrivacySettings::hideEvent(QHideEvent* event)
{
    // Pairs with the start in showEvent. The status may grow old while hidden, and showEvent
    // brings it up to date before the timer runs again.
    m_statusTimer.stop();
    SettingsForm::hideEvent(event);
}
