/*
 * Passes each run and the error slot straight to the results database and returns its answer
 * unchanged.
 */
#include "plan_store.h"

#include "results_db.h"

bool resultsDatabaseBuiltIn() { return true; }

bool storeRunInDatabase(const std::string& database, const RunRecord& record, std::string* error) {
    return resultsStoreRun(database, record, error);
}
