/*
 * Drives the Secret Service through blocking D-Bus calls, each bounded by the same timeout. The
 * public methods send their requests through call() and decode the replies with the path helpers
 * below, which turn a missing or failed answer into an empty value. Locking, unlocking and storing
 * first resolve the default collection, and secrets travel within a session that is opened on
 * first need and then reused.
 */
#include "SecretServiceClient.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// The protocol has no null path, so a lone slash stands for "no object": no such collection, no
// item yet, or no prompt needed.
const QString noObject = QStringLiteral("/");
constexpr int callTimeoutMs = 10000;

bool answered(const QDBusMessage& reply)
{
    // A timeout or a missing service also yields a message, but one of type error, so the type
    // alone tells success.
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString pathAt(const QDBusMessage& reply, int index)
{
    // An index past the last argument gives an invalid variant and so an empty path, the same
    // result as a failed call.
    return answered(reply) ? reply.arguments().value(index).value<QDBusObjectPath>().path() : QString();
}

QList<QDBusObjectPath> pathsAt(const QDBusMessage& reply, int index)
{
    // List arguments arrive still marshalled, so they need qdbus_cast.
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().value(index));
}

// A secret as the service passes it: (session, parameters, value, content type).
QVariant secretArgument(const QString& session, const QByteArray& value)
{
    // The four fields must be written in this order inside one structure, because the D-Bus
    // signature follows from it. The parameters stay empty since a plain session encrypts nothing.
    QDBusArgument argument;
    argument.beginStructure();
    argument << QDBusObjectPath(session) << QByteArray() << value << QStringLiteral("text/plain");
    argument.endStructure();
    return QVariant::fromValue(argument);
}

} // namespace

SecretServiceClient::SecretServiceClient(QDBusConnection connection, QByteArray password)
    : m_connection(std::move(connection)), m_password(std::move(password))
{
    // Without this registration Qt could not marshal the attribute map when it is wrapped in a
    // variant.
    qDBusRegisterMetaType<Attributes>();
}

QDBusMessage SecretServiceClient::call(const QString& path, const QString& interface, const QString& method,
                                       const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, path, interface, method);
    message.setArguments(arguments);
    return m_connection.call(message, QDBus::Block, callTimeoutMs);
}

QString SecretServiceClient::defaultCollection()
{
    return pathAt(call(servicePath, serviceInterface, "ReadAlias", {QStringLiteral("default")}), 0);
}

QString SecretServiceClient::session()
{
    // OpenSession returns an output value first and the session path second, hence index 1. A
    // failed attempt leaves the member empty, so the next call tries again.
    if (m_session.isEmpty())
        m_session = pathAt(call(servicePath, serviceInterface, "OpenSession",
                                {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))}),
                           1);
    return m_session;
}

bool SecretServiceClient::lock()
{
    const QString collection = defaultCollection();
    if (collection.isEmpty() || collection == noObject)
        return false;
    const QDBusMessage reply = call(servicePath, serviceInterface, "Lock",
                                    {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    // Lock returns the paths it locked and a prompt. Success takes both one locked path and no
    // prompt; with a prompt the collection would still be waiting for a user.
    return answered(reply) && pathsAt(reply, 0).size() == 1 && pathAt(reply, 1) == noObject;
}

bool SecretServiceClient::unlock()
{
    const QString collection = defaultCollection();
    // Calling session() here opens it before the secret is built, as the secret has to name an
    // existing session.
    if (collection.isEmpty() || collection == noObject || session().isEmpty())
        return false;
    return answered(call(servicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                         "UnlockWithMasterPassword",
                         {QVariant::fromValue(QDBusObjectPath(collection)), secretArgument(session(), m_password)}));
}

bool SecretServiceClient::store(const Attributes& attributes, const QByteArray& secret, const QString& label)
{
    const QString collection = defaultCollection();
    if (collection.isEmpty() || collection == noObject || session().isEmpty())
        return false;
    const QVariantMap properties{{"org.freedesktop.Secret.Item.Label", label},
                                 {"org.freedesktop.Secret.Item.Attributes", QVariant::fromValue(attributes)}};
    // The final true asks the service to replace an item with equal attributes instead of adding a
    // second one.
    const QDBusMessage reply = call(collection, "org.freedesktop.Secret.Collection", "CreateItem",
                                    {properties, secretArgument(session(), secret), true});
    const QString item = pathAt(reply, 0);
    // A slash as the item path means that creation waits for a prompt, which counts as failure
    // here.
    return !item.isEmpty() && item != noObject;
}

SecretServiceClient::Lookup SecretServiceClient::lookUp(const Attributes& attributes)
{
    const QDBusMessage found = call(servicePath, serviceInterface, "SearchItems", {QVariant::fromValue(attributes)});
    if (!answered(found))
        return {};
    // SearchItems returns unlocked items first and locked ones second. With one of each, the
    // unlocked one is read and the result is readable; locked is reported only when no match is
    // unlocked.
    const QList<QDBusObjectPath> unlocked = pathsAt(found, 0);
    if (unlocked.isEmpty())
        return {pathsAt(found, 1).isEmpty() ? State::absent : State::locked, {}};
    const QDBusMessage reply = call(unlocked.first().path(), "org.freedesktop.Secret.Item", "GetSecret",
                                    {QVariant::fromValue(QDBusObjectPath(session()))});
    if (!answered(reply))
        return {};
    const QDBusArgument argument = reply.arguments().value(0).value<QDBusArgument>();
    QDBusObjectPath secretSession;
    QByteArray parameters, value;
    QString contentType;
    // Reading mirrors secretArgument(): the same four fields in the same order, though only the
    // value is kept.
    argument.beginStructure();
    argument >> secretSession >> parameters >> value >> contentType;
    argument.endStructure();
    return {State::readable, value};
}

int SecretServiceClient::itemCount(const Attributes& attributes)
{
    const QDBusMessage reply = call(servicePath, serviceInterface, "SearchItems", {QVariant::fromValue(attributes)});
    // Checking for both lists keeps a failed call (-1) apart from a search that found nothing (0).
    if (!answered(reply) || reply.arguments().size() != 2)
        return -1;
    return int(pathsAt(reply, 0).size() + pathsAt(reply, 1).size());
}
