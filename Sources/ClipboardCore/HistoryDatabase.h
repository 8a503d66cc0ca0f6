#pragma once
// The history's SQLite file: its schema, the connection settings, the migration runner, statements with
// bound values, the sealed-value envelope every piece of user content is stored in, and the store's
// error type.
#include "Errors.h"
#include "PropertyList.h"
#include "PropertyListWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct Cipher;

// The history store's failures. Cipher, coder and file-system failures are not wrapped in it.
class HistoryError : public CoreError {
public:
    enum class Kind { database, keyUnavailable, pinnedLimitReached, oversized, notFound };

    // SQLite's message for the connection, or one of the store's own texts.
    static HistoryError database(const QString& message);
    // The key could not be loaded, created or stored, or the old database could not be moved aside.
    static HistoryError keyUnavailable(const QString& description);
    static HistoryError pinnedLimitReached();
    static HistoryError oversized();
    static HistoryError notFound();

    Kind kind() const { return m_kind; }
    // The text carried by database and keyUnavailable; empty for the other kinds.
    QString text() const { return m_text; }

    bool operator==(const HistoryError& other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text;
    }

    static inline const QString couldNotOpen = QStringLiteral("Could not open history");
    static inline const QString newerVersion =
        QStringLiteral("History was created by a newer version of the app.");

private:
    HistoryError(Kind kind, QString text, const QString& description);

    Kind m_kind;
    QString m_text;
};

// A value bound to a statement parameter.
class SQLValue {
public:
    using Storage = std::variant<std::int64_t, double, QString, QByteArray>;

    static SQLValue integer(std::int64_t value) { return SQLValue(Storage(value)); }
    static SQLValue real(double value) { return SQLValue(Storage(value)); }
    // Bound as UTF-8 up to its first NUL.
    static SQLValue text(const QString& value) { return SQLValue(Storage(value)); }
    // An empty byte string is bound as a zero-length blob, never as NULL.
    static SQLValue blob(const QByteArray& value) { return SQLValue(Storage(value)); }

    const Storage& storage() const { return m_storage; }

private:
    explicit SQLValue(Storage storage) : m_storage(std::move(storage)) {}
    Storage m_storage;
};

// The current result row of a statement, read column by column.
class Row {
public:
    explicit Row(sqlite3_stmt* statement) : m_statement(statement) {}
    // NULL reads as the empty text.
    QString text(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    // NULL reads as an empty byte string.
    QByteArray bytes(int column) const;
    // The same bytes without a copy: valid only until the callback returns.
    QByteArray borrowedBytes(int column) const;
    // The text's UTF-8 bytes without a copy (NULL reads as empty): valid only until the callback returns.
    QByteArrayView borrowedUtf8(int column) const;

private:
    sqlite3_stmt* m_statement;
};

// One connection to the history database. Every value reaches SQLite as a bound parameter; statement
// texts are the program's own constants.
class HistoryDatabase {
public:
    using RowCallback = std::function<void(const Row&)>;

    // The schema script of version 1.
    static const QString schema;
    // The migration list: script n brings the schema from version n - 1 to version n.
    static const QStringList migrations;

    // Opens (creating if missing) the database at the path, or a private in-memory database for
    // ":memory:", applies the connection settings and brings the schema up to date. A database written
    // by a newer version is refused before anything is written to it. Throws HistoryError::database.
    explicit HistoryDatabase(const QString& path);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Runs a script of one or more statements. Throws HistoryError::database.
    void exec(const QString& script);

    // Runs one statement with the values bound to parameters 1, 2, 3 ... in order, calling onRow for each
    // result row. An exception from onRow ends the statement and passes through unchanged; any other
    // failure throws HistoryError::database with the connection's message.
    void run(const QString& statement, const std::vector<SQLValue>& values = {},
             const RowCallback& onRow = {});

    enum class Access { read, write };
    // Runs work inside one transaction (BEGIN IMMEDIATE for writing, which takes the write lock at once;
    // BEGIN for reading, which reads one snapshot); on any failure rolls back (ignoring a failing
    // rollback) and rethrows the first failure.
    void transaction(const std::function<void()>& work, Access access = Access::write);

    // Rows changed by the latest INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    // The schema version stored in the file.
    std::int64_t userVersion();

    // Frees what SQLite holds in its page cache for this connection.
    void releaseMemory();

    // Runs work with the page cache held to a few pages, and gives the cache its size back afterwards
    // (also when work throws). For reading the whole file once: every page is asked for once, so a cache
    // of the usual size would only take memory that stays with the process after it is freed.
    void withSmallCache(const std::function<void()>& work);

    // The connection's current error message.
    QString errorMessage() const;

private:
    struct CloseConnection {
        void operator()(sqlite3* db) const;
    };
    struct FinalizeStatement {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

    void migrate();
    sqlite3_stmt* prepared(const QString& statement);
    [[noreturn]] void fail() const;

    // Declared in this order so that the statements are finalized before the connection closes.
    std::unique_ptr<sqlite3, CloseConnection> m_db;
    std::unordered_map<QString, Statement> m_statements;
};

// Every sealed column holds Cipher::seal over a binary property list of an array with exactly one
// element (the value), under the context "<upper-case row id>|<column>".
namespace SealedEnvelope {

inline const QString summaryColumn = QStringLiteral("summary");
inline const QString previewColumn = QStringLiteral("preview");
inline const QString payloadColumn = QStringLiteral("payload");
inline const QString collectionColumn = QStringLiteral("collection");

// The 36-character upper-case text of an id.
QString idText(const QUuid& id);
// The id read from its text (either letter case), or a null id when the text is not one.
QUuid parseId(const QString& text);
// The same from the text's UTF-8 bytes.
QUuid parseId(QByteArrayView utf8);

QString context(const QUuid& id, const QString& column);

// Seals the value (taking ownership of the node). Throws CryptoError or CoderError.
QByteArray seal(const Cipher& cipher, PropertyList::Node value, const QUuid& id, const QString& column);
// Seals the value written in the writer, straight from the bytes its pieces view. Throws CryptoError.
QByteArray seal(const Cipher& cipher, PropertyList::PieceWriter& writer, PropertyList::PieceWriter::Object value,
                const QUuid& id, const QString& column);
// Opens a sealed value: the array it holds, never empty. Throws CryptoError, CoderError when the plaintext
// is not an array in a binary property list, or HistoryError::notFound for an empty array.
PropertyList::Node openArray(const Cipher& cipher, const QByteArray& sealed, const QUuid& id, const QString& column);

// Opens a sealed record into `record`: the dictionary that is the array's first element, read in place
// without library nodes. Accepts and refuses exactly what openArray followed by a dictionary decoder does,
// with the same kinds of failure. `what` names the record in the error's text.
void openDictionary(const Cipher& cipher, const QByteArray& sealed, const QUuid& id, const QString& column,
                    const char* what, PropertyList::Dictionary& record);

// Opens a sealed value and decodes the array's first element with decode(plist_t); further elements are
// ignored. Throws what openArray and decode throw.
template <typename Decode>
auto open(const Cipher& cipher, const QByteArray& sealed, const QUuid& id, const QString& column, Decode decode)
{
    const PropertyList::Node array = openArray(cipher, sealed, id, column);
    return decode(plist_array_get_item(array.get(), 0));
}

} // namespace SealedEnvelope
