#pragma once
// The program's application object and its delegate:
// - ClipboardApp, the application: installs the delegate, creates the model and shows the menu-bar item
//   (MenuBarExtra), whose window opens at the icon;
// - AppDelegate, which starts the model once launching has finished and opens Settings when the program
//   is started again while it runs.
// The onboarding and Settings windows are the WindowCoordinator's.
#include "AppModel.h"
#include "MenuBarExtra.h"
#include "ViewFactory.h"

#include <QObject>

#include <memory>

// The application delegate: starts the model when launching has finished, and answers a reopen.
class AppDelegate {
public:
    void applicationDidFinishLaunching();
    // Shows Settings on the tab shown last; answers false: the platform's own reopen does not follow.
    bool applicationShouldHandleReopen();
};

// The application: the delegate, the model and the menu-bar item.
class ClipboardApp : public QObject {
    Q_OBJECT
public:
    // Installs the delegate, then creates the shared model with the desktop's services, these views and,
    // when given, the key store the history's key comes from.
    explicit ClipboardApp(std::shared_ptr<ViewFactory> views, std::shared_ptr<KeyStore> keyStore = {},
                          QObject* parent = nullptr);
    // For tests: the model of this environment.
    ClipboardApp(AppEnvironment environment, QObject* parent);
    ~ClipboardApp() override;

    AppDelegate& delegate() { return m_delegate; }
    AppModel& model() const { return *m_model; }

    // Shows the menu-bar item and tells the delegate that launching has finished, from the event loop.
    void finishLaunching();

private:
    AppDelegate m_delegate;
    AppModel* m_model = nullptr;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
};
