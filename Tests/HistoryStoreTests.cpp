// The encrypted history store: opening, loading, adding with de-duplication, eviction, pins, collections,
// clearing, usage, failures that leave memory and file alike, and a crash in the middle of adds.
#include "HistoryStore.h"
#include "HistoryStoreSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Puts HistoryStore to work on real SQLite files in temporary folders, and on in-memory stores
// where the file plays no part. The fixture supplies the path, a fixed key and a clock moved by
// hand; a test changes the store, looks at its lists and signals, and often reloads the file to
// see that both agree. Damage, locks and refused deletions come from a second, raw connection to
// the same file. The crash test starts this same program again as a child, so parent and child
// must agree on the environment variable, file descriptor 3 and the line format.
extern char** environ;

namespace {

// Counts the store's notifications.
struct Notifications {
    int items = 0;
    int collections = 0;
    int limits = 0;

    // Counting starts here, so a test makes its counter after the set-up changes it does not want
    // counted. The lambdas hold `this` and the connections last as long as the store, so a counter
    // has to outlive the last signal the store may still send.
    explicit Notifications(HistoryStore& store)
    {
        QObject::connect(&store, &HistoryStore::itemsChanged, [this] { ++items; });
        QObject::connect(&store, &HistoryStore::collectionsChanged, [this] { ++collections; });
        QObject::connect(&store, &HistoryStore::limitsChanged, [this] { ++limits; });
    }
};

// Keeps the order of the list, so comparing the result with expected titles checks the recency
// order as well as the contents.
QStringList titles(const QList<ClipItem>& items)
{
    QStringList result;
    for (const ClipItem& item : items)
        result << item.summary.title;
    return result;
}

QStringList names(const QList<ClipCollection>& collections)
{
    QStringList result;
    for (const ClipCollection& collection : collections)
        result << collection.name;
    return result;
}

// The result points into the store's own list, so tests look the item up again after a change
// instead of keeping the pointer. Null means the item is not listed, which the eviction tests use
// as their proof; its row may still be in the file.
const ClipItem* findItem(const HistoryStore& store, const QUuid& id)
{
    for (const ClipItem& item : store.items()) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// A file that cannot be opened gives the same empty array as an empty file. Comparing with
// expected bytes therefore fails for a missing file, while a check that some bytes are absent
// passes for it.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // ASSERT_TRUE leaves this helper alone, not the test that called it: the failure is recorded
    // and the test runs on. The bytes are flushed and the file closed when `file` goes out of
    // scope.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Takes the count first because most callers care about that alone, while HistoryLimits itself
// starts with the age. The age is in seconds: 3600 here is the 3,600,000 ms by which the tests
// move the clock.
HistoryLimits limitsOf(qint64 maxItems, qint64 maxBytes = ProductPolicy::defaultLimits.maxBytes,
                       double maxAge = ProductPolicy::defaultLimits.maxAge)
{
    return HistoryLimits{maxAge, maxItems, maxBytes};
}

// The content length that makes a sized clip of this name exactly `byteSize` stored bytes long, found by
// storing and deleting probes (the sealed overhead depends a little on the length).
qsizetype payloadBytesFor(HistoryStore& store, const QString& name, qint64 byteSize)
{
    // A first guess below the target, corrected by the measured difference. If the target is
    // 971,520 and a probe of 970,520 bytes were stored as 971,300, the next probe would have
    // 970,520 + 220 = 970,740 bytes.
    qsizetype bytes = qsizetype(byteSize) - 1000;
    // One correction need not be enough, since the new length can change the overhead again; the
    // loop measures each corrected length before returning it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QUuid probe = store.add(sizedClip(name, bytes));
        qint64 stored = -1;
        for (const ClipItem& item : store.items()) {
            if (item.id == probe)
                stored = item.byteSize;
        }
        // The probe goes before the next one comes, so that it takes no room under the limits.
        // With 20,971,520 bytes allowed, two probes of about 20,000,000 could not stay side by
        // side. It also leaves the caller's own add of the same clip a new item, not a repeat.
        store.deleteItems({probe});
        if (stored == byteSize)
            return bytes;
        bytes += qsizetype(byteSize - stored);
    }
    ADD_FAILURE() << "no content length gives " << byteSize << " stored bytes";
    return bytes;
}

// Hands the error back as a value so that a test can compare its kind and text, which EXPECT_THROW
// does not offer. Exceptions of another type pass through and fail the test in GoogleTest. When
// nothing is thrown the failure is recorded and a placeholder error returned, so the caller's
// comparison fails too.
template <typename Call>
HistoryError historyErrorOf(Call&& call)
{
    try {
        call();
    } catch (const HistoryError& error) {
        return error;
    }
    ADD_FAILURE() << "no HistoryError was thrown";
    return HistoryError::database(QStringLiteral("<none>"));
}

// GoogleTest builds a new fixture for each test, so no test sees another's folder or clock. Stores
// are locals of the test bodies and are therefore closed before the folder member is removed.
class HistoryStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Stands still until a test advances it, which lets tests compare times for equality and place
    // an item exactly on an expiry boundary.
    ManualClock clock;

    QString path() const { return dir.filePath(HistoryStore::databaseFileName); }

    // Goes straight to the constructor with the fixed key, past openPersistent and its key lookup,
    // folder modes and moving aside. Reopening with it reads what an earlier store of the same
    // test wrote, provided that store used the same key.
    std::unique_ptr<HistoryStore> open(const HistoryLimits& limits = ProductPolicy::defaultLimits)
    {
        return std::make_unique<HistoryStore>(path(), testKey(), limits, clock.clock());
    }

    // Adds the texts in order, one millisecond apart; returns their ids.
    QList<QUuid> addTexts(HistoryStore& store, const QStringList& texts)
    {
        QList<QUuid> ids;
        for (const QString& text : texts) {
            // Advancing before the add gives each text its own time and leaves the clock at the
            // time of the last one. The store lists the newest first, so of n texts added to an
            // empty store, ids[i] is found at position n - 1 - i.
            clock.advance(1);
            ids << store.add(textClip(text));
        }
        return ids;
    }

    // Adds the texts to the file through a store of its own, closed again before returning.
    QList<QUuid> addAndClose(const QStringList& texts)
    {
        // The ids are built before the local store is destroyed, so on return the file has no
        // connection from here and a test can alter or reopen it as a later start would find it.
        auto store = open();
        return addTexts(*store, texts);
    }

    static QStringList numbered(const QString& prefix, int count)
    {
        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts << prefix + QString::number(i);
        return texts;
    }

    // The store's lists equal what a fresh load of the file gives.
    void expectFileAgrees(const HistoryStore& store)
    {
        // Under the widest limits, so that loading evicts nothing the store still lists.
        const HistoryStore reloaded(path(), testKey(), ProductPolicy::defaultLimits, clock.clock());
        // Compares whole items in their order, but collections by name and order. A fresh load
        // sorts the collections, so after a rename this holds only once the store has sorted its
        // own list again, which creating a collection does.
        EXPECT_EQ(reloaded.items(), store.items());
        EXPECT_EQ(names(reloaded.collections()), names(store.collections()));
    }
};

} // namespace

// Opening

TEST_F(HistoryStoreTest, InMemoryStoreStartsEmptyAndWorksLikeAPersistentOne)
{
    // No path means no file. The fixture's folder is still there to show, at the end, that using
    // the store left nothing in it.
    HistoryStore store(std::nullopt, testKey(), ProductPolicy::defaultLimits, clock.clock());
    EXPECT_FALSE(store.isPersistent());
    EXPECT_TRUE(store.items().isEmpty());
    const QUuid id = store.add(textClip(QStringLiteral("hello")));
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.payload(id), textClip(QStringLiteral("hello")).payload);
    EXPECT_EQ(store.preview(id), textClip(QStringLiteral("hello")).preview);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(HistoryStoreTest, PersistentStoreKeepsEverythingAcrossReopening)
{
    QList<QUuid> ids;
    QUuid collectionID;
    {
        // The inner scope closes the first store, so the second one can know only what reached the
        // file.
        auto store = open();
        EXPECT_TRUE(store->isPersistent());
        ids = addTexts(*store, {"one", "two", "three"});
        store->setPinned(ids[0], true);
        collectionID = store->createCollection(QStringLiteral("Work")).id;
        store->setItem(ids[1], collectionID, true);
    }
    auto store = open();
    EXPECT_EQ(titles(store->items()), (QStringList{"three", "two", "one"}));
    EXPECT_TRUE(findItem(*store, ids[0])->isPinned);
    EXPECT_EQ(findItem(*store, ids[1])->collectionIDs, QSet<QUuid>{collectionID});
    EXPECT_EQ(names(store->collections()), QStringList{"Work"});
    // The clock has not moved since the last text was added, so the creation time must come back
    // from the file without losing a millisecond.
    EXPECT_EQ(store->collections().first().createdAt, clock.now());
    EXPECT_EQ(store->payload(ids[2]), textClip(QStringLiteral("three")).payload);
}

TEST_F(HistoryStoreTest, OpenPersistentMakesAKeyAndAPrivateFolder)
{
    MemoryKeyStore keys;
    // Neither of the two levels exists yet. Both have to be made, and both are checked for mode
    // 0700 below, since the outer one could otherwise be left with the default mode.
    const QString folder = dir.filePath(QStringLiteral("Application Support/app.corvane.Corvane"));
    auto store = HistoryStore::openPersistent(folder, keys, ProductPolicy::defaultLimits);
    ASSERT_TRUE(keys.key.has_value());
    EXPECT_EQ(keys.saves, 1);
    EXPECT_TRUE(store->isPersistent());
    EXPECT_TRUE(QFile::exists(folder + "/History.sqlite"));
    for (const QString& created : {dir.filePath(QStringLiteral("Application Support")), folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(created).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u) << created.toStdString();
    }
    EXPECT_EQ(QDir(folder).entryList(QStringList{"History-unreadable-*"}, QDir::Files), QStringList{});

    // The next start finds the key and the history.
    const QUuid id = store->add(textClip(QStringLiteral("kept")));
    // Closes the first store so that the next open meets the state of a new start. The save count
    // staying at 1 shows that the key was loaded and not made again; a second key would open none
    // of the rows.
    store.reset();
    auto again = HistoryStore::openPersistent(folder, keys, ProductPolicy::defaultLimits);
    EXPECT_EQ(keys.saves, 1);
    ASSERT_EQ(again->items().size(), 1);
    EXPECT_EQ(again->items().first().id, id);
}

