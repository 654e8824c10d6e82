/*
 * Builds the tagged parameter values that statements bind, picks the engine from the form of the
 * database name, and keeps connection passwords out of what is shown. The three password functions
 * share one search, which gives offset and length pairs into the connection string, so they agree
 * on what counts as a password. A name that selects SQLite gives no pairs and passes through them
 * unchanged.
 */
#include "results_sql.h"

#include <cctype>
#include <cmath>
#include <utility>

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
    // Only the address is kept, so the caller's string must outlive the use of the parameter.
    p.text = &value;
    return p;
}

namespace {

// With position 0, rfind tests the start alone and does not search the rest of the text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

const SqlEngine& sqlEngineFor(const std::string& database) {
    return startsWith(database, "postgresql://") || startsWith(database, "postgres://") ? kPostgresEngine
                                                                                        : kSqliteEngine;
}

namespace {

// Where each password of the connection string lies: the URL's user
// information (user:password@) and each password= parameter.
std::vector<std::pair<size_t, size_t>> passwordSpans(const std::string& database) {
    std::vector<std::pair<size_t, size_t>> spans;
    // Past this check the name holds "://", so the offset after it is valid.
    if (&sqlEngineFor(database) != &kPostgresEngine) return spans;
    const size_t scheme = database.find("://") + 3;
    const size_t at = database.find('@', scheme);
    const size_t colon = database.find(':', scheme);
    if (at != std::string::npos && colon != std::string::npos && colon < at)
        spans.emplace_back(colon + 1, at - colon - 1);
    for (size_t from = scheme; (from = database.find("password=", from)) != std::string::npos;) {
        const size_t value = from + 9;
        const size_t end = database.find('&', value);
        spans.emplace_back(value, (end == std::string::npos ? database.size() : end) - value);
        from = value;
    }
    return spans;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A % without two hex digits after it is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void replaceEvery(std::string* text, const std::string& what, const std::string& with) {
    // An empty text is found at every position, so the loop would not end.
    if (what.empty()) return;
    for (size_t at = 0; (at = text->find(what, at)) != std::string::npos; at += with.size())
        text->replace(at, what.size(), with);
}

}  // namespace

std::string sqlSafeName(const std::string& database) {
    std::string safe = database;
    const auto spans = passwordSpans(database);
    // Last span first: "***" may change the length, which would shift the offsets of later spans.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) safe.replace(span->first, span->second, "***");
    return safe;
}

std::string sqlMaskPassword(const std::string& database, const std::string& text) {
    std::string masked = text;
    for (const auto& span : passwordSpans(database)) {
        const std::string password = database.substr(span.first, span.second);
        replaceEvery(&masked, password, "***");
        // A message may quote the decoded form: "p%40w" in the URL appears as "p@w".
        replaceEvery(&masked, percentDecoded(password), "***");
    }
    return masked;
}

void sqlHidePassword(char* argument) {
    // The spans come from a copy; the argument is overwritten in place and keeps its length.
    const std::string database = argument;
    for (const auto& span : passwordSpans(database))
        for (size_t i = span.first; i < span.first + span.second; ++i) argument[i] = '*';
}

bool sqlIsKeywordString(const std::string& database) {
    size_t at = database.find_first_not_of(" \t");
    if (at == std::string::npos) return false;
    const size_t word = at;
    while (at < database.size() && (std::isalpha(static_cast<unsigned char>(database[at])) || database[at] == '_'))
        ++at;
    // "dbname = x" passes, while "results.db" fails below because its first word ends at a dot.
    if (at == word) return false;
    at = database.find_first_not_of(" \t", at);
    return at != std::string::npos && database[at] == '=';
}
