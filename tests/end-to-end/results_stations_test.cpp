// Three stations test units of one plan, each into a folder of its own;
// the three folders imported into one SQLite file and into one PostgreSQL
// database give the same report, and the same figures as the test works
// out itself from the records.
#include <cstdio>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "console_session.h"
#include "postgres_server.h"
#include "results_report.h"
#include "run_record.h"
#include "test_files.h"

namespace {

// A plan without operator steps. The value of the last step depends on
// how long the wait took, so the runs give a spread, and is marginal; a
// station on platform 5, which the stand-in does not know, is at fault
// itself.
const char kPlan[] =
    "name = \"stations\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
    "[[step]]\nname = \"rise\"\nmotion = { z = 1.0 }\nexpect = { axis3 = [0.0, 1.0] }\n"
    "[[step]]\nname = \"settle\"\nwait_s = 0.05\n"
    "[[step]]\nname = \"risen\"\nexpect = { axis3 = [0.0, 1.0], status = [0, 1, 2] }\nmarginal = { axis3 = [0.0, 0.1] }\n";

struct Station {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> lines;  // what the operator types: serials, and an Enter after a station fault
    bool windows = false;  // the Windows program under wine, where the build has one
};

// What the test works out from the records alone.
struct Yield {
    long long runs = 0, stationFaults = 0, units = 0, firstPassed = 0, finalPassed = 0;
    std::map<std::string, std::pair<bool, bool>> passed;  // serial: first and last run passed

    void count(const RunRecord& r) {
        ++runs;
        if (r.verdict == Verdict::StationFault) {
            ++stationFaults;
            return;
        }
        const bool pass = r.verdict == Verdict::Pass || r.verdict == Verdict::Marginal;
        passed.emplace(r.serial, std::make_pair(pass, pass)).first->second.second = pass;
    }
    void finish() {
        units = static_cast<long long>(passed.size());
        for (const auto& unit : passed) {
            firstPassed += unit.second.first ? 1 : 0;
            finalPassed += unit.second.second ? 1 : 0;
        }
    }
};

struct Expected {
    long long runs = 0, stationFaults = 0, units = 0, firstPassed = 0, finalPassed = 0;
    std::map<std::string, Yield> byStation, byPlan;
    std::map<std::tuple<int, std::string>, long long> failures;  // FAIL and ERROR by step
    std::map<std::tuple<int, std::string>, long long> marginal;   // MARGINAL by step
    // Values and the latest run's limits by step and measure.
    struct Series {
        std::vector<double> values;
        std::string limitsStarted;
        std::optional<double> low, high;
    };
    std::map<std::tuple<int, std::string, std::string>, Series> series;
};

Expected expectedFrom(std::vector<RunRecord> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const RunRecord& a, const RunRecord& b) { return a.startedUtc < b.startedUtc; });
    Expected e;
    std::map<std::string, std::pair<bool, bool>> units;  // first and last run passed
    for (const RunRecord& r : records) {
        e.byStation[r.station].count(r);
        e.byPlan[r.plan.name].count(r);
        ++e.runs;
        // The bench's own fault says nothing of the unit.
        if (r.verdict == Verdict::StationFault) {
            ++e.stationFaults;
            continue;
        }
        const bool passed = r.verdict == Verdict::Pass || r.verdict == Verdict::Marginal;
        auto unit = units.emplace(r.serial, std::make_pair(passed, passed));
        unit.first->second.second = passed;
        for (const RecordStep& step : r.steps) {
            if (step.verdict == Verdict::Fail || step.verdict == Verdict::Error) ++e.failures[std::make_tuple(step.index, step.name)];
            if (step.verdict == Verdict::Marginal) ++e.marginal[std::make_tuple(step.index, step.name)];
            for (const RecordMeasurement& m : step.measurements) {
                Expected::Series& s = e.series[std::make_tuple(step.index, step.name, m.measure)];
                if (!m.value) continue;
                s.values.push_back(*m.value);
                if (r.startedUtc >= s.limitsStarted) {
                    s.limitsStarted = r.startedUtc;
                    s.low = m.low;
                    s.high = m.high;
                }
            }
        }
    }
    for (auto& group : e.byStation) group.second.finish();
    for (auto& group : e.byPlan) group.second.finish();
    e.units = static_cast<long long>(units.size());
    for (const auto& unit : units) {
        e.firstPassed += unit.second.first ? 1 : 0;
        e.finalPassed += unit.second.second ? 1 : 0;
    }
    for (auto it = e.series.begin(); it != e.series.end();)
        it = it->second.values.empty() ? e.series.erase(it) : std::next(it);
    return e;
}

// Cpk by its definition, over the limits there are.
std::optional<double> ownCpk(const std::vector<double>& values, std::optional<double> low, std::optional<double> high) {
    if (values.size() < 2) return std::nullopt;
    double mean = 0;
    for (double v : values) mean += v / static_cast<double>(values.size());
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double s = std::sqrt(squares / static_cast<double>(values.size() - 1));
    if (s == 0 || (!low && !high)) return std::nullopt;
    double nearer = high ? *high - mean : mean - *low;
    if (low) nearer = std::min(nearer, mean - *low);
    return nearer / (3 * s);
}

