#pragma once
// An updater controller that records what it is asked.
#include "Updater.h"

namespace platform {

class FakeUpdaterController : public UpdaterController {
public:
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool checks) override { automaticChecks = checks; }
    void checkForUpdates() override { ++checks; }

    bool automaticChecks = false;
    int checks = 0;
};

} // namespace platform
