#include "HistoryStore.h"

#include "Graphemes.h"
#include "PropertyList.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using SealedEnvelope::idText;
using SealedEnvelope::parseId;

namespace {

// Every row this program writes has this origin; (origin, content_hash) is unique.
constexpr qint64 capturedOrigin = 1;
constexpr qsizetype maxNameLength = 80;

const QString untitled = QStringLiteral("Untitled");
const QString unreadablePrefix = QStringLiteral("History-unreadable-");
const QStringList writeAheadSuffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

// Times are stored as seconds since 1970 in a double and held in memory with millisecond precision.
double secondsOf(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime timeOf(double seconds)
{
    // Out-of-range values (only a foreign writer could store them) are pinned to the ends of the range
    // instead of overflowing.
    constexpr double limit = 8.64e15; // milliseconds: the range of ECMAScript dates
    double msecs = seconds * 1000.0;
    if (std::isnan(msecs))
        msecs = 0;
    msecs = std::clamp(msecs, -limit, limit);
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(msecs)), Qt::UTC);
}

// Ids compare as their upper-case texts do: field by field, most significant first.
int compareIds(const QUuid& a, const QUuid& b)
{
    if (a.data1 != b.data1)
        return a.data1 < b.data1 ? -1 : 1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2 ? -1 : 1;
    if (a.data3 != b.data3)
        return a.data3 < b.data3 ? -1 : 1;
    return std::memcmp(a.data4, b.data4, sizeof a.data4);
}

// The order of collection names a file browser uses: case-insensitive, digits compared as numbers.
const QCollator& nameCollator()
{
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::English, QLocale::UnitedStates));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

// What recency order compares of an item: later last use first, then later creation, then the greater id.
struct RecencyKey {
    qint64 lastUsed;
    qint64 created;
    const QUuid* id;
    qsizetype index = 0;

    static RecencyKey of(const ClipItem& item, qsizetype index = 0)
    {
        return {item.lastUsedAt.toMSecsSinceEpoch(), item.createdAt.toMSecsSinceEpoch(), &item.id, index};
    }
    friend bool before(const RecencyKey& a, const RecencyKey& b)
    {
        if (a.lastUsed != b.lastUsed)
            return a.lastUsed > b.lastUsed;
        if (a.created != b.created)
            return a.created > b.created;
        return compareIds(*a.id, *b.id) > 0;
    }
};

// The indices of the items in recency order. The sort keys are taken out once, so that sorting the
// largest history compares plain numbers and never copies an item.
std::vector<qsizetype> recencyPermutation(const QList<ClipItem>& items)
{
    std::vector<RecencyKey> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.push_back(RecencyKey::of(items.at(i), i));
    auto inOrder = [](const RecencyKey& a, const RecencyKey& b) { return before(a, b); };
    // Rows come back oldest first as often as not: the reverse order is turned round without sorting.
    if (std::is_sorted(keys.rbegin(), keys.rend(), inOrder))
        std::reverse(keys.begin(), keys.end());
    else if (!std::is_sorted(keys.begin(), keys.end(), inOrder))
        std::sort(keys.begin(), keys.end(), inOrder);
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const RecencyKey& key : keys)
        order.push_back(key.index);
    return order;
}

// Puts the items into recency order in place, moving each item once.
void sortInRecencyOrder(QList<ClipItem>& items)
{
    const std::vector<qsizetype> order = recencyPermutation(items); // order[k]: the item that goes to k
    std::vector<bool> placed(order.size(), false);
    for (qsizetype start = 0; start < qsizetype(order.size()); ++start) {
        if (placed[size_t(start)])
            continue;
        ClipItem first = std::move(items[start]);
        qsizetype to = start;
        for (qsizetype from = order[size_t(to)]; from != start; from = order[size_t(to)]) {
            items[to] = std::move(items[from]);
            placed[size_t(to)] = true;
            to = from;
        }
        items[to] = std::move(first);
        placed[size_t(to)] = true;
    }
}

