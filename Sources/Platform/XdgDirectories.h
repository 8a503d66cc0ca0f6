#pragma once
// The XDG base directories for data: $XDG_DATA_HOME (default ~/.local/share), then each of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share), in order of precedence, without repeats.
#include <QStringList>

namespace platform {

QStringList xdgDataDirectories();

} // namespace platform
