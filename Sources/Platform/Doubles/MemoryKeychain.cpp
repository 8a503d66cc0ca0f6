/*
 * Imitates a keychain with a map keyed by service and account together. Each of the four
 * operations first records its name, then returns a forced status if one is set, and only then
 * looks at the map. A forced failure therefore shows up in the call record but leaves the items
 * untouched.
 */
#include "MemoryKeychain.h"

namespace platform {

KeychainReadResult MemoryKeychain::copyMatching(const QString& service, const QString& account)
{
    calls.append(QStringLiteral("copyMatching"));
    if (copyMatchingStatus)
        return {*copyMatchingStatus, std::nullopt};
    const auto found = m_items.constFind({service, account});
    if (found == m_items.cend())
        return {KeychainStatus::itemNotFound, std::nullopt};
    // Checked after the lookup, so a missing item still reports itemNotFound even with omitData
    // set.
    if (omitData)
        return {KeychainStatus::success, std::nullopt};
    return {KeychainStatus::success, found->data};
}

OSStatus MemoryKeychain::update(const QString& service, const QString& account, const QByteArray& data)
{
    calls.append(QStringLiteral("update"));
    if (updateStatus)
        return *updateStatus;
    const auto found = m_items.find({service, account});
    if (found == m_items.end())
        return KeychainStatus::itemNotFound;
    // Only the data is replaced; the accessibility given when the item was added stays.
    found->data = data;
    return KeychainStatus::success;
}

OSStatus MemoryKeychain::add(const QString& service, const QString& account, const QByteArray& data,
                             KeychainAccessibility accessibility)
{
    calls.append(QStringLiteral("add"));
    if (addStatus)
        return *addStatus;
    // An existing item is never overwritten here; changing one takes update().
    if (m_items.contains({service, account}))
        return KeychainStatus::duplicateItem;
    m_items.insert({service, account}, Item{data, accessibility});
    return KeychainStatus::success;
}

OSStatus MemoryKeychain::remove(const QString& service, const QString& account)
{
    calls.append(QStringLiteral("remove"));
    if (removeStatus)
        return *removeStatus;
    return m_items.remove({service, account}) > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

std::optional<MemoryKeychain::Item> MemoryKeychain::item(const QString& service, const QString& account) const
{
    const auto found = m_items.constFind({service, account});
    if (found == m_items.cend())
        return std::nullopt;
    return *found;
}

void MemoryKeychain::setItem(const QString& service, const QString& account, const Item& item)
{
    // Replaces an existing item without complaint, and neither records a call nor heeds a forced
    // status.
    m_items.insert({service, account}, item);
}

} // namespace platform
