#pragma once
// Holds the software-update framework's standard updater controller; the rest of the program reaches
// the framework only through it. The controller exists only when the configuration names both an update
// feed and its public key (and the build has a framework to make one); without it every operation does
// nothing and automatic checks read false.
#include "BrandConfig.h"
#include "Updater.h"

#include <memory>

class UpdateService {
public:
    explicit UpdateService(const BrandConfig& brand,
                           const platform::UpdaterFactory& factory = platform::systemUpdaterFactory());
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    bool isAvailable() const { return m_controller != nullptr; }
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool checks);
    void checkForUpdates();

    // The controller, or null.
    platform::UpdaterController* controller() const { return m_controller.get(); }

private:
    const std::unique_ptr<platform::UpdaterController> m_controller;
};
