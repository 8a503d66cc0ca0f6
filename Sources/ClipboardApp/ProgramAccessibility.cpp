/*
 * Gives the application object, the menu-bar window and a hidden announcer widget accessible
 * interfaces of the program's own, and sends the events screen readers act on. One factory makes
 * all three; it and the interfaces read two shared values, the announcer and the display name. The
 * factory has to be registered before Qt makes an interface, so every entry point that depends on
 * it registers it first. Announcements and selection changes go out as Qt accessibility events,
 * and a moved selection is also sent as a signal on the accessibility bus.
 */
#include "ProgramAccessibility.h"

#include "MenuBarExtra.h"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPointer>

namespace program_accessibility {

// An object of the accessibility bus as AT-SPI refers to it: the bus name of its application and its path.
struct ObjectReference {
    QString service;
    QDBusObjectPath path;
};

// Writes one D-Bus structure of a string and an object path. The operator stands beside its type
// so that the meta-type registration in selectionMoved finds it by argument-dependent lookup.
QDBusArgument& operator<<(QDBusArgument& argument, const ObjectReference& reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

// Has to read the members in the order the other operator writes them; registration needs both
// directions, though only sending is done here.
const QDBusArgument& operator>>(const QDBusArgument& argument, ObjectReference& reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

} // namespace program_accessibility

// Stands at global scope because the macro specialises one of Qt's own templates.
Q_DECLARE_METATYPE(program_accessibility::ObjectReference)

namespace {

using program_accessibility::ObjectReference;

// The pointer turns null when the widget is destroyed, so announcer() can then make a new one and
// the factory compares with no stale address.
QPointer<QWidget>& announcerWidget()
{
    static QPointer<QWidget> widget;
    return widget;
}

QString& displayName()
{
    static QString name;
    return name;
}

// Children are addressed by position in a list built anew at each call, so count, index and child
// agree only while no window opens or closes in between.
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
    // Calls the base class by name, since the overrides above would come back here without end.
    // Menu-bar windows follow Qt's own: with two ordinary windows and the menu open, the count is
    // 3 and the menu has index 2.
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

// Qt asks with an object's class name and then its base classes' names; null lets it go on to its
// own interfaces. The announcer is a plain QWidget, so it is known by identity and not by class.
QAccessibleInterface* programInterface(const QString& className, QObject* object)
{
    if (object && object == QCoreApplication::instance())
        return new ProgramApplication;
    if (className == QLatin1String(MenuBarWindow::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    // Without the null test, a null object would equal an announcer not made yet.
    if (object && object == announcerWidget())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&programInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void install()
{
    installFactory();
    // The application's interface may have been made already (the accessibility bridge asks for it as soon
    // as it starts): it is made again, by the factory.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    // Deleting drops the interface from Qt's cache, so the next query asks the factory. One that
    // is already ours stays, and keeps its identifier.
    if (application && !dynamic_cast<ProgramApplication*>(application))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(application));
}

} // namespace

namespace ProgramAccessibility {

void setDisplayName(const QString& name)
{
    // The name is read at each query, so a later change needs no new interface.
    displayName() = name;
    install();
}

void listMenuWindows() { install(); }

QWidget* announcer()
{
    // Comes before the widget exists, so that its first interface already has the notification
    // role.
    installFactory();
    QPointer<QWidget>& widget = announcerWidget();
    if (!widget) {
        widget = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        widget->setObjectName(QStringLiteral("Announcement"));
        widget->setAttribute(Qt::WA_DontShowOnScreen);
    }
    return widget;
}

void announce(const QString& text, QWidget* notification, void (*dispatch)(QAccessibleEvent*))
{
    QWidget* source = notification ? notification : announcer();
    // The name is set before the event, because a reader fetches it on hearing of the object.
    // Repeating the same text skips this step but still sends the event.
    if (source->accessibleName() != text)
        source->setAccessibleName(text);
    // A name change alone is not read: the bridge sends it without the new name, and screen readers read
    // names only of what has the focus.
    QAccessibleEvent shown(source, QAccessible::ObjectShow);
    dispatch(&shown);
}

void selectionMoved(QAccessibleInterface* list, QAccessibleInterface* deselected, QAccessibleInterface* selected)
{
    if (!QAccessible::isActive())
        return;
    if (deselected) {
        QAccessibleEvent event(deselected, QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&event);
    }
    if (!selected)
        return;
    QAccessibleEvent event(selected, QAccessible::SelectionAdd);
    QAccessible::updateAccessibility(&event);

    // Qt's bridge drops active-descendant events: the signal goes out on the bridge's own connection to the
    // accessibility bus, so that it comes from this application's bus name, as its objects do.
    QDBusConnection bus(QStringLiteral("a11y"));
    // Constructing the connection by name only looks up an existing one, so it is unconnected when
    // the bridge has opened none.
    if (!list || !bus.isConnected())
        return;
    static const bool registered = [] {
        qDBusRegisterMetaType<ObjectReference>();
        return true;
    }();
    Q_UNUSED(registered);
    const auto path = [](QAccessibleInterface* object) {
        return QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(object));
    };
    const QString service = bus.baseService();
    QDBusMessage signal = QDBusMessage::createSignal(path(list), QStringLiteral("org.a11y.atspi.Event.Object"),
                                                     QStringLiteral("ActiveDescendantChanged"));
    // The arguments are an empty detail, the row's index, a zero, the new row and the
    // application's root. The row is wrapped in QDBusVariant so that it travels as a D-Bus
    // variant; unwrapped, it would be sent as a bare structure.
    signal << QString() << list->indexOfChild(selected) << 0
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(ObjectReference{service, QDBusObjectPath(path(selected))})))
           << QVariant::fromValue(
                  ObjectReference{service, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
    bus.send(signal);
}

} // namespace ProgramAccessibility
