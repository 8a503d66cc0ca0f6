#pragma once
// The onboarding window's content: four steps, one page each (0 welcome, where capture is started or
// declined; 1 the hot key, which can be changed, and opening at login; 2 the practice page; 3 the finish
// page, which points to the Direct Paste tab of Settings), and a footer with the progress and the step's
// buttons. Done on the last step records that onboarding is complete and closes the window.
//
// OnboardingPresenter holds the steps, the buttons and what they do, without a display; OnboardingView
// draws the pages and routes input. The view holds only the current step: everything it changes belongs to
// the model, the login item or the window coordinator.
#include "OnboardingPresenter.h"

#include <QEasingCurve>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppModel;
class QVariantAnimation;
class StyledButton;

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

    OnboardingPresenter& flow() { return m_flow; }
    // The page of the current step; a new one after every change of step.
    QWidget* page() const { return m_page; }
    QWidget* progress() const { return m_progress; }
    QList<StyledButton*> footerButtons() const { return m_buttons; }
    // Whether a page transition is running.
    bool isAnimating() const;
    // Where the keyboard goes when a page comes: the page's first control, else the footer's first button.
    QWidget* firstControl() const;

    // The pages, each made afresh.
    static QWidget* makeWelcome(AppModel& model);
    static QWidget* makeShortcut(OnboardingPresenter& flow);
    static QWidget* makeFinish(OnboardingPresenter& flow);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStep(int from, int to);
    QWidget* makePage(int step);
    void rebuildFooter();
    void focusFirstControl();
    void placePages(qreal t);
    void finishTransition();
    QRect pageRect() const;

    OnboardingPresenter m_flow;
    QWidget* m_pageArea;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_outgoing; // a picture of the page that is leaving, during the transition
    QWidget* m_footer;
    QWidget* m_progress;
    QList<StyledButton*> m_buttons;
    QVariantAnimation* m_animation;
};
