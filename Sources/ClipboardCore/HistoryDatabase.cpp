#include "HistoryDatabase.h"

#include "Security.h"

#include <QVarLengthArray>

#include <plist/plist.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>

namespace {

// Settings of every connection. Temporary tables and indices stay in memory so that nothing, not even
// sealed content, is spilled to a temporary file; secure delete overwrites freed pages.
const QString connectionSettings = QStringLiteral(
    "PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON; PRAGMA temp_store = MEMORY;");
// Switched on only once the file is known to be of a version this program understands, so a newer
// database is never rewritten.
const QString writeAheadLogging = QStringLiteral("PRAGMA journal_mode = WAL;");

QString describe(HistoryError::Kind kind, const QString& text)
{
    switch (kind) {
    case HistoryError::Kind::database:
        return text;
    case HistoryError::Kind::keyUnavailable:
        return text;
    case HistoryError::Kind::pinnedLimitReached:
        return QStringLiteral("Pinned items would exceed the history limits.");
    case HistoryError::Kind::oversized:
        return QStringLiteral("The item is larger than the largest item the history keeps.");
    case HistoryError::Kind::notFound:
        return QStringLiteral("The item or collection was not found.");
    }
    return text;
}

// Resets a cached statement and clears its bindings on every way out of a run.
struct StatementReset {
    sqlite3_stmt* statement;
    ~StatementReset()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

void bind(sqlite3_stmt* statement, int index, const SQLValue& value)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                sqlite3_bind_int64(statement, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                sqlite3_bind_double(statement, index, v);
            } else if constexpr (std::is_same_v<T, QString>) {
                const QByteArray utf8 = v.toUtf8();
                sqlite3_bind_text(statement, index, utf8.constData(), -1, SQLITE_TRANSIENT);
            } else {
                if (v.isEmpty())
                    sqlite3_bind_zeroblob(statement, index, 0);
                else // the value outlives the run, whose end clears the bindings: no copy is needed
                    sqlite3_bind_blob64(statement, index, v.constData(), sqlite3_uint64(v.size()),
                                        SQLITE_STATIC);
            }
        },
        value.storage());
}

} // namespace

// HistoryError

HistoryError::HistoryError(Kind kind, QString text, const QString& description)
    : CoreError(description), m_kind(kind), m_text(std::move(text))
{
}

HistoryError HistoryError::database(const QString& message)
{
    return HistoryError(Kind::database, message, describe(Kind::database, message));
}

HistoryError HistoryError::keyUnavailable(const QString& description)
{
    return HistoryError(Kind::keyUnavailable, description, describe(Kind::keyUnavailable, description));
}

HistoryError HistoryError::pinnedLimitReached()
{
    return HistoryError(Kind::pinnedLimitReached, {}, describe(Kind::pinnedLimitReached, {}));
}

HistoryError HistoryError::oversized()
{
    return HistoryError(Kind::oversized, {}, describe(Kind::oversized, {}));
}

HistoryError HistoryError::notFound()
{
    return HistoryError(Kind::notFound, {}, describe(Kind::notFound, {}));
}

// Row

QString Row::text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!text)
        return {};
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

std::int64_t Row::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double Row::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QByteArray Row::bytes(int column) const
{
    const void* data = sqlite3_column_blob(m_statement, column);
    if (!data)
        return {};
    return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_statement, column));
}

QByteArray Row::borrowedBytes(int column) const
{
    const void* data = sqlite3_column_blob(m_statement, column);
    if (!data)
        return {};
    return QByteArray::fromRawData(static_cast<const char*>(data), sqlite3_column_bytes(m_statement, column));
}

QByteArrayView Row::borrowedUtf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!text)
        return {};
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

// HistoryDatabase

const QString HistoryDatabase::schema = QStringLiteral(
    "CREATE TABLE items (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    kind INTEGER NOT NULL,\n"
    "    origin INTEGER NOT NULL,\n"
    "    created_at REAL NOT NULL,\n"
    "    last_used_at REAL NOT NULL,\n"
    "    pinned INTEGER NOT NULL DEFAULT 0,\n"
    "    byte_size INTEGER NOT NULL,\n"
    "    content_hash BLOB NOT NULL,\n"
    "    summary BLOB NOT NULL,\n"
    "    preview BLOB NOT NULL,\n"
    "    payload BLOB NOT NULL,\n"
    "    UNIQUE (origin, content_hash)\n"
    ");\n"
    "CREATE TABLE collections (id TEXT PRIMARY KEY, name BLOB NOT NULL, created_at REAL NOT NULL);\n"
    "CREATE TABLE collection_items (\n"
    "    collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,\n"
    "    item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,\n"
    "    PRIMARY KEY (collection_id, item_id)\n"
    ");");

