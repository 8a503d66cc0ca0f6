#pragma once
// A workspace whose answers are set by the test: the front application, the installed applications,
// what activating and looking for a terminated application answer, the frames of their front windows,
// and activations it reports.
#include "Workspace.h"

#include <QHash>
#include <QList>
#include <QMap>

namespace platform {

class FakeWorkspace : public Workspace {
    Q_OBJECT
public:
    std::optional<RunningApplication> front;
    // bundle identifier -> (location, display name)
    QHash<QString, std::pair<QString, QString>> installed;

    std::optional<RunningApplication> frontmostApplication() override { return front; }
    // The application in front at a change's moment: the last of `frontAt` not after it, else `front`.
    std::optional<RunningApplication> frontmostApplicationAt(const std::optional<PasteboardChange>& change) override
    {
        changesAsked.append(change);
        if (change) {
            auto after = frontAt.upperBound(change->time);
            if (after != frontAt.cbegin())
                return std::prev(after).value();
        }
        return front;
    }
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
    bool activate(const RunningApplication& app) override
    {
        activations.append(app);
        return activationSucceeds;
    }
    bool isTerminated(const RunningApplication& app) override { return terminated.contains(app.processIdentifier); }
    std::optional<QRect> frontWindowFrame(const RunningApplication& app) override
    {
        const auto it = windowFrames.constFind(app.processIdentifier);
        if (it == windowFrames.cend())
            return std::nullopt;
        return *it;
    }

    // Makes the application the front one and reports it, as the desktop would.
    void bringToFront(const RunningApplication& app)
    {
        front = app;
        emit didActivateApplication(app);
    }

    // moment -> the application that came to the front then
    QMap<quint32, RunningApplication> frontAt;
    // What frontmostApplicationAt was asked, in order.
    QList<std::optional<PasteboardChange>> changesAsked;

    QList<RunningApplication> activations;
    bool activationSucceeds = true;
    QList<qint64> terminated;
    // process identifier -> its front-most window's frame
    QHash<qint64, QRect> windowFrames;
};

} // namespace platform
