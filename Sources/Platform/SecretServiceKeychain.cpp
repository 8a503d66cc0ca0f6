#include "Keychain.h"

namespace platform {
namespace {
// Placeholder until the Secret Service implementation lands: every call reports no keyring.
class UnavailableKeychain final : public Keychain {
public:
    KeychainReadResult copyMatching(const QString&, const QString&) override
    {
        return {KeychainStatus::notAvailable, std::nullopt};
    }
    OSStatus update(const QString&, const QString&, const QByteArray&) override
    {
        return KeychainStatus::notAvailable;
    }
    OSStatus add(const QString&, const QString&, const QByteArray&) override
    {
        return KeychainStatus::notAvailable;
    }
    OSStatus remove(const QString&, const QString&) override { return KeychainStatus::notAvailable; }
};
} // namespace

std::shared_ptr<Keychain> Keychain::system()
{
    static const std::shared_ptr<Keychain> keychain = std::make_shared<UnavailableKeychain>();
    return keychain;
}

} // namespace platform
