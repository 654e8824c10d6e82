#include <libpq-fe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "results_schema.h"
#include "results_sql.h"
#include "run_record.h"

namespace {

struct PostgresDb {
    PGconn* connection = nullptr;
    // Ids already prepared on this connection. Id 7 is known to the server as "s7", so an id has
    // to stand for the same SQL text as long as the connection lives.
    std::set<int> prepared;
    bool pipelined = false;
    int pending = 0;  // statements sent and not yet read back
};

// The server's type numbers (pg_type.oid) of the columns read in binary.
enum : Oid { kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kFloat4Oid = 700, kFloat8Oid = 701 };

unsigned long long bigEndian(const char* bytes, int count) {
    unsigned long long value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// A row in text form, or in binary (a cursor's pieces), where a number
// comes as its bytes in network order rather than as text to parse.
struct PostgresRow final : SqlRow {
    const PGresult* result;
    int row;
    PostgresRow(const PGresult* r, int n) : result(r), row(n) {}
    bool binary(int column) const { return PQfformat(result, column) == 1; }
    bool isNull(int column) const override { return PQgetisnull(result, row, column) != 0; }
    long long integer(int column) const override {
        const char* value = PQgetvalue(result, row, column);
        if (!binary(column)) return std::strtoll(value, nullptr, 10);
        switch (PQftype(result, column)) {
            case kInt2Oid: return static_cast<std::int16_t>(bigEndian(value, 2));
            case kInt4Oid: return static_cast<std::int32_t>(bigEndian(value, 4));
            case kInt8Oid: return static_cast<long long>(bigEndian(value, 8));
            case kBoolOid: return value[0] != 0 ? 1 : 0;
            default: return static_cast<long long>(real(column));
        }
    }
    double real(int column) const override {
        const char* value = PQgetvalue(result, row, column);
        if (!binary(column)) return std::strtod(value, nullptr);
        if (PQftype(result, column) == kFloat8Oid) {
            const unsigned long long bits = bigEndian(value, 8);
            double number = 0;
            std::memcpy(&number, &bits, sizeof number);
            return number;
        }
        if (PQftype(result, column) == kFloat4Oid) {
            const std::uint32_t bits = static_cast<std::uint32_t>(bigEndian(value, 4));
            float number = 0;
            std::memcpy(&number, &bits, sizeof number);
            return number;
        }
        return static_cast<double>(integer(column));
    }
    // A text column's bytes are the same in either form.
    std::string text(int column) const override {
        const Oid type = PQftype(result, column);
        if (binary(column) && type == kBoolOid) return PQgetvalue(result, row, column)[0] != 0 ? "t" : "f";
        if (binary(column) && (type == kInt2Oid || type == kInt4Oid || type == kInt8Oid))
            return std::to_string(integer(column));
        return std::string(PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
    }
};

// libpq messages end in a newline and can span several lines; they are folded into one because
// callers promise a one-line error.
std::string lastError(PGconn* connection) {
    std::string message = PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    for (char& c : message)
        if (c == '\n') c = ' ';
    return message;
}

bool failWith(PGconn* connection, const std::string& what, std::string* error) {
    if (error) *error = what + ": " + lastError(connection);
    return false;
}

// A null result, which libpq returns when it runs out of memory or cannot send, has the status
// PGRES_FATAL_ERROR and so counts as a failure.
bool resultOk(PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

void* postgresOpen(const std::string& target, bool bulk, bool, std::string* error) {
    // A server that does not answer is given up after a while rather than
    // keeping the station waiting; the run stays in its record.
    const char* keywords[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {target.c_str(), "10", "zor3dof", nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        if (error) *error = "cannot connect: " + (connection ? lastError(connection) : std::string("out of memory"));
        PQfinish(connection);
        return nullptr;
    }
    // An import keeps its records on disk: a commit need not wait for the
    // server's disk, as a single run's does.
    PGresult* setup = PQexec(connection, bulk ? "SET client_min_messages = warning; SET synchronous_commit = off"
                                              : "SET client_min_messages = warning");
    PQclear(setup);
    // The tables are made in, and read from, the first schema of the
    // search path: one that is the session's own temporary schema (or none)
    // would lose them when the connection ends.
    PGresult* schema = PQexec(connection,
                              "SELECT current_schema(), current_schema() LIKE 'pg\\_temp\\_%' OR "
                              "current_schema() = 'pg_temp' OR current_schema() IS NULL");
    const bool read = PQresultStatus(schema) == PGRES_TUPLES_OK && PQntuples(schema) == 1;
    const bool temporary = !read || std::strcmp(PQgetvalue(schema, 0, 1), "f") != 0;
    const std::string name = read ? PQgetvalue(schema, 0, 0) : "";
    PQclear(schema);
    if (temporary) {
        if (error)
            *error = name.empty() ? "the connection's search path names no schema to keep the results in"
                                  : "the connection's search path puts the results in the temporary schema " + name +
                                        ", which the server empties when the connection ends";
        PQfinish(connection);
        return nullptr;
    }
    PostgresDb* db = new PostgresDb;
    db->connection = connection;
    return db;
}

// Reads back everything sent; the rows of the last statement go to onRow.
bool flushReading(PostgresDb* db, const SqlRowHandler& onRow, std::string* error) {
    if (!db->pipelined) return true;
    bool ok = PQpipelineSync(db->connection) == 1;
    std::string first;
    if (!ok) first = lastError(db->connection);
    // Each statement's result is followed by a null; the sync ends them.
    int done = 0;
    for (bool synced = !ok; !synced;) {
        PGresult* result = PQgetResult(db->connection);
        if (!result) {
            ++done;
            continue;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC) {
            synced = true;
        } else if (status == PGRES_FATAL_ERROR || status == PGRES_PIPELINE_ABORTED) {
            if (ok && status == PGRES_FATAL_ERROR) first = PQresultErrorMessage(result);
            ok = false;
        } else if ((status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) && onRow && done == db->pending - 1) {
            const int rows = PQntuples(result);
            for (int row = 0; row < rows; ++row) onRow(PostgresRow(result, row));
        }
        PQclear(result);
        if (PQstatus(db->connection) != CONNECTION_OK) {
            ok = false;
            break;
        }
    }
    PQexitPipelineMode(db->connection);
    db->pipelined = false;
    db->pending = 0;
    if (!ok && error) {
        while (!first.empty() && first.back() == '\n') first.pop_back();
        *error = first.empty() ? lastError(db->connection) : first;
    }
    return ok;
}

bool postgresFlush(void* opaque, std::string* error) {
    return flushReading(static_cast<PostgresDb*>(opaque), nullptr, error);
}

void postgresClose(void* opaque) {
    PostgresDb* db = static_cast<PostgresDb*>(opaque);
    if (!db) return;
    std::string ignored;
    postgresFlush(db, &ignored);
    PQfinish(db->connection);
    delete db;
}

bool postgresExecute(void* opaque, const char* sql, std::string* error) {
    PostgresDb* db = static_cast<PostgresDb*>(opaque);
    // A failed insert surfaces here, and then sql, a COMMIT for instance, is not sent. The flush
    // has reset the pipeline by then, so a following ROLLBACK does run.
    if (!postgresFlush(db, error)) return false;
    PGresult* result = PQexec(db->connection, sql);
    const bool ok = resultOk(result);
    if (!ok && error) *error = lastError(db->connection);
    PQclear(result);
    return ok;
}

// The parameters as texts, the form the server reads for any column type.
struct ParamTexts {
    std::vector<std::string> numbers;
    // Points into numbers or into the caller's own texts, so numbers must not be resized, nor this
    // struct copied, while the pointers are in use. A null pointer is SQL NULL.
    std::vector<const char*> values;
};

void paramTexts(const std::vector<SqlParam>& params, ParamTexts* out) {
    out->numbers.assign(params.size(), std::string());
    out->values.assign(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
        const SqlParam& p = params[i];
        char number[40];
        switch (p.kind) {
            case SqlParam::kNull: break;
            case SqlParam::kInteger:
                out->numbers[i] = std::to_string(p.integer);
                out->values[i] = out->numbers[i].c_str();
                break;
            case SqlParam::kReal:
                std::snprintf(number, sizeof number, "%.17g", p.real);
                out->numbers[i] = number;
                out->values[i] = out->numbers[i].c_str();
                break;
            case SqlParam::kText:
                // A text parameter ends at its first NUL, and the server takes
                // only UTF-8: what the record and SQLite hold goes instead.
                if (isStorableText(*p.text)) {
                    out->values[i] = p.text->c_str();
                } else {
                    out->numbers[i] = storableText(*p.text);
                    out->values[i] = out->numbers[i].c_str();
                }
                break;
        }
    }
}

bool prepareOnce(PostgresDb* db, int id, const char* sql, std::string* error) {
    if (db->prepared.count(id)) return true;
    // PQprepare waits for its answer, so the first use of an id in the middle of a batch costs
    // extra round trips; later uses cost none.
    if (!postgresFlush(db, error)) return false;
    const std::string name = "s" + std::to_string(id);
    PGresult* result = PQprepare(db->connection, name.c_str(), sql, 0, nullptr);
    const bool ok = resultOk(result);
    PQclear(result);
    if (!ok) return failWith(db->connection, "cannot prepare a statement", error);
    db->prepared.insert(id);
    return true;
}

bool postgresSend(void* opaque, int id, const char* sql, const std::vector<SqlParam>& params, std::string* error);

// Sent after whatever is waiting, and read back with it: one round trip.
bool commandOk(PGresult* result) {
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok;
}

// A read outside a transaction goes through a cursor, fetched in pieces
// in binary: libpq would otherwise hold the whole result, millions of
// measurements for a report, before the first row is read, and the server
// would write every number as text for the client to parse.
bool cursorQuery(PostgresDb* db, const char* sql, const std::vector<SqlParam>& params, const SqlRowHandler& onRow,
                 std::string* error) {
    PGconn* connection = db->connection;
    if (!commandOk(PQexec(connection, "BEGIN READ ONLY"))) return failWith(connection, "cannot read", error);
    ParamTexts texts;
    paramTexts(params, &texts);
    const std::string declare = std::string("DECLARE zor3dof_rows NO SCROLL CURSOR FOR ") + sql;
    bool ok = commandOk(PQexecParams(connection, declare.c_str(), static_cast<int>(params.size()), nullptr,
                                     texts.values.data(), nullptr, nullptr, 0));
    for (int rows = 1; ok && rows > 0;) {
        PGresult* piece =
            PQexecParams(connection, "FETCH FORWARD 20000 FROM zor3dof_rows", 0, nullptr, nullptr, nullptr, nullptr, 1);
        ok = PQresultStatus(piece) == PGRES_TUPLES_OK;
        rows = ok ? PQntuples(piece) : 0;
        for (int row = 0; row < rows; ++row) onRow(PostgresRow(piece, row));
        PQclear(piece);
    }
    if (!ok) failWith(connection, "cannot read", error);
    PQclear(PQexec(connection, ok ? "CLOSE zor3dof_rows; COMMIT" : "ROLLBACK"));
    return ok;
}

// Inside a transaction (an import's lookups, a few rows each) a query's
// rows come one at a time as the server sends them (single-row mode).
bool postgresQuery(void* opaque, int id, const char* sql, const std::vector<SqlParam>& params,
                   const SqlRowHandler& onRow, std::string* error) {
    PostgresDb* db = static_cast<PostgresDb*>(opaque);
    if (onRow && !db->pipelined && PQtransactionStatus(db->connection) == PQTRANS_IDLE)
        return cursorQuery(db, sql, params, onRow, error);
    if (!postgresSend(db, id, sql, params, error)) return false;
    if (onRow && PQsetSingleRowMode(db->connection) != 1) return failWith(db->connection, "cannot read", error);
    return flushReading(db, onRow, error);
}

// The inserts of one run go out together and are read back at the flush:
// one round trip to the server per run, not one per row.
bool postgresSend(void* opaque, int id, const char* sql, const std::vector<SqlParam>& params, std::string* error) {
    PostgresDb* db = static_cast<PostgresDb*>(opaque);
    if (!prepareOnce(db, id, sql, error)) return false;
    if (!db->pipelined) {
        if (PQenterPipelineMode(db->connection) != 1) return failWith(db->connection, "cannot send", error);
        db->pipelined = true;
    }
    ParamTexts texts;
    paramTexts(params, &texts);
    const std::string name = "s" + std::to_string(id);
    if (PQsendQueryPrepared(db->connection, name.c_str(), static_cast<int>(params.size()), texts.values.data(), nullptr,
                            nullptr, 0) != 1)
        return failWith(db->connection, "cannot send", error);
    ++db->pending;
    return true;
}

// COPY's binary form: numbers in network byte order, each field led by its
// length (-1 for NULL). The server reads them without parsing any text.
void appendBigEndian(unsigned long long value, int bytes, std::string* out) {
    // Highest byte first: 258 in 4 bytes becomes 00 00 01 02.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) *out += static_cast<char>((value >> shift) & 0xff);
}

void appendBinaryValue(const SqlParam& p, char type, std::string* out) {
    if (p.kind == SqlParam::kNull) {
        appendBigEndian(0xffffffffULL, 4, out);
        return;
    }
    switch (type) {
        case 'I':
            appendBigEndian(4, 4, out);
            appendBigEndian(static_cast<unsigned long long>(static_cast<unsigned int>(static_cast<int>(p.integer))), 4,
                            out);
            return;
        case 'L':
            appendBigEndian(8, 4, out);
            appendBigEndian(static_cast<unsigned long long>(p.integer), 8, out);
            return;
        case 'D': {
            const double real = p.kind == SqlParam::kReal ? p.real : static_cast<double>(p.integer);
            unsigned long long bits = 0;
            std::memcpy(&bits, &real, sizeof bits);
            appendBigEndian(8, 4, out);
            appendBigEndian(bits, 8, out);
            return;
        }
        default:
            if (!isStorableText(*p.text)) {
                const std::string storable = storableText(*p.text);
                appendBigEndian(storable.size(), 4, out);
                *out += storable;
                return;
            }
            appendBigEndian(p.text->size(), 4, out);
            *out += *p.text;
            return;
    }
}

// The rows go in one COPY, which the server reads far faster than INSERTs;
// it runs outside the pipeline, inside the open transaction. The data goes
// out in pieces as it is made, so that the server reads the rows while the
// rest are written.
bool postgresInsertRows(void* opaque, int, const char* table, const char* columnTypes,
                        const std::vector<SqlParam>& params, std::string* error) {
    PostgresDb* db = static_cast<PostgresDb*>(opaque);
    if (params.empty()) return true;
    if (!postgresFlush(db, error)) return false;
    PGresult* started = PQexec(db->connection, (std::string("COPY ") + table + " FROM STDIN (FORMAT binary)").c_str());
    const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
    PQclear(started);
    if (!copying) return failWith(db->connection, "cannot write", error);
    const size_t kPiece = size_t{256} * 1024;
    const size_t width = std::strlen(columnTypes);
    std::string data("PGCOPY\n\377\r\n\0", 11);
    appendBigEndian(0, 4, &data);  // flags
    appendBigEndian(0, 4, &data);  // no header extension
    data.reserve(kPiece + 4096);
    bool ok = true;
    for (size_t i = 0; i < params.size() && ok; ++i) {
        const size_t column = i % width;
        if (column == 0) appendBigEndian(width, 2, &data);
        appendBinaryValue(params[i], columnTypes[column], &data);
        if (i + 1 == params.size()) appendBigEndian(0xffff, 2, &data);  // the end of the rows
        if (data.size() >= kPiece || i + 1 == params.size()) {
            ok = PQputCopyData(db->connection, data.data(), static_cast<int>(data.size())) == 1;
            data.clear();
        }
    }
    ok = PQputCopyEnd(db->connection, ok ? nullptr : "not sent") == 1 && ok;
    for (PGresult* result; (result = PQgetResult(db->connection)) != nullptr;) {
        ok = ok && resultOk(result);
        PQclear(result);
    }
    return ok || failWith(db->connection, "cannot write", error);
}

bool postgresReadSchemaVersion(void* opaque, int* version, std::string* error) {
    PostgresDb* db = static_cast<PostgresDb*>(opaque);
    *version = 0;
    bool exists = false;
    if (!postgresQuery(
            db, -1, "SELECT to_regclass('zor3dof_schema') IS NOT NULL", {},
            [&](const SqlRow& row) { exists = row.text(0) == "t"; }, error))
        return false;
    if (!exists) return true;
    return postgresQuery(
        db, -2, "SELECT COALESCE(MAX(version), 0) FROM zor3dof_schema", {},
        [&](const SqlRow& row) { *version = static_cast<int>(row.integer(0)); }, error);
}

bool postgresCreateSchema(void* opaque, int version, std::string* error) {
    // The lock makes stations that create or change the tables at once take
    // turns; each reads the version the one before it left.
    int from = 0;
    if (!postgresExecute(opaque, "BEGIN; SELECT pg_advisory_xact_lock(7273001);", error)) return false;
    const bool made = postgresReadSchemaVersion(opaque, &from, error) &&
                      (from >= version ||
                       postgresExecute(opaque,
                                       (resultsSchemaSql(true, from) +
                                        "CREATE TABLE IF NOT EXISTS zor3dof_schema (version INTEGER NOT NULL);"
                                        "DELETE FROM zor3dof_schema; INSERT INTO zor3dof_schema (version) VALUES (" +
                                        std::to_string(version) + ");")
                                           .c_str(),
                                       error)) &&
                      postgresExecute(opaque, "COMMIT", error);
    if (!made) postgresExecute(opaque, "ROLLBACK", nullptr);
    return made;
}

}  // namespace

const SqlEngine kPostgresEngine = {
    "PostgreSQL",        "BEGIN",      postgresOpen,  postgresClose,      postgresExecute,
    postgresQuery,       postgresSend, postgresFlush, postgresInsertRows, postgresReadSchemaVersion,
    postgresCreateSchema};
