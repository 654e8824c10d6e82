/*
 * Answers for a build without a database: storing and listing fail with a reason, and the other
 * calls do nothing.
 */
#include "plan_store.h"

bool resultsDatabaseBuiltIn() { return false; }

bool storeRunInDatabase(const std::string&, const RunRecord&, std::string* error) {
    *error = "this build has no results database";
    return false;
}

// Accepts any name and leaves *error alone; the refusal comes from storing or listing.
bool databaseNameUsable(const std::string&, std::string*) { return true; }

std::vector<std::string> databaseFiles(const std::string&) { return {}; }

void hideDatabasePassword(char*) {}

bool lastRunsInDatabase(const std::string&, const std::string&, std::size_t, std::vector<StoredRun>*,
                        std::string* error) {
    *error = "this build has no results database";
    return false;
}
