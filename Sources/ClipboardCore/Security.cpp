/*
 * Encrypts and decrypts values with AES-256-GCM, computes keyed hashes, and loads and saves the
 * 32-byte key through the platform keychain. A cipher derives its hash key once, on construction,
 * then keeps one OpenSSL context for sealing and one for opening. These are built on demand and
 * share a record of the key they were set up with, so a changed key discards both. Failures
 * surface as exceptions: CryptoError from the cryptographic half, KeychainError from the keychain
 * half. Temporary buffers that hold key bytes are wiped once they have been used, also when a
 * keychain write throws.
 */
#include "Security.h"

#include "LargeBuffers.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;
// Input for deriving the hash key. Changing a letter changes hashKey, so hashes computed before
// would no longer match new ones of the same data.
constexpr char hashKeyLabel[] = "history.unique.tag2";

// Serves both the derivation of hashKey and the one-piece contentHash. OpenSSL writes straight
// into the returned array, and a reported length other than 32 counts as failure.
QByteArray hmacSha256(const SymmetricKey& key, const unsigned char* data, std::size_t size)
{
    QByteArray mac(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), data, size,
              reinterpret_cast<unsigned char*>(mac.data()), &length) || length != 32) {
        throw CryptoError(QStringLiteral("HMAC-SHA-256 failed"));
    }
    return mac;
}

} // namespace

// The hash key is the HMAC of the label under the master key, so the same master key gives the
// same hashes in every run. The label's terminating zero is left out by the "- 1".
Cipher::Cipher(const SymmetricKey& masterKey)
    : key(masterKey), hashKey{}
{
    QByteArray mac = hmacSha256(key, reinterpret_cast<const unsigned char*>(hashKeyLabel),
                                sizeof hashKeyLabel - 1);
    std::memcpy(hashKey.data(), mac.constData(), hashKey.size());
    // This array still holds a copy of hashKey.
    OPENSSL_cleanse(mac.data(), std::size_t(mac.size()));
}

// m_contexts stays null here and is created at the copy's first seal or open. A context carries
// the state of a running operation, so two ciphers must not share one.
Cipher::Cipher(const Cipher& other)
    : key(other.key), hashKey(other.hashKey)
{
}

// The contexts belong to the old key, so they are dropped and the next seal or open sets up new
// ones.
Cipher& Cipher::operator=(const Cipher& other)
{
    key = other.key;
    hashKey = other.hashKey;
    m_contexts.reset();
    return *this;
}

Cipher::~Cipher()
{
    m_contexts.reset();
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(hashKey.data(), hashKey.size());
}

// One context for sealing and one for opening, both keyed with `keyedWith`. A new nonce is all each
// call sets; freeing a context wipes its key schedule.
struct Cipher::KeyedContexts {
    struct Free {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    using Context = std::unique_ptr<EVP_CIPHER_CTX, Free>;

    Context sealing;
    Context opening;
    // The key that both contexts were set up with; keyedContext compares it with the cipher's
    // current key.
    SymmetricKey keyedWith{};

    KeyedContexts() = default;
    KeyedContexts(const KeyedContexts&) = delete;
    KeyedContexts& operator=(const KeyedContexts&) = delete;
    ~KeyedContexts() { OPENSSL_cleanse(keyedWith.data(), keyedWith.size()); }

    void reset()
    {
        sealing.reset();
        opening.reset();
        OPENSSL_cleanse(keyedWith.data(), keyedWith.size());
    }
};

// Returns a context that has cipher, nonce length and key but no nonce for this call; the caller
// must set that before feeding data. The cipher keeps ownership, and the pointer holds until the
// key changes or the cipher is assigned to or destroyed.
EVP_CIPHER_CTX* Cipher::keyedContext(bool sealing, const QString& failure) const
{
    if (!m_contexts)
        m_contexts = std::make_unique<KeyedContexts>();
    KeyedContexts& contexts = *m_contexts;
    // The key is a public member and may change between calls, hence the comparison every time.
    // CRYPTO_memcmp takes the same time wherever the bytes differ. A match does not mean that a
    // context exists, which is checked separately below.
    if (CRYPTO_memcmp(contexts.keyedWith.data(), key.data(), key.size()) != 0) {
        contexts.reset();
        contexts.keyedWith = key;
    }
    KeyedContexts::Context& ctx = sealing ? contexts.sealing : contexts.opening;
    if (ctx)
        return ctx.get();
    KeyedContexts::Context made(EVP_CIPHER_CTX_new());
    if (!made)
        throw CryptoError(QStringLiteral("Cannot create a cipher context"));
    const int encrypt = sealing ? 1 : 0;
    // Null arguments leave a setting as it is, so the cipher is chosen first, then the nonce
    // length, then the key.
    if (EVP_CipherInit_ex(made.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1
        || EVP_CIPHER_CTX_ctrl(made.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_CipherInit_ex(made.get(), nullptr, nullptr, key.data(), nullptr, encrypt) != 1)
        throw CryptoError(failure);
    // Stored only once fully keyed: after a failure the slot stays empty and the next call tries
    // again.
    ctx = std::move(made);
    return ctx.get();
}

QByteArray Cipher::contentHash(const QByteArray& data) const
{
    return hmacSha256(hashKey, reinterpret_cast<const unsigned char*>(data.constData()),
                      std::size_t(data.size()));
}

// Equals the one-argument hash of the joined bytes. The border between the parts leaves no trace:
// "ab" with "c" gives the same hash as "a" with "bc".
QByteArray Cipher::contentHash(QByteArrayView prefix, QByteArrayView data) const
{
    const QString failure = QStringLiteral("HMAC-SHA-256 failed");
    const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
    if (!mac)
        throw CryptoError(failure);
    const std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()), &EVP_MAC_CTX_free);
    char digest[] = "SHA256";
    // A length of 0 makes OpenSSL measure the string itself. The parameter only points at digest,
    // which must therefore outlive the init call.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    QByteArray result(32, Qt::Uninitialized);
    std::size_t length = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), hashKey.data(), hashKey.size(), params) != 1
        || EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(prefix.data()), std::size_t(prefix.size())) != 1
        || EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), std::size_t(data.size())) != 1
        || EVP_MAC_final(ctx.get(), reinterpret_cast<unsigned char*>(result.data()), &length, std::size_t(result.size())) != 1
        || length != 32) {
        throw CryptoError(failure);
    }
    return result;
}

