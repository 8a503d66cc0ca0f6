#pragma once
// The onboarding window's content: four steps, one page each (0 welcome, where capture is started or
// declined; 1 the hot key, which can be changed, and opening at login; 2 the practice page; 3 the finish
// page, which points to the Direct Paste tab of Settings), and a footer with the progress and the step's
// buttons. Done on the last step records that onboarding is complete and closes the window.
//
// OnboardingFlow holds the steps, the buttons and what they do, without a display; OnboardingView draws
// the pages and routes input. The view holds only the current step: everything it changes belongs to the
// model, the login item or the window coordinator.
#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppModel;
class QVariantAnimation;
class StyledButton;

class OnboardingFlow : public QObject {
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

    explicit OnboardingFlow(AppModel& model, QObject* parent = nullptr);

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

// How pages come and go: a fade combined with a vertical move, eased out; nothing under Reduce Motion.
struct PageTransition {
    static constexpr int durationMs = 200;
    static constexpr qreal offset = 6;
    // The ease-out timing curve.
    static QEasingCurve easing();
    // Opacity and vertical offset of the incoming and the outgoing page at progress t (0 to 1, eased).
    static qreal incomingOpacity(qreal t) { return t; }
    static qreal incomingOffset(qreal t) { return offset * (1 - t); }
    static qreal outgoingOpacity(qreal t) { return 1 - t; }
    static qreal outgoingOffset(qreal t) { return offset * t; }
};

class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 640;
    static constexpr int height = 580;
    static constexpr int footerHeight = 76;

    explicit OnboardingView(AppModel& model, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingFlow& flow() { return m_flow; }
    // The page of the current step; a new one after every change of step.
    QWidget* page() const { return m_page; }
    QWidget* progress() const { return m_progress; }
    QList<StyledButton*> footerButtons() const { return m_buttons; }
    // Whether a page transition is running.
    bool isAnimating() const;

    // The pages, each made afresh.
    static QWidget* makeWelcome(AppModel& model);
    static QWidget* makeShortcut(OnboardingFlow& flow);
    static QWidget* makeFinish(OnboardingFlow& flow);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStep(int from, int to);
    QWidget* makePage(int step);
    void rebuildFooter();
    void placePages(qreal t);
    void finishTransition();
    QRect pageRect() const;

    OnboardingFlow m_flow;
    QWidget* m_pageArea;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_outgoing; // a picture of the page that is leaving, during the transition
    QWidget* m_footer;
    QWidget* m_progress;
    QList<StyledButton*> m_buttons;
    QVariantAnimation* m_animation;
};
