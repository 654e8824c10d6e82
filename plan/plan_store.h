// Storing a run in the results database (a SQLite file or a postgresql://
// connection string), where the build has one; one file per kind of build,
// chosen by CMake. A run that is not stored stays in its run record, which
// zor3dof-results imports later, exactly once.
#ifndef ZOR3DOF_PLAN_STORE_H
#define ZOR3DOF_PLAN_STORE_H

#include <string>

#include "run_record.h"

// Whether this build writes runs into a database at all (the Windows
// programs write run records only).
bool resultsDatabaseBuiltIn();

// Stores the run in one transaction; false with the reason (a password in
// the connection string is never shown) when it is not in the database.
bool storeRunInDatabase(const std::string& database, const RunRecord& record, std::string* error);

#endif
