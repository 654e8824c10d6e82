// A station: one unit after another on one plan. It asks for each unit's
// serial (a barcode scanner types it and Enter), runs the plan on it with
// the driver started and closed for that unit, shows the verdict large
// enough to read across the bench, keeps the unit's JUnit, HTML and record
// in the station's folder under names made of the serial, the UTC time and
// a part of the run's id,
// and counts the units passed and failed, until an empty line, q, the end
// of input or a stop.
#ifndef ZOR3DOF_PLAN_STATION_H
#define ZOR3DOF_PLAN_STATION_H

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plan_operator.h"
#include "plan_output.h"
#include "plan_watch.h"

// What every unit's run shares, for one run or for a station.
struct UnitSetup {
    DriverApi driver;
    RunClock clock;
    std::string stationName;
    std::string operatorName;
    std::vector<std::string> overrides;  // the plan's settings the command line overrode
    bool verbose = false;
    OperatorApi operatorApi;
    // The results database each run goes into, "" for none; where a run
    // cannot be stored and has no record file of its own, its record is
    // written into unsentFolder.
    std::string database;
    std::string unsentFolder = ".";
    StationWatch watch;  // none unless its context is set
};

// Runs the plan once on the setup's driver for the serial and writes the
// outputs; *written false when one could not be written. The run's record
// goes into *record when it is not null; *kept (when given) false when the
// run is in no database and in no record file. The run's id is runId, or a
// new one.
Verdict runUnit(const Plan& plan, const UnitSetup& setup, const PlanOutputs& outputs, const std::string& serial,
                bool retest, bool* written, RunRecord* record = nullptr, bool* kept = nullptr,
                const std::string& runId = std::string());

// The database a station writes into by default: a SQLite file in its
// folder, where the build has a database, else "" (records only).
std::string stationDatabase(const std::string& folder);

// Each run record among the folder's .json files, with its file's path; a
// file that cannot be read or holds no record is passed over.
void forEachRecordIn(const std::string& folder,
                     const std::function<void(const std::filesystem::path&, const RunRecord&)>& onRecord);

// The serials tested in the records of the folder, each with the verdict of
// its latest run; a run the station's own fault ended tested nothing.
std::map<std::string, Verdict> serialsTestedIn(const std::string& folder);

// A serial as part of a file name: letters, digits, '-', '_' and '.' kept,
// every other byte '_', never empty, never a name that climbs a folder,
// never one Windows takes for a device (AUX.txt is "_AUX.txt").
std::string fileNameOfSerial(const std::string& serial);

// Runs the station until the operator ends it; the exit status: 0, or 1
// when a unit's file could not be written. After a station fault it asks
// for no serial until the operator has said they saw it.
int runStation(const Plan& plan, const UnitSetup& setup, const std::string& folder, OperatorInput* input);

#endif