// Memberships count only for collections that are listed, so that the items and the collections agree; the
// others stay in the file.
void keepListedCollections(QSet<QUuid>& collectionIDs, const QSet<QUuid>& listed)
{
    collectionIDs.removeIf([&](const QUuid& id) { return !listed.contains(id); });
}

QSet<QUuid> idsOf(const QList<ClipCollection>& collections)
{
    QSet<QUuid> ids;
    for (const ClipCollection& collection : collections)
        ids.insert(collection.id);
    return ids;
}

QString nameOf(plist_t node)
{
    return PropertyList::toString(node, "name");
}

// Texts that many summaries repeat (the source application, the detail line) are held once, and a search
// text equal to the title shares its storage: a large history then takes a good deal less memory.
struct SharedTexts {
    QSet<QString> texts;
    // What each field was given last: a text in the same storage again needs no look-up.
    std::array<QString, 3> last;
};

void shareRepeatedTexts(ClipSummary& summary, SharedTexts& shared)
{
    const std::array fields = {&summary.detail, &summary.sourceBundleID, &summary.sourceAppName};
    for (size_t field = 0; field < fields.size(); ++field) {
        std::optional<QString>& text = *fields[field];
        if (!text || text->isSharedWith(shared.last[field]))
            continue;
        const auto it = shared.texts.constFind(*text);
        if (it != shared.texts.cend())
            *text = *it;
        else
            shared.texts.insert(*text);
        shared.last[field] = *text;
    }
    if (summary.searchText == summary.title)
        summary.searchText = summary.title;
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates the folder and any missing parents with mode 0700; existing folders are taken as they are.
void createPrivateFolder(const QString& directory)
{
    const QString absolute = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += u'/' + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0) {
            if (::chmod(native.constData(), 0700) != 0) {
                throw FileSystemError(QStringLiteral("Could not set the permissions of the folder “%1”: %2")
                                          .arg(path, systemMessage(errno)));
            }
            continue;
        }
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        throw FileSystemError(QStringLiteral("Could not create the folder “%1”: %2")
                                  .arg(path, systemMessage(error == EEXIST ? ENOTDIR : error)));
    }
}

// The history's folder is 0700 and its database files 0600 at every open, whatever they were before: the
// file's times, kinds and sizes are nobody else's business. The database file is made before SQLite opens
// it, so that it never exists with a wider mode; the files SQLite makes beside it take its mode.
void makeHistoryPrivate(const QString& directory, const QString& databasePath)
{
    auto fail = [](const QString& path, int error) {
        throw FileSystemError(QStringLiteral("Could not make “%1” private: %2").arg(path, systemMessage(error)));
    };
    if (::chmod(QFile::encodeName(directory).constData(), 0700) != 0)
        fail(directory, errno);
    const int fd = ::open(QFile::encodeName(databasePath).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(databasePath, errno);
    ::close(fd);
    for (const QString& suffix : writeAheadSuffixes) {
        const QString file = databasePath + suffix;
        if (::chmod(QFile::encodeName(file).constData(), 0600) != 0 && errno != ENOENT)
            fail(file, errno);
    }
}

bool pathExists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Renames without ever replacing an existing file.
void moveWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int rc = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without no-replace renames: a hard link fails when the target exists.
        rc = ::link(source.constData(), target.constData());
        if (rc == 0)
            rc = ::unlink(source.constData());
    }
    if (rc != 0) {
        throw FileSystemError(QStringLiteral("“%1” couldn’t be moved to “%2”: %3")
                                  .arg(QFileInfo(from).fileName(), QFileInfo(to).fileName(),
                                       systemMessage(errno)));
    }
}

