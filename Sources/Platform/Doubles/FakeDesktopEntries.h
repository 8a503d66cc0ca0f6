/*
 * Answers lookups by scanning a plain list in order and counts them, so a test can check how often
 * its subject asks.
 */
#pragma once
// Desktop entries a test lists by hand.
#include "DesktopEntries.h"

#include <QFileInfo>
#include <vector>

namespace platform {

class FakeDesktopEntries : public DesktopEntries {
public:
    std::vector<DesktopEntry> entries;
    mutable int lookups = 0;

    std::optional<DesktopEntry> entry(const QString& id) const override
    {
        ++lookups;
        for (const DesktopEntry& e : entries)
            if (e.id == id)
                return e;
        return std::nullopt;
    }

    // The first entry that matches in any of the four ways wins, so list order decides between
    // candidates. The emptiness checks keep an entry with an empty field from matching an empty
    // argument. A full path works too: "/usr/bin/kate" is compared as "kate".
    std::optional<DesktopEntry> entryForWindow(const QString& wmInstance, const QString& wmClass,
                                               const QString& executable) const override
    {
        ++lookups;
        for (const DesktopEntry& e : entries)
            if ((!wmClass.isEmpty() && e.startupWMClass == wmClass)
                || (!wmInstance.isEmpty() && e.startupWMClass == wmInstance)
                || (!wmClass.isEmpty() && e.id.compare(wmClass, Qt::CaseInsensitive) == 0)
                || (!executable.isEmpty() && e.executable == QFileInfo(executable).fileName()))
                return e;
        return std::nullopt;
    }
};

} // namespace platform
