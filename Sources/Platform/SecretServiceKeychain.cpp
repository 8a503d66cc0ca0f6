// libsecret (through GLib) must come before any Qt header: Qt's keyword macros (signals, slots)
// break GLib's D-Bus declarations.
#include <libsecret/secret.h>

#include "GLibPointers.h"
#include "PlatformLogging.h"

#include "SecretServiceKeychain.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// Reads, writes and deletes one secret, found by its service and account, through blocking
// libsecret calls that are bounded in time. Each public call copies its arguments into a closure,
// and runBounded runs that closure on a new thread with a cancellable it can trigger from outside.
// There a Session made for that one call connects, searches and then acts on what the search
// found. The changing calls search first, because the search's status separates a missing item
// from a locked or unreachable one. GLib errors become statuses on the way out, and the result
// returns through state that both threads own.
const SecretSchema* genericPasswordSchema()
{
    // Initialised once even when several workers arrive together, and the pointer handed out stays
    // valid for later calls.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.corvane.GenericPassword";
        // Match items by their attributes alone, whatever schema stored them.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list for libsecret.
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Drops one reference rather than freeing outright, so a Value must be given a reference of its
// own.
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using HashTable = std::unique_ptr<GHashTable, HashTableUnref>;

// A GError out-parameter that frees itself.
class Error {
public:
    Error() = default;
    ~Error()
    {
        if (m_error)
            g_error_free(m_error);
    }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    // GLib expects the location to hold null when a call starts, so an Error can be passed on to a
    // second call only while it is still unset.
    GError** out() { return &m_error; }
    const GError* get() const { return m_error; }

private:
    GError* m_error = nullptr;
};

// The status for a failed GLib call.
OSStatus statusFor(const GError* error)
{
    // The error is read without a null check, so callers test get() first and pick a status
    // themselves when a call failed without setting one.
    qCDebug(keychainLog) << "the Secret Service failed:" << g_quark_to_string(error->domain) << error->code
                         << error->message;
    // Cancellation counts as a timeout because only the deadline in runBounded triggers the
    // cancellable. These tests must precede the test by domain below, which would turn
    // G_IO_ERROR_TIMED_OUT into notAvailable.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
        return KeychainStatus::ioError;
    }
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return KeychainStatus::interactionNotAllowed;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
        return KeychainStatus::noSuchKeychain;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        return KeychainStatus::notAvailable; // no bus, no service, or a service that is not one
    return KeychainStatus::internalComponent;
}

// What one search of the keyring found.
struct Match {
    // When find returns, success and a set item go together: without an item the status says why.
    OSStatus status = KeychainStatus::success; // itemNotFound, or the failure
    GObjectPtr<SecretItem> item; // the first unlocked match
};

class Session {
public:
    Session(const QString& service, const QString& account, GCancellable* cancellable)
        : m_service(service.toUtf8()), m_account(account.toUtf8()), m_cancellable(cancellable),
          m_attributes(g_hash_table_new(g_str_hash, g_str_equal))
    {
        // The table copies neither keys nor values. It points into m_service and m_account, which
        // must stay unchanged and outlive it.
        g_hash_table_insert(m_attributes.get(), const_cast<char*>("service"), m_service.data());
        g_hash_table_insert(m_attributes.get(), const_cast<char*>("account"), m_account.data());
    }

    // Connects afresh, so a keyring that restarted is seen as it is now.
    OSStatus connect()
    {
        // libsecret keeps one shared service proxy per process; without this call the next line
        // could return the earlier one.
        secret_service_disconnect();
        Error error;
        m_connection.reset(secret_service_get_sync(SECRET_SERVICE_NONE, m_cancellable, error.out()));
        if (!m_connection.get())
            return error.get() ? statusFor(error.get()) : KeychainStatus::notAvailable;
        return KeychainStatus::success;
    }

