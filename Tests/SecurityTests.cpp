// The sealing cipher, and the key store on a keychain item over the in-memory keychain.
#include "MemoryKeychain.h"
#include "Security.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Byte i of the key is first + i, so countingKey() is 00 01 .. 1f and countingKey(1) is 01 02 ..
// 20, which differs from it in every position. The tests get unequal keys this way that are the
// same on each run.
SymmetricKey countingKey(std::uint8_t first = 0)
{
    SymmetricKey key{};
    // The sum is narrowed to one byte, so with a first above 224 the last bytes would wrap from ff
    // to 00.
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(first + i);
    return key;
}

// The length is passed along because a key is raw binary: countingKey() begins with a 00 byte, and
// a conversion that stopped at the first NUL would give an empty array.
QByteArray bytes(const SymmetricKey& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
}

// A row identifier, a bar and a column name. The rejection test below varies each half by itself.
const QString summaryContext = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301|summary");

} // namespace

// Values computed independently (Python's hmac and cryptography packages) for the key 00 01 .. 1f.
TEST(Cipher, MatchesIndependentlyComputedValues)
{
    const Cipher cipher(countingKey());
    // Fixing the derived key to a known value catches a changed derivation, which tests that only
    // compare the cipher with itself would let through.
    EXPECT_EQ(bytes(cipher.hashKey).toHex(),
              "9439d0195f0d35225ecc92ac9adba437c0aa8899195a31375031388364794961");
    EXPECT_EQ(cipher.contentHash("hello").toHex(),
              "4b9c600156382d570b1a75506677f5942dab9e178d7379825db9daba588324ff");

    // A sealed value is a 12-byte nonce, the ciphertext and a 16-byte tag. The second case, sealed
    // from nothing, is therefore 28 bytes or 56 hex digits, and the third has 4 bytes of
    // ciphertext for "text".
    struct Case {
        const char* sealedHex;
        QString context;
        QByteArray plain;
    };
    const Case cases[] = {
        {"cafebabefacedbaddecaf888cdd1639a69e52a37666831b40b7fe65e7f4411f8581ab05ab2448e290fd9b0e5e1e4",
         summaryContext, QStringLiteral("Grüße, clipboard").toUtf8()},
        {"cafebabefacedbaddecaf8880c6489c240c0707d1cf4827ff02f8963", QStringLiteral("ctx"), QByteArray()},
        // The context is authenticated as UTF-8.
        {"000102030405060708090a0b3367ae6f176d8f9d9344773b876c5d86fabeba18",
         QStringLiteral("Sammlung-\u00e9\u00e8|name"), QByteArray("text")},
    };
    // Only opening can be compared with fixed values: seal picks a new nonce on each call, so its
    // output is never known beforehand.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sealedHex);
        EXPECT_EQ(cipher.open(QByteArray::fromHex(c.sealedHex), c.context), c.plain);
    }
}

// Two ciphers made separately from equal keys have to agree, since a content hash is of use for
// comparison only if nothing random or tied to one object goes into it.
TEST(Cipher, HashKeyAndContentHashDependOnlyOnTheMasterKey)
{
    const Cipher cipher(countingKey());
    const Cipher same(countingKey());
    const Cipher other(countingKey(1));
    EXPECT_EQ(cipher.hashKey, same.hashKey);
    // Hashing and sealing work under different keys, so the derived key must not be the master key
    // itself.
    EXPECT_NE(cipher.hashKey, cipher.key);

    const QByteArray data("some copied text");
    EXPECT_EQ(cipher.contentHash(data).size(), 32);
    EXPECT_EQ(cipher.contentHash(data), same.contentHash(data));
    EXPECT_NE(cipher.contentHash(data), other.contentHash(data));
    // One trailing space is enough to make it different content: nothing is trimmed before
    // hashing.
    EXPECT_NE(cipher.contentHash(data), cipher.contentHash(data + ' '));
}