// Moves a database that cannot be read without its lost key, with its write-ahead files, out of the way.
void moveDatabaseAside(const QString& directory)
{
    const QString seconds = QString::number(QDateTime::currentSecsSinceEpoch());
    for (const QString& suffix : writeAheadSuffixes) {
        const QString from = QDir(directory).filePath(HistoryStore::databaseFileName + suffix);
        if (!pathExists(from))
            continue;
        moveWithoutReplacing(from, QDir(directory).filePath(unreadablePrefix + seconds + ".sqlite" + suffix));
    }
}

QString describe(const std::exception& error)
{
    if (const auto* core = dynamic_cast<const CoreError*>(&error))
        return core->description();
    return QString::fromUtf8(error.what());
}

} // namespace

// Construction

QDateTime HistoryStore::systemNow()
{
    return QDateTime::currentDateTimeUtc();
}

HistoryStore::HistoryStore(const std::optional<QString>& databasePath, const SymmetricKey& key,
                           const HistoryLimits& limits, Clock now, QObject* parent)
    : QObject(parent)
    , m_db(databasePath.value_or(QStringLiteral(":memory:")))
    , m_cipher(key)
    , m_now(std::move(now))
    , m_limits(limits.clamped())
    , m_isPersistent(databasePath.has_value())
{
    reload();
    enforceLimits();
}

HistoryStore::~HistoryStore() = default;

std::unique_ptr<HistoryStore> HistoryStore::openPersistent(const QString& directory, KeyStore& keyStore,
                                                           const HistoryLimits& limits)
{
    createPrivateFolder(directory);
    const QString databasePath = QDir(directory).filePath(databaseFileName);

    std::optional<SymmetricKey> key;
    try {
        key = keyStore.loadKey();
    } catch (const std::exception& error) {
        throw HistoryError::keyUnavailable(describe(error));
    }
    if (!key) {
        try {
            // Nothing is ever deleted: a database whose key is gone is kept under another name.
            if (pathExists(databasePath))
                moveDatabaseAside(directory);
            const SymmetricKey fresh = Cipher::randomKey();
            keyStore.saveKey(fresh);
            // A key that did not really reach the key store would make this history unreadable at the
            // next start; better to find that out before anything is sealed with it.
            if (keyStore.loadKey() != fresh) {
                throw HistoryError::keyUnavailable(
                    QStringLiteral("The new history key could not be read back from the key store."));
            }
            key = fresh;
        } catch (const HistoryError&) {
            throw;
        } catch (const std::exception& error) {
            throw HistoryError::keyUnavailable(describe(error));
        }
    }
    makeHistoryPrivate(directory, databasePath);
    auto store = std::make_unique<HistoryStore>(databasePath, *key, limits);
    if (!store->m_keyEvidence.opensNothing())
        return store;

    // The file holds rows and the key opens none of them: it is a database without its key, kept under
    // another name like one whose key is gone, and a new history starts under the key the store has.
    // Loading it changed nothing in it (no row was listed, so none was evicted).
    store.reset();
    try {
        moveDatabaseAside(directory);
    } catch (const std::exception& error) {
        throw HistoryError::keyUnavailable(describe(error));
    }
    makeHistoryPrivate(directory, databasePath);
    return std::make_unique<HistoryStore>(databasePath, *key, limits);
}

// Loading

void HistoryStore::reload()
{
    QHash<QUuid, QSet<QUuid>> memberships;
    QList<ClipItem> items;
    QList<ClipCollection> collections;
    KeyEvidence evidence;
    // One snapshot for the three reads, so that memberships, items and collections belong together.
    m_db.withSmallCache([&] {
        m_db.transaction([&] { readAll(memberships, items, collections, evidence); }, HistoryDatabase::Access::read);
    });
    m_keyEvidence = evidence;
    if (!memberships.isEmpty()) {
        const QSet<QUuid> listed = idsOf(collections);
        for (ClipItem& item : items) {
            if (!item.collectionIDs.isEmpty())
                keepListedCollections(item.collectionIDs, listed);
        }
    }

    sortInRecencyOrder(items);
    items.squeeze();
    setItemsList(std::move(items));
    // What SQLite cached while reading every row is not needed once the lists are built.
    m_db.releaseMemory();
    sortByName(collections);
    setCollectionsList(std::move(collections));
}

