#pragma once
// Generic-password items of the user's keyring, addressed by service and account. Outcomes are
// Security-framework status codes (OSStatus), so callers keep one vocabulary on every platform:
// 0 success, -25300 no such item, -25299 duplicate, -25308 locked / no interaction, and so on.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

using OSStatus = std::int32_t;

namespace KeychainStatus {
inline constexpr OSStatus success = 0;
inline constexpr OSStatus unimplemented = -4;
inline constexpr OSStatus param = -50;
inline constexpr OSStatus allocate = -108;
inline constexpr OSStatus notAvailable = -25291;       // no keyring service can be reached
inline constexpr OSStatus noSuchKeychain = -25294;     // the keyring to store into does not exist
inline constexpr OSStatus duplicateItem = -25299;
inline constexpr OSStatus itemNotFound = -25300;
inline constexpr OSStatus interactionNotAllowed = -25308; // locked; unlocking would need the user
inline constexpr OSStatus decode = -26275;
inline constexpr OSStatus internalComponent = -26276;
inline constexpr OSStatus ioError = -36;                // the service failed or did not answer in time
} // namespace KeychainStatus

// When an item's data may be read. Only the macOS keychain distinguishes these; on the Secret Service
// an item is readable whenever its collection is unlocked.
enum class KeychainAccessibility {
    whenUnlocked,                   // the default of an item added without the attribute
    afterFirstUnlockThisDeviceOnly,
};

struct KeychainReadResult {
    OSStatus status = KeychainStatus::success;
    std::optional<QByteArray> data; // set only with success
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // The data of the one item with this service and account.
    virtual KeychainReadResult copyMatching(const QString& service, const QString& account) = 0;
    // Replaces the data of the existing item; itemNotFound when there is none.
    virtual OSStatus update(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Adds a new item; duplicateItem when one exists.
    virtual OSStatus add(const QString& service, const QString& account, const QByteArray& data,
                         KeychainAccessibility accessibility) = 0;
    // Deletes the item; itemNotFound when there is none.
    virtual OSStatus remove(const QString& service, const QString& account) = 0;

    // The system's text for a status, or none when it has none.
    static std::optional<QString> statusMessage(OSStatus status);

    // The user's keyring (the freedesktop Secret Service), shared by every caller.
    static std::shared_ptr<Keychain> system();
};

} // namespace platform
