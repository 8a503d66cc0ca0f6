#pragma once
// A key store whose first read starts at once on a thread of its own, so that the wait on the keyring
// (another process) overlaps the program's own start-up instead of adding to it. The first loadKey hands
// over that read's outcome (its key, or its failure); every later call goes to the key store itself.
#include "Security.h"

#include <future>
#include <memory>

class PrefetchedKeyStore : public KeyStore {
public:
    explicit PrefetchedKeyStore(std::shared_ptr<KeyStore> keyStore);
    ~PrefetchedKeyStore() override;

    std::optional<SymmetricKey> loadKey() override;
    void saveKey(const SymmetricKey& key) override;

private:
    std::shared_ptr<KeyStore> m_keyStore;
    std::future<std::optional<SymmetricKey>> m_first;
};
