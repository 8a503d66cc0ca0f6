#pragma once
// The onboarding's steps without a display: the four steps (0 welcome, 1 the hot key, 2 the practice
// page, 3 the finish page), the footer's buttons on each and what they do, the progress, and the changes
// the steps make to the model, the login item and the windows.
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class AppModel;

class OnboardingPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int stepCount = 4;
    enum Step { welcome = 0, shortcut = 1, practice = 2, finish = 3 };

    enum class Action { notNow, startMonitoring, back, next, done };
    struct Button {
        QString title;
        bool primary;   // the primary style; else the quiet one (both large)
        bool isDefault; // answers Return as the window's default action
        Action action;
        friend bool operator==(const Button&, const Button&) = default;
    };
    // The footer's buttons on a step, in order.
    static QList<Button> buttons(int step);
    // What Return does on a step; none on the practice step, where Return belongs to the practice search.
    static std::optional<Action> defaultAction(int step);

    // The progress: the current step is the wide capsule, earlier ones faded accent, later ones hairline.
    enum class Capsule { done, current, upcoming };
    static Capsule capsule(int index, int step);
    // "Step 2 of 4".
    static QString progressLabel(int step);

    // The login item as the switch shows it: on while it is registered.
    static bool launchAtLoginShown(AppModel& model);

    explicit OnboardingPresenter(AppModel& model, QObject* parent = nullptr);

    AppModel& model() const { return m_model; }
    int step() const { return m_step; }

    // A footer button's action: its effect on the model, then the move to the next or previous step (or
    // the end of onboarding).
    void perform(Action action);
    // Return pressed in the window: the step's default action; false when the step has none.
    bool performDefault();
    // Moves to a step (kept between 0 and 3).
    void go(int step);
    // Done: marks onboarding complete in the model and the preferences, then closes the window.
    void completeOnboarding();
    // "Set Up…": Settings on its Direct Paste tab; the onboarding stays open on its step.
    void openDirectPasteSettings();
    // The "Open at login" switch: registers or unregisters the login item; a failure is dropped.
    void setLaunchAtLogin(bool enabled);

signals:
    void stepChanged(int from, int to);

private:
    AppModel& m_model;
    int m_step = welcome;
};
