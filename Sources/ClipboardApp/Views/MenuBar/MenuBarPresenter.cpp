/*
 * Derives the menu's texts and rows from the model and carries out the chosen action. It keeps no
 * copy of the state: status, message and rows are computed from the model at each call, so the
 * view has to ask again after a change. Rows carry an Action, which perform() maps back to a call
 * on the model, and which focusAfterChange uses as a row's identity when the rows are replaced.
 */
#include "MenuBarPresenter.h"

#include "Dates.h"
#include "DisplayHelpers.h"
#include "PanelCoordinator.h"
#include "WindowCoordinator.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

bool MenuBar::closesWindow(Action action)
{
    return action == Action::openHistory || action == Action::settings;
}

std::optional<qsizetype> MenuBar::focusAfterChange(const QList<Row>& before, qsizetype focused,
                                                   const QList<Row>& after)
{
    if (after.isEmpty())
        return std::nullopt;
    const auto actionIn = [](const QList<Row>& rows, Action action) {
        return std::find_if(rows.cbegin(), rows.cend(), [action](const Row& row) { return row.action == action; });
    };
    // The range check lets callers pass -1 for no focused row. Rows are matched by action, so a
    // changed title or shortcut text still counts as the same row.
    if (focused >= 0 && focused < before.size())
        if (const auto same = actionIn(after, before[focused].action); same != after.cend())
            return same - after.cbegin();
    // With Pause for 15 Minutes chosen at index 1, the new rows are Open History and Resume
    // Monitoring; the latter's action is not in the old list, so the result is 1.
    for (qsizetype i = 0; i < after.size(); ++i)
        if (actionIn(before, after[i].action) == before.cend())
            return i;
    // Reached when rows only disappeared: index 3 with two rows left gives 1, and -1 gives 0. The
    // list is not empty here, so the upper bound is at least 0.
    return std::clamp<qsizetype>(focused, 0, after.size() - 1);
}

MenuBarPresenter::MenuBarPresenter(AppModel& model, QLocale locale, QTimeZone timeZone)
    : m_model(model), m_locale(std::move(locale)), m_timeZone(std::move(timeZone))
{
}

QString MenuBarPresenter::displayName() const
{
    return m_model.brand().displayName;
}

QString MenuBarPresenter::statusText() const
{
    switch (captureState()) {
    case CaptureState::off:
        return QStringLiteral("Monitoring off");
    case CaptureState::paused: {
        // A pause without an end is given the distant future, so it and a stored distant-future
        // end both read as plain "Paused".
        const QDateTime end = m_model.privacy().pausedUntil().value_or(platform::distantFuture());
        if (end == platform::distantFuture())
            return QStringLiteral("Paused");
        return QStringLiteral("Paused until ") + shortTime(end.toTimeZone(m_timeZone).time(), m_locale);
    }
    case CaptureState::running:
        break;
    }
    // Reached only while running; off and paused have returned above and don't mention the storage
    // problem.
    if (m_model.storageWarning())
        return QStringLiteral("Monitoring · not saved to disk");
    return QStringLiteral("Monitoring");
}

std::optional<MenuBar::Message> MenuBarPresenter::message() const
{
    // A shortcut problem hides the skip message, as there is room for one message.
    if (const std::optional<QString> problem = m_model.shortcutStatus().message())
        return MenuBar::Message{*problem, true};
    if (const std::optional<QString>& skip = m_model.lastSkipMessage())
        return MenuBar::Message{*skip, false};
    return std::nullopt;
}

QList<MenuBar::Row> MenuBarPresenter::firstGroup() const
{
    using MenuBar::Action;
    QList<MenuBar::Row> rows{{QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Open History"),
                              m_model.shortcut().display(), std::nullopt, Action::openHistory}};
    switch (captureState()) {
    case CaptureState::off:
        rows.append({QStringLiteral("play.circle"), QStringLiteral("Start Monitoring"), std::nullopt, std::nullopt,
                     Action::startMonitoring});
        break;
    case CaptureState::paused:
        rows.append({QStringLiteral("play.circle"), QStringLiteral("Resume Monitoring"), std::nullopt, std::nullopt,
                     Action::resumeMonitoring});
        break;
    case CaptureState::running:
        rows.append({QStringLiteral("timer"), QStringLiteral("Pause for 15 Minutes"), std::nullopt, std::nullopt,
                     Action::pauseFor15Minutes});
        rows.append({QStringLiteral("pause.circle"), QStringLiteral("Pause Until Resumed"), std::nullopt, std::nullopt,
                     Action::pauseUntilResumed});
        break;
    }
    return rows;
}

QList<MenuBar::Row> MenuBarPresenter::secondGroup() const
{
    using MenuBar::Action;
    // These rows carry a key, which MenuBarView reads without checking when it makes its
    // shortcuts; a row added here needs one too.
    return {{QStringLiteral("gearshape"), QStringLiteral("Settings…"), QStringLiteral("⌘,"), QChar(u','),
             Action::settings},
            {QStringLiteral("power"), QStringLiteral("Quit ") + displayName(), QStringLiteral("⌘Q"), QChar(u'q'),
             Action::quit}};
}

void MenuBarPresenter::perform(MenuBar::Action action, const std::function<void()>& closeWindow) const
{
    using MenuBar::Action;
    AppModel& model = m_model;
    if (MenuBar::closesWindow(action)) {
        if (closeWindow)
            closeWindow();
        // On a later turn of the event loop, once the window has gone.
        QTimer::singleShot(0, &model, [&model, action] {
            if (action == Action::openHistory)
                model.panel().show();
            else
                model.windows().showSettings();
        });
        return;
    }
    switch (action) {
    case Action::startMonitoring:
        model.setMonitoring(true);
        break;
    case Action::resumeMonitoring:
        model.privacy().resume();
        break;
    case Action::pauseFor15Minutes:
        model.privacy().pause(MenuBar::shortPause, now());
        break;
    case Action::pauseUntilResumed:
        // No duration means the pause lasts until it is resumed.
        model.privacy().pause(std::nullopt, now());
        break;
    case Action::quit:
        // Leaves the event loop without closing windows first.
        QCoreApplication::exit(0);
        break;
    // Handled above through closesWindow; listed so that the switch names each action.
    case Action::openHistory:
    case Action::settings:
        break;
    }
}
