#include "ProgramAccessibility.h"

#include "MenuBarExtra.h"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QApplication>

namespace {

QString& displayName()
{
    static QString name;
    return name;
}

class ProgramApplication final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && !displayName().isEmpty() ? displayName()
                                                                    : QAccessibleApplication::text(kind);
    }
    int childCount() const override { return int(windows().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(windows().indexOf(child->object())) : -1;
    }
    QAccessibleInterface* child(int index) const override
    {
        const QObjectList list = windows();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
    }

private:
    QObjectList windows() const
    {
        QObjectList list;
        for (int i = 0, count = QAccessibleApplication::childCount(); i < count; ++i)
            if (QAccessibleInterface* window = QAccessibleApplication::child(i); window && window->object())
                list.append(window->object());
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<MenuBarWindow*>(widget) && widget->isVisible())
                list.append(widget);
        return list;
    }
};

QAccessibleInterface* programInterface(const QString& className, QObject* object)
{
    if (object && object == QCoreApplication::instance())
        return new ProgramApplication;
    if (className == QLatin1String(MenuBarWindow::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&programInterface);
        return true;
    }();
    Q_UNUSED(installed);
    // The application's interface may have been made already (the accessibility bridge asks for it as soon
    // as it starts): it is made again, by the factory.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    if (application && !dynamic_cast<ProgramApplication*>(application))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(application));
}

} // namespace

namespace ProgramAccessibility {

void setDisplayName(const QString& name)
{
    displayName() = name;
    install();
}

void listMenuWindows() { install(); }

} // namespace ProgramAccessibility
