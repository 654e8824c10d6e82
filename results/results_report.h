// The report over a results database: units and yields, failures per step
// and, for every measurement, its distribution against its limits and its
// values over time; written as one HTML page and as CSV.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results_db.h"

// Mean, sample standard deviation and process capability of values
// judged against limits. Cp needs both limits; Cpk takes the nearer of the
// limits there are. Neither is given without spread (fewer than two
// values, or all equal).
struct ResultsStats {
    long long count = 0;
    double mean = 0;
    double stddev = 0;
    double lowest = 0;
    double highest = 0;
    std::optional<double> cp;
    std::optional<double> cpk;
};
ResultsStats resultsStats(const std::vector<double>& values, std::optional<double> low, std::optional<double> high);

struct ReportSeries {
    ResultsSeries series;
    std::optional<double> low, high;  // of the latest run that measured it
    double limitsTime = 0;            // when that run started
    std::vector<double> values;
    std::vector<double> times;  // each value's run's start, seconds since 1970
    ResultsStats stats;
};

// The yield of the runs of one station or of one plan.
struct ResultsGroup {
    std::string name;
    long long runs = 0;  // with the station faults
    long long stationFaults = 0;
    long long units = 0;
    long long firstPassed = 0;
    long long finalPassed = 0;
};

// A unit as its latest run left it; `page` is the file name of that run's
// HTML page where one was found beside the report, else "".
struct ResultsUnit {
    std::string serial, verdict, startedUtc, station, runId, page;
};

// One sweep step of one plan across units: each unit's latest response
// (the pose's), and per frequency the spread and capability of gain and
// phase across them against the limits of the latest run.
struct ReportSweepUnit {
    std::string serial;
    long long runKey = 0;
    std::vector<double> hz, gainDb, phaseDeg;
};

struct ReportSweepFrequency {
    double hz = 0;
    std::optional<double> gainLow, gainHigh, phaseLow, phaseHigh;
    std::vector<double> gains, phases;
    ResultsStats gain, phase;
};

struct ReportSweep {
    std::string planName;
    int stepIndex = 0;
    std::string stepName;
    std::vector<ReportSweepUnit> units;  // in the order their latest runs started
    std::vector<ReportSweepFrequency> frequencies;
};

struct ResultsReport {
    ResultsFilter filter;
    long long runs = 0;           // with the station faults
    long long stationFaults = 0;  // runs the station's own fault ended: in no yield
    long long units = 0;
    long long firstPassed = 0;  // units whose first run passed
    long long finalPassed = 0;  // units whose last run passed
    std::string firstStarted, lastStarted;
    std::vector<ResultsGroup> byStation, byPlan;  // by name
    std::vector<ResultsUnit> latestUnits;         // the latest tested first, at most kLatestUnits
    std::vector<ResultsStepFailures> failures;    // most first
    std::vector<ReportSeries> series;
    std::vector<ReportSweep> sweeps;  // by plan and step
};

constexpr size_t kLatestUnits = 50;

// Finds the latest units' pages among the files of the folder: a station
// names each unit's page SERIAL_TIME_RUN.html, RUN the last 8 characters of
// the run id.
void findUnitPages(ResultsReport* report, const std::string& folder);

bool buildResultsReport(ResultsDb* db, const ResultsFilter& filter, ResultsReport* report, std::string* error);
std::string resultsReportHtml(const ResultsReport& report);
// For the terminal (names with control characters shown as \xHH): the runs, units and yields in one line, and with
// `whole` the tables per station and per plan and the failures per step.
std::string resultsReportText(const ResultsReport& report, bool whole);
// The filter in words: "plan X; station Y" or "all runs".
std::string resultsFilterText(const ResultsFilter& filter);
std::string resultsReportCsv(const ResultsReport& report);

// Seconds since 1970 of a UTC time as the records write it.
double utcSeconds(const std::string& text);
