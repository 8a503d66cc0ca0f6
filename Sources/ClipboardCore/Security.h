#pragma once
// The history's master key: sealing and opening values under it, keyed content hashes, and keeping
// the key in the user's keychain.
#include "Errors.h"
#include "Keychain.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

using SymmetricKey = std::array<std::uint8_t, 32>;

struct evp_cipher_ctx_st; // OpenSSL's EVP_CIPHER_CTX

// The master key and the hash key derived from it. Sealed values are AES-256-GCM in the combined
// form nonce(12) | ciphertext | tag(16), authenticated with the context's UTF-8 bytes.
//
// A cipher keeps its keyed AES-GCM contexts between calls (loading a history opens thousands of values),
// so one cipher is not to be used from two threads at once; a copy has contexts of its own. Both keys
// are wiped when the cipher goes.
struct Cipher {
    explicit Cipher(const SymmetricKey& key);
    Cipher(const Cipher& other);
    Cipher& operator=(const Cipher& other);
    ~Cipher();

    SymmetricKey key;
    SymmetricKey hashKey;

    // HMAC-SHA-256 of the data under hashKey: 32 bytes.
    QByteArray contentHash(const QByteArray& data) const;
    // HMAC-SHA-256 of prefix followed by data, without joining them first.
    QByteArray contentHash(QByteArrayView prefix, QByteArrayView data) const;
    // Throws CryptoError.
    QByteArray seal(QByteArrayView data, const QString& context) const;
    // Seals the pieces as one value, without joining them first, under the context given as its UTF-8
    // bytes. Throws CryptoError.
    QByteArray seal(const QList<QByteArrayView>& pieces, QByteArrayView contextUtf8) const;
    // Throws CryptoError when the data is shorter than 28 bytes or does not authenticate.
    QByteArray open(const QByteArray& sealed, const QString& context) const;
    // The same with the context given as its UTF-8 bytes.
    QByteArray open(const QByteArray& sealed, QByteArrayView contextUtf8) const;

    // 256 random bits from the system's generator; throws CryptoError when it fails.
    static SymmetricKey randomKey();

private:
    struct KeyedContexts;
    // The context that seals (or opens) under `key`, keyed on first use and again whenever `key` has
    // changed since. Throws CryptoError with the failure text.
    evp_cipher_ctx_st* keyedContext(bool sealing, const QString& failure) const;

    mutable std::unique_ptr<KeyedContexts> m_contexts;
};

// Where the history store keeps its master key.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The stored key, or none when no key is stored; throws when the store cannot be read.
    virtual std::optional<SymmetricKey> loadKey() = 0;
    // Stores the key, replacing any stored key; throws when it cannot.
    virtual void saveKey(const SymmetricKey& key) = 0;
};

// A failing keychain status.
class KeychainError : public CoreError {
public:
    explicit KeychainError(std::int32_t status);
    std::int32_t status() const { return m_status; }
    bool operator==(const KeychainError& other) const { return m_status == other.m_status; }

    // "Keychain error <status>: <the system's message, or Unknown error>"
    static QString describe(std::int32_t status);

private:
    std::int32_t m_status;
};

// One generic-password item, addressed by service and account.
struct KeychainItem {
    KeychainItem(QString service, QString account,
                 std::shared_ptr<platform::Keychain> keychain = platform::Keychain::system());

    QString service;
    QString account;
    std::shared_ptr<platform::Keychain> keychain;

    // The item's data, or none when there is no such item; throws KeychainError.
    std::optional<QByteArray> read() const;
    // Replaces the item's data, or adds the item; throws KeychainError.
    void write(const QByteArray& data) const;
    // Deletes the item; a missing item counts as deleted. Throws KeychainError.
    void remove() const;
};

// The master key as the raw 32 bytes of the item (service, "history-encryption-key").
struct KeychainKeyStore : KeyStore {
    explicit KeychainKeyStore(const QString& service,
                              std::shared_ptr<platform::Keychain> keychain = platform::Keychain::system());

    static constexpr char accountName[] = "history-encryption-key";

    KeychainItem item;

    std::optional<SymmetricKey> loadKey() override;
    void saveKey(const SymmetricKey& key) override;
};
