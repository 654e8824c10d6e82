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
