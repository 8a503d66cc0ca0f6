#pragma once
// The decisions of the menu-bar window's content (MenuBarView): the status text and dot, the message
// under the header, which rows show and what each row does.
#include "AppModel.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace MenuBar {

enum class Action { openHistory, startMonitoring, resumeMonitoring, pauseFor15Minutes, pauseUntilResumed, settings, quit };

// One row: symbol, title, the shortcut text at the right (display only), the key that, with Command,
// chooses it while the window is open, and its action.
struct Row {
    QString symbol;
    QString title;
    std::optional<QString> shortcut;
    std::optional<QChar> key;
    Action action;
    bool operator==(const Row&) const = default;
};

struct Message {
    QString text;
    bool warning; // the hot-key problem: orange with the warning symbol; else the skip message, quiet
    bool operator==(const Message&) const = default;
};

// The duration of "Pause for 15 Minutes", in seconds.
inline constexpr double shortPause = 900;

// Whether the action closes the window first and runs once it has gone ("Open History", "Settings…");
// the others act at once and leave the window open, changing it in place.
bool closesWindow(Action action);

// Where the keyboard goes when a group's rows change while the row at `focused` of `before` has it: to
// the same row when it is still there; else to the first row that came in its place (a chosen "Pause for
// 15 Minutes" gives way to "Resume Monitoring"); else to the row now at its position, or the last one. An
// index into `after`; none when `after` is empty.
std::optional<qsizetype> focusAfterChange(const QList<Row>& before, qsizetype focused, const QList<Row>& after);

} // namespace MenuBar

class MenuBarPresenter {
public:
    // The current time is the model's; times are shown in `timeZone` with `locale`.
    explicit MenuBarPresenter(AppModel& model, QLocale locale = QLocale::system(),
                              QTimeZone timeZone = QTimeZone::systemTimeZone());

    AppModel& model() const { return m_model; }
    QDateTime now() const { return m_model.now(); }
    CaptureState captureState() const { return m_model.captureState(now()); }

    QString displayName() const;
    // "Monitoring off", "Paused", "Paused until 3:45 PM", "Monitoring · not saved to disk" or "Monitoring".
    QString statusText() const;
    // The dot's colour: tertiary text while off, orange while paused, green while running.
    CaptureState dot() const { return captureState(); }
    // The hot key's problem, else the last skip message, else none.
    std::optional<MenuBar::Message> message() const;
    QList<MenuBar::Row> firstGroup() const;
    QList<MenuBar::Row> secondGroup() const;

    // Runs a row's action. `closeWindow` closes the menu's window; it is called first for the actions
    // that close it, and those then run on a later turn of the event loop.
    void perform(MenuBar::Action action, const std::function<void()>& closeWindow) const;

private:
    AppModel& m_model;
    QLocale m_locale;
    QTimeZone m_timeZone;
};
