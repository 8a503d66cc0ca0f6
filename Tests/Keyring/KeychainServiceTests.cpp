// The Secret Service keychain against a real keyring: a private gnome-keyring on a private session
// bus (see Tests/Support/with-keyring.sh), and private buses with no keyring or a keyring that never
// answers.
#include "SecretServiceKeychain.h"
#include "Security.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using platform::KeychainStatus::interactionNotAllowed;
using platform::KeychainStatus::itemNotFound;

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct DBusSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(DBusSecret)

QDBusArgument& operator<<(QDBusArgument& argument, const DBusSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
constexpr int dbusTimeoutMs = 5000;

QDBusMessage callKeyring(const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(secretsName, secretsPath, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, dbusTimeoutMs);
}

// Locks the login collection the way a screen locker would: through the service, without a prompt.
void lockLogin()
{
    const QDBusMessage reply = callKeyring(serviceInterface, QStringLiteral("Lock"),
                                           {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)})});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// Unlocks it again with its password, through gnome-keyring's own interface (no prompt).
void unlockLogin()
{
    qDBusRegisterMetaType<DBusSecret>();
    const QDBusMessage session = callKeyring(serviceInterface, QStringLiteral("OpenSession"),
                                             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    ASSERT_EQ(session.type(), QDBusMessage::ReplyMessage) << session.errorMessage().toStdString();
    const DBusSecret secret{session.arguments().value(1).value<QDBusObjectPath>(), {},
                            qgetenv("KEYRING_TEST_PASSWORD"), QStringLiteral("text/plain")};
    const QDBusMessage reply = callKeyring(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                           QStringLiteral("UnlockWithMasterPassword"),
                                           {QVariant::fromValue(QDBusObjectPath(loginCollection)),
                                            QVariant::fromValue(secret)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// The number of items with these attributes, locked or not.
int itemCount(const QString& service, const QString& account)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QMap<QString, QString> attributes{{QStringLiteral("service"), service},
                                            {QStringLiteral("account"), account}};
    const QDBusMessage reply = callKeyring(serviceInterface, QStringLiteral("SearchItems"),
                                           {QVariant::fromValue(attributes)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    int count = 0;
    for (const QVariant& list : reply.arguments())
        count += int(qdbus_cast<QList<QDBusObjectPath>>(list).size());
    return count;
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

// A session bus of our own that starts no services, so nothing on it answers as a keyring unless the
// test puts it there. Stopped by process id when it goes away.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_folder.path())
                       .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(dbusTimeoutMs))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(dbusTimeoutMs)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(dbusTimeoutMs)) {
            m_daemon.kill();
            m_daemon.waitForFinished(dbusTimeoutMs);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return m_address; }
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
};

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
