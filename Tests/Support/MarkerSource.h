#pragma once
// Where a copy came from for a monitor run without a workspace: the pasteboard's source marker alone, and
// no application name.
#include "ClipboardMonitor.h"

inline ClipboardMonitor::SourceProvider markerSource()
{
    return [](const std::optional<QString>& marker, const std::optional<platform::PasteboardChange>&) {
        return ClipboardMonitor::Source{marker, std::nullopt};
    };
}