    // Finds the item without ever unlocking anything. A locked item, or no item while a collection
    // is locked, is a failure: the item may well be there.
    Match find(bool loadSecret)
    {
        Match match;
        if ((match.status = connect()) != KeychainStatus::success)
            return match;
        Error error;
        // Without SECRET_SEARCH_ALL only the first match would come back, and a locked one could
        // hide an unlocked one. The unlock flag is left out, so the search raises no prompt.
        const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (loadSecret ? SECRET_SEARCH_LOAD_SECRETS : 0));
        GObjectList items(secret_service_search_sync(m_connection.get(), genericPasswordSchema(),
                                                  m_attributes.get(), flags, m_cancellable, error.out()));
        // An empty result is a null list too, so only the error tells a failed search from one
        // that found nothing.
        if (error.get()) {
            match.status = statusFor(error.get());
            return match;
        }
        bool anyLocked = false;
        for (GList* node = items.get(); node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (secret_item_get_locked(item)) {
                anyLocked = true;
            } else if (!match.item) {
                // Takes a reference of its own, because the item is used after the list is gone.
                match.item.reset(static_cast<SecretItem*>(g_object_ref(item)));
            }
        }
        // An unlocked match wins over locked ones: for a locked item followed by an unlocked one,
        // the second is returned with success.
        if (match.item)
            return match;
        if (anyLocked) {
            qCDebug(keychainLog) << "the item is in a locked collection";
            match.status = KeychainStatus::interactionNotAllowed;
            return match;
        }
        // The service lists only collections that have been loaded. The error can be reused here
        // because the search left it unset.
        if (!secret_service_load_collections_sync(m_connection.get(), m_cancellable, error.out())) {
            match.status = error.get() ? statusFor(error.get()) : KeychainStatus::internalComponent;
            return match;
        }
        const GObjectList collections(secret_service_get_collections(m_connection.get()));
        for (GList* node = collections.get(); node; node = node->next) {
            if (secret_collection_get_locked(static_cast<SecretCollection*>(node->data)))
                anyLocked = true;
        }
        // add stores only on itemNotFound, so one locked collection is enough to stop it from
        // creating a second item beside one it cannot see.
        match.status = anyLocked ? KeychainStatus::interactionNotAllowed : KeychainStatus::itemNotFound;
        qCDebug(keychainLog) << (anyLocked ? "no unlocked item, and a collection is locked" : "no such item");
        return match;
    }

    // Stores the data in the default collection, replacing an item with the same attributes there.
    OSStatus store(const QByteArray& data)
    {
        // The length is passed explicitly, so data containing zero bytes is stored whole.
        Value value(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
        Error error;
        if (!secret_password_storev_binary_sync(genericPasswordSchema(), m_attributes.get(),
                                                SECRET_COLLECTION_DEFAULT, m_service.constData(),
                                                value.get(), m_cancellable, error.out())) {
            return error.get() ? statusFor(error.get()) : KeychainStatus::internalComponent;
        }
        return KeychainStatus::success;
    }

    // Stores the data, then reads it back: only a key that can be found again counts as stored.
    OSStatus storeAndVerify(const QByteArray& data)
    {
        if (const OSStatus stored = store(data); stored != KeychainStatus::success)
            return stored;
        const KeychainReadResult read = readData();
        // itemNotFound would tell the caller that nothing had been there, although the store has
        // just succeeded, so it becomes an internal error.
        if (read.status != KeychainStatus::success)
            return read.status == KeychainStatus::itemNotFound ? KeychainStatus::internalComponent : read.status;
        return read.data == data ? KeychainStatus::success : KeychainStatus::internalComponent;
    }

    KeychainReadResult readData()
    {
        const Match match = find(true);
        if (!match.item)
            return {match.status, std::nullopt};
        // The getter returns a new reference, or null when no secret was loaded, which is why the
        // search above asks for secrets.
        Value value(secret_item_get_secret(match.item.get()));
        if (!value)
            return {KeychainStatus::internalComponent, std::nullopt};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Copies the bytes, since they belong to the value, which is released on return.
        return {KeychainStatus::success, QByteArray(bytes, qsizetype(length))};
    }

    OSStatus deleteItem(SecretItem* item)
    {
        Error error;
        if (!secret_item_delete_sync(item, m_cancellable, error.out()))
            return error.get() ? statusFor(error.get()) : KeychainStatus::internalComponent;
        return KeychainStatus::success;
    }

private:
    QByteArray m_service;
    QByteArray m_account;
    GCancellable* m_cancellable;
    // Declared after the two byte arrays it points into, so it is built after them and destroyed
    // before them.
    HashTable m_attributes;
    GObjectPtr<SecretService> m_connection;
};

