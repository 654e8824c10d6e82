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
constexpr int kResultsSchemaVersion = 5;

// CREATE TABLE/INDEX IF NOT EXISTS for every table (so that it also takes
// a database of an older version to this one), in the dialect of
// SQLite or of PostgreSQL (they differ in the generated run key only).
std::string resultsSchemaSql(bool postgres);
