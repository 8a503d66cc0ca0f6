#pragma once
// The software-update framework's standard updater controller: created already started for a feed and
// its public key, with an automatic-check setting and a check-now action. No framework is configured in
// a Linux build, so the system factory makes no controller and updating is "not available".
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace platform {

class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool checks) = 0;
    virtual void checkForUpdates() = 0;
};

// Makes a started controller for a feed and its public key; null when no framework is available.
using UpdaterFactory = std::function<std::unique_ptr<UpdaterController>(const QUrl& feed, const QString& publicKey)>;

// The build's updater: none on Linux.
UpdaterFactory systemUpdaterFactory();

} // namespace platform