TEST_F(HistoryStoreTest, EveryOpenMakesTheFolderAndTheDatabaseFilesPrivate)
{
    // Files made under a permissive mask, as another program or an earlier version may have left them.
    const mode_t mask = ::umask(022);
    // The mask belongs to the whole process, so it is put back even when an ASSERT leaves the test
    // early; later tests would otherwise make their files under it.
    const auto restoreMask = qScopeGuard([&] { ::umask(mask); });
    auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // Drops the file type bits that stat returns in the same field, leaving the permission
        // bits and the three special ones.
        return info.st_mode & 07777;
    };
    const QStringList files = {path(), path() + "-wal", path() + "-shm"};

    struct Case {
        const char* name;
        bool databaseExists; // made and still open through another connection, so its log files exist too
    };
    const Case cases[] = {{"new database", false}, {"existing database", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& file : files)
            QFile::remove(file);
        // Opens the folder up again for each case, since the case before has left it at 0700 and
        // the check would then prove nothing.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        std::unique_ptr<HistoryStore> earlier;
        if (c.databaseExists) {
            // Made through the constructor, which leaves the modes alone, as the 0644 check shows.
            // It stays open during the second open because SQLite removes the -wal and -shm files
            // when the last connection closes.
            earlier = std::make_unique<HistoryStore>(path(), testKey(), ProductPolicy::defaultLimits);
            earlier->add(textClip(QStringLiteral("earlier")));
            for (const QString& file : files)
                ASSERT_EQ(modeOf(file), 0644u) << file.toStdString();
        }
        MemoryKeyStore keys;
        // The key store already holds the key of the existing database. Without it the database
        // would be moved aside as unreadable, and the case would check the modes of a new one.
        keys.key = testKey();
        auto store = HistoryStore::openPersistent(dir.path(), keys, ProductPolicy::defaultLimits);
        EXPECT_EQ(modeOf(dir.path()), 0700u);
        // The log files the new connection makes take the database file's mode.
        store->add(textClip(QStringLiteral("new")));
        for (const QString& file : files)
            EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
        EXPECT_EQ(store->items().size(), c.databaseExists ? 2 : 1);
    }
}

TEST_F(HistoryStoreTest, OpenPersistentFailsWithTheFileSystemsErrorWhenTheFolderCannotBeMade)
{
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    writeFile(dir.filePath(QStringLiteral("file")), "x");
    MemoryKeyStore keys;
    EXPECT_THROW(HistoryStore::openPersistent(dir.filePath(QStringLiteral("file/History")), keys,
                                              ProductPolicy::defaultLimits),
                 FileSystemError);
    // The folder is made before the key store is asked, so a start that fails here has neither
    // read nor created a key.
    EXPECT_EQ(keys.loads, 0);
}