void HistoryStore::readAll(QHash<QUuid, QSet<QUuid>>& memberships, QList<ClipItem>& items,
                           QList<ClipCollection>& collections, KeyEvidence& evidence)
{
    m_db.run(QStringLiteral("SELECT collection_id, item_id FROM collection_items"), {}, [&](const Row& row) {
        const QUuid collectionID = parseId(row.borrowedUtf8(0));
        const QUuid itemID = parseId(row.borrowedUtf8(1));
        if (!collectionID.isNull() && !itemID.isNull())
            memberships[itemID].insert(collectionID);
    });

    // Room for a full history up front: growing a list of this size step by step would touch several
    // times the memory it ends up needing. Pages not used are never touched; the slack goes at the end.
    items.reserve(m_limits.maxItems);
    SharedTexts sharedTexts;
    PropertyList::Dictionary record; // one for every row, so that its room is reused
    m_db.run(QStringLiteral("SELECT id, kind, origin, created_at, last_used_at, pinned, byte_size, summary "
                            "FROM items"),
             {}, [&](const Row& row) {
                 const QUuid id = parseId(row.borrowedUtf8(0));
                 if (id.isNull())
                     return;
                 const bool opened = evidence.open([&] {
                     SealedEnvelope::openDictionary(m_cipher, row.borrowedBytes(7), id, SealedEnvelope::summaryColumn,
                                                    "summary", record);
                 });
                 if (!opened)
                     return;
                 const std::optional<ClipKind> kind = ClipKind::fromRawValue(row.int64(1));
                 const qint64 origin = row.int64(2);
                 if (!kind || (origin != 0 && origin != 1))
                     return;
                 try {
                     ClipSummary summary = ClipSummary::decode(record);
                     shareRepeatedTexts(summary, sharedTexts);
                     items.append(ClipItem(id, *kind, timeOf(row.real(3)), timeOf(row.real(4)), row.int64(5) != 0,
                                           row.int64(6), std::move(summary), memberships.value(id)));
                 } catch (const CoreError&) {
                     // Unreadable under this key: skipped, and left in the file as it is.
                 }
             });
    m_db.run(QStringLiteral("SELECT id, name, created_at FROM collections"), {}, [&](const Row& row) {
        const QUuid id = parseId(row.borrowedUtf8(0));
        if (id.isNull())
            return;
        PropertyList::Node array;
        if (!evidence.open([&] {
                array = SealedEnvelope::openArray(m_cipher, row.borrowedBytes(1), id, SealedEnvelope::collectionColumn);
            }))
            return;
        try {
            collections.append(ClipCollection{id, nameOf(plist_array_get_item(array.get(), 0)), timeOf(row.real(2))});
        } catch (const CoreError&) {
        }
    });
}

void HistoryStore::setItemsList(QList<ClipItem> items)
{
    if (items == m_items)
        return;
    m_items = std::move(items);
    emit itemsChanged();
}

void HistoryStore::setCollectionsList(QList<ClipCollection> collections)
{
    if (collections == m_collections)
        return;
    m_collections = std::move(collections);
    emit collectionsChanged();
}

void HistoryStore::sortByName(QList<ClipCollection>& collections)
{
    std::stable_sort(collections.begin(), collections.end(), [](const ClipCollection& a, const ClipCollection& b) {
        return nameCollator().compare(a.name, b.name) < 0;
    });
}

bool HistoryStore::recencyOrder(const ClipItem& a, const ClipItem& b)
{
    return before(RecencyKey::of(a), RecencyKey::of(b));
}

void HistoryStore::insertSorted(ClipItem item)
{
    const auto place = std::upper_bound(m_items.begin(), m_items.end(), item, &HistoryStore::recencyOrder);
    m_items.insert(place, std::move(item));
}