const QStringList HistoryDatabase::migrations = {HistoryDatabase::schema};

void HistoryDatabase::CloseConnection::operator()(sqlite3* db) const
{
    sqlite3_close(db);
}

void HistoryDatabase::FinalizeStatement::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

HistoryDatabase::HistoryDatabase(const QString& path)
{
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &opened,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    // Held from here on: a connection that came back with a failure is closed as well.
    m_db.reset(opened);
    if (rc != SQLITE_OK || !m_db) {
        throw HistoryError::database((rc != SQLITE_OK && m_db) ? errorMessage() : HistoryError::couldNotOpen);
    }
    // A failure from here on closes the connection with the members that hold it.
    exec(connectionSettings);
    migrate();
}

HistoryDatabase::~HistoryDatabase() = default;

QString HistoryDatabase::errorMessage() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db.get()));
}

void HistoryDatabase::fail() const
{
    throw HistoryError::database(errorMessage());
}

void HistoryDatabase::exec(const QString& script)
{
    if (sqlite3_exec(m_db.get(), script.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

sqlite3_stmt* HistoryDatabase::prepared(const QString& statement)
{
    if (const auto cached = m_statements.find(statement); cached != m_statements.end()) {
        // A statement is never run again from inside its own row callback.
        Q_ASSERT(!sqlite3_stmt_busy(cached->second.get()));
        return cached->second.get();
    }
    sqlite3_stmt* made = nullptr;
    const QByteArray utf8 = statement.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db.get(), utf8.constData(), -1, SQLITE_PREPARE_PERSISTENT, &made, nullptr);
    Statement prepared(made);
    if (rc != SQLITE_OK || !prepared)
        fail();
    return m_statements.emplace(statement, std::move(prepared)).first->second.get();
}

void HistoryDatabase::run(const QString& statement, const std::vector<SQLValue>& values,
                          const RowCallback& onRow)
{
    sqlite3_stmt* prepared = this->prepared(statement);
    StatementReset reset{prepared};
    int index = 1;
    for (const SQLValue& value : values)
        bind(prepared, index++, value);
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
        if (onRow)
            onRow(Row(prepared));
    }
    if (rc != SQLITE_DONE)
        fail();
}

void HistoryDatabase::transaction(const std::function<void()>& work, Access access)
{
    exec(access == Access::write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    try {
        work();
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // The first failure is what the caller hears of; a failing rollback changes nothing of that.
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t HistoryDatabase::changes() const
{
    return sqlite3_changes64(m_db.get());
}

void HistoryDatabase::releaseMemory()
{
    sqlite3_db_release_memory(m_db.get());
}

void HistoryDatabase::withSmallCache(const std::function<void()>& work)
{
    std::int64_t usual = 0;
    run(QStringLiteral("PRAGMA cache_size"), {}, [&](const Row& row) { usual = row.int64(0); });
    const QByteArray restore = "PRAGMA cache_size = " + QByteArray::number(qlonglong(usual));
    // A few pages hold the way from the root to the leaf being read.
    exec(QStringLiteral("PRAGMA cache_size = -64"));
    try {
        work();
    } catch (...) {
        sqlite3_exec(m_db.get(), restore.constData(), nullptr, nullptr, nullptr);
        throw;
    }
    exec(QString::fromLatin1(restore));
}

std::int64_t HistoryDatabase::userVersion()
{
    std::int64_t version = 0;
    run(QStringLiteral("PRAGMA user_version"), {}, [&](const Row& row) { version = row.int64(0); });
    return version;
}

void HistoryDatabase::migrate()
{
    std::int64_t version = userVersion();
    if (version > migrations.size())
        throw HistoryError::database(HistoryError::newerVersion);
    exec(writeAheadLogging);
    for (; version < migrations.size(); ++version) {
        const std::int64_t next = version + 1;
        transaction([&] {
            exec(migrations.at(version));
            exec(QStringLiteral("PRAGMA user_version = %1").arg(next));
        });
    }
}

// SealedEnvelope

namespace SealedEnvelope {

namespace {

constexpr qsizetype idTextLength = 36;

// Writes the 36-character upper-case text of the id at out, as UTF-16 or as its UTF-8. Written out by hand:
// ids are formatted for every row read and written, and this is the hot path of loading a large history.
template <typename Char>
void writeIdText(const QUuid& id, Char* out)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const uchar bytes[16] = {uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
                             uchar(id.data2 >> 8),  uchar(id.data2),        uchar(id.data3 >> 8), uchar(id.data3),
                             id.data4[0], id.data4[1], id.data4[2], id.data4[3],
                             id.data4[4], id.data4[5], id.data4[6], id.data4[7]};
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = Char(u'-');
        *out++ = Char(digits[bytes[i] >> 4]);
        *out++ = Char(digits[bytes[i] & 0x0F]);
    }
}

char16_t unitOf(QChar c)
{
    return c.unicode();
}

char16_t unitOf(char c)
{
    return char16_t(uchar(c));
}

// The value of each ASCII hexadecimal digit, in either case; 0xFF for every other character. A table
// rather than comparisons: the digits of random ids defeat branch prediction.
constexpr std::array<uchar, 128> hexDigitValues = [] {
    std::array<uchar, 128> values{};
    values.fill(0xFF);
    for (int digit = 0; digit < 10; ++digit)
        values[size_t('0' + digit)] = uchar(digit);
    for (int letter = 0; letter < 6; ++letter) {
        values[size_t('a' + letter)] = uchar(10 + letter);
        values[size_t('A' + letter)] = uchar(10 + letter);
    }
    return values;
}();

// The id of a text given as UTF-16 or as its UTF-8: an id text is all ASCII, so both read alike.
template <typename Text>
QUuid parseIdText(const Text& text)
{
    if (text.size() != idTextLength)
        return {};
    uchar bytes[16] = {};
    uchar invalid = 0;
    int digit = 0;
    for (int i = 0; i < idTextLength; ++i) {
        const char16_t c = unitOf(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            invalid |= uchar(c != u'-');
            continue;
        }
        const uchar value = c < 128 ? hexDigitValues[c] : uchar(0xFF);
        invalid |= uchar(value >> 4);
        bytes[digit / 2] = uchar(bytes[digit / 2] << 4 | (value & 0x0F));
        ++digit;
    }
    if (invalid)
        return {};
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

// The UTF-8 of context(id, column), made without a text of its own: it is made for every row loaded.
QVarLengthArray<char, 64> contextUtf8(const QUuid& id, const QString& column)
{
    QVarLengthArray<char, 64> bytes(idTextLength + 1);
    writeIdText(id, bytes.data());
    bytes[idTextLength] = '|';
    if (QtPrivate::isAscii(column)) {
        for (QChar c : column)
            bytes.append(char(c.unicode()));
    } else {
        const QByteArray utf8 = column.toUtf8();
        bytes.append(utf8.constData(), utf8.size());
    }
    return bytes;
}

} // namespace

QString idText(const QUuid& id)
{
    QString text(idTextLength, Qt::Uninitialized);
    writeIdText(id, text.data());
    return text;
}

QUuid parseId(const QString& text)
{
    return parseIdText(QStringView(text));
}

QUuid parseId(QByteArrayView utf8)
{
    return parseIdText(utf8);
}

QString context(const QUuid& id, const QString& column)
{
    const QVarLengthArray<char, 64> utf8 = contextUtf8(id, column);
    return QString::fromUtf8(utf8.constData(), utf8.size());
}

QByteArray seal(const Cipher& cipher, PropertyList::Node value, const QUuid& id, const QString& column)
{
    if (!value)
        throw CoderError(QStringLiteral("No value to encode"));
    PropertyList::Node array(plist_new_array());
    PropertyList::append(array.get(), std::move(value));
    // Sealed straight from the library's buffer: a large payload is not copied once more.
    return cipher.seal(QList<QByteArrayView>{PropertyList::Binary(array.get()).bytes()}, contextUtf8(id, column));
}

QByteArray seal(const Cipher& cipher, PropertyList::PieceWriter& writer, PropertyList::PieceWriter::Object value,
                const QUuid& id, const QString& column)
{
    const PropertyList::PieceWriter::Object array = writer.array();
    writer.append(array, value);
    return cipher.seal(writer.write(array), contextUtf8(id, column));
}

PropertyList::Node openArray(const Cipher& cipher, const QByteArray& sealed, const QUuid& id, const QString& column)
{
    PropertyList::Node array = PropertyList::fromBinary(cipher.open(sealed, contextUtf8(id, column)));
    if (PropertyList::arrayElements(array.get(), "sealed value").isEmpty())
        throw HistoryError::notFound();
    return array;
}

void openDictionary(const Cipher& cipher, const QByteArray& sealed, const QUuid& id, const QString& column,
                    const char* what, PropertyList::Dictionary& record)
{
    if (!PropertyList::readFirstDictionaryInArray(cipher.open(sealed, contextUtf8(id, column)), what, record))
        throw HistoryError::notFound();
}

} // namespace SealedEnvelope
