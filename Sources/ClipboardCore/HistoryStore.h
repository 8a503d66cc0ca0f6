#pragma once
// The encrypted history: the single owner of the database connection and the history key. It mirrors the
// database's items and collections in two observable lists that the rest of the program reads and
// searches without touching the database; previews and contents stay sealed in the database and are
// opened one item at a time when asked for.
//
// Every operation writes the database first and changes the lists only after the write has succeeded, so
// after a failed call the lists are as they were before it.
#include "HistoryDatabase.h"
#include "HistoryLimits.h"
#include "Models.h"
#include "Security.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// Usage figures of the loaded items.
struct StorageUsage {
    qint64 itemCount = 0;
    qint64 bytes = 0;
    qint64 pinnedCount = 0;
    qint64 pinnedBytes = 0;

    friend bool operator==(const StorageUsage&, const StorageUsage&) = default;
};

class HistoryStore : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    // The system clock, in UTC.
    static QDateTime systemNow();

    // The schema scripts, oldest first; the file's user_version is the number that has run.
    static inline const QStringList& migrations = HistoryDatabase::migrations;

    // The database file's name inside the history folder.
    static inline const QString databaseFileName = QStringLiteral("History.sqlite");

    // Opens and loads the store on the database file at databasePath, or on a private in-memory database
    // when there is none; then enforces the limits once. Throws HistoryError, or a failure of enforcing
    // the limits; a store that fails to construct leaves no connection open.
    HistoryStore(const std::optional<QString>& databasePath, const SymmetricKey& key,
                 const HistoryLimits& limits, Clock now = &HistoryStore::systemNow,
                 QObject* parent = nullptr);
    ~HistoryStore() override;

    // Creates the folder (mode 0700 for the folders it creates), loads the key from the key store (making
    // and saving a new one when there is none, after moving an existing database aside as
    // "History-unreadable-<seconds>.sqlite" with its -wal and -shm files), and opens "History.sqlite" in
    // it. A database whose rows the key opens none of is not this key's either: it is moved aside in
    // the same way and a new history starts under the key. The folder is made 0700 and the database
    // files 0600. Throws FileSystemError (folder, modes), HistoryError::keyUnavailable, or what
    // construction throws.
    static std::unique_ptr<HistoryStore> openPersistent(const QString& directory, KeyStore& keyStore,
                                                        const HistoryLimits& limits);

    // In recency order: later last use first, then later creation, then the greater id text.
    const QList<ClipItem>& items() const { return m_items; }
    // In name order after loading and after each creation; a rename keeps its place.
    const QList<ClipCollection>& collections() const { return m_collections; }
    // Always clamped.
    const HistoryLimits& limits() const { return m_limits; }
    bool isPersistent() const { return m_isPersistent; }

    // Read and opened from the database (the lists are not consulted). Throw HistoryError::notFound when
    // the row is missing, CryptoError when the value does not open, CoderError when it does not decode.
    ClipPayload payload(const QUuid& id);
    ClipPreview preview(const QUuid& id);

    // Stores the clip, or brings the item holding the same content (same kind and identity) to the top
    // with the new content; then enforces the limits. Returns the item's id, even when the limits evicted
    // it at once. Throws HistoryError::oversized, HistoryError::database, CryptoError or CoderError; a
    // failure of enforcing the limits is reported after the item was stored and listed.
    QUuid add(const CapturedClip& clip);
    // The keyed hash by which the store knows the clip's content again (kind and identity), and the one
    // of a stored item (absent when it has no row). Throws HistoryError::database.
    QByteArray contentHash(const CapturedClip& clip) const;
    std::optional<QByteArray> contentHash(const QUuid& id);
    // Sets the item's last use to now. Throws HistoryError::notFound or HistoryError::database.
    void markUsed(const QUuid& id);
    // Deletes the items in one transaction (ids without a row are no error). Throws HistoryError::database.
    void deleteItems(const QList<QUuid>& ids);
    // Stores the clamped limits (notifying only when they differ), then enforces them.
    void setLimits(const HistoryLimits& limits);
    // Deletes what evictions() selects for the current items, limits and time.
    void enforceLimits();
    // The ids to evict: expired unpinned items in the given order, then the least recently used unpinned
    // items while the rest exceed the item or byte limit (pinned items count, but are never selected).
    static QList<QUuid> evictions(const QList<ClipItem>& items, const HistoryLimits& limits,
                                  const QDateTime& now);

    // Pins or unpins an item. Pinning is refused with HistoryError::pinnedLimitReached when the pinned
    // items would exceed the item or the byte limit. Throws HistoryError::notFound or ::database.
    void setPinned(const QUuid& id, bool pinned);
    StorageUsage usage() const;
    qint64 totalBytes() const;
    // Whether the pinned items have reached 80% of the byte limit or of the item limit.
    bool isPinnedStorageNearLimit() const;

    // Names are cleaned: trimmed, at most 80 user-perceived characters, "Untitled" when nothing is left.
    ClipCollection createCollection(const QString& name);
    void renameCollection(const QUuid& id, const QString& name);
    // Deletes the collection and its memberships; its items stay. An unknown id is no error.
    void deleteCollection(const QUuid& id);
    // Puts the item into the collection or takes it out. Throws HistoryError::notFound for an unknown item,
    // HistoryError::database (also for a collection without a row).
    void setItem(const QUuid& itemID, const QUuid& collectionID, bool included);
    // Deletes every item, or every unpinned item, and compacts the file. Collections stay.
    void clearHistory(bool includingPinned);

    // Whether a comes before b in recency order.
    static bool recencyOrder(const ClipItem& a, const ClipItem& b);

signals:
    void itemsChanged();
    void collectionsChanged();
    void limitsChanged();

private:
    static QString cleanName(const QString& name);

    // Whether the key opened a sealed value of the rows loaded, and whether it failed to open one.
    struct KeyEvidence {
        bool opened = false;
        bool refused = false;
        // The file holds sealed values and the key opens none of them: it is not this file's key.
        bool opensNothing() const { return refused && !opened; }

        // Runs `open` on a row's sealed value and notes what it showed of the key. True when the value
        // opened and read; a value that opened but did not read still shows the key to be right.
        template <typename Open>
        bool open(Open&& open)
        {
            try {
                open();
            } catch (const CryptoError&) {
                refused = true;
                return false;
            } catch (const CoreError&) {
                opened = true;
                return false;
            }
            opened = true;
            return true;
        }
    };

    void reload();
    void readAll(QHash<QUuid, QSet<QUuid>>& memberships, QList<ClipItem>& items, QList<ClipCollection>& collections,
                 KeyEvidence& evidence);
    void setItemsList(QList<ClipItem> items);
    void setCollectionsList(QList<ClipCollection> collections);
    static void sortByName(QList<ClipCollection>& collections);
    // Inserts the item at its place in recency order.
    void insertSorted(ClipItem item);
    qsizetype indexOfItem(const QUuid& id) const;
    QByteArray sealedColumn(const QString& column, const QUuid& id);

    HistoryDatabase m_db;
    Cipher m_cipher;
    Clock m_now;
    HistoryLimits m_limits;
    bool m_isPersistent;
    QList<ClipItem> m_items;
    QList<ClipCollection> m_collections;
    // What the latest load showed of the key.
    KeyEvidence m_keyEvidence;
};
