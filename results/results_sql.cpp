#include "results_sql.h"

#include <cmath>

SqlParam sqlNull() { return SqlParam(); }

SqlParam sqlInteger(long long value) {
    SqlParam p;
    p.kind = SqlParam::kInteger;
    p.integer = value;
    return p;
}

SqlParam sqlReal(double value) {
    if (!std::isfinite(value)) return sqlNull();
    SqlParam p;
    p.kind = SqlParam::kReal;
    p.real = value;
    return p;
}

SqlParam sqlReal(const std::optional<double>& value) { return value ? sqlReal(*value) : sqlNull(); }

SqlParam sqlText(const std::string& value) {
    SqlParam p;
    p.kind = SqlParam::kText;
    p.text = &value;
    return p;
}

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

const SqlEngine& sqlEngineFor(const std::string& database) {
    return startsWith(database, "postgresql://") || startsWith(database, "postgres://") ? kPostgresEngine
                                                                                          : kSqliteEngine;
}

std::string sqlSafeName(const std::string& database) {
    if (&sqlEngineFor(database) != &kPostgresEngine) return database;
    std::string safe = database;
    // postgresql://user:password@host/db
    const size_t scheme = safe.find("://") + 3;
    const size_t at = safe.find('@', scheme);
    const size_t colon = safe.find(':', scheme);
    if (at != std::string::npos && colon != std::string::npos && colon < at)
        safe.replace(colon + 1, at - colon - 1, "***");
    // ...?password=secret&...
    for (size_t from = 0; (from = safe.find("password=", from)) != std::string::npos;) {
        const size_t value = from + 9;
        const size_t end = safe.find('&', value);
        safe.replace(value, (end == std::string::npos ? safe.size() : end) - value, "***");
        from = value;
    }
    return safe;
}
