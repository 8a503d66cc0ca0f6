/*
 * Turns the status codes that keyring calls return into fixed English sentences, so a caller can
 * show an outcome without knowing the service behind it.
 */
#include "Keychain.h"

namespace platform {

std::optional<QString> Keychain::statusMessage(OSStatus status)
{
    // Each constant of KeychainStatus has a case here; one added there without a case falls to the
    // default and has no text.
    switch (status) {
    case KeychainStatus::success:
        return QStringLiteral("No error.");
    case KeychainStatus::unimplemented:
        return QStringLiteral("Function or operation not implemented.");
    case KeychainStatus::ioError:
        return QStringLiteral("I/O error.");
    case KeychainStatus::param:
        return QStringLiteral("One or more parameters passed to a function were not valid.");
    case KeychainStatus::allocate:
        return QStringLiteral("Failed to allocate memory.");
    case KeychainStatus::notAvailable:
        return QStringLiteral("No keychain is available. You may need to restart your computer.");
    case KeychainStatus::duplicateItem:
        return QStringLiteral("The specified item already exists in the keychain.");
    case KeychainStatus::itemNotFound:
        return QStringLiteral("The specified item could not be found in the keychain.");
    case KeychainStatus::interactionNotAllowed:
        return QStringLiteral("User interaction is not allowed.");
    case KeychainStatus::decode:
        return QStringLiteral("Unable to decode the provided data.");
    case KeychainStatus::noSuchKeychain:
        return QStringLiteral("The specified keychain could not be found.");
    case KeychainStatus::internalComponent:
        return QStringLiteral("An internal component failed.");
    default:
        // An unlisted code gives none rather than an empty text, so the caller can tell it apart
        // and word the failure itself.
        return std::nullopt;
    }
}

} // namespace platform
