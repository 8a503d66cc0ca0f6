// The onboarding window's four pages (and the practice page after a choice), each at the window's size,
// on a model of test doubles.
#include "GalleryPages.h"

#include "AppTestSupport.h"
#include "FixedKeyboardLayoutSource.h"
#include "KeyboardLayouts.h"
#include "ButtonStyles.h"
#include "OnboardingView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace {

// The onboarding's content as the window shows it; keeps the model (and its doubles) while it lives.
class OnboardingPage : public QWidget {
public:
    explicit OnboardingPage(int step)
    {
        platform::KeyboardLayoutSource::setSystem(
            std::make_shared<platform::FixedKeyboardLayoutSource>(platform::XkbKeyLayout::fromNames("us")));
        m_model = std::make_unique<AppModel>(m_doubles.environment());
        setObjectName(QStringLiteral("onboarding"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new OnboardingView(*m_model);
        layout->addWidget(m_view);
        setFixedSize(OnboardingView::width, OnboardingView::height);
        show();
        m_view->flow().go(step);
        // At rest, as it is once the page transition has run.
        if (auto* animation = m_view->findChild<QVariantAnimation*>())
            animation->setCurrentTime(animation->duration());
    }

    // A key press as the window system delivers it to the window.
    void press(Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(windowHandle(), &event);
    }

    // The footer's last button reached with the keyboard, as Tab brings it there.
    void focusLastFooterButton()
    {
        activateWindow();
        QApplication::setActiveWindow(this);
        m_view->footerButtons().last()->setFocus(Qt::TabFocusReason);
    }

private:
    AppDoubles m_doubles;
    std::unique_ptr<AppModel> m_model;
    OnboardingView* m_view;
};

QWidget* page(int step)
{
    return new OnboardingPage(step);
}

QWidget* practiceAfterAChoice()
{
    auto* onboarding = new OnboardingPage(OnboardingPresenter::practice);
    onboarding->press(Qt::Key_Down);
    onboarding->press(Qt::Key_Return);
    onboarding->press(Qt::Key_Down);
    return onboarding;
}

const bool registered = Gallery::add("onboarding-welcome", [] { return page(OnboardingPresenter::welcome); }) &&
                        Gallery::add("onboarding-shortcut", [] { return page(OnboardingPresenter::shortcut); }) &&
                        Gallery::add("onboarding-practice", [] { return page(OnboardingPresenter::practice); }) &&
                        Gallery::add("onboarding-practice-chosen", practiceAfterAChoice) &&
                        Gallery::add("onboarding-finish", [] { return page(OnboardingPresenter::finish); }) &&
                        Gallery::add("onboarding-shortcut-keyboard-focus", [] {
                            auto* onboarding = new OnboardingPage(OnboardingPresenter::shortcut);
                            onboarding->focusLastFooterButton();
                            return onboarding;
                        });

} // namespace