// The two-part form hashes the bytes of both parts in a row, with no separator or length between
// them, so a caller can put a prefix before large data without copying it into a joined array.
TEST(Cipher, ContentHashInTwoPartsEqualsTheHashOfBothJoined)
{
    const Cipher cipher(countingKey());
    const Cipher other(countingKey(1));
    EXPECT_EQ(cipher.contentHash("he", "llo").toHex(),
              "4b9c600156382d570b1a75506677f5942dab9e178d7379825db9daba588324ff");
    // 3 << 20 is 3 MiB. The array may start uninitialized because the loop writes each byte.
    QByteArray large(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) >> 3);
    // The first part is the single byte 03, joined by hand on the right-hand side for comparison.
    EXPECT_EQ(cipher.contentHash("\x03", large), cipher.contentHash(QByteArray("\x03") + large));
    // An empty first part adds nothing, so the result is that of the one-part form.
    EXPECT_EQ(cipher.contentHash({}, large), cipher.contentHash(large));
    EXPECT_NE(cipher.contentHash("\x03", large), other.contentHash("\x03", large));
    // The same data under two prefixes must not share a hash, or the prefix could not tell two
    // kinds of content apart.
    EXPECT_NE(cipher.contentHash("\x04", large), cipher.contentHash("\x03", large));
}