void expectReportIs(const ResultsReport& report, const Expected& e, const std::string& engine) {
    SCOPED_TRACE(engine);
    EXPECT_EQ(report.runs, e.runs);
    EXPECT_EQ(report.stationFaults, e.stationFaults);
    EXPECT_EQ(report.units, e.units);
    EXPECT_EQ(report.firstPassed, e.firstPassed);
    EXPECT_EQ(report.finalPassed, e.finalPassed);
    std::map<std::tuple<int, std::string>, long long> failures, marginal;
    for (const ResultsStepFailures& f : report.failures) {
        EXPECT_EQ(f.planName, "stations");
        if (f.failed + f.errors > 0) failures[std::make_tuple(f.stepIndex, f.stepName)] += f.failed + f.errors;
        if (f.marginal > 0) marginal[std::make_tuple(f.stepIndex, f.stepName)] += f.marginal;
    }
    EXPECT_EQ(failures, e.failures);
    EXPECT_EQ(marginal, e.marginal);
    const auto sameGroups = [](const std::vector<ResultsGroup>& got, const std::map<std::string, Yield>& own) {
        ASSERT_EQ(got.size(), own.size());
        for (const ResultsGroup& g : got) {
            SCOPED_TRACE(g.name);
            ASSERT_EQ(own.count(g.name), 1u);
            const Yield& y = own.at(g.name);
            EXPECT_EQ(std::make_tuple(g.runs, g.stationFaults, g.units, g.firstPassed, g.finalPassed),
                      std::make_tuple(y.runs, y.stationFaults, y.units, y.firstPassed, y.finalPassed));
        }
    };
    sameGroups(report.byStation, e.byStation);
    sameGroups(report.byPlan, e.byPlan);
    ASSERT_EQ(report.series.size(), e.series.size());
    for (const ReportSeries& s : report.series) {
        const auto found = e.series.find(std::make_tuple(s.series.stepIndex, s.series.stepName, s.series.measure));
        ASSERT_NE(found, e.series.end()) << s.series.stepName << " " << s.series.measure;
        const Expected::Series& own = found->second;
        EXPECT_EQ(s.stats.count, static_cast<long long>(own.values.size())) << s.series.measure;
        EXPECT_EQ(s.low, own.low);
        EXPECT_EQ(s.high, own.high);
        const std::optional<double> cpk = ownCpk(own.values, own.low, own.high);
        ASSERT_EQ(s.stats.cpk.has_value(), cpk.has_value()) << s.series.stepName << " " << s.series.measure;
        if (cpk) {
            EXPECT_NEAR(*s.stats.cpk, *cpk, 1e-9 * std::max(1.0, std::fabs(*cpk)));
        }
    }
}

class ResultsStationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTempFolder("zor3dof-results-stations");
        ASSERT_FALSE(folder.empty());
        writeFile(folder + "/plan.toml", kPlan);
    }
    void TearDown() override { removeFolder(folder); }

    // The station as an operator would run it, the serials typed one a line.
    void runStation(const Station& station, const std::string& records) {
        ASSERT_EQ(mkdir(records.c_str(), 0700), 0);
        std::vector<std::string> arguments = {"--station", records, "--station-name", station.name};
        arguments.insert(arguments.end(), station.options.begin(), station.options.end());
        arguments.push_back(folder + "/plan.toml");
        std::string input;
        for (const std::string& line : station.lines) input += line + "\n";
        PipedRun run;
        if (station.windows && std::string(WINDOWS_BUILD_DIR).empty() == false) {
            // Its paths as a Windows program names them.
            arguments[1] = "Z:" + records;
            arguments.back() = "Z:" + arguments.back();
            arguments.insert(arguments.begin(), {"-c", "exec \"$0\" \"$@\"", WINE_PROGRAM, WINDOWS_BUILD_DIR "/zor3dof-plan.exe"});
            run = runPiped("/bin/sh", arguments, {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all"}, input + "q\n", 120000);
        } else {
            if (station.windows)
                std::printf("%s is a Linux station: %s\n", station.name, NO_WINDOWS_STATION_BECAUSE);
            run = runPiped(PLAN_PROGRAM, arguments, {"LD_LIBRARY_PATH=" SIMULATOR_DRIVER_DIR}, input + "q\n", 90000);
        }
        ASSERT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0) << run.output;
    }

    void import(const std::string& database, const std::vector<std::string>& folders) {
        std::vector<std::string> arguments = {"import", "--db", database};
        arguments.insert(arguments.end(), folders.begin(), folders.end());
        PipedRun run = runPiped(RESULTS_PROGRAM, arguments, {}, "", 60000);
        ASSERT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0) << run.output;
    }

    ResultsReport reportOf(const std::string& database) {
        ResultsReport report;
        std::string error;
        ResultsDb* db = resultsOpen(database, false, &error);
        EXPECT_TRUE(db) << error;
        if (db) {
            EXPECT_TRUE(buildResultsReport(db, ResultsFilter(), &report, &error)) << error;
        }
        resultsClose(db);
        return report;
    }

    std::string folder;
};

