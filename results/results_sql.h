// The results database's two engines behind one table of entry points:
// SQLite for a file, PostgreSQL for a postgresql:// connection string.
// Statements are written once with $1, $2 ... parameters and run the same
// on both; values are always bound, never pasted into the text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct SqlParam {
    enum Kind { kNull, kInteger, kReal, kText } kind = kNull;
    long long integer = 0;
    double real = 0;
    const std::string* text = nullptr;  // lives for the call
};

SqlParam sqlNull();
SqlParam sqlInteger(long long value);
SqlParam sqlReal(double value);  // NULL when not finite
SqlParam sqlReal(const std::optional<double>& value);
SqlParam sqlText(const std::string& value);

// One row of a result; columns counted from 0. A NULL reads as 0 or "".
struct SqlRow {
    virtual bool isNull(int column) const = 0;
    virtual long long integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual std::string text(int column) const = 0;

   protected:
    ~SqlRow() = default;
};

using SqlRowHandler = std::function<void(const SqlRow&)>;

struct SqlEngine {
    const char* name;
    const char* begin;  // starts a run's transaction
    // Opens the database, creating it when `create` (else one that does
    // not exist is refused); nullptr with *error on failure.
    void* (*open)(const std::string& target, bool bulk, bool create, std::string* error);
    void (*close)(void* db);
    // Runs text without parameters (schema, BEGIN, COMMIT); may hold
    // several statements.
    bool (*execute)(void* db, const char* sql, std::string* error);
    // Runs statement `id` (prepared on its first use, kept until close)
    // with its parameters; each row of the result goes to onRow.
    bool (*query)(void* db, int id, const char* sql, const std::vector<SqlParam>& params, const SqlRowHandler& onRow,
                  std::string* error);
    // Sends a statement whose result has no rows to read; its failure may
    // show only at the next flush (PostgreSQL sends them all at once).
    bool (*send)(void* db, int id, const char* sql, const std::vector<SqlParam>& params, std::string* error);
    bool (*flush)(void* db, std::string* error);
    // Adds rows to `table` ("steps (run_ref, position, ...)") inside the
    // open transaction: `columnTypes` has a letter per column (I INTEGER,
    // L BIGINT, D DOUBLE PRECISION, T TEXT) and `params` those values a
    // row, row after row. SQLite runs multi-row INSERTs (statement ids from
    // `id` on), PostgreSQL one binary COPY.
    bool (*insertRows)(void* db, int id, const char* table, const char* columnTypes,
                       const std::vector<SqlParam>& params, std::string* error);
    // The schema version the database holds, 0 for a new one.
    bool (*readSchemaVersion)(void* db, int* version, std::string* error);
    // Creates the tables (from `schema`) and sets the version, in one
    // transaction that also makes concurrent creators wait for each other.
    bool (*createSchema)(void* db, int version, std::string* error);
};

extern const SqlEngine kSqliteEngine;
extern const SqlEngine kPostgresEngine;

// The engine for a database name: PostgreSQL for "postgresql://..." or
// "postgres://...", SQLite (a file) for anything else.
const SqlEngine& sqlEngineFor(const std::string& database);

// The connection string with any password replaced by "***", for messages.
std::string sqlSafeName(const std::string& database);

// The text (a message from the server or libpq) with every appearance of the
// connection string's password, as written or percent-decoded, as "***".
std::string sqlMaskPassword(const std::string& database, const std::string& text);

// Overwrites the password in a command-line argument with '*', so that a
// process list shows none.
void sqlHidePassword(char* argument);

// True for a libpq key=value connection string ("dbname=x user=y"), which
// names neither a SQLite file nor a postgresql:// URL.
bool sqlIsKeywordString(const std::string& database);
