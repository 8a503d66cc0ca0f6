/*
 * Ties the shared model's lifetime to the application object: the constructor makes it,
 * finishLaunching starts it through the delegate, and the destructor releases it.
 */
#include "ClipboardApp.h"

#include "ProgramAccessibility.h"
#include "WindowCoordinator.h"

void AppDelegate::applicationDidFinishLaunching()
{
    AppModel::shared().launch();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    AppModel::shared().windows().showSettings();
    return false;
}

ClipboardApp::ClipboardApp(std::shared_ptr<ViewFactory> views, std::shared_ptr<KeyStore> keyStore, QObject* parent)
    : ClipboardApp(AppEnvironment::system(std::move(views), std::move(keyStore)), parent)
{
}

ClipboardApp::ClipboardApp(AppEnvironment environment, QObject* parent) : QObject(parent)
{
    // The environment is moved away here, so the brand below is read from the model.
    m_model = &AppModel::makeShared(std::move(environment));
    ProgramAccessibility::setDisplayName(m_model->brand().displayName);
    m_menuBarExtra = std::make_unique<MenuBarExtra>(*m_model);
}

ClipboardApp::~ClipboardApp()
{
    // The item was built on a reference to the model, so it must go first; left to member
    // destruction, it would outlive the release below.
    m_menuBarExtra.reset();
    AppModel::releaseShared();
}

void ClipboardApp::finishLaunching()
{
    m_delegate.applicationDidFinishLaunching();
}
