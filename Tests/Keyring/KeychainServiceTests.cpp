// The Secret Service keychain against a real keyring: a private gnome-keyring on a private session
// bus (see Tests/Support/with-keyring.sh), and private buses with no keyring or a keyring that never
// answers.
#include "PrivateBus.h"
#include "SecretServiceClient.h"
#include "SecretServiceKeychain.h"
#include "Security.h"

#include <QDBusConnection>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using platform::KeychainStatus::interactionNotAllowed;
using platform::KeychainStatus::itemNotFound;

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");

// The test's keyring as seen from outside the keychain.
SecretServiceClient keyring()
{
    return SecretServiceClient(QDBusConnection::sessionBus(), qgetenv("KEYRING_TEST_PASSWORD"));
}

// Locks the login collection the way a screen locker would: through the service, without a prompt.
void lockLogin()
{
    ASSERT_TRUE(keyring().lock());
}

// Unlocks it again with its password (no prompt).
void unlockLogin()
{
    ASSERT_TRUE(keyring().unlock());
}

// The number of items with these attributes, locked or not.
int itemCount(const QString& service, const QString& account)
{
    return keyring().itemCount({{QStringLiteral("service"), service}, {QStringLiteral("account"), account}});
}

QString uniqueService()
{
    return QStringLiteral("app.corvane.Tests.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

SymmetricKey keyWithNulAndFF(std::uint8_t seed)
{
    SymmetricKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(seed * 31 + i * 17);
    key[0] = 0x00;
    key[1] = 0xFF;
    key[16] = 0x00;
    key[31] = 0xFF;
    return key;
}

void expectStatus(const std::function<void()>& call, std::int32_t status)
{
    try {
        call();
        ADD_FAILURE() << "no KeychainError, expected status " << status;
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), status) << error.what();
    }
}

// The session bus a process uses is fixed once it first connects, so a keychain on another bus is
// tried in a child process: this test program run again with KEYCHAIN_TEST_CHILD set to the timeout
// in milliseconds. The child reads and adds an item on the bus its environment names, prints both
// statuses and exits before any test runs.
const char* const childVariable = "KEYCHAIN_TEST_CHILD";

const bool childRun = [] {
    const QByteArray timeout = qgetenv(childVariable);
    if (timeout.isEmpty())
        return false;
    platform::SecretServiceKeychain keychain{std::chrono::milliseconds(timeout.toInt())};
    const QString service = uniqueService();
    const platform::OSStatus read = keychain.copyMatching(service, QStringLiteral("account")).status;
    const platform::OSStatus add = keychain.add(service, QStringLiteral("account"), "data",
                                                platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
    std::printf("keychain-statuses %d %d\n", int(read), int(add));
    std::fflush(stdout);
    std::_Exit(0);
}();

struct ChildOutcome {
    bool finished = false;
    platform::OSStatus read = 1;
    platform::OSStatus add = 1;
};

ChildOutcome runChild(const std::optional<QString>& busAddress, std::chrono::milliseconds timeout)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QString::number(timeout.count()));
    if (busAddress)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *busAddress);
    else
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ChildOutcome outcome;
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished(5000);
        ADD_FAILURE() << "the child did not finish";
        return outcome;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 3 && fields[0] == "keychain-statuses") {
            outcome.finished = true;
            outcome.read = fields[1].toInt();
            outcome.add = fields[2].toInt();
        }
    }
    EXPECT_TRUE(outcome.finished) << "exit code " << child.exitCode();
    return outcome;
}

class KeychainServiceTest : public testing::Test {
protected:
    std::shared_ptr<platform::Keychain> keychain = std::make_shared<platform::SecretServiceKeychain>();
};

} // namespace

TEST_F(KeychainServiceTest, SavesAndLoadsTheKeyBytesExactly)
{
    KeychainKeyStore store(uniqueService(), keychain);
    EXPECT_EQ(store.loadKey(), std::nullopt);

    store.saveKey(keyWithNulAndFF(1));
    EXPECT_EQ(store.loadKey(), keyWithNulAndFF(1));

    store.saveKey(keyWithNulAndFF(2));
    EXPECT_EQ(store.loadKey(), keyWithNulAndFF(2));
    EXPECT_EQ(itemCount(store.item.service, store.item.account), 1) << "saving again must replace the item";

    // Another account of the same service is another item.
    EXPECT_EQ(KeychainItem(store.item.service, QStringLiteral("other"), keychain).read(), std::nullopt);
}