qsizetype HistoryStore::indexOfItem(const QUuid& id) const
{
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(), [&](const ClipItem& item) { return item.id == id; });
    return it == m_items.cend() ? -1 : it - m_items.cbegin();
}

// Reading on demand

QByteArray HistoryStore::sealedColumn(const QString& column, const QUuid& id)
{
    std::optional<QByteArray> sealed;
    m_db.run(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM items WHERE id = ?"),
             {SQLValue::text(idText(id))}, [&](const Row& row) { sealed = row.bytes(0); });
    if (!sealed)
        throw HistoryError::notFound();
    return *sealed;
}

ClipPayload HistoryStore::payload(const QUuid& id)
{
    return SealedEnvelope::open(m_cipher, sealedColumn(SealedEnvelope::payloadColumn, id), id,
                                SealedEnvelope::payloadColumn, &ClipPayload::decode);
}

ClipPreview HistoryStore::preview(const QUuid& id)
{
    return SealedEnvelope::open(m_cipher, sealedColumn(SealedEnvelope::previewColumn, id), id,
                                SealedEnvelope::previewColumn, &ClipPreview::decode);
}

// Adding

QByteArray HistoryStore::contentHash(const CapturedClip& clip) const
{
    // The kind's byte, then the identity, hashed in turn rather than copied together.
    const char kindByte = char(clip.kind.rawValue());
    return m_cipher.contentHash(QByteArrayView(&kindByte, 1), clip.identity);
}

std::optional<QByteArray> HistoryStore::contentHash(const QUuid& id)
{
    std::optional<QByteArray> hash;
    m_db.run(QStringLiteral("SELECT content_hash FROM items WHERE id = ?"), {SQLValue::text(idText(id))},
             [&](const Row& row) { hash = row.bytes(0); });
    return hash;
}

