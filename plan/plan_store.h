// Storing a run in the results database (a SQLite file or a postgresql://
// connection string), where the build has one; one file per kind of build,
// chosen by CMake. A run that is not stored stays in its run record, which
// zor3dof-results imports later, exactly once.
#ifndef ZOR3DOF_PLAN_STORE_H
#define ZOR3DOF_PLAN_STORE_H

#include <string>
#include <vector>

#include "run_record.h"

// Whether this build writes runs into a database at all (the Windows
// programs write run records only).
bool resultsDatabaseBuiltIn();

// False with the reason for a database name that is neither a SQLite
// file nor a postgresql:// URL (a libpq key=value string).
bool databaseNameUsable(const std::string& database, std::string* error);

// The files a SQLite database lives in, none for a server's: no output is
// written over them.
std::vector<std::string> databaseFiles(const std::string& database);

// Overwrites the password in the command-line argument that named the
// database, so that a process list does not show it.
void hideDatabasePassword(char* argument);

// Stores the run in one transaction; false with the reason (a password in
// the connection string is never shown) when it is not in the database.
bool storeRunInDatabase(const std::string& database, const RunRecord& record, std::string* error);

// A run as the database keeps it, for a station's list of its last units.
struct StoredRun {
    std::string runId;
    std::string serial;
    std::string verdict;  // its name: "PASS", "FAIL", ...
    std::string startedUtc;
};

// The newest `count` runs of the station in the database, the oldest
// first; false with the reason when it cannot be read (it is not there
// yet, or the build has no database).
bool lastRunsInDatabase(const std::string& database, const std::string& station, std::size_t count,
                        std::vector<StoredRun>* runs, std::string* error);

#endif
