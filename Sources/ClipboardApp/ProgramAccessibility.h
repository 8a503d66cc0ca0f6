#pragma once
// The program as assistive technologies see it from its application object: named by its display name
// (Qt names it by the application name, which on X11 is also the windows' class and so stays the bundle
// identifier), and with the menu-bar window among its windows while that is open (Qt lists the
// application's windows but leaves out popups, and the menu window is one, so that it closes as a menu
// does).
#include <QString>

namespace ProgramAccessibility {

// Names the program by its display name.
void setDisplayName(const QString& displayName);
// Has the open menu-bar windows listed as windows of the application, from now on.
void listMenuWindows();

} // namespace ProgramAccessibility
