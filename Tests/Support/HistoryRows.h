#pragma once
// The rows of a program's history database, counted through a read-only connection (no key is needed
// to count); -1 while there is no database to read.
#include <QString>
#include <sqlite3.h>

inline int historyRowCount(const QString& databasePath)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}