TEST_F(HistoryStoreTest, WithoutAKeyAnOldDatabaseAndItsLogAreMovedAsideNeverDeleted)
{
    // Mere text is enough, because without a key the old files are renamed and not read. Their
    // bytes have to arrive under the new names unchanged.
    writeFile(path(), "old database");
    writeFile(path() + "-wal", "old log");
    MemoryKeyStore keys;
    auto store = HistoryStore::openPersistent(dir.path(), keys, ProductPolicy::defaultLimits);
    EXPECT_TRUE(store->items().isEmpty());
    ASSERT_TRUE(keys.key.has_value());

    // Sorted by name, the database comes before its log, whose name is the same with "-wal" added.
    // The checks on moved[0] and moved[1] depend on that.
    const QStringList moved = QDir(dir.path()).entryList(QStringList{"History-unreadable-*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(moved.size(), 2) << moved.join(' ').toStdString();
    const QRegularExpression name(QStringLiteral("^History-unreadable-(\\d+)\\.sqlite$"));
    const QRegularExpressionMatch match = name.match(moved[0]);
    ASSERT_TRUE(match.hasMatch()) << moved[0].toStdString();
    // openPersistent takes no clock from the caller, so the number in the name is compared with
    // the system time. The few seconds of tolerance cover the time between the move and this line.
    EXPECT_NEAR(match.captured(1).toLongLong(), QDateTime::currentSecsSinceEpoch(), 5);
    // The log must keep the name of its database plus "-wal", since that is where SQLite looks for
    // it when the moved database is opened.
    EXPECT_EQ(moved[1], moved[0] + "-wal");
    EXPECT_EQ(fileBytes(dir.filePath(moved[0])), "old database");
    EXPECT_EQ(fileBytes(dir.filePath(moved[1])), "old log");
}

TEST_F(HistoryStoreTest, ADatabaseThatTheKeyOpensNoRowOfIsMovedAsideLikeOneWithoutItsKey)
{
    struct Case {
        const char* name;
        const char* tamper;      // run on the file written under the old key before it is opened again
        const char* keyOfOpen;   // "old" or "other": the key in the key store at the second open
        QStringList expectedTitles;
        bool movedAside;
    };
    // A database is moved only if it has rows and the key opens none of them. An empty one gives
    // no evidence against the key and stays. Changing `kind` to 9 keeps the rows off the list, but
    // their sealed values still open, so that file stays as well. Items and collections each count
    // as evidence, hence the cases with just one of them.
    const Case cases[] = {
        {"items and a collection under another key", "", "other", {}, true},
        {"only a collection under another key", "DELETE FROM items", "other", {}, true},
        {"only items under another key", "DELETE FROM collections", "other", {}, true},
        {"an empty database under another key", "DELETE FROM items; DELETE FROM collections", "other", {}, false},
        {"some rows unreadable", "UPDATE items SET summary = x'00' WHERE rowid = 1", "old", {"b"}, false},
        {"every row unreadable, but the key opens them", "UPDATE items SET kind = 9", "old", {}, false},
        {"the right key", "", "old", {"a", "b"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that files moved aside in one case are not counted in the
        // next.
        QTemporaryDir folder;
        const QString databasePath = folder.filePath(HistoryStore::databaseFileName);
        MemoryKeyStore keys;
        keys.key = testKey(1);
        {
            auto store = HistoryStore::openPersistent(folder.path(), keys, ProductPolicy::defaultLimits);
            store->add(textClip(QStringLiteral("a")));
            store->add(textClip(QStringLiteral("b")));
            // Adds a collection and a membership, so the cases that delete only items or only
            // collections still leave the other table with a row.
            store->setItem(store->items().first().id, store->createCollection(QStringLiteral("C")).id, true);
        }
        RawDatabase(databasePath).exec(QString::fromUtf8(c.tamper));
        // Read after the raw connection has gone. SQLite writes the log back into the database
        // when the last connection closes, so these bytes hold the tampered state in full.
        const QByteArray before = fileBytes(databasePath);
        // The view compares the characters; comparing the two `const char*` directly would compare
        // addresses.
        if (QByteArrayView(c.keyOfOpen) == "other")
            keys.key = testKey(2);
        // Taken before the second open, to show that the open neither replaces the key nor saves
        // one, even where it has to start a new history.
        const std::optional<SymmetricKey> keyOfOpen = keys.key;

        auto store = HistoryStore::openPersistent(folder.path(), keys, ProductPolicy::defaultLimits);
        // Which rows load, not their order: the two items can be added within the same millisecond, and
        // then their ids decide it.
        QStringList loaded = titles(store->items());
        loaded.sort();
        EXPECT_EQ(loaded, c.expectedTitles);
        // The key in the key store stays as it was: nothing is ever deleted.
        EXPECT_EQ(keys.key, keyOfOpen);
        EXPECT_EQ(keys.saves, 0);

        const QStringList moved = QDir(folder.path()).entryList(QStringList{"History-unreadable-*"}, QDir::Files);
        if (!c.movedAside) {
            EXPECT_TRUE(moved.isEmpty()) << moved.join(' ').toStdString();
            continue;
        }
        // The old file is kept as it was, and opens under its own key; a new history starts beside it.
        ASSERT_EQ(moved.size(), 1) << moved.join(' ').toStdString();
        EXPECT_EQ(fileBytes(folder.filePath(moved[0])), before);
        EXPECT_TRUE(store->collections().isEmpty());
        // The path now holds a new database made for the current key, with none of the old rows
        // carried over.
        EXPECT_EQ(RawDatabase(databasePath).integer(QStringLiteral("SELECT count(*) FROM items")), 0);
        store->add(textClip(QStringLiteral("new")));
        store.reset();
        // A further start under the same key must find the new history and keep it. The store
        // before it is closed first, so this reads the file.
        EXPECT_EQ(titles(HistoryStore::openPersistent(folder.path(), keys, ProductPolicy::defaultLimits)->items()),
                  QStringList{"new"});
        const HistoryStore old(folder.filePath(moved[0]), testKey(1), ProductPolicy::defaultLimits);
        // The moved database opens under its first key with as many listed entries as it has rows,
        // so the move has lost nothing, whichever of the two tables the case had emptied.
        EXPECT_EQ(old.items().size() + old.collections().size(), RawDatabase(folder.filePath(moved[0])).integer(
            QStringLiteral("SELECT (SELECT count(*) FROM items) + (SELECT count(*) FROM collections)")));
    }
}

TEST_F(HistoryStoreTest, MovingAsideNeverReplacesAnEarlierMovedFile)
{
    writeFile(path(), "old database");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The moved name carries whole seconds, so the names of this second and the next three are
    // taken in advance. Whichever of them openPersistent arrives at, it meets a file that is
    // already there.
    for (qint64 s = now; s <= now + 3; ++s)
        writeFile(dir.filePath(QStringLiteral("History-unreadable-%1.sqlite").arg(s)), "earlier");
    MemoryKeyStore keys;
    const HistoryError error = historyErrorOf([&] { HistoryStore::openPersistent(dir.path(), keys, ProductPolicy::defaultLimits); });
    EXPECT_EQ(error.kind(), HistoryError::Kind::keyUnavailable);
    // The failed move has left no new key behind, so the next start is again one without a key and
    // finds the old database in its place.
    EXPECT_FALSE(keys.key.has_value());
    EXPECT_EQ(fileBytes(path()), "old database");
    for (qint64 s = now; s <= now + 3; ++s)
        EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("History-unreadable-%1.sqlite").arg(s))), "earlier");
}

TEST_F(HistoryStoreTest, KeyStoreFailuresAreKeyUnavailable)
{
    struct Case {
        const char* name;
        std::optional<std::int32_t> loadFailure;
        std::optional<std::int32_t> saveFailure;
        bool forgetsSaves;
    };
    // The failures sit at different points of the start: reading the key, saving a new one, and a
    // save that reports no failure but keeps nothing. The last can be noticed only by reading the
    // key back after saving it.
    const Case cases[] = {
        {"read fails", -25308, std::nullopt, false},
        {"save fails", std::nullopt, -25293, false},
        {"save is lost", std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        writeFile(folder.filePath(HistoryStore::databaseFileName), "old database");
        MemoryKeyStore keys;
        keys.loadFailure = c.loadFailure;
        keys.saveFailure = c.saveFailure;
        keys.forgetsSaves = c.forgetsSaves;
        const HistoryError error =
            historyErrorOf([&] { HistoryStore::openPersistent(folder.path(), keys, ProductPolicy::defaultLimits); });
        EXPECT_EQ(error.kind(), HistoryError::Kind::keyUnavailable) << c.name;
        // The key store gave an error code in these two cases, and the text passes it on. A lost
        // save has no code to show, so its text is not checked here.
        if (c.loadFailure || c.saveFailure) {
            EXPECT_TRUE(error.text().startsWith("Keychain error ")) << c.name << ": " << error.text().toStdString();
        }
        // The old database is still there, under one name or the other.
        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        EXPECT_EQ(files.size(), 1) << c.name;
        EXPECT_EQ(fileBytes(folder.filePath(files.value(0))), "old database") << c.name;
        // Tells the order of the steps. A failed read stops before anything is moved, so the
        // database keeps its name; a new key is saved after the move, so a failed or lost save
        // leaves the database under its moved name.
        EXPECT_EQ(c.loadFailure.has_value(), files.value(0) == HistoryStore::databaseFileName) << c.name;
    }
}

TEST_F(HistoryStoreTest, ADatabaseOfANewerVersionIsLeftUntouched)
{
    {
        RawDatabase raw(path());
        // A version number above the one the store knows, with a table whose columns are not the
        // store's. Opening must stop at the number, before it creates or changes tables.
        raw.exec(QStringLiteral("CREATE TABLE items (id TEXT); PRAGMA user_version = 2;"));
    }
    const QByteArray before = fileBytes(path());
    const HistoryError error = historyErrorOf([&] { open(); });
    EXPECT_EQ(error, HistoryError::database(QStringLiteral("History was created by a newer version of the app.")));
    // Comparing the bytes catches even a change that would leave the tables as they were, such as
    // a new version number or journal mode in the file header.
    EXPECT_EQ(fileBytes(path()), before);
}

// Loading

TEST_F(HistoryStoreTest, UnreadableRowsAreSkippedAndLeftInTheFile)
{
    struct Case {
        const char* name;
        const char* tamper; // ?1 is the id text of the row to spoil, ?2 that of another row
    };
    // The first case changes exactly one byte: substr counts from 1, so bytes 1 to 20 and 22
    // onwards stay, and byte 21 becomes 01 if it was 00 and otherwise 00. The cast is needed
    // because || gives text. The second case moves in an intact value that was sealed for another
    // row, which must not open either, since the row's id is part of the sealing. The others spoil
    // columns that are stored unsealed.
    const Case cases[] = {
        {"altered summary",
         "UPDATE items SET summary = CAST(substr(summary, 1, 20) || CASE WHEN substr(summary, 21, 1) = x'00' "
         "THEN x'01' ELSE x'00' END || substr(summary, 22) AS BLOB) WHERE id = ?1"},
        {"summary of another row", "UPDATE items SET summary = (SELECT summary FROM items WHERE id = ?2) WHERE id = ?1"},
        {"empty summary", "UPDATE items SET summary = x'' WHERE id = ?1"},
        {"unknown kind", "UPDATE items SET kind = 4 WHERE id = ?1"},
        {"negative kind", "UPDATE items SET kind = -1 WHERE id = ?1"},
        {"unknown origin", "UPDATE items SET origin = 2 WHERE id = ?1"},
        {"id that is no id", "UPDATE items SET id = 'not-an-id' WHERE id = ?1"},
    };
    for (const Case& c : cases) {
        // All three files have to go: a log left over from the case before would lie beside a
        // database it does not belong to.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path() + suffix);
        const QList<QUuid> ids = addAndClose({"kept", "spoilt", "also kept"});
        {
            RawDatabase raw(path());
            QString statement = QString::fromUtf8(c.tamper);
            // Text replacement, because exec takes a finished statement and no bound values. The
            // row to spoil is the middle one, so a row on either side shows that loading goes on
            // past it.
            statement.replace("?1", "'" + SealedEnvelope::idText(ids[1]) + "'");
            statement.replace("?2", "'" + SealedEnvelope::idText(ids[0]) + "'");
            raw.exec(statement);
        }
        auto store = open();
        EXPECT_EQ(titles(store->items()), (QStringList{"also kept", "kept"})) << c.name;
        // The unlisted row is still counted, so loading leaves out what it cannot read and does
        // not delete it.
        EXPECT_EQ(RawDatabase(path()).integer(QStringLiteral("SELECT count(*) FROM items")), 3) << c.name;
    }
}

TEST_F(HistoryStoreTest, MembershipsOfCollectionsThatDidNotLoadAreLeftOutAndKeptInTheFile)
{
    QList<QUuid> ids;
    QUuid kept;
    {
        auto store = open();
        ids = addTexts(*store, {"a", "b"});
        kept = store->createCollection(QStringLiteral("Kept")).id;
        const QUuid unreadable = store->createCollection(QStringLiteral("Unreadable")).id;
        store->setItem(ids[0], kept, true);
        store->setItem(ids[0], unreadable, true);
        store->setItem(ids[1], unreadable, true);
        // A single byte is no sealed name, so the collection cannot load, while its row and the
        // memberships pointing to it stay valid for SQLite.
        RawDatabase(path()).exec(QStringLiteral("UPDATE collections SET name = x'00' WHERE id = '%1'")
                                     .arg(SealedEnvelope::idText(unreadable)));
    }
    auto store = open();
    EXPECT_EQ(names(store->collections()), QStringList{"Kept"});
    EXPECT_EQ(findItem(*store, ids[0])->collectionIDs, QSet<QUuid>{kept});
    EXPECT_TRUE(findItem(*store, ids[1])->collectionIDs.isEmpty());
    // The two memberships of the unreadable collection and the one of the kept collection are all
    // still there, though only the last appears in the list.
    EXPECT_EQ(RawDatabase(path()).integer(QStringLiteral("SELECT count(*) FROM collection_items")), 3);
}

TEST_F(HistoryStoreTest, ARowWithALowerCaseIdIsRead)
{
    const QUuid id = addAndClose({"lower"}).first();
    // Summaries open only for the id they were sealed for, so the text has to be parsed into an id
    // before it is used; using it as it stands in the file would fail here.
    RawDatabase(path()).exec(QStringLiteral("UPDATE items SET id = lower(id)"));
    auto store = open();
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items().first().id, id);
}

TEST_F(HistoryStoreTest, ItemsOfEqualTimesComeInDescendingIdOrder)
{
    HistoryStore store(std::nullopt, testKey(), ProductPolicy::defaultLimits, clock.clock());
    for (int i = 0; i < 20; ++i)
        store.add(textClip(QString::number(i))); // the clock stands still
    const QList<ClipItem>& items = store.items();
    ASSERT_EQ(items.size(), 20);
    // Compares neighbours strictly, so two equal ids would fail as well. With use and creation
    // times the same for all twenty, the id alone decides.
    for (qsizetype i = 1; i < items.size(); ++i) {
        EXPECT_GT(SealedEnvelope::idText(items[i - 1].id), SealedEnvelope::idText(items[i].id));
    }
}

TEST_F(HistoryStoreTest, RecencyOrderIsLastUseThenCreationThenId)
{
    const QDateTime t0 = clock.now();
    const QUuid low = QUuid::fromString(QStringLiteral("10000000-0000-0000-0000-000000000000"));
    const QUuid high = QUuid::fromString(QStringLiteral("F0000000-0000-0000-0000-000000000000"));
    // The variant bits differ between these two ids; the order is still that of their texts.
    const QUuid smallerText = QUuid::fromString(QStringLiteral("10000000-0000-0000-0000-000000000001"));
    const QUuid greaterText = QUuid::fromString(QStringLiteral("10000000-0000-0000-C000-000000000000"));
    auto item = [&](QUuid id, qint64 created, qint64 used) {
        return ClipItem(id, ClipKind::text, t0.addMSecs(created), t0.addMSecs(used), false, 0, ClipSummary{}, {});
    };
    // Each comparison gives the item expected first a lower value in the fields that come later in
    // the order: here the low id and the earlier creation lose to the later use.
    EXPECT_TRUE(HistoryStore::recencyOrder(item(low, 0, 2), item(high, 1, 1)));
    EXPECT_TRUE(HistoryStore::recencyOrder(item(low, 1, 1), item(high, 0, 1)));
    EXPECT_TRUE(HistoryStore::recencyOrder(item(high, 0, 0), item(low, 0, 0)));
    // An item must not come before itself; std::sort requires that of its comparison.
    EXPECT_FALSE(HistoryStore::recencyOrder(item(low, 0, 0), item(low, 0, 0)));
    EXPECT_TRUE(HistoryStore::recencyOrder(item(greaterText, 0, 0), item(smallerText, 0, 0)));
}

TEST_F(HistoryStoreTest, CollectionsLoadInTheOrderOfAFileBrowser)
{
    {
        auto store = open();
        for (const char* name : {"Item 10", "item 2", "Item 1", "beta", "Alpha"})
            store->createCollection(QString::fromUtf8(name));
    }
    auto store = open();
    // Letter case is ignored, so "beta" stands between "Alpha" and "Item 1", and digits compare as
    // numbers, so 2 comes before 10.
    EXPECT_EQ(names(store->collections()), (QStringList{"Alpha", "beta", "Item 1", "item 2", "Item 10"}));
}

TEST_F(HistoryStoreTest, ReadingOnDemandGoesToTheFile)
{
    auto store = open();
    const QUuid id = store->add(textClip(QStringLiteral("gone")));
    // Deleted behind the store's back: the item is still in its list, so a notFound for it shows
    // that previews and payloads are fetched from the file on each call.
    RawDatabase(path()).exec(QStringLiteral("DELETE FROM items"));
    EXPECT_EQ(historyErrorOf([&] { store->preview(id); }), HistoryError::notFound());
    EXPECT_EQ(historyErrorOf([&] { store->payload(id); }), HistoryError::notFound());
    EXPECT_EQ(historyErrorOf([&] { store->payload(QUuid::createUuid()); }), HistoryError::notFound());

    const QUuid other = store->add(textClip(QStringLiteral("spoilt")));
    // The preview is sealed under the same key and for the same row, but for another column. It
    // must not open as a payload, so the column is part of the sealing too.
    RawDatabase(path()).exec(QStringLiteral("UPDATE items SET payload = preview"));
    EXPECT_THROW(store->payload(other), CryptoError);

    // A value that opens but is not a payload fails to decode.
    const QByteArray notAPayload = SealedEnvelope::seal(Cipher(testKey()), PropertyList::string(QStringLiteral("text")),
                                                        other, SealedEnvelope::payloadColumn);
    RawDatabase(path()).exec(QStringLiteral("UPDATE items SET payload = X'%1'").arg(QString::fromLatin1(notAPayload.toHex())));
    EXPECT_THROW(store->payload(other), CoderError);
}

// Adding and de-duplication

TEST_F(HistoryStoreTest, CopyingTheSameTextAgainBringsTheItemToTheTop)
{
    auto store = open();
    const QList<QUuid> ids = addTexts(*store, {"same", "other"});
    const QDateTime created = findItem(*store, ids[0])->createdAt;
    clock.advance(5000);
    CapturedClip again = textClip(QStringLiteral("same"));
    // A format is added beside the same text. The copy still counts as a repeat, so the hash does
    // not cover this format, and the stored payload must be replaced by the newer one.
    again.payload.items.first().insert(QStringLiteral("public.html"), "<b>same</b>");
    EXPECT_EQ(store->add(again), ids[0]);
    ASSERT_EQ(store->items().size(), 2);
    const ClipItem& top = store->items().first();
    EXPECT_EQ(top.id, ids[0]);
    // A repeat moves the time of last use and leaves the time of creation, which is why the clock
    // was advanced by five seconds in between.
    EXPECT_EQ(top.createdAt, created);
    EXPECT_EQ(top.lastUsedAt, clock.now());
    EXPECT_EQ(store->payload(ids[0]), again.payload);
    expectFileAgrees(*store);
}

TEST_F(HistoryStoreTest, TheKindIsPartOfTheContentHash)
{
    auto store = open();
    // The same text as two kinds gives two items, so a link and a plain text with equal characters
    // do not replace each other.
    const QUuid text = store->add(textClip(QStringLiteral("https://example.com"), ClipKind::text));
    const QUuid link = store->add(textClip(QStringLiteral("https://example.com"), ClipKind::link));
    EXPECT_NE(text, link);
    EXPECT_EQ(store->items().size(), 2);
}

TEST_F(HistoryStoreTest, ARepeatedCopyKeepsPinAndCollections)
{
    auto store = open();
    const QUuid id = store->add(textClip(QStringLiteral("pinned")));
    store->setPinned(id, true);
    const QUuid a = store->createCollection(QStringLiteral("A")).id;
    const QUuid b = store->createCollection(QStringLiteral("B")).id;
    store->setItem(id, a, true);
    store->setItem(id, b, true);
    clock.advance(1000);
    EXPECT_EQ(store->add(textClip(QStringLiteral("pinned"))), id);
    const ClipItem* item = findItem(*store, id);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isPinned);
    // A repeat rewrites the row, and replacing it by deleting and inserting would take its
    // memberships with it; pin and collections have to come through.
    EXPECT_EQ(item->collectionIDs, (QSet<QUuid>{a, b}));
    expectFileAgrees(*store);
}