QByteArray Cipher::seal(QByteArrayView data, const QString& context) const
{
    // The temporary UTF-8 array lives until the whole return expression is done, so the view stays
    // valid during the call.
    return seal(QList<QByteArrayView>{data}, QByteArrayView(context.toUtf8()));
}

QByteArray Cipher::seal(const QList<QByteArrayView>& pieces, QByteArrayView aad) const
{
    // Summed in qsizetype so that the total can be checked before any cast to int. The largest
    // text accepted is 2147483647 - 28 = 2147483619 bytes.
    qsizetype textSize = 0;
    for (QByteArrayView piece : pieces)
        textSize += piece.size();
    // The cipher counts in int; larger values would be cut short.
    if (textSize > std::numeric_limits<int>::max() - nonceSize - tagSize
        || aad.size() > std::numeric_limits<int>::max()) {
        throw CryptoError(QStringLiteral("The value is too large to seal"));
    }
    // One buffer takes the whole result. For 100 bytes of text it is 128 long: nonce at 0 to 11,
    // ciphertext at 12 to 111, tag at 112 to 127.
    QByteArray sealed = platform::largeBuffer(nonceSize + textSize + tagSize);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // GCM must not see the same nonce twice under one key, so each call draws a new one. Sealing
    // equal data twice thus gives different bytes.
    if (RAND_bytes(out, nonceSize) != 1)
        throw CryptoError(QStringLiteral("Cannot generate a nonce"));

    const QString failure = QStringLiteral("AES-GCM sealing failed");
    EVP_CIPHER_CTX* ctx = keyedContext(true, failure);
    // The context bytes must go in before any text. A null output pointer marks them as
    // authenticated but not encrypted.
    int length = 0;
    // The fresh nonce restarts the keyed context.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, out) != 1
        || (!aad.isEmpty()
            && EVP_EncryptUpdate(ctx, nullptr, &length,
                                 reinterpret_cast<const unsigned char*>(aad.constData()),
                                 int(aad.size())) != 1)) {
        throw CryptoError(failure);
    }
    // GCM is a stream mode: each piece's ciphertext is exactly as long as the piece.
    unsigned char* cursor = out + nonceSize;
    for (QByteArrayView piece : pieces) {
        // An empty view may hold a null pointer. With no text at all the result is still 28 bytes,
        // nonce and tag.
        if (piece.isEmpty())
            continue;
        if (EVP_EncryptUpdate(ctx, cursor, &length, reinterpret_cast<const unsigned char*>(piece.data()),
                              int(piece.size())) != 1
            || length != int(piece.size())) {
            throw CryptoError(failure);
        }
        cursor += piece.size();
    }
    // Finalising GCM writes no further text, so cursor still stands just past the ciphertext,
    // where the tag belongs. The tag can be fetched only after this step.
    if (EVP_EncryptFinal_ex(ctx, cursor, &length) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, tagSize, cursor) != 1) {
        throw CryptoError(failure);
    }
    return sealed;
}

QByteArray Cipher::open(const QByteArray& sealed, const QString& context) const
{
    return open(sealed, QByteArrayView(context.toUtf8()));
}

