// The history database file: schema, settings, migration, statements and the sealed-value envelope.
#include "HistoryDatabase.h"
#include "Models.h"
#include "Security.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>

namespace {

// Fills the key with consecutive bytes counting up from the seed, so keyOf(1) and keyOf(2) differ
// in each byte. The cast wraps past 255 back to 0.
SymmetricKey keyOf(std::uint8_t seed)
{
    SymmetricKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(seed + i);
    return key;
}

// Runs statements on a file with a plain connection of its own, outside the store's connection.
void rawExec(const QString& path, const char* script)
{
    sqlite3* db = nullptr;
    // ASSERT in a helper returns from the helper alone; the calling test goes on with its failure
    // already recorded.
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, script, nullptr, nullptr, &error);
    // The message belongs to SQLite and is null on success, so it is copied into a string before
    // it is freed.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    // The connection is closed before the result is asserted. A failing script thus leaves no
    // handle on the file, and the store later opens it with no other connection around.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A file that can't be opened gives an empty array, just like an empty file. A test that compares
// two readings must first check that one of them holds something.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Collects the first column of each row in the order the statement returns them. No rows give an
// empty list, and statements that expect several rows need an ORDER BY for a stable comparison.
QStringList column0Texts(HistoryDatabase& db, const QString& statement)
{
    QStringList texts;
    db.run(statement, {}, [&](const Row& row) { texts << row.text(0); });
    return texts;
}

std::int64_t countOf(HistoryDatabase& db, const QString& statement, const std::vector<SQLValue>& values = {})
{
    // Stays -1 when the statement returns no row, so a missing row can't pass for a count of 0.
    // With several rows the last one wins.
    std::int64_t count = -1;
    db.run(statement, values, [&](const Row& row) { count = row.int64(0); });
    return count;
}

// Each test gets a fresh fixture and so its own temporary folder. Databases are locals of the test
// bodies, so they are closed before the fixture's folder is removed.
class HistoryDatabaseTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Gives the same name on each call but creates nothing; the file appears when a database or a
    // raw connection first writes to it.
    QString path() const { return dir.filePath(QStringLiteral("History.sqlite")); }

    // Inserts a bare item row with the given id and content hash.
    static void insertItem(HistoryDatabase& db, const QString& id, const QByteArray& hash)
    {
        // Origin is fixed at 1, so two rows clash on the content hash exactly when their hashes
        // are equal, and on the id when their ids are. Tests choose which constraint fails by
        // varying one and keeping the other.
        db.run(QStringLiteral("INSERT INTO items (id, kind, origin, created_at, last_used_at, pinned, "
                              "byte_size, content_hash, summary, preview, payload) "
                              "VALUES (?, 0, 1, 1.0, 1.0, 0, 0, ?, ?, ?, ?)"),
               {SQLValue::text(id), SQLValue::blob(hash), SQLValue::blob(QByteArray("s")),
                SQLValue::blob(QByteArray("p")), SQLValue::blob(QByteArray("c"))});
    }
};

// Opens an envelope whose element is expected to be a string. The id and column must be those it
// was sealed with, or the cipher throws CryptoError before the decoding lambda gets a node.
QString openText(const Cipher& cipher, const QByteArray& sealed, const QUuid& id, const QString& column)
{
    return SealedEnvelope::open(cipher, sealed, id, column, [](plist_t node) { return PropertyList::toString(node, "text"); });
}

// The ids differ in their first digit alone, 6, 7 and 8, so ORDER BY id puts itemA before itemB.
// They are in upper case, the form idText produces, and can be compared with its result directly.
const QString itemA = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString itemB = QStringLiteral("7F9619FF-8B86-D011-B42D-00C04FC964FF");
const QString collectionA = QStringLiteral("8F9619FF-8B86-D011-B42D-00C04FC964FF");

} // namespace

