#pragma once
// The XDG base directories.
#include <QStringList>

namespace platform {

// For data: $XDG_DATA_HOME (default ~/.local/share), then each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), in order of precedence, without repeats.
QStringList xdgDataDirectories();

// One of the user's own base folders: the environment variable's path ("XDG_CONFIG_HOME"), or the folder
// under the home folder ("/.config") when it is unset or relative, as the XDG rules ignore a relative path.
QString xdgHomeDirectory(const char* variable, const QString& underHome);

} // namespace platform
