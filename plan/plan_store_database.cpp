/*
 * Hands the plan runner's storage calls to the results library and turns the runs it lists into
 * the runner's own StoredRun.
 */
#include "plan_store.h"

#include "results_db.h"

bool resultsDatabaseBuiltIn() { return true; }

bool storeRunInDatabase(const std::string& database, const RunRecord& record, std::string* error) {
    return resultsStoreRun(database, record, error);
}

bool databaseNameUsable(const std::string& database, std::string* error) {
    return resultsCheckDatabaseName(database, error);
}

std::vector<std::string> databaseFiles(const std::string& database) { return resultsDatabaseFiles(database); }

void hideDatabasePassword(char* argument) { resultsHidePassword(argument); }

// Appends to *runs without clearing it, so the caller passes an empty vector to get just these
// units.
bool lastRunsInDatabase(const std::string& database, const std::string& station, std::size_t count,
                        std::vector<StoredRun>* runs, std::string* error) {
    ResultsDb* db = resultsOpenExisting(database, error);
    if (db == nullptr) return false;
    ResultsFilter filter;
    filter.station = station;
    std::vector<ResultsRun> found;
    bool read = resultsRuns(db, filter, &found, error);
    // Closed before the result is looked at, so a failed read releases the handle too.
    resultsClose(db);
    if (!read) return false;
    // Compared before subtracting because size_t would wrap: 10 runs found with a count of 3 start
    // at 7, and 2 found start at 0.
    std::size_t from = found.size() > count ? found.size() - count : 0;
    for (std::size_t i = from; i < found.size(); ++i) {
        runs->push_back({found[i].runId, found[i].serial, verdictName(found[i].verdict), found[i].startedUtc});
    }
    return true;
}
