#pragma once
// A workspace whose answers are set by the test.
#include "Workspace.h"

#include <QHash>

namespace platform {

class FakeWorkspace : public Workspace {
public:
    std::optional<RunningApplication> front;
    // bundle identifier -> (location, display name)
    QHash<QString, std::pair<QString, QString>> installed;

    std::optional<RunningApplication> frontmostApplication() override { return front; }
    std::optional<QString> urlForApplication(const QString& bundleIdentifier) override
    {
        const auto it = installed.constFind(bundleIdentifier);
        if (it == installed.cend())
            return std::nullopt;
        return it->first;
    }
    QString displayName(const QString& path) override
    {
        for (const auto& [location, name] : installed)
            if (location == path)
                return name;
        return path.section('/', -1);
    }
};

} // namespace platform
