#include "ClipboardApp.h"

#include "WindowCoordinator.h"

#include <QAccessibleObject>
#include <QCoreApplication>

namespace {

// The program as assistive technologies present it: named by its display name. (Qt names it by the
// application name, which on X11 is also the windows' class and so stays the bundle identifier.)
class NamedApplication final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? displayName() : QAccessibleApplication::text(kind);
    }
    static QString& displayName()
    {
        static QString name;
        return name;
    }
};

QAccessibleInterface* namedApplication(const QString&, QObject* object)
{
    return object && object == QCoreApplication::instance() ? new NamedApplication : nullptr;
}

void nameApplication(const QString& displayName)
{
    NamedApplication::displayName() = displayName;
    static const bool installed = [] {
        QAccessible::installFactory(&namedApplication);
        return true;
    }();
    Q_UNUSED(installed);
    // One made before the factory was there is made again through it.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    if (application && !dynamic_cast<NamedApplication*>(application))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(application));
}

} // namespace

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
    m_model = &AppModel::makeShared(std::move(environment));
    nameApplication(m_model->brand().displayName);
    m_menuBarExtra = std::make_unique<MenuBarExtra>(*m_model);
}

ClipboardApp::~ClipboardApp()
{
    m_menuBarExtra.reset();
    AppModel::releaseShared();
}

void ClipboardApp::finishLaunching()
{
    m_delegate.applicationDidFinishLaunching();
}