TEST_F(KeychainServiceTest, ItemOperationsReportMacStatuses)
{
    const QString service = uniqueService();
    const QString account = QStringLiteral("account");
    const QByteArray data("\0data\xff", 6);

    EXPECT_EQ(keychain->copyMatching(service, account).status, itemNotFound);
    EXPECT_EQ(keychain->update(service, account, data), itemNotFound);
    EXPECT_EQ(keychain->remove(service, account), itemNotFound);
    EXPECT_EQ(keychain->add(service, account, data, platform::KeychainAccessibility::afterFirstUnlockThisDeviceOnly),
              platform::KeychainStatus::success);
    EXPECT_EQ(keychain->add(service, account, "again", platform::KeychainAccessibility::whenUnlocked),
              platform::KeychainStatus::duplicateItem);
    const platform::KeychainReadResult read = keychain->copyMatching(service, account);
    EXPECT_EQ(read.status, platform::KeychainStatus::success);
    EXPECT_EQ(read.data, data);

    const KeychainItem item(service, account, keychain);
    item.write("replaced");
    EXPECT_EQ(item.read(), QByteArray("replaced"));
    item.remove();
    EXPECT_EQ(item.read(), std::nullopt);
    EXPECT_EQ(itemCount(service, account), 0);
    EXPECT_NO_THROW(item.remove());
}

TEST_F(KeychainServiceTest, LockedKeyringIsAnErrorNeverAMissingKey)
{
    KeychainKeyStore stored(uniqueService(), keychain);
    KeychainKeyStore absent(uniqueService(), keychain);
    stored.saveKey(keyWithNulAndFF(3));

    lockLogin();
    struct Unlock {
        ~Unlock() { unlockLogin(); }
    } unlockAtEnd;

    expectStatus([&] { stored.loadKey(); }, interactionNotAllowed);
    expectStatus([&] { absent.loadKey(); }, interactionNotAllowed);
    expectStatus([&] { stored.saveKey(keyWithNulAndFF(4)); }, interactionNotAllowed);
    expectStatus([&] { absent.saveKey(keyWithNulAndFF(4)); }, interactionNotAllowed);
    EXPECT_EQ(keychain->remove(stored.item.service, stored.item.account), interactionNotAllowed);

    unlockLogin();
    EXPECT_EQ(stored.loadKey(), keyWithNulAndFF(3)) << "nothing was written while locked";
    EXPECT_EQ(absent.loadKey(), std::nullopt);
    EXPECT_EQ(itemCount(absent.item.service, absent.item.account), 0);
}

TEST_F(KeychainServiceTest, NoKeyringOnTheBusIsAnErrorNeverAMissingKey)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    struct Case {
        const char* name;
        std::optional<QString> address;
    };
    const Case cases[] = {
        {"a bus without a keyring", bus.address()},
        {"a bus address where nothing listens", QStringLiteral("unix:path=") + bus.folder() + "/nothing"},
        {"no bus address", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = runChild(c.address, std::chrono::milliseconds(5000));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.read, platform::KeychainStatus::notAvailable);
        EXPECT_EQ(outcome.add, platform::KeychainStatus::notAvailable);
    }
}

TEST_F(KeychainServiceTest, KeyringThatNeverAnswersIsAbandonedAtTheDeadline)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // A keyring that takes the name but never replies: its object lives on this thread, which is
    // blocked waiting for the child.
    const QString connectionName = QStringLiteral("silent-keyring");
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), connectionName);
    ASSERT_TRUE(connection.isConnected());
    QObject silent;
    ASSERT_TRUE(connection.registerObject(secretsPath, &silent, QDBusConnection::ExportAllContents));
    ASSERT_TRUE(connection.registerService(secretsName));

    QElapsedTimer elapsed;
    elapsed.start();
    const ChildOutcome outcome = runChild(bus.address(), std::chrono::milliseconds(1000));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.read, platform::KeychainStatus::ioError);
    EXPECT_EQ(outcome.add, platform::KeychainStatus::ioError);
    // Two calls of one second each, plus starting the child; nowhere near the bus's own 25 s.
    EXPECT_LT(elapsed.elapsed(), 10000) << "a call outlived its deadline";

    connection.unregisterObject(secretsPath);
    connection.unregisterService(secretsName);
    QDBusConnection::disconnectFromBus(connectionName);
}
