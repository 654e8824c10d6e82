#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "results_schema.h"
#include "results_sql.h"
#include "run_record.h"

namespace {

struct Prepared {
    sqlite3_stmt* statement = nullptr;
    std::vector<int> slots;  // of $1, $2 ...: the statement's parameter index, 0 when unused
};

struct SqliteDb {
    sqlite3* handle = nullptr;
    std::map<int, Prepared> statements;
    std::map<int, std::string> rowStatements;  // the multi-row inserts' texts, by statement id
};

// Rows of one table written by one statement each up to this many.
const size_t kRowsPerStatement = 32;

struct SqliteRow final : SqlRow {
    sqlite3_stmt* statement;
    explicit SqliteRow(sqlite3_stmt* s) : statement(s) {}
    bool isNull(int column) const override { return sqlite3_column_type(statement, column) == SQLITE_NULL; }
    long long integer(int column) const override { return sqlite3_column_int64(statement, column); }
    double real(int column) const override { return sqlite3_column_double(statement, column); }
    std::string text(int column) const override {
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value ? std::string(reinterpret_cast<const char*>(value),
                                   static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                     : std::string();
    }
};

bool failWith(sqlite3* handle, const std::string& what, std::string* error) {
    if (error) *error = what + ": " + (handle ? sqlite3_errmsg(handle) : "out of memory");
    return false;
}

std::string journalMode(sqlite3* handle, const char* sql, int* rc) {
    sqlite3_stmt* statement = nullptr;
    std::string mode;
    *rc = sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
    if (*rc == SQLITE_OK && (*rc = sqlite3_step(statement)) == SQLITE_ROW) {
        mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        *rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return mode;
}

// Switching to WAL does not wait for a busy database as other statements
// do (a second writer creating the same file): it is tried again.
bool useWal(sqlite3* handle) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int rc = SQLITE_OK;
        if (journalMode(handle, "PRAGMA journal_mode", &rc) == "wal") return true;
        if (rc == SQLITE_OK && journalMode(handle, "PRAGMA journal_mode=WAL", &rc) == "wal") return true;
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return false;
        sqlite3_sleep(10);
    }
    return false;
}

void* sqliteOpen(const std::string& target, bool bulk, bool create, std::string* error) {
    SqliteDb* db = new SqliteDb;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(target.c_str(), &db->handle, flags, nullptr) != SQLITE_OK) {
        failWith(db->handle, "cannot open " + target, error);
        sqlite3_close(db->handle);
        delete db;
        return nullptr;
    }
    sqlite3_busy_timeout(db->handle, 10000);
    // WAL: a writer killed mid-run leaves the last committed state. A bulk
    // import keeps its records on disk, so it may skip the sync per commit
    // (synchronous=NORMAL: whole after a killed process, the last commits
    // lost after a power loss). Its rows refer only to keys it has just
    // made or read in the same transaction, so it skips the foreign key
    // checks, a fifth of its time.
    const char* setup =
        bulk
            ? "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF; PRAGMA cache_size=-65536; PRAGMA wal_autocheckpoint=0;"
            : "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";
    char* message = nullptr;
    // An import commits hundreds of runs at once, which fills whole pages;
    // a single run's commit writes a few. Only a new, empty file takes the size.
    // A database only read is never made: an empty file stays empty (the
    // results database it would be is refused by its missing schema), so
    // WAL, which a results database has from its making, is not set.
    if (create) sqlite3_exec(db->handle, "PRAGMA page_size=4096", nullptr, nullptr, nullptr);
    if ((create && !useWal(db->handle)) || sqlite3_exec(db->handle, setup, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) *error = "cannot use " + target + ": " + (message ? message : sqlite3_errmsg(db->handle));
        sqlite3_free(message);
        sqlite3_close(db->handle);
        delete db;
        return nullptr;
    }
    return db;
}

void sqliteClose(void* opaque) {
    SqliteDb* db = static_cast<SqliteDb*>(opaque);
    if (!db) return;
    for (auto& entry : db->statements) sqlite3_finalize(entry.second.statement);
    sqlite3_close(db->handle);
    delete db;
}