// The 28 bytes are the 12-byte nonce and the 16-byte tag. GCM pads nothing, so the overhead is the
// same for each length, an empty plaintext included.
TEST(Cipher, SealedValueIs28BytesLongerAndOpensToThePlaintext)
{
    const Cipher cipher(Cipher::randomKey());
    // 15, 16 and 17 lie on both sides of the cipher's 16-byte block; 1 << 20 is 1 MiB.
    for (const int size : {0, 1, 15, 16, 17, 1000, 1 << 20}) {
        SCOPED_TRACE(size);
        QByteArray plain(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            plain[i] = char(i * 7);
        const QByteArray sealed = cipher.seal(plain, summaryContext);
        EXPECT_EQ(sealed.size(), size + 28);
        // Shorter plaintexts are left out because a byte or so of them could turn up in the
        // random-looking output by chance, and the test would then fail now and again.
        if (size >= 16) {
            EXPECT_FALSE(sealed.contains(plain.left(16))) << "the plaintext shows through";
        }
        EXPECT_EQ(cipher.open(sealed, summaryContext), plain);
    }
}

// A value sealed in pieces is the value of the pieces joined, however they are cut (GCM is a stream
// mode, so cuts inside a 16-byte block must not change the ciphertext that follows).
TEST(Cipher, SealingInPiecesOpensToThePiecesJoined)
{
    const Cipher cipher(Cipher::randomKey());
    QByteArray plain(5000, Qt::Uninitialized);
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 13 + 1);
    // The pieces below are views into plain's storage, so plain must stay unchanged for as long as
    // the cases are used.
    const QByteArrayView all(plain);
    // The uneven cuts make pieces of 1, 16, 4000 and 983 bytes, 5000 in all. After the first byte
    // each later piece starts off a block boundary, which is where a restarted block would show.
    const struct {
        const char* name;
        QList<QByteArrayView> pieces;
    } cases[] = {
        {"no pieces", {}},
        {"one empty piece", {QByteArrayView()}},
        {"one piece", {all}},
        {"cuts inside blocks", {all.first(1), all.sliced(1, 16), all.sliced(17, 4000), all.sliced(4017)}},
        {"empty pieces between", {QByteArrayView(), all.first(100), QByteArrayView(), all.sliced(100), QByteArrayView()}},
        {"single bytes", {all.first(1), all.sliced(1, 1), all.sliced(2, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected plaintext is put together from the pieces, not taken from plain: the first
        // two cases are empty and the last covers only three bytes.
        QByteArray joined;
        for (QByteArrayView piece : c.pieces)
            joined.append(piece);
        // This overload takes the context as UTF-8 bytes while open takes a QString, so both have
        // to arrive at the same authenticated bytes. The temporary array lives until the call has
        // returned, which keeps the view valid.
        const QByteArray sealed = cipher.seal(c.pieces, QByteArrayView(summaryContext.toUtf8()));
        EXPECT_EQ(sealed.size(), joined.size() + 28);
        EXPECT_EQ(cipher.open(sealed, summaryContext), joined);
    }
}

TEST(Cipher, SealingTwiceGivesDifferentValuesThatBothOpen)
{
    const Cipher cipher(Cipher::randomKey());
    const QByteArray plain("the same text");
    const QByteArray first = cipher.seal(plain, summaryContext);
    const QByteArray second = cipher.seal(plain, summaryContext);
    // The first 12 bytes are the nonce. GCM loses its protection when a nonce repeats under one
    // key, so each call needs a new one even for equal input.
    EXPECT_NE(first.left(12), second.left(12));
    EXPECT_NE(first, second);
    EXPECT_EQ(cipher.open(first, summaryContext), plain);
    EXPECT_EQ(cipher.open(second, summaryContext), plain);
}

TEST(Cipher, RejectsValuesThatDoNotAuthenticate)
{
    const SymmetricKey key = Cipher::randomKey();
    const Cipher cipher(key);
    const QByteArray plain("a secret worth keeping");
    const QByteArray sealed = cipher.seal(plain, summaryContext);
    // Works on a copy and changes a single bit, so the sealed value stays whole for the other
    // cases and for the last check.
    const auto flip = [&](int index) {
        QByteArray changed = sealed;
        changed[index] = char(changed[index] ^ 0x01);
        return changed;
    };

    // Each case departs from the valid combination of data, context and key in one field only, so
    // a rejection can be put down to that field.
    struct Case {
        const char* name;
        QByteArray data;
        QString context;
        SymmetricKey key;
    };
    // The plaintext has 22 bytes, so the sealed value has 50: nonce at 0 to 11, ciphertext at 12
    // to 33, tag at 34 to 49. Index 12 + 5 thus hits the ciphertext and the last index the tag. 27
    // bytes are one too few for nonce and tag, while 28 are long enough for an empty value and
    // must fail on the tag.
    const Case cases[] = {
        {"another column of the row", sealed, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301|preview"), key},
        {"the column of another row", sealed, QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3302|summary"), key},
        {"no context", sealed, QString(), key},
        {"another key", sealed, summaryContext, countingKey()},
        {"changed nonce byte", flip(0), summaryContext, key},
        {"changed ciphertext byte", flip(12 + 5), summaryContext, key},
        {"changed tag byte", flip(int(sealed.size()) - 1), summaryContext, key},
        {"one byte cut off", sealed.chopped(1), summaryContext, key},
        {"one byte added", sealed + 'x', summaryContext, key},
        {"empty", QByteArray(), summaryContext, key},
        {"27 bytes", QByteArray(27, '\0'), summaryContext, key},
        {"28 zero bytes", QByteArray(28, '\0'), summaryContext, key},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Cipher(c.key).open(c.data, c.context), CryptoError);
    }
    // The untouched value still opens, so the rejections above come from the changes and not from
    // a value that was bad to begin with.
    EXPECT_EQ(cipher.open(sealed, summaryContext), plain);
}

// A cipher keeps its keyed contexts between calls: whatever came before (sealing, opening, a value that
// did not authenticate), each call works under the current key alone, and copies stay independent.
TEST(Cipher, EachCallStandsOnItsOwnAcrossReusedContexts)
{
    Cipher cipher(countingKey());
    const QByteArray first = cipher.seal("first", summaryContext);
    const QByteArray second = cipher.seal("second value", QStringLiteral("ctx"));
    QByteArray tampered = first;
    // Index 14 is the third ciphertext byte, after the 12 bytes of nonce.
    tampered[14] = char(tampered[14] ^ 0x20);

    // A failed open comes first on purpose: whatever it leaves in the kept context must not spoil
    // the calls that follow.
    EXPECT_THROW(cipher.open(tampered, summaryContext), CryptoError);
    EXPECT_EQ(cipher.open(second, QStringLiteral("ctx")), "second value");
    EXPECT_THROW(cipher.open(first, QStringLiteral("ctx")), CryptoError);
    EXPECT_EQ(cipher.open(first, summaryContext), "first");
    const QByteArray third = cipher.seal("third", summaryContext);
    // A cipher that has done nothing before opens the value, so sealing on a reused context gives
    // an ordinary result.
    EXPECT_EQ(Cipher(countingKey()).open(third, summaryContext), "third");

    Cipher copy = cipher;
    EXPECT_EQ(copy.open(second, QStringLiteral("ctx")), "second value");
    Cipher other(countingKey(1));
    const QByteArray underOther = other.seal("other", summaryContext);
    EXPECT_THROW(copy.open(underOther, summaryContext), CryptoError);
    // The copy has already worked under the first key, so assignment must replace what it kept for
    // that key too. The next two checks show that it opens the other key's value and no longer the
    // old one's.
    copy = other;
    EXPECT_EQ(copy.open(underOther, summaryContext), "other");
    EXPECT_THROW(copy.open(third, summaryContext), CryptoError);
    EXPECT_EQ(cipher.open(third, summaryContext), "third");

    // A key changed in place is the key the next call uses.
    cipher.key = countingKey(1);
    // The test assigns the field and makes no other call, so the cipher has to find out by itself
    // that its kept context belongs to the old key.
    EXPECT_EQ(cipher.open(underOther, summaryContext), "other");
    EXPECT_THROW(cipher.open(third, summaryContext), CryptoError);
    // Sealing has to follow the changed key as well, not only opening.
    EXPECT_EQ(other.open(cipher.seal("back", summaryContext), summaryContext), "back");
}

TEST(Cipher, RandomKeysDiffer)
{
    EXPECT_NE(Cipher::randomKey(), Cipher::randomKey());
}

// Keychain item and key store

TEST(KeychainError, DescriptionNamesStatusAndSystemMessage)
{
    struct Case {
        std::int32_t status;
        const char* description;
    };
    // A status the system has no text for, such as 12345, falls back on "Unknown error". Status 0
    // gets a description too, because a read that succeeds without data is reported with it.
    const Case cases[] = {
        {-26275, "Keychain error -26275: Unable to decode the provided data."},
        {-25300, "Keychain error -25300: The specified item could not be found in the keychain."},
        {-25308, "Keychain error -25308: User interaction is not allowed."},
        {-25291, "Keychain error -25291: No keychain is available. You may need to restart your computer."},
        {0, "Keychain error 0: No error."},
        {12345, "Keychain error 12345: Unknown error"},
    };
    for (const Case& c : cases) {
        const KeychainError error(c.status);
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.description(), QString::fromUtf8(c.description));
        EXPECT_STREQ(error.what(), c.description);
    }
    EXPECT_EQ(KeychainError(-25300), KeychainError(-25300));
    EXPECT_FALSE(KeychainError(-25300) == KeychainError(-25308));
}

// The store and the test share one in-memory keychain, so a test can plant items or force a status
// behind the store's back and then look at what the store did. GoogleTest makes a new fixture for
// each test, so no item or forced status carries over.
class KeychainKeyStoreTest : public testing::Test {
protected:
    const QString service = QStringLiteral("app.corvane.Tests");
    const QString account = QStringLiteral("history-encryption-key");
    std::shared_ptr<platform::MemoryKeychain> keychain = std::make_shared<platform::MemoryKeychain>();
    // Built from service and keychain, so it must stay declared after them: members are
    // initialized in order of declaration.
    KeychainKeyStore store{service, keychain};

    // Writes to the keychain directly and leaves no entry in its call list, so a test can prepare
    // an item and still expect a lone "update" from the store. The default accessibility differs
    // from the one saveKey gives new items, which makes an unwanted change visible.
    void putItem(const QByteArray& data,
                 platform::KeychainAccessibility accessibility = platform::KeychainAccessibility::whenUnlocked)
    {
        keychain->setItem(service, account, {data, accessibility});
    }

    // EXPECT_THROW checks only the type, so the exception is caught here to compare its status. An
    // exception of another type passes through and fails the test.
    static void expectStatus(const std::function<void()>& call, std::int32_t status)
    {
        try {
            call();
            ADD_FAILURE() << "no KeychainError, expected status " << status;
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.status(), status) << error.what();
        }
    }
};

// The caller gives only the service; the account name is the store's own. Under another name the
// store would no longer find a key saved earlier.
TEST_F(KeychainKeyStoreTest, AddressesTheHistoryKeyItemOfTheService)
{
    EXPECT_EQ(store.item.service, service);
    EXPECT_EQ(store.item.account, account);
}

// A missing item is an ordinary answer, nullopt, and not an exception. Items of this service must
// not be found by a store for another one.
TEST_F(KeychainKeyStoreTest, LoadsNothingWithoutAnItem)
{
    EXPECT_EQ(store.loadKey(), std::nullopt);
    putItem(bytes(countingKey()));
    keychain->setItem(service, QStringLiteral("another account"), {QByteArray(32, 'x'), {}});
    EXPECT_EQ(KeychainKeyStore(QStringLiteral("another service"), keychain).loadKey(), std::nullopt);
}

TEST_F(KeychainKeyStoreTest, LoadsOnlyAKeyOfExactly32Bytes)
{
    // 00 and FF bytes show that the key passes as raw binary: handling it as text would cut or
    // alter it. The FF in the last place would reveal a lost end.
    QByteArray withNulAndFF(32, '\0');
    withNulAndFF[5] = char(0xFF);
    withNulAndFF[31] = char(0xFF);
    putItem(withNulAndFF);
    const std::optional<SymmetricKey> key = store.loadKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(bytes(*key), withNulAndFF);

    // Size 0 is an item that exists but holds nothing, which counts as undecodable and not as
    // absent. Otherwise a damaged item would look like a first start without a key.
    for (const int size : {0, 16, 31, 33, 64}) {
        SCOPED_TRACE(size);
        putItem(QByteArray(size, 'k'));
        expectStatus([&] { store.loadKey(); }, -26275);
    }
}

TEST_F(KeychainKeyStoreTest, ReadFailuresPassThrough)
{
    // A valid key is in place, so a failure can only come from the forced status.
    putItem(bytes(countingKey()));
    for (const std::int32_t status : {-25308, -25291, -36, -128}) {
        SCOPED_TRACE(status);
        keychain->copyMatchingStatus = status;
        expectStatus([&] { store.loadKey(); }, status);
    }
    keychain->copyMatchingStatus.reset();
    // The read now succeeds but brings no data. That must throw with status 0 instead of passing
    // for a missing key.
    keychain->omitData = true;
    expectStatus([&] { store.loadKey(); }, 0);
}

TEST_F(KeychainKeyStoreTest, SavingWithoutAnItemAddsOneAfterTheUpdateFindsNone)
{
    store.saveKey(countingKey());
    // The update is tried first and its "not found" leads to the add, so no separate look-up is
    // needed.
    EXPECT_EQ(keychain->calls, QStringList({"update", "add"}));
    const auto item = keychain->item(service, account);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data, bytes(countingKey()));
    EXPECT_EQ(item->accessibility, platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(store.loadKey(), countingKey());
}

TEST_F(KeychainKeyStoreTest, SavingOverAnItemReplacesItsDataAndKeepsItsAccessibility)
{
    // The old value has 16 bytes, which loadKey would refuse, yet saving replaces it.
    putItem(QByteArray(16, 'o'), platform::KeychainAccessibility::whenUnlocked);
    store.saveKey(countingKey(9));
    EXPECT_EQ(keychain->calls, QStringList({"update"}));
    const auto item = keychain->item(service, account);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data, bytes(countingKey(9)));
    // The update writes the data alone: a new item would have got afterFirstUnlockThisDeviceOnly.
    EXPECT_EQ(item->accessibility, platform::KeychainAccessibility::whenUnlocked);
}

TEST_F(KeychainKeyStoreTest, WriteFailuresPassThrough)
{
    // -25308 is not the "not found" status -25300, so the store must throw and not go on to add.
    keychain->updateStatus = -25308;
    expectStatus([&] { store.saveKey(countingKey()); }, -25308);
    EXPECT_EQ(keychain->calls, QStringList({"update"})) << "a failing update is not an absent item";

    keychain->calls.clear();
    // With the forced status gone, the update finds no item by itself and the store reaches the
    // add, which now fails.
    keychain->updateStatus.reset();
    keychain->addStatus = -25299;
    expectStatus([&] { store.saveKey(countingKey()); }, -25299);
    EXPECT_EQ(keychain->calls, QStringList({"update", "add"}));
    EXPECT_FALSE(keychain->item(service, account));
}

TEST_F(KeychainKeyStoreTest, DeletingAMissingItemSucceedsAndOtherFailuresThrow)
{
    putItem(bytes(countingKey()));
    store.item.remove();
    EXPECT_FALSE(keychain->item(service, account));
    // Removing twice is fine, because the state asked for is already reached.
    EXPECT_NO_THROW(store.item.remove());

    keychain->removeStatus = -25308;
    expectStatus([&] { store.item.remove(); }, -25308);
}
