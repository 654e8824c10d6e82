// The results database's tables (docs/results-database.md).
#pragma once

#include <string>

// The schema version this program writes and the newest it opens.
// 2: the steps the report counts (failed, erred, aborted, marginal) indexed
// together, where 1 indexed the failed and erred ones.
// 3: a sweep's response, every frequency of the pose and of each actuator
// (responses).
// 4: run_digests, each stored run's record fingerprint, so that a record of
// a run already there is told the same or in conflict.
// 5: operator_givens, the choice or the number an operator gave a step.
// 6: the park's reason, when it was sent and how long its wait took
// (runs), each step's repeated block (steps); NULL for a run stored from a
// version 1 record or before.
constexpr int kResultsSchemaVersion = 6;

// What takes a database of `fromVersion` (0: a new one) to this version:
// CREATE TABLE/INDEX IF NOT EXISTS for every table, then the steps that
// change the tables an older version has, in the dialect of SQLite or of
// PostgreSQL (they differ in the generated run key only). Run in the
// transaction that reads `fromVersion`, so that no two openers change one
// database at once.
std::string resultsSchemaSql(bool postgres, int fromVersion);
