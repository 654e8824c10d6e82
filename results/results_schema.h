// The results database's tables (docs/results-database.md).
#pragma once

#include <string>

// The schema version this program writes and the newest it opens.
constexpr int kResultsSchemaVersion = 1;

// CREATE TABLE/INDEX IF NOT EXISTS for every table, in the dialect of
// SQLite or of PostgreSQL (they differ in the generated run key only).
std::string resultsSchemaSql(bool postgres);
