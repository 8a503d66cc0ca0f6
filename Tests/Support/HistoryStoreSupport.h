#pragma once
// Test doubles and builders for the history store: a key store in memory, a clock the test moves, text
// clips, and raw access to a database file from outside the store.
#include "HistoryStore.h"
#include "Security.h"

#include <QDateTime>
#include <QString>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <stdexcept>

// A key store held in memory, with switchable failures.
class MemoryKeyStore : public KeyStore {
public:
    std::optional<SymmetricKey> key;
    std::optional<std::int32_t> loadFailure; // loadKey throws KeychainError with this status
    std::optional<std::int32_t> saveFailure; // saveKey throws KeychainError with this status
    bool forgetsSaves = false;               // saveKey reports success but keeps nothing
    int loads = 0;
    int saves = 0;

    std::optional<SymmetricKey> loadKey() override
    {
        ++loads;
        if (loadFailure)
            throw KeychainError(*loadFailure);
        return key;
    }
    void saveKey(const SymmetricKey& newKey) override
    {
        if (saveFailure)
            throw KeychainError(*saveFailure);
        ++saves;
        if (!forgetsSaves)
            key = newKey;
    }
};

// A clock that stands still until the test moves it.
struct ManualClock {
    std::shared_ptr<QDateTime> current =
        std::make_shared<QDateTime>(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC));

    HistoryStore::Clock clock() const
    {
        return [now = current] { return *now; };
    }
    QDateTime now() const { return *current; }
    void advance(qint64 msecs) { *current = current->addMSecs(msecs); }
};

inline SymmetricKey testKey(std::uint8_t seed = 7)
{
    SymmetricKey key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(seed * 31 + i);
    return key;
}

// A text clip whose summary, preview, content and identity all carry the text.
inline CapturedClip textClip(const QString& text, ClipKind kind = ClipKind::text)
{
    CapturedClip clip;
    clip.kind = kind;
    clip.payload.items = {{{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}}};
    clip.summary.title = text;
    clip.summary.searchText = text;
    clip.summary.hasPlainText = true;
    clip.preview.text = text;
    clip.identity = text.toUtf8();
    return clip;
}

// A clip whose content is `bytes` bytes long, identified by its name.
inline CapturedClip sizedClip(const QString& name, qsizetype bytes)
{
    CapturedClip clip = textClip(name);
    clip.payload.items = {{{QStringLiteral("public.data"), QByteArray(bytes, 'x')}}};
    return clip;
}

// A connection of its own to a database file, for looking at and tampering with it from outside.
class RawDatabase {
public:
    explicit RawDatabase(const QString& path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~RawDatabase() { sqlite3_close(m_db); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void exec(const QString& script)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, script.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    // The first column of the first row, as an integer.
    qint64 integer(const QString& query)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, query.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        qint64 value = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

    // The first column of the first row, as bytes.
    QByteArray blob(const QString& query)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, query.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        QByteArray value;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                               sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};
