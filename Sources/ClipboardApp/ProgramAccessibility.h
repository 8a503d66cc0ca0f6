#pragma once
// The program as assistive technologies see it from its application object: named by its display name
// (Qt names it by the application name, which on X11 is also the windows' class and so stays the bundle
// identifier), and with the menu-bar window among its windows while that is open (Qt lists the
// application's windows but leaves out popups, and the menu window is one, so that it closes as a menu
// does).
//
// Also what Qt 6.4's accessibility bridge cannot say by itself: an announcement (a text screen readers read
// at once, wherever the keyboard is), and a list's active descendant (the row the keys of a field elsewhere
// move through, spoken as it changes while the keyboard stays in the field).
#include <QAccessible>
#include <QString>

class QWidget;

namespace ProgramAccessibility {

// Names the program by its display name.
void setDisplayName(const QString& displayName);
// Has the open menu-bar windows listed as windows of the application, from now on.
void listMenuWindows();

// Has screen readers read the text now, without taking the keyboard from anything: an object exposed as a
// notification, named by the text, is reported showing (Orca speaks a notification when it shows; Qt 6.4
// has no announcement event, and sends a name change without the new name). With `notification` (a widget
// the caller exposes as a notification, such as the toast's window), that widget is the one reported;
// otherwise a hidden one of this program's.
// The events go to `dispatch`.
void announce(const QString& text, QWidget* notification = nullptr,
              void (*dispatch)(QAccessibleEvent*) = &QAccessible::updateAccessibility);
// The hidden notification that announces for callers without one of their own; made on first use.
QWidget* announcer();

// A list's selected row moved from `deselected` to `selected` (either may be null): each reports its
// selected state's change, and `selected` becomes the list's active descendant, which a screen reader
// speaks while the list reports itself focused.
void selectionMoved(QAccessibleInterface* list, QAccessibleInterface* deselected, QAccessibleInterface* selected);

} // namespace ProgramAccessibility
