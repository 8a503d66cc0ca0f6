#pragma once
// The content of the window that opens at the menu-bar (tray) icon, 280 points wide: a header with the
// application's icon, its name and the capture status with a coloured dot, and under it either the hot
// key's registration problem or why the last copy was not kept; a first group of rows to open the
// history and to start, pause or resume capture; a second group to open Settings and to quit.
//
// MenuBarPresenter makes every decision (texts, dot, which rows, what a row does); MenuBarView paints
// them and is rebuilt on every change of what it shows and every 30 seconds while on screen, so that a
// pause that runs out shows without any other change.
#include "AppModel.h"
#include "Theme.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class Dot;
class QVBoxLayout;
class ThemedLabel;
class SymbolView;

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

// A row of the menu: the symbol, the title, and the shortcut text at the right; the hover fill while the
// pointer is over it. The whole row takes clicks.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(const MenuBar::Row& row, QWidget* parent = nullptr);
    const MenuBar::Row& row() const { return m_row; }
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    MenuBar::Row m_row;
    bool m_hovering = false;
};

class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 280;
    static constexpr int reevaluationIntervalMs = 30'000;

    explicit MenuBarView(AppModel& model, QWidget* parent = nullptr);

    MenuBarPresenter& presenter() { return m_presenter; }

    // What is shown now.
    QString statusText() const;
    std::optional<MenuBar::Message> shownMessage() const;
    QList<MenuRow*> rows() const;
    MenuRow* row(const QString& title) const;
    bool isReevaluating() const { return m_tick.isActive(); }

    // Builds the content again from the model.
    void rebuild();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillGroup(QVBoxLayout* group, const QList<MenuBar::Row>& rows);
    void choose(MenuBar::Action action);

    MenuBarPresenter m_presenter;
    QWidget* m_icon;
    ThemedLabel* m_name;
    Dot* m_dot;
    ThemedLabel* m_status;
    QWidget* m_messageBox;
    SymbolView* m_messageSymbol;
    ThemedLabel* m_message;
    QVBoxLayout* m_firstGroup;
    QVBoxLayout* m_secondGroup;
    QTimer m_tick;
};