QUuid HistoryStore::add(const CapturedClip& clip)
{
    if (clip.payload.byteCount() > ProductPolicy::maxItemBytes)
        throw HistoryError::oversized();

    const QByteArray contentHash = this->contentHash(clip);
    const QDateTime now = m_now();

    QUuid id;
    qint64 byteSize = 0;
    // What the listed entry keeps of an existing item: from the list, or, for a row that is in the file
    // but was not listed, from the row itself, so that the list shows what the next load would.
    QDateTime createdAt = now;
    bool isPinned = false;
    QSet<QUuid> collectionIDs;

    m_db.transaction([&] {
        std::optional<QString> foundText;
        m_db.run(QStringLiteral("SELECT id FROM items WHERE origin = ? AND content_hash = ?"),
                 {SQLValue::integer(capturedOrigin), SQLValue::blob(contentHash)},
                 [&](const Row& row) { foundText = row.text(0); });
        // A row whose id is no id is as unreadable as one that does not open, and is overwritten as that
        // one is; it takes a new id on the way.
        const bool damagedID = foundText && parseId(*foundText).isNull();
        id = foundText && !damagedID ? parseId(*foundText) : QUuid::createUuid();

        const QByteArray summary = SealedEnvelope::seal(m_cipher, clip.summary.encode(), id, SealedEnvelope::summaryColumn);
        const QByteArray preview = SealedEnvelope::seal(m_cipher, clip.preview.encode(), id, SealedEnvelope::previewColumn);
        // The payload can be many megabytes: it is sealed straight from the clip's own bytes.
        PropertyList::PieceWriter writer;
        const QByteArray payload = SealedEnvelope::seal(m_cipher, writer, clip.payload.encode(writer), id,
                                                        SealedEnvelope::payloadColumn);
        byteSize = summary.size() + preview.size() + payload.size();

        if (!foundText) {
            m_db.run(QStringLiteral("INSERT INTO items (id, kind, origin, created_at, last_used_at, pinned, "
                                    "byte_size, content_hash, summary, preview, payload) "
                                    "VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"),
                     {SQLValue::text(idText(id)), SQLValue::integer(clip.kind.rawValue()),
                      SQLValue::integer(capturedOrigin), SQLValue::real(secondsOf(now)),
                      SQLValue::real(secondsOf(now)), SQLValue::integer(byteSize), SQLValue::blob(contentHash),
                      SQLValue::blob(summary), SQLValue::blob(preview), SQLValue::blob(payload)});
            return;
        }
        if (damagedID) {
            // Found by its content hash, whatever its id holds; its memberships move with it, and the
            // foreign keys are checked when the transaction commits.
            const std::vector<SQLValue> values{SQLValue::text(idText(id)), SQLValue::integer(capturedOrigin),
                                               SQLValue::blob(contentHash)};
            m_db.exec(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
            m_db.run(QStringLiteral("UPDATE collection_items SET item_id = ? WHERE item_id = "
                                    "(SELECT id FROM items WHERE origin = ? AND content_hash = ?)"),
                     values);
            m_db.run(QStringLiteral("UPDATE items SET id = ? WHERE origin = ? AND content_hash = ?"), values);
            foundText = idText(id);
        }
        // The row is addressed by its id exactly as stored (a foreign writer may have used lower case).
        const SQLValue rowID = SQLValue::text(*foundText);
        m_db.run(QStringLiteral("UPDATE items SET kind = ?, last_used_at = ?, byte_size = ?, summary = ?, "
                                "preview = ?, payload = ? WHERE id = ?"),
                 {SQLValue::integer(clip.kind.rawValue()), SQLValue::real(secondsOf(now)),
                  SQLValue::integer(byteSize), SQLValue::blob(summary), SQLValue::blob(preview),
                  SQLValue::blob(payload), rowID});
        if (const qsizetype index = indexOfItem(id); index >= 0) {
            const ClipItem& listed = m_items.at(index);
            createdAt = listed.createdAt;
            isPinned = listed.isPinned;
            collectionIDs = listed.collectionIDs;
            return;
        }
        m_db.run(QStringLiteral("SELECT created_at, pinned FROM items WHERE id = ?"), {rowID}, [&](const Row& row) {
            createdAt = timeOf(row.real(0));
            isPinned = row.int64(1) != 0;
        });
        m_db.run(QStringLiteral("SELECT collection_id FROM collection_items WHERE item_id = ?"), {rowID},
                 [&](const Row& row) { collectionIDs.insert(parseId(row.text(0))); });
        keepListedCollections(collectionIDs, idsOf(m_collections));
    });

    m_items.removeIf([&](const ClipItem& item) { return item.id == id; });
    insertSorted(ClipItem(id, clip.kind, createdAt, now, isPinned, byteSize, clip.summary, collectionIDs));
    emit itemsChanged();

    enforceLimits();
    return id;
}

// Evicting, deleting, marking used, limits

QList<QUuid> HistoryStore::evictions(const QList<ClipItem>& items, const HistoryLimits& limits, const QDateTime& now)
{
    // In milliseconds: every time in memory is a whole number of them, so an item used exactly maxAge ago
    // is not earlier than the cut-off.
    const double cutoff = double(now.toMSecsSinceEpoch()) - limits.maxAge * 1000.0;

    auto expired = [&](const ClipItem& item) {
        return !item.isPinned && double(item.lastUsedAt.toMSecsSinceEpoch()) < cutoff;
    };

    QList<QUuid> selected;
    for (const ClipItem& item : items) {
        if (expired(item))
            selected.append(item.id);
    }
    std::vector<const ClipItem*> rest;
    rest.reserve(size_t(items.size()));
    for (qsizetype index : recencyPermutation(items)) {
        if (!expired(items.at(index)))
            rest.push_back(&items.at(index));
    }

    qint64 count = qint64(rest.size());
    qint64 bytes = 0;
    for (const ClipItem* item : rest)
        bytes += item->byteSize;
    for (auto it = rest.crbegin(); it != rest.crend(); ++it) {
        const ClipItem& item = **it;
        if (item.isPinned)
            continue;
        if (count <= limits.maxItems && bytes <= limits.maxBytes)
            break;
        selected.append(item.id);
        count -= 1;
        bytes -= item.byteSize;
    }
    return selected;
}

void HistoryStore::enforceLimits()
{
    deleteItems(evictions(m_items, m_limits, m_now()));
}

void HistoryStore::deleteItems(const QList<QUuid>& ids)
{
    if (ids.isEmpty())
        return;
    m_db.transaction([&] {
        for (const QUuid& id : ids)
            m_db.run(QStringLiteral("DELETE FROM items WHERE id = ?"), {SQLValue::text(idText(id))});
    });
    const QSet<QUuid> deleted(ids.cbegin(), ids.cend());
    m_items.removeIf([&](const ClipItem& item) { return deleted.contains(item.id); });
    emit itemsChanged();
}

void HistoryStore::markUsed(const QUuid& id)
{
    const qsizetype index = indexOfItem(id);
    if (index < 0)
        throw HistoryError::notFound();
    const QDateTime now = m_now();
    m_db.run(QStringLiteral("UPDATE items SET last_used_at = ? WHERE id = ?"),
             {SQLValue::real(secondsOf(now)), SQLValue::text(idText(id))});
    if (m_db.changes() == 0)
        throw HistoryError::notFound(); // the row went away behind the store's back
    ClipItem item = m_items.takeAt(index);
    item.lastUsedAt = now;
    insertSorted(std::move(item));
    emit itemsChanged();
}

void HistoryStore::setLimits(const HistoryLimits& limits)
{
    const HistoryLimits clamped = limits.clamped();
    if (clamped != m_limits) {
        m_limits = clamped;
        emit limitsChanged();
    }
    enforceLimits();
}

// Pins and usage

void HistoryStore::setPinned(const QUuid& id, bool pinned)
{
    const qsizetype index = indexOfItem(id);
    if (index < 0)
        throw HistoryError::notFound();
    const ClipItem& item = m_items.at(index);
    if (pinned && !item.isPinned) {
        const StorageUsage current = usage();
        if (current.pinnedBytes + item.byteSize > m_limits.maxBytes || current.pinnedCount + 1 > m_limits.maxItems)
            throw HistoryError::pinnedLimitReached();
    }
    m_db.run(QStringLiteral("UPDATE items SET pinned = ? WHERE id = ?"),
             {SQLValue::integer(pinned ? 1 : 0), SQLValue::text(idText(id))});
    if (m_db.changes() == 0)
        throw HistoryError::notFound();
    m_items[index].isPinned = pinned;
    emit itemsChanged();
}

StorageUsage HistoryStore::usage() const
{
    StorageUsage usage;
    for (const ClipItem& item : m_items) {
        usage.itemCount += 1;
        usage.bytes += item.byteSize;
        if (item.isPinned) {
            usage.pinnedCount += 1;
            usage.pinnedBytes += item.byteSize;
        }
    }
    return usage;
}

qint64 HistoryStore::totalBytes() const
{
    return usage().bytes;
}

bool HistoryStore::isPinnedStorageNearLimit() const
{
    const StorageUsage current = usage();
    return double(current.pinnedBytes) >= ProductPolicy::pinnedWarningFraction * double(m_limits.maxBytes)
        || double(current.pinnedCount) >= ProductPolicy::pinnedWarningFraction * double(m_limits.maxItems);
}

// Collections

QString HistoryStore::cleanName(const QString& name)
{
    qsizetype start = 0;
    qsizetype end = name.size();
    // White space and line breaks, including those outside the Basic Multilingual Plane's Latin range.
    auto isSpace = [&](qsizetype i) { return name.at(i).isSpace(); };
    while (start < end && isSpace(start))
        ++start;
    while (end > start && isSpace(end - 1))
        --end;
    const QString cleaned = Graphemes::prefix(QStringView(name).mid(start, end - start), maxNameLength);
    return cleaned.isEmpty() ? untitled : cleaned;
}

ClipCollection HistoryStore::createCollection(const QString& name)
{
    const ClipCollection collection{QUuid::createUuid(), cleanName(name), m_now()};
    const QByteArray sealed = SealedEnvelope::seal(m_cipher, PropertyList::string(collection.name), collection.id,
                                                   SealedEnvelope::collectionColumn);
    m_db.run(QStringLiteral("INSERT INTO collections (id, name, created_at) VALUES (?, ?, ?)"),
             {SQLValue::text(idText(collection.id)), SQLValue::blob(sealed),
              SQLValue::real(secondsOf(collection.createdAt))});
    m_collections.append(collection);
    sortByName(m_collections);
    emit collectionsChanged();
    return collection;
}

void HistoryStore::renameCollection(const QUuid& id, const QString& name)
{
    const auto it = std::find_if(m_collections.cbegin(), m_collections.cend(),
                                 [&](const ClipCollection& collection) { return collection.id == id; });
    if (it == m_collections.cend())
        throw HistoryError::notFound();
    const qsizetype index = it - m_collections.cbegin();
    const QString cleaned = cleanName(name);
    const QByteArray sealed = SealedEnvelope::seal(m_cipher, PropertyList::string(cleaned), id,
                                                   SealedEnvelope::collectionColumn);
    m_db.run(QStringLiteral("UPDATE collections SET name = ? WHERE id = ?"),
             {SQLValue::blob(sealed), SQLValue::text(idText(id))});
    if (m_db.changes() == 0)
        throw HistoryError::notFound();
    m_collections[index].name = cleaned;
    emit collectionsChanged();
}

void HistoryStore::deleteCollection(const QUuid& id)
{
    m_db.run(QStringLiteral("DELETE FROM collections WHERE id = ?"), {SQLValue::text(idText(id))});
    m_collections.removeIf([&](const ClipCollection& collection) { return collection.id == id; });
    emit collectionsChanged();
    for (ClipItem& item : m_items) {
        if (item.collectionIDs.remove(id))
            emit itemsChanged();
    }
}

void HistoryStore::setItem(const QUuid& itemID, const QUuid& collectionID, bool included)
{
    const qsizetype index = indexOfItem(itemID);
    if (index < 0)
        throw HistoryError::notFound();
    const std::vector<SQLValue> ids{SQLValue::text(idText(collectionID)), SQLValue::text(idText(itemID))};
    if (included)
        m_db.run(QStringLiteral("INSERT OR IGNORE INTO collection_items (collection_id, item_id) VALUES (?, ?)"), ids);
    else
        m_db.run(QStringLiteral("DELETE FROM collection_items WHERE collection_id = ? AND item_id = ?"), ids);
    QSet<QUuid>& collectionIDs = m_items[index].collectionIDs;
    if (included)
        collectionIDs.insert(collectionID);
    else
        collectionIDs.remove(collectionID);
    emit itemsChanged();
}

void HistoryStore::clearHistory(bool includingPinned)
{
    m_db.exec(includingPinned ? QStringLiteral("DELETE FROM items") : QStringLiteral("DELETE FROM items WHERE pinned = 0"));
    // The file is rewritten without the deleted content, then the log that the rewrite went through is
    // copied into the file (which shrinks with it) and emptied. A failure of either leaves a larger file,
    // never a failed clear.
    for (const QString& step : {QStringLiteral("VACUUM"), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}) {
        try {
            m_db.exec(step);
        } catch (const HistoryError&) {
        }
    }
    m_items.removeIf([&](const ClipItem& item) { return includingPinned || !item.isPinned; });
    emit itemsChanged();
}
