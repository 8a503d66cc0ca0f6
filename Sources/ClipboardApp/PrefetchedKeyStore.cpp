#include "PrefetchedKeyStore.h"

#include <openssl/crypto.h>

PrefetchedKeyStore::PrefetchedKeyStore(std::shared_ptr<KeyStore> keyStore)
    : m_keyStore(std::move(keyStore)),
      m_first(std::async(std::launch::async, [store = m_keyStore] { return store->loadKey(); }))
{
}

PrefetchedKeyStore::~PrefetchedKeyStore()
{
    // A read nobody asked for still ends (the keyring call has its own deadline); its key is wiped.
    if (m_first.valid()) {
        try {
            std::optional<SymmetricKey> key = m_first.get();
            if (key)
                OPENSSL_cleanse(key->data(), key->size());
        } catch (...) {
        }
    }
}

std::optional<SymmetricKey> PrefetchedKeyStore::loadKey()
{
    if (m_first.valid())
        return m_first.get();
    return m_keyStore->loadKey();
}

void PrefetchedKeyStore::saveKey(const SymmetricKey& key)
{
    if (m_first.valid()) {
        // A save replaces whatever the first read would have found.
        try {
            m_first.get();
        } catch (...) {
        }
    }
    m_keyStore->saveKey(key);
}