bool sqliteExecute(void* opaque, const char* sql, std::string* error) {
    SqliteDb* db = static_cast<SqliteDb*>(opaque);
    char* message = nullptr;
    if (sqlite3_exec(db->handle, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error) *error = message ? message : sqlite3_errmsg(db->handle);
    sqlite3_free(message);
    return false;
}

// Where each $N sits, found once: a lookup by name on every bind would
// compare names for every value of every row.
void findSlots(Prepared* p) {
    const int count = sqlite3_bind_parameter_count(p->statement);
    for (int index = 1; index <= count; ++index) {
        const char* name = sqlite3_bind_parameter_name(p->statement, index);
        if (!name || name[0] != '$') continue;
        const long number = std::strtol(name + 1, nullptr, 10);
        if (number < 1) continue;
        if (p->slots.size() < static_cast<size_t>(number)) p->slots.resize(static_cast<size_t>(number), 0);
        p->slots[static_cast<size_t>(number - 1)] = index;
    }
}

bool bindAll(const Prepared& p, const SqlParam* params, size_t count) {
    for (size_t i = 0; i < count && i < p.slots.size(); ++i) {
        const int index = p.slots[i];
        if (index == 0) continue;
        const SqlParam& param = params[i];
        int rc = SQLITE_OK;
        switch (param.kind) {
            case SqlParam::kNull: rc = sqlite3_bind_null(p.statement, index); break;
            case SqlParam::kInteger: rc = sqlite3_bind_int64(p.statement, index, param.integer); break;
            case SqlParam::kReal: rc = sqlite3_bind_double(p.statement, index, param.real); break;
            case SqlParam::kText:
                if (isStorableText(*param.text)) {
                    rc = sqlite3_bind_text(p.statement, index, param.text->data(), static_cast<int>(param.text->size()),
                                           SQLITE_STATIC);
                } else {
                    // What PostgreSQL and the record hold: no NUL, UTF-8 only.
                    const std::string storable = storableText(*param.text);
                    rc = sqlite3_bind_text(p.statement, index, storable.data(), static_cast<int>(storable.size()),
                                           SQLITE_TRANSIENT);
                }
                break;
        }
        if (rc != SQLITE_OK) return false;
    }
    return true;
}

bool runStatement(void* opaque, int id, const char* sql, const SqlParam* params, size_t count,
                  const SqlRowHandler& onRow, std::string* error) {
    SqliteDb* db = static_cast<SqliteDb*>(opaque);
    Prepared& p = db->statements[id];
    if (!p.statement) {
        if (sqlite3_prepare_v3(db->handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &p.statement, nullptr) != SQLITE_OK) {
            db->statements.erase(id);
            return failWith(db->handle, "cannot prepare a statement", error);
        }
        findSlots(&p);
    }
    sqlite3_reset(p.statement);
    sqlite3_clear_bindings(p.statement);
    if (!bindAll(p, params, count)) return failWith(db->handle, "cannot bind a value", error);
    SqliteRow row(p.statement);
    int rc;
    while ((rc = sqlite3_step(p.statement)) == SQLITE_ROW)
        if (onRow) onRow(row);
    const bool done = rc == SQLITE_DONE;
    if (!done) failWith(db->handle, "cannot write or read", error);
    sqlite3_reset(p.statement);
    return done;
}

bool sqliteQuery(void* db, int id, const char* sql, const std::vector<SqlParam>& params, const SqlRowHandler& onRow,
                 std::string* error) {
    return runStatement(db, id, sql, params.data(), params.size(), onRow, error);
}

bool sqliteSend(void* db, int id, const char* sql, const std::vector<SqlParam>& params, std::string* error) {
    return sqliteQuery(db, id, sql, params, nullptr, error);
}

bool sqliteFlush(void*, std::string*) { return true; }

// INSERT INTO table VALUES ($1, ...), ($n+1, ...) for that many rows, made once.
const std::string& rowsStatement(SqliteDb* db, int id, const char* table, int columns, size_t rows) {
    std::string& sql = db->rowStatements[id];
    if (!sql.empty()) return sql;
    sql = std::string("INSERT INTO ") + table + " VALUES ";
    int number = 0;
    for (size_t row = 0; row < rows; ++row) {
        sql += row ? ", (" : "(";
        for (int column = 0; column < columns; ++column) sql += (column ? ", $" : "$") + std::to_string(++number);
        sql += ")";
    }
    return sql;
}

bool sqliteInsertRows(void* opaque, int id, const char* table, const char* columnTypes,
                      const std::vector<SqlParam>& params, std::string* error) {
    SqliteDb* db = static_cast<SqliteDb*>(opaque);
    const size_t width = std::strlen(columnTypes);
    const size_t rows = params.size() / width;
    for (size_t first = 0; first < rows; first += kRowsPerStatement) {
        const size_t count = std::min(kRowsPerStatement, rows - first);
        const int statement = id + static_cast<int>(count);
        if (!runStatement(db, statement, rowsStatement(db, statement, table, static_cast<int>(width), count).c_str(),
                          params.data() + first * width, count * width, nullptr, error))
            return false;
    }
    return true;
}

bool sqliteReadSchemaVersion(void* opaque, int* version, std::string* error) {
    SqliteDb* db = static_cast<SqliteDb*>(opaque);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db->handle, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK)
        return failWith(db->handle, "not a results database", error);
    const bool read = sqlite3_step(statement) == SQLITE_ROW;
    *version = read ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    return read || failWith(db->handle, "not a results database", error);
}

bool sqliteCreateSchema(void* opaque, int version, std::string* error) {
    // BEGIN IMMEDIATE makes a second creator wait here, then read the
    // version the first one left.
    int from = 0;
    if (!sqliteExecute(opaque, "BEGIN IMMEDIATE", error)) return false;
    const bool made =
        sqliteReadSchemaVersion(opaque, &from, error) &&
        (from >= version ||
         sqliteExecute(
             opaque, (resultsSchemaSql(false, from) + "PRAGMA user_version = " + std::to_string(version) + ";").c_str(),
             error)) &&
        sqliteExecute(opaque, "COMMIT", error);
    if (!made) sqliteExecute(opaque, "ROLLBACK", nullptr);
    return made;
}

}  // namespace

const SqlEngine kSqliteEngine = {
    "SQLite",          "BEGIN IMMEDIATE", sqliteOpen,  sqliteClose,      sqliteExecute,
    sqliteQuery,       sqliteSend,        sqliteFlush, sqliteInsertRows, sqliteReadSchemaVersion,
    sqliteCreateSchema};
