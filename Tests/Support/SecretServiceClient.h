#pragma once
// The Secret Service as a test sees it from outside the program: locks and unlocks the default
// collection, stores a secret and looks one up, all over D-Bus with bounded calls and never a prompt.
// Unlocking uses gnome-keyring's own interface with the keyring's password.
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QString>

class SecretServiceClient {
public:
    using Attributes = QMap<QString, QString>;

    enum class State { absent, locked, readable, unreachable };
    struct Lookup {
        State state = State::unreachable;
        QByteArray secret; // when readable
    };

    SecretServiceClient(QDBusConnection connection, QByteArray password);

    bool lock();
    bool unlock();
    // Stores (or replaces) an item in the default collection; false when the collection is locked.
    bool store(const Attributes& attributes, const QByteArray& secret, const QString& label = "test item");
    Lookup lookUp(const Attributes& attributes);
    // Items with these attributes, locked or not; -1 when the service did not answer.
    int itemCount(const Attributes& attributes);

private:
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments);
    QString defaultCollection();
    QString session();

    QDBusConnection m_connection;
    QByteArray m_password;
    QString m_session;
};
