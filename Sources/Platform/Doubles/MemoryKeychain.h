#pragma once
// A keychain in memory, for tests: items by service and account, each with its data and the
// accessibility it was added with; a failing status can be set for any operation, and every call is
// recorded in order.
#include "Keychain.h"

#include <QList>
#include <QMap>
#include <QPair>

namespace platform {

class MemoryKeychain final : public Keychain {
public:
    struct Item {
        QByteArray data;
        KeychainAccessibility accessibility = KeychainAccessibility::whenUnlocked;
    };

    KeychainReadResult copyMatching(const QString& service, const QString& account) override;
    OSStatus update(const QString& service, const QString& account, const QByteArray& data) override;
    OSStatus add(const QString& service, const QString& account, const QByteArray& data,
                 KeychainAccessibility accessibility) override;
    OSStatus remove(const QString& service, const QString& account) override;

    // The stored item, if any.
    std::optional<Item> item(const QString& service, const QString& account) const;
    // Puts an item in place directly, as another program would have left it.
    void setItem(const QString& service, const QString& account, const Item& item);

    // When set, the operation does nothing and returns this status.
    std::optional<OSStatus> copyMatchingStatus;
    std::optional<OSStatus> updateStatus;
    std::optional<OSStatus> addStatus;
    std::optional<OSStatus> removeStatus;
    // copyMatching of an existing item reports success without returning its data.
    bool omitData = false;

    // Every call in order: "copyMatching", "update", "add", "remove".
    QStringList calls;

private:
    using Key = QPair<QString, QString>;
    QMap<Key, Item> m_items;
};

} // namespace platform
