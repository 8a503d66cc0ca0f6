#include "OnboardingPresenter.h"

#include "AppModel.h"
#include "GeneralSettingsPresenter.h"
#include "LoginItem.h"
#include "WindowCoordinator.h"

#include <QWidget>

#include <algorithm>

QList<OnboardingPresenter::Button> OnboardingPresenter::buttons(int step)
{
    switch (step) {
    case welcome:
        return {{QStringLiteral("Not Now"), false, false, Action::notNow},
                {QStringLiteral("Start Monitoring"), true, true, Action::startMonitoring}};
    case shortcut:
        return {{QStringLiteral("Back"), false, false, Action::back},
                {QStringLiteral("Continue"), true, true, Action::next}};
    case practice:
        return {{QStringLiteral("Back"), false, false, Action::back},
                {QStringLiteral("Continue"), true, false, Action::next}};
    case finish:
        return {{QStringLiteral("Done"), true, true, Action::done}};
    default:
        return {};
    }
}

std::optional<OnboardingPresenter::Action> OnboardingPresenter::defaultAction(int step)
{
    for (const Button& button : buttons(step))
        if (button.isDefault)
            return button.action;
    return std::nullopt;
}

OnboardingPresenter::Capsule OnboardingPresenter::capsule(int index, int step)
{
    if (index == step)
        return Capsule::current;
    return index < step ? Capsule::done : Capsule::upcoming;
}

QString OnboardingPresenter::progressLabel(int step)
{
    return QStringLiteral("Step %1 of %2").arg(step + 1).arg(stepCount);
}

bool OnboardingPresenter::launchAtLoginShown(AppModel& model)
{
    return GeneralSettingsPresenter::loginSwitch(model.loginItem().status(), std::nullopt).on;
}

OnboardingPresenter::OnboardingPresenter(AppModel& model, QObject* parent) : QObject(parent), m_model(model) {}

void OnboardingPresenter::perform(Action action)
{
    switch (action) {
    case Action::notNow:
    case Action::startMonitoring:
        m_model.setMonitoring(action == Action::startMonitoring);
        go(m_step + 1);
        break;
    case Action::back:
        go(m_step - 1);
        break;
    case Action::next:
        go(m_step + 1);
        break;
    case Action::done:
        completeOnboarding();
        break;
    }
}

bool OnboardingPresenter::performDefault()
{
    const std::optional<Action> action = defaultAction(m_step);
    if (!action)
        return false;
    perform(*action);
    return true;
}

void OnboardingPresenter::go(int step)
{
    const int to = std::clamp(step, 0, stepCount - 1);
    if (to == m_step)
        return;
    const int from = m_step;
    m_step = to;
    emit stepChanged(from, to);
}

void OnboardingPresenter::completeOnboarding()
{
    m_model.completeOnboarding();
    if (QWidget* window = m_model.windows().onboardingWindow())
        window->close();
}

void OnboardingPresenter::openDirectPasteSettings()
{
    m_model.windows().showSettings(SettingsTab::directPaste);
}

void OnboardingPresenter::setLaunchAtLogin(bool enabled)
{
    try {
        m_model.setLaunchAtLogin(enabled);
    } catch (const platform::LoginItemError&) {
        // Dropped: the switch shows the login item as it is; only Settings reports such errors.
    }
}