// One call, run on a worker thread and given up at the deadline. The worker owns its share of the
// state, so an abandoned worker finishes harmlessly on its own.
KeychainReadResult runBounded(std::chrono::milliseconds timeout,
                              std::function<KeychainReadResult(GCancellable*)> work)
{
    struct Call {
        std::mutex mutex;
        std::condition_variable finished;
        // Guarded by the mutex; it lets the waiter tell a finished call from a spurious wakeup.
        bool done = false;
        KeychainReadResult result;
        const GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    };
    auto call = std::make_shared<Call>();
    std::thread worker;
    try {
        worker = std::thread([call, work = std::move(work)] {
            // Runs without the mutex, so the waiting thread can reach its deadline and cancel
            // while the call is still blocked.
            KeychainReadResult result = work(call->cancellable.get());
            std::lock_guard lock(call->mutex);
            call->result = std::move(result);
            call->done = true;
            call->finished.notify_all();
        });
    } catch (const std::system_error&) {
        return {KeychainStatus::allocate, std::nullopt};
    }

    std::unique_lock lock(call->mutex);
    if (!call->finished.wait_for(lock, timeout, [&] { return call->done; })) {
        // Each sync call runs its own main context on the worker, so only another thread can stop it.
        qCDebug(keychainLog) << "no answer within" << timeout.count() << "ms: the call is cancelled";
        g_cancellable_cancel(call->cancellable.get());
        // Allows one more second for the cancelled call to return. With the default timeout of
        // 5000 ms the caller therefore waits about six seconds at most.
        if (!call->finished.wait_for(lock, std::chrono::seconds(1), [&] { return call->done; })) {
            lock.unlock();
            // Destroying a thread that is still joinable ends the program, so each path after its
            // start either detaches or joins it.
            worker.detach();
            return {KeychainStatus::ioError, std::nullopt};
        }
    }
    const bool timedOut = g_cancellable_is_cancelled(call->cancellable.get());
    KeychainReadResult result = std::move(call->result);
    lock.unlock();
    worker.join();
    // A call that still succeeded in the extra second keeps its result: a write completed 5.4
    // seconds into a 5-second limit reports success. Other outcomes after the deadline become
    // ioError, whatever status the cancellation caused.
    if (timedOut && result.status != KeychainStatus::success)
        result = {KeychainStatus::ioError, std::nullopt};
    return result;
}

OSStatus runBounded(std::chrono::milliseconds timeout, std::function<OSStatus(GCancellable*)> work)
{
    // The lambda returns a KeychainReadResult, which selects the overload above; returning the
    // bare status would select this one again.
    return runBounded(timeout, [work = std::move(work)](GCancellable* cancellable) {
               return KeychainReadResult{work(cancellable), std::nullopt};
           }).status;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

KeychainReadResult SecretServiceKeychain::copyMatching(const QString& service, const QString& account)
{
    return runBounded(m_timeout, [service, account](GCancellable* cancellable) {
        return Session(service, account, cancellable).readData();
    });
}

OSStatus SecretServiceKeychain::update(const QString& service, const QString& account, const QByteArray& data)
{
    return runBounded(m_timeout, [service, account, data](GCancellable* cancellable) {
        Session session(service, account, cancellable);
        const Match match = session.find(false);
        // Storing would create an item that does not exist, so the search has to find one first;
        // otherwise its status is returned and nothing is written.
        return match.item ? session.storeAndVerify(data) : match.status;
    });
}

OSStatus SecretServiceKeychain::add(const QString& service, const QString& account, const QByteArray& data,
                                    KeychainAccessibility)
{
    return runBounded(m_timeout, [service, account, data](GCancellable* cancellable) {
        Session session(service, account, cancellable);
        const Match match = session.find(false);
        if (match.item)
            return KeychainStatus::duplicateItem;
        // Any status but itemNotFound leaves open whether the item exists, so it is passed on
        // without storing.
        return match.status == KeychainStatus::itemNotFound ? session.storeAndVerify(data) : match.status;
    });
}

OSStatus SecretServiceKeychain::remove(const QString& service, const QString& account)
{
    return runBounded(m_timeout, [service, account](GCancellable* cancellable) {
        Session session(service, account, cancellable);
        const Match match = session.find(false);
        // The item comes from this session's own search, so a locked or missing one yields the
        // search's status and nothing is deleted.
        return match.item ? session.deleteItem(match.item.get()) : match.status;
    });
}

std::shared_ptr<Keychain> Keychain::system()
{
    static const std::shared_ptr<Keychain> keychain = std::make_shared<SecretServiceKeychain>();
    return keychain;
}

} // namespace platform