TEST(HistorySchema, IsTheTwentyLineScriptOf698Bytes)
{
    // Size and layout are pinned in UTF-8 bytes, so even a change of white space in the schema
    // fails here.
    const QByteArray script = HistoryDatabase::schema.toUtf8();
    EXPECT_EQ(script.size(), 698);
    const QList<QByteArray> lines = script.split('\n');
    ASSERT_EQ(lines.size(), 20);
    EXPECT_FALSE(script.endsWith('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const bool indented = (number >= 2 && number <= 13) || (number >= 17 && number <= 19);
        EXPECT_EQ(lines[i].startsWith("    "), indented) << "line " << number;
        // Together with the check above, this makes the indentation exactly four spaces: five at
        // the start of any line fail.
        EXPECT_FALSE(lines[i].startsWith("     ")) << "line " << number;
    }
    EXPECT_EQ(lines[0], "CREATE TABLE items (");
    EXPECT_EQ(lines[14], "CREATE TABLE collections (id TEXT PRIMARY KEY, name BLOB NOT NULL, created_at REAL NOT NULL);");
    EXPECT_EQ(lines[19], ");");
    // Asserted rather than expected, because first() on an empty list is not allowed. One
    // migration matches the user version 1 that the other tests find in a new file.
    ASSERT_EQ(HistoryDatabase::migrations.size(), 1);
    EXPECT_EQ(HistoryDatabase::migrations.first(), HistoryDatabase::schema);
}

TEST_F(HistoryDatabaseTest, NewFileGetsTheThreeTablesVersionOneAndWriteAheadLogging)
{
    // The constructor creates the file and runs the migration before it returns, so everything
    // below can be queried at once.
    HistoryDatabase db(path());
    EXPECT_EQ(column0Texts(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")),
              (QStringList{"collection_items", "collections", "items"}));
    EXPECT_EQ(column0Texts(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('trigger', 'view')")),
              QStringList{});
    EXPECT_EQ(db.userVersion(), 1);
    EXPECT_EQ(column0Texts(db, QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});
    EXPECT_EQ(countOf(db, QStringLiteral("PRAGMA foreign_keys")), 1);
    EXPECT_EQ(countOf(db, QStringLiteral("PRAGMA secure_delete")), 1);
    EXPECT_EQ(countOf(db, QStringLiteral("PRAGMA temp_store")), 2); // memory
    // Must be checked while db is still open: SQLite normally deletes the write-ahead log when the
    // last connection closes.
    EXPECT_TRUE(QFile::exists(path() + "-wal"));
}

TEST_F(HistoryDatabaseTest, ReopeningAMigratedFileKeepsItsRows)
{
    {
        // The inner scope closes the first connection before the file is opened again. If the
        // second opening ran the schema once more, CREATE TABLE items would fail, so a successful
        // opening also shows that the migration was skipped.
        HistoryDatabase db(path());
        insertItem(db, itemA, QByteArray(32, 'h'));
    }
    HistoryDatabase db(path());
    EXPECT_EQ(db.userVersion(), 1);
    EXPECT_EQ(column0Texts(db, QStringLiteral("SELECT id FROM items")), QStringList{itemA});
}

TEST_F(HistoryDatabaseTest, InMemoryDatabaseIsMigratedToo)
{
    // This database lives in the memory of its connection and vanishes with it, so it starts at
    // version 0 each time and needs the migration on each opening.
    HistoryDatabase db(QStringLiteral(":memory:"));
    EXPECT_EQ(db.userVersion(), 1);
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT count(*) FROM items")), 0);
}

TEST_F(HistoryDatabaseTest, NewerVersionIsRefusedAndTheFileLeftUntouched)
{
    // Version 2 is one above the single known migration. The raw connection leaves the file in
    // SQLite's default journal mode, which the checks at the end rely on.
    rawExec(path(), "CREATE TABLE future (x); INSERT INTO future VALUES (42); PRAGMA user_version = 2;");
    const QByteArray before = fileBytes(path());
    // Guards the comparison further down: two failed readings would both be empty and count as
    // equal.
    ASSERT_FALSE(before.isEmpty());
    try {
        HistoryDatabase db(path());
        // FAIL records the failure and returns; it throws nothing, so the handler below can't
        // swallow it.
        FAIL() << "a newer database was opened";
    } catch (const HistoryError& error) {
        EXPECT_EQ(error, HistoryError::database(HistoryError::newerVersion));
        EXPECT_EQ(error.description(), "History was created by a newer version of the app.");
    }
    // Switching to write-ahead logging would change the file's header. Equal bytes and no -wal
    // file show that the version is checked before the journal mode is set.
    EXPECT_EQ(fileBytes(path()), before);
    EXPECT_FALSE(QFile::exists(path() + "-wal"));
}

TEST_F(HistoryDatabaseTest, ExistingTablesAtVersionZeroFailWithSQLitesMessageAndStayAsTheyWere)
{
    // The script leaves user_version at 0, so the store takes the file for a new one and runs the
    // schema, whose first statement meets the existing items table.
    rawExec(path(), "CREATE TABLE items (x); INSERT INTO items VALUES (7);");
    try {
        HistoryDatabase db(path());
        FAIL() << "the schema ran over an existing table";
    } catch (const HistoryError& error) {
        EXPECT_EQ(error.kind(), HistoryError::Kind::database);
        EXPECT_EQ(error.text(), "table items already exists");
    }
    // The constructor threw, so there is no store to ask, and the state of the file is read
    // through a raw connection.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // Three scalar subqueries give one row: the number of schema entries, the old value and the
    // version. The expected 1, 7 and 0 mean that no further table was left behind, the row
    // survived and the version was not raised.
    sqlite3_prepare_v2(raw, "SELECT (SELECT count(*) FROM sqlite_master), (SELECT x FROM items), "
                            "(SELECT user_version FROM pragma_user_version)", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    EXPECT_EQ(sqlite3_column_int(statement, 1), 7);
    EXPECT_EQ(sqlite3_column_int(statement, 2), 0);
    sqlite3_finalize(statement);
    sqlite3_close(raw);
}

TEST_F(HistoryDatabaseTest, OpenFailureCarriesSQLitesMessage)
{
    try {
        // SQLite creates a missing file but not the folders above it, so the opening itself fails.
        HistoryDatabase db(dir.filePath(QStringLiteral("missing/folder/History.sqlite")));
        FAIL() << "opened a file in a missing folder";
    } catch (const HistoryError& error) {
        EXPECT_EQ(error, HistoryError::database(QStringLiteral("unable to open database file")));
    }
}

TEST_F(HistoryDatabaseTest, AFileThatIsNotADatabaseFailsToOpen)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes lack SQLite's header. SQLite reads the file when it is first used, not in
    // sqlite3_open, so the error comes from a later statement, and the constructor has to report
    // that one too.
    file.write(QByteArray(4096, 'x'));
    file.close();
    try {
        HistoryDatabase db(path());
        FAIL() << "opened garbage";
    } catch (const HistoryError& error) {
        EXPECT_EQ(error, HistoryError::database(QStringLiteral("file is not a database")));
    }
    EXPECT_EQ(fileBytes(path()), QByteArray(4096, 'x'));
}

TEST_F(HistoryDatabaseTest, BoundValuesKeepTheirTypes)
{
    HistoryDatabase db(QStringLiteral(":memory:"));
    // A column without a declared type has no affinity, so SQLite stores each value in the type it
    // was bound with and typeof() shows what the binding did.
    db.exec(QStringLiteral("CREATE TABLE t (v)"));
    const QString insert = QStringLiteral("INSERT INTO t (v) VALUES (?)");
    // An empty array must be bound as a blob of length 0. Binding a null pointer would store NULL
    // instead and give a different first shape.
    db.run(insert, {SQLValue::blob(QByteArray())});
    // 2^40 is 1099511627776, which does not fit 32 bits, so a narrowed binding would change the
    // number. Its length of 13 is the count of its digits.
    db.run(insert, {SQLValue::integer(std::int64_t(1) << 40)});
    db.run(insert, {SQLValue::real(0.5)});
    // SQLite's length() and quote() stop at the first zero character of a text, hence 3 and 'abc'
    // for a string of seven characters.
    db.run(insert, {SQLValue::text(QStringLiteral("abc\u0000def"))});
    // The size is given because the array would otherwise end at the zero byte. For a blob SQLite
    // counts every byte, so all three come back as 610062.
    db.run(insert, {SQLValue::blob(QByteArray("a\0b", 3))});
    QStringList shapes;
    db.run(QStringLiteral("SELECT typeof(v), length(v), quote(v) FROM t ORDER BY rowid"), {},
           [&](const Row& row) { shapes << row.text(0) + ' ' + row.text(1) + ' ' + row.text(2); });
    EXPECT_EQ(shapes, (QStringList{"blob 0 X''", "integer 13 1099511627776", "real 3 0.5", "text 3 'abc'",
                                   "blob 3 X'610062'"}));
}

TEST_F(HistoryDatabaseTest, EmptyBlobSatisfiesNotNull)
{
    HistoryDatabase db(path());
    db.run(QStringLiteral("INSERT INTO collections (id, name, created_at) VALUES (?, ?, ?)"),
           {SQLValue::text(collectionA), SQLValue::blob(QByteArray()), SQLValue::real(0)});
    // Starts non-empty, so the check below also fails when the callback never runs.
    QByteArray name("not read");
    db.run(QStringLiteral("SELECT name FROM collections"), {}, [&](const Row& row) { name = row.bytes(0); });
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(HistoryDatabaseTest, NullReadsAsEmptyTextAndBytes)
{
    HistoryDatabase db(QStringLiteral(":memory:"));
    // Counts the callbacks: without it, a statement that returned no row would skip the
    // expectations inside the lambda and still pass.
    int rows = 0;
    db.run(QStringLiteral("SELECT NULL, NULL"), {}, [&](const Row& row) {
        ++rows;
        // Qt's comparison treats a null string and an empty one as equal, so this fixes that the
        // text is empty and not which of the two it is.
        EXPECT_EQ(row.text(0), QString());
        EXPECT_EQ(row.bytes(1), QByteArray());
    });
    EXPECT_EQ(rows, 1);
}

TEST_F(HistoryDatabaseTest, StatementFailuresCarrySQLitesMessage)
{
    HistoryDatabase db(QStringLiteral(":memory:"));
    struct Case {
        const char* statement;
        const char* message;
    };
    // The messages are SQLite's own. An empty statement compiles to nothing without an error code,
    // which is why its text is "not an error", yet run must still throw. The last case omits
    // several required columns, and SQLite names the first, kind.
    const Case cases[] = {
        {"SELEKT 1", "near \"SELEKT\": syntax error"},
        {"", "not an error"},
        {"SELECT * FROM nowhere", "no such table: nowhere"},
        {"INSERT INTO items (id) VALUES ('x')", "NOT NULL constraint failed: items.kind"},
    };
    for (const Case& c : cases) {
        try {
            db.run(QString::fromUtf8(c.statement));
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining cases still run.
            ADD_FAILURE() << c.statement << " succeeded";
        } catch (const HistoryError& error) {
            EXPECT_EQ(error, HistoryError::database(QString::fromUtf8(c.message))) << c.statement;
        }
    }
    // The migration has already created items, so exec must report a failing statement just as run
    // does.
    EXPECT_THROW(db.exec(QStringLiteral("CREATE TABLE items (x)")), HistoryError);
}

TEST_F(HistoryDatabaseTest, CallbackFailurePassesThroughAndLeavesNoStatementRunning)
{
    HistoryDatabase db(path());
    insertItem(db, itemA, QByteArray(32, 'a'));
    insertItem(db, itemB, QByteArray(32, 'b'));
    const QString select = QStringLiteral("SELECT id FROM items ORDER BY id");
    // Two rows match and the callback throws on the first, so the statement is abandoned midway.
    // The exception must arrive with its own type and not be turned into a HistoryError.
    EXPECT_THROW(db.run(select, {}, [](const Row&) { throw CoderError(QStringLiteral("bad row")); }),
                 CoderError);
    // The interrupted statement holds no lock: a write transaction and a fresh run both go through.
    db.transaction([&] { db.run(QStringLiteral("DELETE FROM items WHERE id = ?"), {SQLValue::text(itemB)}); });
    EXPECT_EQ(column0Texts(db, select), QStringList{itemA});
}

TEST_F(HistoryDatabaseTest, FailedTransactionRollsBackEverything)
{
    HistoryDatabase db(path());
    insertItem(db, itemA, QByteArray(32, 'a'));
    // The first two statements succeed and the third fails on the id alone, since its hash
    // differs. Both the deletion and the first insertion must then be undone.
    EXPECT_THROW(db.transaction([&] {
        db.run(QStringLiteral("DELETE FROM items WHERE id = ?"), {SQLValue::text(itemA)});
        insertItem(db, itemB, QByteArray(32, 'b'));
        insertItem(db, itemB, QByteArray(32, 'c')); // duplicate id
    }),
                 HistoryError);
    EXPECT_EQ(column0Texts(db, QStringLiteral("SELECT id FROM items")), QStringList{itemA});
    // No transaction is left open.
    EXPECT_NO_THROW(db.exec(QStringLiteral("BEGIN IMMEDIATE; COMMIT;")));
}

TEST_F(HistoryDatabaseTest, ASmallCacheReadsTheSameRowsAndGivesTheCacheItsSizeBack)
{
    HistoryDatabase db(path());
    insertItem(db, itemA, QByteArray(32, 'a'));
    insertItem(db, itemB, QByteArray(32, 'b'));
    // A negative size is in KiB, so this is 500 KiB. Setting a value of the test's own shows that
    // the earlier size is restored, not merely some default.
    db.exec(QStringLiteral("PRAGMA cache_size = -500"));
    const QString select = QStringLiteral("SELECT id FROM items ORDER BY id");
    const QString cacheSize = QStringLiteral("PRAGMA cache_size");
    const QStringList expected{itemA, itemB};

    QStringList rows;
    std::int64_t sizeInside = 0;
    db.withSmallCache([&] {
        rows = column0Texts(db, select);
        // Read inside the callback, the one place where the reduced size is in force.
        sizeInside = countOf(db, cacheSize);
    });
    EXPECT_EQ(rows, expected);
    // Among negative sizes the greater number is the smaller cache: -100 would be 100 KiB against
    // the 500 set above.
    EXPECT_GT(sizeInside, -500);
    EXPECT_EQ(countOf(db, cacheSize), -500);

    // A failure inside passes through unchanged and the cache gets its size back all the same.
    EXPECT_THROW(db.withSmallCache([&] {
        // The rows are read before the throw, so the failure strikes after the small cache has
        // been used.
        column0Texts(db, select);
        throw CoderError(QStringLiteral("bad row"));
    }),
                 CoderError);
    EXPECT_EQ(countOf(db, cacheSize), -500);
    EXPECT_EQ(column0Texts(db, select), expected);
}

TEST_F(HistoryDatabaseTest, ForeignKeysCascadeDeletionsToMemberships)
{
    HistoryDatabase db(path());
    insertItem(db, itemA, QByteArray(32, 'a'));
    insertItem(db, itemB, QByteArray(32, 'b'));
    db.run(QStringLiteral("INSERT INTO collections (id, name, created_at) VALUES (?, ?, 0)"),
           {SQLValue::text(collectionA), SQLValue::blob(QByteArray("n"))});
    const QString member = QStringLiteral("INSERT INTO collection_items (collection_id, item_id) VALUES (?, ?)");
    db.run(member, {SQLValue::text(collectionA), SQLValue::text(itemA)});
    db.run(member, {SQLValue::text(collectionA), SQLValue::text(itemB)});

    // Deleting an item must take its membership along and leave the other one of the same
    // collection.
    db.run(QStringLiteral("DELETE FROM items WHERE id = ?"), {SQLValue::text(itemA)});
    EXPECT_EQ(column0Texts(db, QStringLiteral("SELECT item_id FROM collection_items")), QStringList{itemB});

    // The cascade runs from a collection to its memberships and stops there: itemB itself has to
    // remain.
    db.run(QStringLiteral("DELETE FROM collections WHERE id = ?"), {SQLValue::text(collectionA)});
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT count(*) FROM collection_items")), 0);
    EXPECT_EQ(column0Texts(db, QStringLiteral("SELECT id FROM items")), QStringList{itemB});

    // A membership of a collection that does not exist is refused.
    EXPECT_THROW(db.run(member, {SQLValue::text(collectionA), SQLValue::text(itemB)}), HistoryError);
}

TEST_F(HistoryDatabaseTest, DuplicateContentHashOfOneOriginIsRefused)
{
    HistoryDatabase db(path());
    // The ids differ while origin and hash agree, so the UNIQUE constraint over that pair is the
    // one that can refuse the second row.
    insertItem(db, itemA, QByteArray(32, 'h'));
    try {
        insertItem(db, itemB, QByteArray(32, 'h'));
        FAIL() << "a duplicate content hash was stored";
    } catch (const HistoryError& error) {
        EXPECT_EQ(error.text(), "UNIQUE constraint failed: items.origin, items.content_hash");
    }
}

TEST(HistoryErrorTest, EqualityIsKindAndText)
{
    EXPECT_EQ(HistoryError::database("a"), HistoryError::database("a"));
    EXPECT_NE(HistoryError::database("a"), HistoryError::database("b"));
    // The text is the same here, so the kind alone must make the two unequal.
    EXPECT_NE(HistoryError::database("a"), HistoryError::keyUnavailable("a"));
    EXPECT_EQ(HistoryError::notFound(), HistoryError::notFound());
    EXPECT_NE(HistoryError::notFound(), HistoryError::oversized());
    // For an unavailable key the description is the given text, unchanged.
    EXPECT_EQ(HistoryError::keyUnavailable("Keychain error -1").description(), "Keychain error -1");
    EXPECT_EQ(HistoryError::pinnedLimitReached().kind(), HistoryError::Kind::pinnedLimitReached);
}

// Ids and contexts are formatted and read by hand; they are Qt's texts of the ids, upper-cased.
TEST(SealedEnvelopeTest, IdTextsAndContextsAreTheUpperCaseUuidTexts)
{
    for (int round = 0; round < 200; ++round) {
        const QUuid id = QUuid::createUuid();
        // Qt writes ids in lower case, so the expected text is upper-cased. The fixed form matters
        // because the context goes into sealing, and a context in another case would not open the
        // value.
        const QString expected = id.toString(QUuid::WithoutBraces).toUpper();
        EXPECT_EQ(SealedEnvelope::idText(id), expected);
        EXPECT_EQ(SealedEnvelope::parseId(expected), id);
        EXPECT_EQ(SealedEnvelope::parseId(expected.toLower()), id);
        EXPECT_EQ(SealedEnvelope::context(id, SealedEnvelope::previewColumn), expected + QStringLiteral("|preview"));
    }
    // A null id and an empty column are still formatted: 36 characters of id, then the separator
    // with nothing after it.
    EXPECT_EQ(SealedEnvelope::context(QUuid(), QString()), QStringLiteral("00000000-0000-0000-0000-000000000000|"));
}

TEST(SealedEnvelopeTest, IdTextsAreReadInEitherCaseAndOnlyInTheirPlainForm)
{
    const QUuid id = QUuid::fromString(itemA);
    EXPECT_EQ(SealedEnvelope::idText(id), itemA);
    struct Case {
        QString text;
        bool valid;
    };
    // Most bad texts keep the length of 36, so a length check is not enough: dropping the hyphens
    // and adding four at the end gives 32 + 4. Index 1 of itemA is 'F', so a reader that cut
    // 0x0166 down to its low byte 0x66, 'f', would accept the text as itemA. Index 13 is a hyphen,
    // replaced by a digit.
    const Case cases[] = {
        {itemA, true},
        {itemA.toLower(), true},
        {"{" + itemA + "}", false},
        {itemA.left(35), false},
        {QString(itemA).replace(8, 1, u'x'), false},
        {QString(itemA).replace(0, 1, u'G'), false},
        {QString(itemA).remove(u'-') + "----", false},
        {QString(), false},
        // Characters next to the digits and letters, and beyond ASCII.
        {QString(itemA).replace(1, 1, u':'), false},
        {QString(itemA).replace(1, 1, u'/'), false},
        {QString(itemA).replace(1, 1, u'@'), false},
        {QString(itemA).replace(1, 1, u'`'), false},
        {QString(itemA).replace(1, 1, u'g'), false},
        {QString(itemA).replace(1, 1, QChar(0xFF16)), false}, // a full-width 6
        {QString(itemA).replace(1, 1, QChar(0x0166)), false}, // a letter whose low byte is 'f'
        {QString(itemA).replace(13, 1, u'0'), false},
    };
    for (const Case& c : cases) {
        // Read from the text and from its UTF-8 alike.
        for (const QUuid& parsed : {SealedEnvelope::parseId(c.text), SealedEnvelope::parseId(QByteArrayView(c.text.toUtf8()))}) {
            // The two checks together demand that a bad text gives the null id, not merely some id
            // other than the right one.
            EXPECT_EQ(parsed == id, c.valid) << c.text.toStdString();
            EXPECT_EQ(parsed.isNull(), !c.valid) << c.text.toStdString();
        }
    }
}

TEST(SealedEnvelopeTest, SealsAnArrayOfOneElementBoundToRowAndColumn)
{
    const Cipher cipher(keyOf(1));
    const QUuid id = QUuid::fromString(itemA);
    const QString name = QStringLiteral("Reçipes 🍲");
    const QByteArray sealed = SealedEnvelope::seal(cipher, PropertyList::string(name), id,
                                                   SealedEnvelope::collectionColumn);

    // The plaintext is a binary property list (version 00) of [name].
    const QByteArray plaintext = cipher.open(sealed, itemA + "|collection");
    EXPECT_TRUE(plaintext.startsWith("bplist00"));
    // The ciphertext is as long as the plaintext, plus a fixed 28 bytes.
    EXPECT_EQ(sealed.size(), plaintext.size() + 28);
    plist_t root = nullptr;
    plist_from_bin(plaintext.constData(), uint32_t(plaintext.size()), &root);
    // Parsing reports failure through a null root, so this must hold before the node is inspected.
    // The root is owned by the test, and freeing it frees its element too.
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(plist_get_node_type(root), PLIST_ARRAY);
    EXPECT_EQ(plist_array_get_size(root), 1u);
    plist_free(root);

    EXPECT_EQ(openText(cipher, sealed, id, SealedEnvelope::collectionColumn),
              name);
    // Another row, another column or another key does not open it.
    EXPECT_THROW(openText(cipher, sealed, QUuid::fromString(itemB), SealedEnvelope::collectionColumn),
                 CryptoError);
    EXPECT_THROW(openText(cipher, sealed, id, SealedEnvelope::summaryColumn), CryptoError);
    EXPECT_THROW(openText(Cipher(keyOf(2)), sealed, id, SealedEnvelope::collectionColumn),
                 CryptoError);
}

TEST(SealedEnvelopeTest, EmptyArrayIsNotFoundAndOtherShapesAreCoderErrors)
{
    const Cipher cipher(keyOf(3));
    const QUuid id = QUuid::fromString(itemA);
    // Seals any property list under the right key and context, so decryption succeeds and the
    // shape alone decides the outcome. It takes over root and frees it; callers must not use the
    // node afterwards. The byte array copies the buffer, which is then released by the library's
    // own function.
    auto sealPlist = [&](plist_t root) {
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &bytes, &length);
        const QByteArray plaintext(bytes, length);
        plist_to_bin_free(bytes);
        plist_free(root);
        return cipher.seal(plaintext, SealedEnvelope::context(id, SealedEnvelope::summaryColumn));
    };
    try {
        openText(cipher, sealPlist(plist_new_array()), id, SealedEnvelope::summaryColumn);
        FAIL() << "an empty array opened";
    } catch (const HistoryError& error) {
        EXPECT_EQ(error, HistoryError::notFound());
    }
    EXPECT_THROW(openText(cipher, sealPlist(plist_new_string("bare")), id, SealedEnvelope::summaryColumn),
                 CoderError);
    // The bytes decrypt correctly and fail as a property list, so the error must be CoderError and
    // not CryptoError.
    EXPECT_THROW(openText(cipher, cipher.seal("not a plist", itemA + "|summary"), id,
                                      SealedEnvelope::summaryColumn),
                 CoderError);

    // Further elements are ignored.
    plist_t two = plist_new_array();
    // Appending hands the string to the array, so freeing the array inside sealPlist releases both
    // strings.
    plist_array_append_item(two, plist_new_string("first"));
    plist_array_append_item(two, plist_new_string("second"));
    EXPECT_EQ(openText(cipher, sealPlist(two), id, SealedEnvelope::summaryColumn),
              "first");
}

namespace {

// How opening a sealed summary ended: the summary's title, or the kind of failure.
template <typename Open>
QString outcomeOf(Open open)
{
    // The opening is passed in as a callable so that it runs inside this try. Turning results and
    // exceptions into one string lets two ways of opening be compared by the same expectation.
    try {
        return QStringLiteral("summary ") + open().title;
    } catch (const HistoryError& error) {
        // Other database errors get a different text, so they can't pass for the empty array's
        // "not found".
        return error == HistoryError::notFound() ? QStringLiteral("not found") : QStringLiteral("HistoryError");
    } catch (const CryptoError&) {
        return QStringLiteral("CryptoError");
    } catch (const CoderError&) {
        return QStringLiteral("CoderError");
    }
}

} // namespace

TEST(SealedEnvelopeTest, RecordsReadInPlaceOpenAsThroughNodes)
{
    const Cipher cipher(keyOf(4));
    const QUuid id = QUuid::fromString(itemA);
    const QString context = SealedEnvelope::context(id, SealedEnvelope::summaryColumn);
    const ClipSummary summary{.title = QStringLiteral("Title"), .searchText = QStringLiteral("Text")};
    // Takes ownership of the raw nodes: each is wrapped in a Node again and moved into the array,
    // which frees them when the lambda returns. This is why the callers release() the encoded
    // summary.
    const auto plaintextOf = [](std::initializer_list<plist_t> elements) {
        PropertyList::Node array(plist_new_array());
        for (plist_t element : elements)
            PropertyList::append(array.get(), PropertyList::Node(element));
        return PropertyList::toBinary(array.get());
    };
    // Each envelope is sealed once and opened in both ways. The summary followed by a boolean
    // shows that later elements are ignored; the one sealed with the preview column's context must
    // fail in the cipher, before its valid content is looked at.
    const struct {
        const char* name;
        QByteArray sealed;
        QString expected;
    } cases[] = {
        {"the summary", cipher.seal(plaintextOf({summary.encode().release()}), context), "summary Title"},
        {"the summary and more", cipher.seal(plaintextOf({summary.encode().release(), plist_new_bool(1)}), context),
         "summary Title"},
        {"an empty array", cipher.seal(plaintextOf({}), context), "not found"},
        {"a string in the array", cipher.seal(plaintextOf({plist_new_string("bare")}), context), "CoderError"},
        {"not a property list", cipher.seal(QByteArray("not a plist"), context), "CoderError"},
        {"sealed for another column", cipher.seal(plaintextOf({summary.encode().release()}),
                                                  SealedEnvelope::context(id, SealedEnvelope::previewColumn)),
         "CryptoError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // First way: the element is handed to the decoder as a property list node.
        EXPECT_EQ(outcomeOf([&] {
                      return SealedEnvelope::open(cipher, c.sealed, id, SealedEnvelope::summaryColumn,
                                                  [](plist_t node) { return ClipSummary::decode(node); });
                  }),
                  c.expected);
        // Second way: the element is read into a dictionary and decoded from there. The dictionary
        // is local to the lambda, so nothing carries over from one case to the next, and the same
        // outcome is demanded, failures included.
        EXPECT_EQ(outcomeOf([&] {
                      PropertyList::Dictionary record;
                      SealedEnvelope::openDictionary(cipher, c.sealed, id, SealedEnvelope::summaryColumn, "summary", record);
                      return ClipSummary::decode(record);
                  }),
                  c.expected);
    }
}