TEST_F(ResultsStationsTest, ThreeStationsGiveTheSameReportOnBothEnginesAsTheRecordsSay) {
    // Station C is set up for a platform the driver does not know: each
    // serial there is a station fault, which the operator sees before the
    // next serial, and which counts in no yield. U1 is tested again at B.
    // B and C are the Windows program under wine where the build has one.
    const Station stations[] = {
        {"station A", {}, {"U1", "U4"}},
        {"station C", {"--platform", "5"}, {"U2", "", "U5", ""}, true},
        {"station B", {}, {"U2", "U3", "U1"}, true},
    };
    std::vector<std::string> folders;
    for (const Station& station : stations) {
        folders.push_back(folder + "/" + std::string(station.name).substr(8));
        ASSERT_NO_FATAL_FAILURE(runStation(station, folders.back()));
    }
    std::vector<RunRecord> records;
    for (const std::string& records_folder : folders)
        for (const std::string& name : filesIn(records_folder)) {
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
            RunRecord record;
            std::string error;
            ASSERT_TRUE(parseRunRecord(readFile(records_folder + "/" + name), &record, &error)) << name << ": " << error;
            records.push_back(record);
        }
    ASSERT_EQ(records.size(), 7u);
    for (const RunRecord& r : records) {
        if (r.station != "station A" && !std::string(WINDOWS_BUILD_DIR).empty()) {
            EXPECT_EQ(r.plan.path.rfind("Z:", 0), 0u) << "not the Windows program: " << r.plan.path;
        }
    }
    // The run ids start with their UTC time to the millisecond, the record's own times agree.
    for (const RunRecord& r : records) {
        std::string compact;
        for (char c : r.startedUtc.substr(0, 23)) compact += c == '-' || c == ':' || c == '.' ? "" : std::string(1, c);
        EXPECT_EQ(r.runId.substr(0, 19).size(), 19u) << r.runId;
        EXPECT_EQ(r.runId[18], 'Z') << r.runId;
        EXPECT_EQ(r.runId[19], '-') << r.runId;
        EXPECT_LE(r.runId.substr(0, 18), compact) << r.runId << " " << r.startedUtc;
    }
    const Expected expected = expectedFrom(records);
    std::string verdicts;
    for (const RunRecord& r : records) verdicts += r.station + " " + r.serial + " " + verdictName(r.verdict) + "; ";
    EXPECT_EQ(expected.stationFaults, 2) << verdicts;
    EXPECT_EQ(expected.units, 4);
    EXPECT_EQ(expected.firstPassed, 4) << verdicts;
    EXPECT_EQ(expected.finalPassed, 4) << verdicts;
    EXPECT_TRUE(expected.failures.empty()) << verdicts;
    EXPECT_EQ(expected.marginal.size(), 1u) << verdicts;
    EXPECT_EQ(expected.byStation.at("station C").stationFaults, 2);
    int withCpk = 0;  // the timed reading spreads
    for (const auto& s : expected.series) withCpk += ownCpk(s.second.values, s.second.low, s.second.high) ? 1 : 0;
    EXPECT_GE(withCpk, 1);

    const std::string sqlite = folder + "/results.db";
    ASSERT_NO_FATAL_FAILURE(import(sqlite, folders));
    const ResultsReport onSqlite = reportOf(sqlite);
    expectReportIs(onSqlite, expected, "SQLite");
    // Written into station A's folder, the page links each latest unit whose
    // latest run's page is there: U4's, not U1's, retested at B.
    const std::string page = folders[0] + "/yield.html";
    PipedRun report = runPiped(RESULTS_PROGRAM, {"report", "--db", sqlite, "--html", page}, {}, "", 60000);
    ASSERT_TRUE(WIFEXITED(report.waitStatus) && WEXITSTATUS(report.waitStatus) == 0) << report.output;
    const std::string html = readFile(page);
    EXPECT_NE(html.find("<tr><td><a href=\"U4_"), std::string::npos) << html;
    EXPECT_NE(html.find("<tr><td>U1</td>"), std::string::npos) << html;
    for (const std::string& name : filesIn(folders[0])) {
        if (name.rfind("U4_", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
            EXPECT_NE(html.find("<a href=\"" + name + "\">U4</a>"), std::string::npos) << name;
        }
    }

    std::string error;
    const std::string postgres = newTestPostgresDatabase(&error);
    if (postgres.empty()) {
        if (runningInCi()) FAIL() << "no PostgreSQL server for the tests: " << error;
        GTEST_SKIP() << "no PostgreSQL server for the tests: " << error;
    }
    ASSERT_NO_FATAL_FAILURE(import(postgres, folders));
    const ResultsReport onPostgres = reportOf(postgres);
    expectReportIs(onPostgres, expected, "PostgreSQL");
    EXPECT_EQ(resultsReportCsv(onSqlite), resultsReportCsv(onPostgres));
}

}  // namespace