TEST_F(HistoryStoreTest, ARepeatedCopyOfAnUnlistedRowListsItAsTheFileHasIt)
{
    QUuid id;
    QUuid collection;
    QDateTime created;
    {
        auto store = open();
        id = store->add(textClip(QStringLiteral("secret")));
        created = clock.now();
        store->setPinned(id, true);
        collection = store->createCollection(QStringLiteral("C")).id;
        store->setItem(id, collection, true);
        // A collection that will not load: its membership is not listed either.
        const QUuid unreadable = store->createCollection(QStringLiteral("Unreadable")).id;
        store->setItem(id, unreadable, true);
        RawDatabase(path()).exec(QStringLiteral("UPDATE collections SET name = x'00' WHERE id = '%1'")
                                     .arg(SealedEnvelope::idText(unreadable)));
    }
    // Spoils just the summary. Content hash, pin, times and memberships stay readable, and a
    // repeated copy recovers the item from those.
    RawDatabase(path()).exec(QStringLiteral("UPDATE items SET summary = x''"));
    clock.advance(60'000);
    auto store = open();
    EXPECT_TRUE(store->items().isEmpty());
    // The list is empty, so the match has to come from the hash in the file. The add gives the row
    // a new summary under its old id and lists it with the creation time and pin found there.
    EXPECT_EQ(store->add(textClip(QStringLiteral("secret"))), id);
    const ClipItem* item = findItem(*store, id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->createdAt, created);
    EXPECT_TRUE(item->isPinned);
    EXPECT_EQ(item->collectionIDs, QSet<QUuid>{collection});
    expectFileAgrees(*store);
}

TEST_F(HistoryStoreTest, ARepeatedCopyOfARowWhoseIdIsNoIdOverwritesItUnderANewId)
{
    // The row of "damaged" has its id spoilt, and its membership too where that can hold it; ?1 stands for
    // the column.
    struct Case {
        const char* name;
        const char* damage;
        const char* membership;
        bool keepsMembership; // whether the membership still names the row
    };
    // The damage is an SQL expression for `id`, the membership one for `item_id`. In the second
    // case the id X becomes {X} in both tables, so they still match. In the last the id becomes
    // NULL while "?1" sets `item_id` to itself, so the membership names an id that no row has any
    // more.
    const Case cases[] = {
        {"text that is no id", "'not-an-id'", "'not-an-id'", true},
        {"an id in braces", "'{' || ?1 || '}'", "'{' || ?1 || '}'", true},
        {"bytes that are no id", "CAST('not-an-id' AS BLOB)", "CAST('not-an-id' AS BLOB)", true},
        {"no id at all", "NULL", "?1", false},
    };
    // Every column of the rows and memberships other than the damaged row's, in the file's order.
    const auto othersOf = [&](const QString& damagedRow) {
        RawDatabase raw(path());
        // quote() shows whether an id is text or a blob, so a mere change of type is noticed too.
        // Items are told apart by rowid, since the damaged row has no id to exclude it by.
        return raw.blob(QStringLiteral("SELECT group_concat(r, ';') FROM (SELECT quote(id) || kind || origin || "
                                       "created_at || last_used_at || pinned || byte_size || hex(content_hash) || "
                                       "hex(summary) || hex(preview) || hex(payload) AS r FROM items WHERE rowid <> %1 "
                                       "ORDER BY rowid)")
                            .arg(damagedRow))
            + raw.blob(QStringLiteral("SELECT group_concat(quote(collection_id) || quote(item_id), ';') FROM "
                                      "(SELECT * FROM collection_items ORDER BY rowid) WHERE item_id IN "
                                      "(SELECT id FROM items WHERE rowid <> %1)")
                           .arg(damagedRow))
            + raw.blob(QStringLiteral("SELECT group_concat(id || hex(name) || created_at) FROM collections"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path() + suffix);
        QList<QUuid> ids;
        QUuid collection;
        QDateTime created;
        {
            auto store = open();
            ids = addTexts(*store, {"before", "pinned before", "damaged", "after", "pinned after"});
            // Pins the second, third and fifth text, so the damaged row has a pin to keep and
            // there is a pinned and an unpinned neighbour on each side.
            for (const int pinned : {1, 2, 4})
                store->setPinned(ids[pinned], true);
            collection = store->createCollection(QStringLiteral("C")).id;
            store->setItem(ids[2], collection, true);
            store->setItem(ids[3], collection, true);
            created = findItem(*store, ids[2])->createdAt;
        }
        const QString damagedText = "'" + SealedEnvelope::idText(ids[2]) + "'";
        // Looked up before the id is spoilt. The rowid is the one name of the row that outlives
        // the damage, and it shows at the end that the row was overwritten in place.
        const QString damagedRow =
            QString::number(RawDatabase(path()).integer("SELECT rowid FROM items WHERE id = " + damagedText));
        RawDatabase(path()).exec(QStringLiteral("UPDATE items SET id = %1 WHERE id = %2; "
                                                "UPDATE collection_items SET item_id = %3 WHERE item_id = %2")
                                     .arg(QString::fromUtf8(c.damage).replace("?1", "id"), damagedText,
                                          QString::fromUtf8(c.membership).replace("?1", "item_id")));
        // The state of the other rows after the damage and before the repeat; the comparison at
        // the end catches an update that reaches more than its one row.
        const QByteArray others = othersOf(damagedRow);

        clock.advance(60'000);
        auto store = open();
        ASSERT_EQ(titles(store->items()), (QStringList{"pinned after", "after", "pinned before", "before"}));
        QUuid id;
        EXPECT_NO_THROW(id = store->add(textClip(QStringLiteral("damaged"))));
        EXPECT_FALSE(id.isNull());
        // Even the id in braces is not taken up again. The row gets a new id, and the sealed
        // values are written anew for it.
        EXPECT_NE(id, ids[2]);
        EXPECT_EQ(titles(store->items()), (QStringList{"damaged", "pinned after", "after", "pinned before", "before"}));
        const ClipItem* item = findItem(*store, id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->createdAt, created);
        EXPECT_EQ(item->lastUsedAt, clock.now());
        EXPECT_TRUE(item->isPinned);
        // A membership that still matched the damaged id moves to the new id along with the row.
        // In the NULL case nothing matched, so the item is in no collection.
        EXPECT_EQ(item->collectionIDs, c.keepsMembership ? QSet<QUuid>{collection} : QSet<QUuid>{});
        EXPECT_EQ(store->payload(id), textClip(QStringLiteral("damaged")).payload);
        // The same rowid under the new id, and the count of five below, mean that no second row
        // was added beside the damaged one.
        EXPECT_EQ(RawDatabase(path()).integer("SELECT rowid FROM items WHERE id = '" + SealedEnvelope::idText(id) + "'"),
                  damagedRow.toLongLong());
        EXPECT_EQ(RawDatabase(path()).integer(QStringLiteral("SELECT count(*) FROM items")), 5);
        EXPECT_EQ(othersOf(damagedRow), others);
        expectFileAgrees(*store);
    }
}

TEST_F(HistoryStoreTest, ContentUpToTwentyMebibytesIsKept)
{
    auto store = open();
    Notifications notified(*store);
    // One byte over the limit is refused before anything is written or announced, as the two
    // checks below show.
    const HistoryError error = historyErrorOf([&] { store->add(sizedClip(QStringLiteral("big"), ProductPolicy::maxItemBytes + 1)); });
    EXPECT_EQ(error, HistoryError::oversized());
    EXPECT_EQ(notified.items, 0);
    EXPECT_EQ(RawDatabase(path()).integer(QStringLiteral("SELECT count(*) FROM items")), 0);

    // The limit is inclusive and measures the content. The stored size, which includes the
    // overhead of sealing, may be larger.
    const QUuid id = store->add(sizedClip(QStringLiteral("big"), ProductPolicy::maxItemBytes));
    EXPECT_EQ(store->payload(id).byteCount(), ProductPolicy::maxItemBytes);
}

TEST_F(HistoryStoreTest, StoredSizeIsTheSumOfTheThreeSealedValues)
{
    auto store = open();
    const QUuid id = store->add(textClip(QStringLiteral("sized")));
    RawDatabase raw(path());
    // A value worked out by SQLite from the stored columns, independent of the store's own
    // arithmetic. The list and the `byte_size` column both have to match it, since the limits are
    // reckoned with that figure.
    const qint64 sealed = raw.integer(QStringLiteral("SELECT length(summary) + length(preview) + length(payload) FROM items"));
    EXPECT_EQ(findItem(*store, id)->byteSize, sealed);
    EXPECT_EQ(raw.integer(QStringLiteral("SELECT byte_size FROM items")), sealed);
    EXPECT_EQ(raw.integer(QStringLiteral("SELECT length(content_hash) FROM items")), 32);
    EXPECT_EQ(raw.integer(QStringLiteral("SELECT origin FROM items")), 1);
    EXPECT_EQ(raw.integer(QStringLiteral("SELECT pinned FROM items")), 0);
}

TEST_F(HistoryStoreTest, AddingToAFullHistoryEvictsTheLeastRecentlyUsed)
{
    auto store = open(limitsOf(10));
    // Eleven texts for ten places: "t0", used longest ago, goes, and "t1" becomes the last in the
    // list.
    const QList<QUuid> ids = addTexts(*store, numbered("t", 11));
    EXPECT_EQ(store->items().size(), 10);
    EXPECT_EQ(findItem(*store, ids[0]), nullptr);
    EXPECT_NE(findItem(*store, ids[1]), nullptr);
    expectFileAgrees(*store);
}

TEST_F(HistoryStoreTest, ANewItemBeyondTenPinnedOnesIsEvictedAtOnceButItsIdReturned)
{
    auto store = open(limitsOf(10));
    // With all ten places pinned, the next text is the only item that may be evicted, although it
    // is the most recently used.
    for (const QUuid& id : addTexts(*store, numbered("p", 10)))
        store->setPinned(id, true);
    clock.advance(1);
    const QUuid id = store->add(textClip(QStringLiteral("new")));
    // The add itself has succeeded, so the caller gets an id and no error, but the id may already
    // be unlisted when add returns.
    EXPECT_FALSE(id.isNull());
    EXPECT_EQ(findItem(*store, id), nullptr);
    EXPECT_EQ(store->items().size(), 10);
    expectFileAgrees(*store);
}

TEST(HistoryEvictions, SelectsExpiredThenLeastRecentlyUsedUnpinned)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const QUuid ids[] = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(),
                         QUuid::createUuid()};
    // Creation and last use are the same moment, given in milliseconds before `now`, so a larger
    // number means an item used longer ago.
    auto item = [&](int n, qint64 usedAgoMsecs, bool pinned, qint64 bytes = 100) {
        return ClipItem(ids[n], ClipKind::text, now.addMSecs(-usedAgoMsecs), now.addMSecs(-usedAgoMsecs), pinned,
                        bytes, ClipSummary{}, {});
    };
    const qint64 hour = 3'600'000;
    struct Case {
        const char* name;
        QList<ClipItem> items;
        // Passed to evictions as they stand. A limit of two items is possible here, whereas a
        // store would raise it to ten.
        HistoryLimits limits;
        QList<QUuid> expected;
    };
    // Expired items come first, in the order given and not by age; then the unpinned ones used
    // longest ago, until count and bytes fit. In the byte case 150 exceeds 100, item 2 goes and
    // the remaining 100 fit exactly. In the mixed case item 0 expires, three are left for two
    // places, and item 3, used 30 ms ago, goes next.
    const Case cases[] = {
        {"used exactly maxAge ago stays", {item(0, hour, false)}, limitsOf(10, 1 << 30, 3600), {}},
        {"used a moment earlier expires", {item(0, hour + 1, false)}, limitsOf(10, 1 << 30, 3600), {ids[0]}},
        {"pinned never expires", {item(0, 365 * 24 * hour, true)}, limitsOf(10, 1 << 30, 3600), {}},
        {"expired in the given order",
         {item(0, 2 * hour, false), item(1, 3 * hour, false), item(2, 0, false)},
         limitsOf(10, 1 << 30, 3600),
         {ids[0], ids[1]}},
        {"count: least recently used first, pinned passed over",
         {item(0, 10, false), item(1, 40, true), item(2, 30, false), item(3, 20, false)},
         limitsOf(2),
         {ids[2], ids[3]}},
        {"bytes: until the rest fits",
         {item(0, 10, false, 50), item(1, 20, false, 50), item(2, 30, false, 50)},
         limitsOf(10, 100),
         {ids[2]}},
        {"pinned alone over the bytes: every unpinned goes, pinned stay",
         {item(0, 10, true, 300), item(1, 5, false, 1), item(2, 50, true, 300), item(3, 1, false, 1)},
         limitsOf(10, 200),
         {ids[1], ids[3]}},
        {"expired first, then the limits",
         {item(0, 2 * hour, false), item(1, 10, false), item(2, 20, false), item(3, 30, false)},
         limitsOf(2, 1 << 30, 3600),
         {ids[0], ids[3]}},
        {"within the limits nothing", {item(0, 1, false), item(1, 2, true)}, limitsOf(2, 200), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryStore::evictions(c.items, c.limits, now), c.expected) << c.name;
}

TEST_F(HistoryStoreTest, ExpiredItemsGoWhenTheStoreOpensAndOnTheNextAdd)
{
    QList<QUuid> ids;
    {
        auto store = open(limitsOf(100, 1 << 30, 3600));
        ids = addTexts(*store, {"old", "pinned old", "fresh"});
        store->setPinned(ids[1], true);
    }
    clock.advance(3'600'000 - 2); // "old" was used exactly an hour ago: not expired yet
    {
        auto store = open(limitsOf(100, 1 << 30, 3600));
        EXPECT_EQ(store->items().size(), 3);
    }
    // The texts were used at 1, 2 and 3 ms. The clock now stands at 3,600,003, so "old" is
    // 3,600,002 ms old and expires, "pinned old" is past the hour too but pinned, and "fresh" is
    // exactly an hour old and stays.
    clock.advance(2);
    auto store = open(limitsOf(100, 1 << 30, 3600));
    EXPECT_EQ(titles(store->items()), (QStringList{"fresh", "pinned old"}));
}

TEST_F(HistoryStoreTest, LoweringTheLimitsEvictsOnceAndNotifiesOnce)
{
    auto store = open();
    const QList<QUuid> ids = addTexts(*store, numbered("n", 50));
    Notifications notified(*store);
    store->setLimits(limitsOf(10));
    EXPECT_EQ(store->limits(), limitsOf(10));
    EXPECT_EQ(notified.limits, 1);
    EXPECT_EQ(notified.items, 1); // one transaction, one change of the list
    EXPECT_EQ(store->items().size(), 10);
    // Of fifty texts the ten newest stay, ids[40] to ids[49], and the oldest of these is last in
    // the list.
    EXPECT_EQ(store->items().last().id, ids[40]);
    expectFileAgrees(*store);

    store->setLimits(limitsOf(10));
    // The comparison with the current limits comes after the clamping, so asking for 5 items while
    // 10 are in force is no change and sends no signal.
    store->setLimits(limitsOf(5)); // clamps to 10 items
    EXPECT_EQ(notified.limits, 1);
    EXPECT_EQ(notified.items, 1);
    EXPECT_EQ(store->limits().maxItems, 10);
}

TEST_F(HistoryStoreTest, LimitsAreHeldClamped)
{
    HistoryStore store(std::nullopt, testKey(), HistoryLimits{0, 0, 0}, clock.clock());
    // Zeros are raised to the lowest values the store accepts: an hour, ten items and 20,971,520
    // bytes. The tests that need small limits are built on these.
    EXPECT_EQ(store.limits(), (HistoryLimits{3600, 10, 20'971'520}));
}

TEST_F(HistoryStoreTest, DeletingRemovesItemsAndTheirMemberships)
{
    auto store = open();
    const QList<QUuid> ids = addTexts(*store, {"a", "b", "c"});
    const QUuid collection = store->createCollection(QStringLiteral("C")).id;
    store->setItem(ids[0], collection, true);
    Notifications notified(*store);
    // The id in the middle belongs to no item. It must not stop the call before the third id is
    // reached.
    store->deleteItems({ids[0], QUuid::createUuid(), ids[2]});
    EXPECT_EQ(titles(store->items()), QStringList{"b"});
    EXPECT_EQ(notified.items, 1);
    EXPECT_EQ(RawDatabase(path()).integer(QStringLiteral("SELECT count(*) FROM collection_items")), 0);

    // An empty list returns without a signal, unlike a list that holds just an unknown id, which
    // still counts as a change.
    store->deleteItems({});
    EXPECT_EQ(notified.items, 1);
}

TEST_F(HistoryStoreTest, MarkingUsedMovesTheItemToTheTop)
{
    auto store = open();
    const QList<QUuid> ids = addTexts(*store, {"a", "b", "c"});
    clock.advance(10);
    store->markUsed(ids[0]);
    EXPECT_EQ(titles(store->items()), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(store->items().first().lastUsedAt, clock.now());
    expectFileAgrees(*store);

    store->deleteItems({ids[1]});
    Notifications notified(*store);
    // A copy, not a reference to the store's list, so that the comparison below can notice a
    // change.
    const auto before = store->items();
    EXPECT_EQ(historyErrorOf([&] { store->markUsed(ids[1]); }), HistoryError::notFound());
    EXPECT_EQ(store->items(), before);
    EXPECT_EQ(notified.items, 0);
}

// Pins

TEST_F(HistoryStoreTest, PinningWithinTheItemLimit)
{
    auto store = open(limitsOf(10));
    const QList<QUuid> ids = addTexts(*store, numbered("p", 10));
    // The pin limit is the item limit itself. With ten of ten pinned, the check on the eleventh
    // has no room left.
    for (const QUuid& id : ids)
        store->setPinned(id, true); // reaching the limit exactly is allowed
    EXPECT_EQ(store->usage().pinnedCount, 10);
    EXPECT_NO_THROW(store->setPinned(ids[3], true)); // already pinned: not checked
    EXPECT_TRUE(store->isPinnedStorageNearLimit());

    // An eleventh item can only stay listed when its eviction failed; pinning it is then refused.
    RawDatabase(path()).exec(QStringLiteral(
        "CREATE TRIGGER keep BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT, 'deletion refused'); END"));
    clock.advance(1);
    QUuid eleventh;
    const HistoryError evictionFailure = historyErrorOf([&] { store->add(textClip(QStringLiteral("eleventh"))); });
    EXPECT_EQ(evictionFailure, HistoryError::database(QStringLiteral("deletion refused")));
    ASSERT_EQ(store->items().size(), 11); // stored and listed before the eviction failed
    // The add ended in an exception, so it returned no id; the newest item at the top of the list
    // is the one it stored. Storing and evicting are separate steps, and the failure of the second
    // does not undo the first.
    eleventh = store->items().first().id;
    expectFileAgrees(*store);

    EXPECT_EQ(historyErrorOf([&] { store->setPinned(eleventh, true); }), HistoryError::pinnedLimitReached());
    EXPECT_FALSE(findItem(*store, eleventh)->isPinned);
    // Unpinning one makes nine, so the eleventh item can become the tenth pinned one. The trigger
    // is still there, but it stops deletions and not updates.
    store->setPinned(ids[0], false);
    EXPECT_FALSE(findItem(*store, ids[0])->isPinned);
    store->setPinned(eleventh, true);
    EXPECT_TRUE(findItem(*store, eleventh)->isPinned);
    expectFileAgrees(*store);
}

TEST_F(HistoryStoreTest, PinningWithinTheByteLimit)
{
    const qint64 maxBytes = 20'971'520;
    auto store = open(limitsOf(10, maxBytes));
    // All three lengths are measured first, while nothing is pinned and deletions still work. The
    // sizes are chosen so that A and B make 20,000,000 + 971,520 = 20,971,520, exactly the limit,
    // and C is one byte more than B.
    const qsizetype bigBytes = payloadBytesFor(*store, QStringLiteral("A"), 20'000'000);
    const qsizetype fitsBytes = payloadBytesFor(*store, QStringLiteral("B"), 971'520);
    const qsizetype tooBigBytes = payloadBytesFor(*store, QStringLiteral("C"), 971'521);

    const QUuid big = store->add(sizedClip(QStringLiteral("A"), bigBytes));
    store->setPinned(big, true);

    // Pinned items at exactly the byte limit are allowed.
    clock.advance(1);
    const QUuid fits = store->add(sizedClip(QStringLiteral("B"), fitsBytes));
    store->setPinned(fits, true);
    EXPECT_EQ(store->usage().pinnedBytes, maxBytes);
    store->setPinned(fits, false);
    // Makes room for C while deletions still work, leaving just the pinned A in the store.
    store->deleteItems({fits});

    // One byte more can only stay listed when its eviction failed; pinning it is then refused.
    RawDatabase(path()).exec(QStringLiteral(
        "CREATE TRIGGER keep BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT, 'deletion refused'); END"));
    clock.advance(1);
    EXPECT_THROW(store->add(sizedClip(QStringLiteral("C"), tooBigBytes)), HistoryError);
    // A copy, since the refused pin below could otherwise change the very item it is checked
    // against.
    const ClipItem tooBig = store->items().first();
    ASSERT_EQ(tooBig.byteSize, 971'521);
    EXPECT_EQ(historyErrorOf([&] { store->setPinned(tooBig.id, true); }), HistoryError::pinnedLimitReached());
    EXPECT_FALSE(store->items().first().isPinned);
    expectFileAgrees(*store);
}

TEST_F(HistoryStoreTest, UsageFiguresAndTheNearLimitWarning)
{
    HistoryStore store(std::nullopt, testKey(), limitsOf(10, 20'971'520), clock.clock());
    EXPECT_EQ(store.usage(), StorageUsage{});
    const QList<QUuid> ids = addTexts(store, numbered("u", 9));
    EXPECT_FALSE(store.isPinnedStorageNearLimit());
    qint64 bytes = 0;
    for (const ClipItem& item : store.items())
        bytes += item.byteSize;
    // Seven pinned of ten is below the warning and eight is on it, so the line lies at four
    // fifths, with the boundary included.
    for (int i = 0; i < 7; ++i)
        store.setPinned(ids[i], true);
    const StorageUsage usage = store.usage();
    EXPECT_EQ(usage.itemCount, 9);
    EXPECT_EQ(usage.bytes, bytes);
    EXPECT_EQ(store.totalBytes(), bytes);
    EXPECT_EQ(usage.pinnedCount, 7);
    EXPECT_FALSE(store.isPinnedStorageNearLimit());
    store.setPinned(ids[7], true); // 8 of 10
    EXPECT_TRUE(store.isPinnedStorageNearLimit());

    // By bytes: 16,777,216 pinned of 20,971,520.
    HistoryStore bytesStore(std::nullopt, testKey(), limitsOf(1000, 20'971'520), clock.clock());
    const QUuid below = bytesStore.add(sizedClip(QStringLiteral("p"), payloadBytesFor(bytesStore, "p", 16'777'215)));
    bytesStore.setPinned(below, true);
    EXPECT_FALSE(bytesStore.isPinnedStorageNearLimit());
    // The two items together would exceed the byte limit, so the first makes room before the
    // second is measured and added.
    bytesStore.deleteItems({below});
    const QUuid at = bytesStore.add(sizedClip(QStringLiteral("p"), payloadBytesFor(bytesStore, "p", 16'777'216)));
    ASSERT_EQ(findItem(bytesStore, at)->byteSize, 16'777'216);
    bytesStore.setPinned(at, true);
    EXPECT_TRUE(bytesStore.isPinnedStorageNearLimit());
}

// Collections

TEST_F(HistoryStoreTest, CollectionNamesAreCleaned)
{
    HistoryStore store(std::nullopt, testKey(), ProductPolicy::defaultLimits, clock.clock());
    const QString hundred(100, u'a');
    // Seventy-nine letters, then an "e" with two combining accents as the eightieth character. The
    // cut counts whole characters, so both accents stay and the stored name has 82 UTF-16 units.
    const QString accented = QString(79, u'b') + QStringLiteral("e\u0301\u0301") + QStringLiteral("zz");
    struct Case {
        QString given;
        QString stored;
    };
    // Space at both ends goes first, Unicode spaces included, then the name is cut to 80
    // characters; an empty result becomes "Untitled". The last case shows the order: the cut falls
    // right after a space inside the name, and that space stays. Spaces between words are kept as
    // given.
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("Untitled")},
        {QString(), QStringLiteral("Untitled")},
        {QStringLiteral("\n\t \u2003"), QStringLiteral("Untitled")},
        {hundred, hundred.left(80)},
        {QStringLiteral("  Recipes\n"), QStringLiteral("Recipes")},
        {QStringLiteral("\u3000Inner  space\r\n"), QStringLiteral("Inner  space")},
        {accented, QString(79, u'b') + QStringLiteral("e\u0301\u0301")},
        {QString(79, u'c') + QStringLiteral(" tail"), QString(79, u'c') + QStringLiteral(" ")},
    };
    for (const Case& c : cases) {
        const ClipCollection created = store.createCollection(c.given);
        EXPECT_EQ(created.name, c.stored) << c.given.toStdString();
        // Renaming has to treat a name just as creating does, so the same input is sent through
        // both.
        store.renameCollection(created.id, c.given + QStringLiteral("x"));
        store.renameCollection(created.id, c.given);
        // Searched by id, because the first three cases all leave a collection named "Untitled".
        const auto it = std::find_if(store.collections().cbegin(), store.collections().cend(),
                                     [&](const ClipCollection& collection) { return collection.id == created.id; });
        ASSERT_NE(it, store.collections().cend());
        EXPECT_EQ(it->name, c.stored) << c.given.toStdString();
    }
}

TEST_F(HistoryStoreTest, RenamingKeepsTheCollectionsPlaceUntilTheNextCreation)
{
    auto store = open();
    store->createCollection(QStringLiteral("Alpha"));
    const QUuid zulu = store->createCollection(QStringLiteral("Mike")).id;
    Notifications notified(*store);
    store->renameCollection(zulu, QStringLiteral("  Able "));
    EXPECT_EQ(notified.collections, 1);
    // "Able" would sort before "Alpha" but keeps second place for now; the next creation sorts the
    // whole list, including the renamed entry.
    EXPECT_EQ(names(store->collections()), (QStringList{"Alpha", "Able"}));
    store->createCollection(QStringLiteral("Zed"));
    EXPECT_EQ(names(store->collections()), (QStringList{"Able", "Alpha", "Zed"}));
    EXPECT_EQ(notified.collections, 2);
    expectFileAgrees(*store);

    EXPECT_EQ(historyErrorOf([&] { store->renameCollection(QUuid::createUuid(), QStringLiteral("x")); }),
              HistoryError::notFound());
}

TEST_F(HistoryStoreTest, DeletingACollectionKeepsItsItems)
{
    auto store = open();
    const QList<QUuid> ids = addTexts(*store, {"a", "b", "c"});
    const QUuid gone = store->createCollection(QStringLiteral("Gone")).id;
    const QUuid kept = store->createCollection(QStringLiteral("Kept")).id;
    store->setItem(ids[0], gone, true);
    store->setItem(ids[1], gone, true);
    store->setItem(ids[1], kept, true);
    Notifications notified(*store);
    store->deleteCollection(gone);
    EXPECT_EQ(names(store->collections()), QStringList{"Kept"});
    EXPECT_EQ(store->items().size(), 3);
    EXPECT_TRUE(findItem(*store, ids[0])->collectionIDs.isEmpty());
    EXPECT_EQ(findItem(*store, ids[1])->collectionIDs, QSet<QUuid>{kept});
    // Two items were in the deleted collection, ids[0] and ids[1], and each sends its own signal.
    // The third item was not in it and adds none.
    EXPECT_EQ(notified.items, 2); // one per entry changed
    EXPECT_EQ(notified.collections, 1);
    expectFileAgrees(*store);

    EXPECT_NO_THROW(store->deleteCollection(QUuid::createUuid()));
}

TEST_F(HistoryStoreTest, MembershipsAreSetAndClearedIdempotently)
{
    auto store = open();
    const QUuid id = store->add(textClip(QStringLiteral("a")));
    const QUuid collection = store->createCollection(QStringLiteral("C")).id;
    store->setItem(id, collection, true);
    // Setting a membership that exists adds no second row and raises no error; clearing one that
    // is gone is likewise accepted.
    store->setItem(id, collection, true);
    EXPECT_EQ(RawDatabase(path()).integer(QStringLiteral("SELECT count(*) FROM collection_items")), 1);
    store->setItem(id, collection, false);
    EXPECT_NO_THROW(store->setItem(id, collection, false));
    EXPECT_TRUE(findItem(*store, id)->collectionIDs.isEmpty());

    EXPECT_EQ(historyErrorOf([&] { store->setItem(QUuid::createUuid(), collection, true); }), HistoryError::notFound());
    const HistoryError missing = historyErrorOf([&] { store->setItem(id, QUuid::createUuid(), true); });
    // The missing collection is refused by the database's foreign key, whereas a missing item
    // gives notFound. The item's set in memory must stay empty after that failure.
    EXPECT_EQ(missing, HistoryError::database(QStringLiteral("FOREIGN KEY constraint failed")));
    EXPECT_TRUE(findItem(*store, id)->collectionIDs.isEmpty());
    expectFileAgrees(*store);
}

// Clearing

TEST_F(HistoryStoreTest, ClearingKeepsPinnedItemsUnlessAskedAndAlwaysTheCollections)
{
    auto store = open();
    const QList<QUuid> ids = addTexts(*store, {"a", "b", "c"});
    const QUuid collection = store->createCollection(QStringLiteral("C")).id;
    store->setPinned(ids[1], true);
    store->setItem(ids[1], collection, true);
    // The membership of an unpinned item, which clearing has to remove together with the item; the
    // reload below would show a difference if it did not.
    store->setItem(ids[2], collection, true);
    store->clearHistory(false);
    EXPECT_EQ(titles(store->items()), QStringList{"b"});
    EXPECT_EQ(findItem(*store, ids[1])->collectionIDs, QSet<QUuid>{collection});
    EXPECT_EQ(names(store->collections()), QStringList{"C"});
    expectFileAgrees(*store);

    // The sealed content of the deleted items leaves the file and its log.
    const QByteArray sealed = RawDatabase(path()).blob(QStringLiteral("SELECT payload FROM items"));
    // An empty array is contained in any other, so the two searches below would mean nothing
    // without a real value to look for.
    ASSERT_GT(sealed.size(), 28);
    store->clearHistory(true);
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(names(store->collections()), QStringList{"C"});
    EXPECT_FALSE(fileBytes(path()).contains(sealed));
    // Searched while the store is still open, because the log could otherwise keep a copy of what
    // the database file has already dropped.
    EXPECT_FALSE(fileBytes(path() + "-wal").contains(sealed));
    expectFileAgrees(*store);
}

TEST_F(HistoryStoreTest, ClearingShrinksTheFileAndEmptiesItsLogBeforeItReturns)
{
    auto store = open();
    // Sixteen times 512 KiB is 8 MiB of content, and the overhead on top brings the files past the
    // size asserted below.
    for (int i = 0; i < 16; ++i)
        store->add(sizedClip(QStringLiteral("large %1").arg(i), 512 * 1024));
    // One small pinned item survives the clearing, so the file has to shrink around data that is
    // kept and cannot simply be made anew.
    store->setPinned(store->add(textClip(QStringLiteral("kept"))), true);
    // What the items took, in the file and its log together.
    const auto onDisk = [&] { return QFileInfo(path()).size() + QFileInfo(path() + "-wal").size(); };
    ASSERT_GT(onDisk(), 8 * 1024 * 1024);

    store->clearHistory(false);
    // Measured while the store is still open: the file has given the room back, and the log is empty.
    EXPECT_LT(QFileInfo(path()).size(), 256 * 1024);
    EXPECT_EQ(QFileInfo(path() + "-wal").size(), 0);
    EXPECT_EQ(titles(store->items()), QStringList{"kept"});
    expectFileAgrees(*store);
}

TEST_F(HistoryStoreTest, ClearingRemovesUnreadableRowsToo)
{
    addAndClose({"a", "b"});
    RawDatabase(path()).exec(QStringLiteral("UPDATE items SET kind = 9"));
    auto store = open();
    EXPECT_TRUE(store->items().isEmpty());
    // Neither row is in the list, so clearing has to delete by what the file holds and not by the
    // ids the store knows.
    store->clearHistory(false);
    EXPECT_EQ(RawDatabase(path()).integer(QStringLiteral("SELECT count(*) FROM items")), 0);
}

// Notifications

TEST_F(HistoryStoreTest, ChangesInPlaceAlwaysNotify)
{
    auto store = open();
    Notifications notified(*store);
    const QUuid id = store->add(textClip(QStringLiteral("a")));
    EXPECT_EQ(notified.items, 1);
    store->setPinned(id, true);
    // Pinning an item that is already pinned signals again: one for the add and two for the pins
    // make three.
    store->setPinned(id, true);
    EXPECT_EQ(notified.items, 3);
    store->markUsed(id); // the panel follows the new order after a paste
    EXPECT_EQ(notified.items, 4);
    store->deleteItems({QUuid::createUuid()}); // removes nothing, still a change made in place
    EXPECT_EQ(notified.items, 5);
    store->clearHistory(false);
    EXPECT_EQ(notified.items, 6);
    // Limits are the exception: setting the same ones again is no change and sends nothing.
    store->setLimits(store->limits());
    EXPECT_EQ(notified.limits, 0);
    store->createCollection(QStringLiteral("x"));
    store->deleteCollection(QUuid::createUuid());
    EXPECT_EQ(notified.collections, 2);
}

// Failures leave memory and file alike

TEST_F(HistoryStoreTest, WhenTheFileIsLockedEveryChangeFailsAndChangesNothing)
{
    auto store = open(limitsOf(100));
    const QList<QUuid> ids = addTexts(*store, {"a", "b", "c", "d"});
    store->setPinned(ids[0], true);
    const QUuid collection = store->createCollection(QStringLiteral("C")).id;
    store->setItem(ids[1], collection, true);

    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Each call would change something if it got through: ids[0] is pinned, ids[1] is in the
    // collection and ids[2] is neither, so no case passes just because there was nothing to do.
    const std::vector<Case> cases = {
        {"add", [&] { store->add(textClip(QStringLiteral("new"))); }},
        {"add again", [&] { store->add(textClip(QStringLiteral("b"))); }},
        {"delete", [&] { store->deleteItems({ids[2], ids[3]}); }},
        {"markUsed", [&] { store->markUsed(ids[2]); }},
        {"pin", [&] { store->setPinned(ids[2], true); }},
        {"unpin", [&] { store->setPinned(ids[0], false); }},
        {"create collection", [&] { store->createCollection(QStringLiteral("D")); }},
        {"rename collection", [&] { store->renameCollection(collection, QStringLiteral("E")); }},
        {"delete collection", [&] { store->deleteCollection(collection); }},
        {"put into collection", [&] { store->setItem(ids[2], collection, true); }},
        {"take out of collection", [&] { store->setItem(ids[1], collection, false); }},
        {"clear", [&] { store->clearHistory(true); }},
        {"lower limits", [&] { store->setLimits(limitsOf(10)); }},
    };
    // Fill up to the lowest limit so that lowering the limits has something to evict.
    addTexts(*store, numbered("fill", 8));
    // Moves past the last time of use, so that a markUsed or a repeated add that had altered the
    // list in memory would show as a different time.
    clock.advance(1);

    RawDatabase locker(path());
    // Takes SQLite's write lock and holds it until the rollback. Reading is still possible, but a
    // transaction of the store that wants to write fails.
    locker.exec(QStringLiteral("BEGIN IMMEDIATE"));
    for (const Case& c : cases) {
        // Copies taken before the call. They are compared with the lists afterwards, which catches
        // a change made in memory before the write has succeeded.
        const QList<ClipItem> items = store->items();
        const QList<ClipCollection> collections = store->collections();
        Notifications notified(*store);
        const HistoryError error = historyErrorOf(c.call);
        EXPECT_EQ(error, HistoryError::database(QStringLiteral("database is locked"))) << c.name;
        EXPECT_EQ(store->items(), items) << c.name;
        EXPECT_EQ(store->collections(), collections) << c.name;
        EXPECT_EQ(notified.items, 0) << c.name;
        EXPECT_EQ(notified.collections, 0) << c.name;
    }
    // Deleting nothing starts no transaction, so the lock does not get in its way.
    EXPECT_NO_THROW(store->deleteItems({}));
    locker.exec(QStringLiteral("ROLLBACK"));
    expectFileAgrees(*store);
}

// Nothing in the clear

TEST_F(HistoryStoreTest, NoPlaintextReachesTheFileOrItsLog)
{
    // One marker goes into every kind of text the store seals here: title, app, detail, link, a
    // further format and the collection's two names. A single search then covers all of them.
    const QString canary = QStringLiteral("Corvane-canary-7d1f0a9c-plaintext");
    auto store = open();
    CapturedClip clip = textClip(canary + " in the text");
    clip.summary.sourceAppName = canary + " app";
    clip.summary.detail = canary + " detail";
    clip.preview.link = QUrl("https://example.com/" + canary);
    clip.payload.items.append({{QStringLiteral("public.html"), (canary + " html").toUtf8()}});
    const QUuid id = store->add(clip);
    store->add(textClip(canary + " second"));
    const QUuid collection = store->createCollection(canary + " collection").id;
    store->renameCollection(collection, canary + " renamed");
    store->setItem(id, collection, true);
    // Deletes one of the two items, since the bytes of deleted rows can stay behind in free pages
    // and old log frames, which are searched as well.
    store->deleteItems({id});

    // Looks for the text both as UTF-8 and as the UTF-16 that QString holds in memory.
    const QList<QByteArray> needles = {
        canary.toUtf8(),
        QByteArray(reinterpret_cast<const char*>(canary.utf16()), canary.size() * 2),
    };
    auto expectClean = [&](const char* when) {
        for (const QString& file : QDir(dir.path()).entryList(QDir::Files)) {
            const QByteArray bytes = fileBytes(dir.filePath(file));
            // The first 24 bytes are enough for a match: 24 characters in UTF-8, or 12 in UTF-16.
            // A text broken off later in the marker is found too.
            for (const QByteArray& needle : needles)
                EXPECT_FALSE(bytes.contains(needle.left(24))) << when << ": " << file.toStdString();
        }
    };
    // Makes sure that the search while the store is open really has log content to look through.
    ASSERT_GT(QFileInfo(path() + "-wal").size(), 0);
    expectClean("while open");
    store->clearHistory(true);
    expectClean("after clearing");
    store.reset();
    expectClean("after closing");
}

// A crash in the middle of adds

namespace {
// Carries the database path to the child. Parent and child test both take the name from here, and
// its absence makes the child test skip itself in an ordinary run.
const char* crashChildVariable = "CORVANE_HISTORY_CRASH_CHILD";
}

// Runs only as the child of the crash test: adds items forever, reporting each id on fd 3 once add returned.
TEST(HistoryStoreCrashChild, AddsUntilKilled)
{
    const QByteArray databasePath = qgetenv(crashChildVariable);
    if (databasePath.isEmpty())
        GTEST_SKIP() << "runs only as the child of HistoryStoreCrash";
    HistoryStore store(QString::fromUtf8(databasePath), testKey(), ProductPolicy::defaultLimits);
    for (int i = 0;; ++i) {
        // The number makes each text of a run different, so no add is taken for a repeat of an
        // earlier one in the same process.
        CapturedClip clip = textClip(QStringLiteral("crash item %1 ").arg(i) + QString(200, u'x'));
        // The line is built from the value add returned, so an id can reach the pipe only after
        // its add has finished. That order is what lets the parent demand each reported id from
        // the file.
        const QByteArray line = SealedEnvelope::idText(store.add(clip)).toLatin1() + '\n';
        // A line is 36 characters and a line feed. Pipes take writes this short in one piece, so a
        // kill leaves no half line behind.
        if (::write(3, line.constData(), size_t(line.size())) != line.size())
            std::_Exit(2);
    }
}

TEST_F(HistoryStoreTest, ACrashInTheMiddleOfAddsLosesNoItemWhoseAddReturned)
{
    // The rounds share one file, so the later ones also start from what a killed process left.
    // Their children add the same texts again, and the first adds of a round therefore return ids
    // from the round before.
    for (int round = 0; round < 3; ++round) {
        int fds[2];
        // Both ends close on exec, so the child keeps just the copy made on descriptor 3. Once the
        // parent has closed its own writing end, the pipe ends when the child dies, and the last
        // read loop relies on that.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        // Sends the child's test report to nowhere, so that it does not mix with the output of
        // this run.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The environment list below stores a pointer into this array, so it has to live until the
        // child has been started.
        const QByteArray variable = QByteArray(crashChildVariable) + '=' + path().toUtf8();
        std::vector<char*> environment;
        for (char** e = environ; *e; ++e)
            environment.push_back(*e);
        environment.push_back(const_cast<char*>(variable.constData()));
        environment.push_back(nullptr);
        char filter[] = "--gtest_filter=HistoryStoreCrashChild.AddsUntilKilled";
        // Starts the running program itself, wherever it was built, and the filter limits it to
        // the child test.
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter, nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self, &actions, nullptr, argv, environment.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);

        // Let it run a while (more each round), then kill it wherever it is.
        QByteArray reported;
        // Waits for 200, 350 and then 500 lines, so that the kill falls at a different point of
        // the file's growth in each round.
        const int wanted = 200 + round * 150;
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 60'000;
        while (reported.count('\n') < wanted && QDateTime::currentMSecsSinceEpoch() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            // Waiting at most a second at a time brings the loop back to its deadline even if the
            // child stays silent.
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            // The pipe has ended, so the child is already gone; the check on its exit status below
            // reports that.
            if (n <= 0)
                break;
            reported.append(buffer, n);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that had ended by itself would have closed its store in the normal way, and the
        // round would say nothing about a crash.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
        char buffer[4096];
        // Lines written just before the kill are still in the pipe. Their adds had returned too,
        // so they are read to the end and count as much as the others.
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            reported.append(buffer, n);
        ::close(fds[0]);

        QSet<QUuid> returned;
        for (const QByteArray& line : reported.split('\n')) {
            if (line.size() != 36) // the empty piece after the last line feed
                continue;
            returned.insert(QUuid::fromString(QString::fromLatin1(line)));
        }
        ASSERT_GE(returned.size(), wanted) << "round " << round;

        // Opens the file as the killed process left it, with its log not written back, so SQLite
        // has to recover the finished transactions from the log.
        HistoryStore reopened(path(), testKey(), ProductPolicy::defaultLimits);
        QSet<QUuid> stored;
        for (const ClipItem& item : reopened.items())
            stored.insert(item.id);
        qsizetype missing = 0;
        for (const QUuid& id : returned)
            missing += stored.contains(id) ? 0 : 1;
        EXPECT_EQ(missing, 0) << "round " << round << ": " << returned.size() << " adds returned";
        // More may be stored than was reported: the last add can have been written without its
        // line being sent, and earlier rounds have left their own items.
        EXPECT_GE(stored.size(), returned.size());
    }
}
