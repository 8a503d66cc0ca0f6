#pragma once
// The system's keyboard shortcuts as the desktop publishes them. GNOME keeps its window-manager, shell
// and media-key bindings in GSettings as accelerator texts ("<Super>space", "<Primary><Alt>t"); other
// desktops publish none that can be read, and then the list is empty.
#include <QStringList>

namespace platform {

// The GNOME schemas that hold key bindings.
QStringList gnomeKeyBindingSchemas();

// The accelerators of the running desktop: GNOME's (XDG_CURRENT_DESKTOP names it) from its schemas;
// none elsewhere.
QStringList desktopAccelerators();

// Every accelerator of every key of the given GSettings schemas that are installed (string and
// string-list keys); a schema that is not installed adds nothing.
QStringList gsettingsAccelerators(const QStringList& schemaIds);

} // namespace platform
