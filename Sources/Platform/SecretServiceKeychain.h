#pragma once
// The keychain on the freedesktop Secret Service (libsecret). Service and account are the item's
// attributes, the data its secret. Every call runs on a worker thread and is abandoned at a deadline,
// so a keyring that does not answer costs the caller at most the timeout and an error status.
// Nothing ever prompts: a locked keyring is reported as interactionNotAllowed, never as a missing
// item; no service on the bus is notAvailable; a deadline passed is ioError. Items are stored in the
// default collection and read back before a write reports success.
#include "Keychain.h"

#include <chrono>

namespace platform {

class SecretServiceKeychain final : public Keychain {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    explicit SecretServiceKeychain(std::chrono::milliseconds timeout = defaultTimeout);

    KeychainReadResult copyMatching(const QString& service, const QString& account) override;
    OSStatus update(const QString& service, const QString& account, const QByteArray& data) override;
    // The accessibility is not kept: the Secret Service has no such attribute.
    OSStatus add(const QString& service, const QString& account, const QByteArray& data,
                 KeychainAccessibility accessibility) override;
    OSStatus remove(const QString& service, const QString& account) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace platform
