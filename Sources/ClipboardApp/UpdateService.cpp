/*
 * Passes update requests on to a controller that is made once, in the constructor, or stays absent
 * for the object's whole life.
 */
#include "UpdateService.h"

namespace {

// The test comes before the feed and key are dereferenced, so isUpdatingConfigured must be true
// only when both are set. An empty factory gives null too.
std::unique_ptr<platform::UpdaterController> makeController(const BrandConfig& brand,
                                                            const platform::UpdaterFactory& factory)
{
    if (!brand.isUpdatingConfigured() || !factory)
        return nullptr;
    return factory(*brand.updateFeedURL, *brand.updatePublicKey);
}

} // namespace

UpdateService::UpdateService(const BrandConfig& brand, const platform::UpdaterFactory& factory)
    : m_controller(makeController(brand, factory))
{
}

bool UpdateService::automaticallyChecksForUpdates() const
{
    return m_controller && m_controller->automaticallyChecksForUpdates();
}

void UpdateService::setAutomaticallyChecksForUpdates(bool checks)
{
    if (m_controller)
        m_controller->setAutomaticallyChecksForUpdates(checks);
}

void UpdateService::checkForUpdates()
{
    if (m_controller)
        m_controller->checkForUpdates();
}