QByteArray Cipher::open(const QByteArray& sealed, QByteArrayView aad) const
{
    // Exactly 28 bytes is valid and opens to an empty array.
    if (sealed.size() < nonceSize + tagSize)
        throw CryptoError(QStringLiteral("The sealed value is too short"));
    if (sealed.size() > std::numeric_limits<int>::max() || aad.size() > std::numeric_limits<int>::max())
        throw CryptoError(QStringLiteral("The sealed value is too large to open"));
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    // The checks above keep this cast exact and the result at zero or more: 128 sealed bytes give
    // 100 of text.
    const int textSize = int(sealed.size()) - nonceSize - tagSize;
    QByteArray plain(textSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    unsigned char tag[tagSize];
    // Copied because the control call takes a non-const pointer, while the sealed bytes are const.
    std::memcpy(tag, in + nonceSize + textSize, tagSize);

    // One text covers a wrong key, a different context and altered bytes alike; GCM cannot tell
    // them apart.
    const QString failure = QStringLiteral("The sealed value does not authenticate");
    EVP_CIPHER_CTX* ctx = keyedContext(false, failure);
    // The steps below stop at the first failure. Text is written to out before the tag is checked;
    // only the final call compares the tag, so it must be set before that.
    int length = 0;
    // The value's nonce restarts the keyed context.
    const bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, in) == 1
        && (aad.isEmpty()
            || EVP_DecryptUpdate(ctx, nullptr, &length,
                                 reinterpret_cast<const unsigned char*>(aad.constData()),
                                 int(aad.size())) == 1)
        && (textSize == 0
            || EVP_DecryptUpdate(ctx, out, &length, in + nonceSize, textSize) == 1)
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1
        && EVP_DecryptFinal_ex(ctx, out + textSize, &length) == 1;
    if (!ok) {
        // Never hand back any part of a value that did not authenticate.
        OPENSSL_cleanse(plain.data(), std::size_t(plain.size()));
        throw CryptoError(failure);
    }
    return plain;
}

SymmetricKey Cipher::randomKey()
{
    SymmetricKey key{};
    if (RAND_bytes(key.data(), int(key.size())) != 1)
        throw CryptoError(QStringLiteral("Cannot generate a random key"));
    return key;
}

// Keychain

KeychainError::KeychainError(std::int32_t status)
    : CoreError(describe(status)), m_status(status)
{
}

QString KeychainError::describe(std::int32_t status)
{
    // The status goes in before the message, so a "%1" inside the system's text is not taken for a
    // placeholder.
    const std::optional<QString> message = platform::Keychain::statusMessage(status);
    return QStringLiteral("Keychain error %1: %2")
        .arg(status)
        .arg(message ? *message : QStringLiteral("Unknown error"));
}

KeychainItem::KeychainItem(QString service_, QString account_,
                           std::shared_ptr<platform::Keychain> keychain_)
    : service(std::move(service_)), account(std::move(account_)), keychain(std::move(keychain_))
{
}

std::optional<QByteArray> KeychainItem::read() const
{
    platform::KeychainReadResult result = keychain->copyMatching(service, account);
    if (result.status == platform::KeychainStatus::itemNotFound)
        return std::nullopt;
    if (result.status != platform::KeychainStatus::success)
        throw KeychainError(result.status);
    // Success without data is reported as an error, so that it is not mistaken for a missing item,
    // which gives none.
    if (!result.data)
        throw KeychainError(platform::KeychainStatus::success);
    return std::move(result.data);
}

void KeychainItem::write(const QByteArray& data) const
{
    // Update comes first and add follows only when no item exists, so an existing item is replaced
    // in place. The accessibility is passed only when adding.
    const platform::OSStatus updated = keychain->update(service, account, data);
    if (updated == platform::KeychainStatus::success)
        return;
    if (updated != platform::KeychainStatus::itemNotFound)
        throw KeychainError(updated);
    const platform::OSStatus added = keychain->add(service, account, data,
                                                platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
    if (added != platform::KeychainStatus::success)
        throw KeychainError(added);
}

void KeychainItem::remove() const
{
    const platform::OSStatus status = keychain->remove(service, account);
    if (status != platform::KeychainStatus::success && status != platform::KeychainStatus::itemNotFound)
        throw KeychainError(status);
}

KeychainKeyStore::KeychainKeyStore(const QString& service, std::shared_ptr<platform::Keychain> keychain)
    : item(service, QString::fromLatin1(accountName), std::move(keychain))
{
}

std::optional<SymmetricKey> KeychainKeyStore::loadKey()
{
    std::optional<QByteArray> data = item.read();
    if (!data)
        return std::nullopt;
    SymmetricKey key{};
    // Any size but 32 is refused with the decode status, not cut or padded. The throw waits until
    // the raw bytes have been wiped, so they are cleared in either case.
    const bool fits = data->size() == qsizetype(key.size());
    if (fits)
        std::memcpy(key.data(), data->constData(), key.size());
    OPENSSL_cleanse(data->data(), std::size_t(data->size()));
    if (!fits)
        throw KeychainError(platform::KeychainStatus::decode);
    return key;
}

void KeychainKeyStore::saveKey(const SymmetricKey& key)
{
    QByteArray data(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
    // The catch only wipes the copy of the key and passes the same exception on; the wipe after it
    // covers success.
    try {
        item.write(data);
    } catch (...) {
        OPENSSL_cleanse(data.data(), std::size_t(data.size()));
        throw;
    }
    OPENSSL_cleanse(data.data(), std::size_t(data.size()));
}
