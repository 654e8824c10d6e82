// The results database, the same cases on SQLite and on a PostgreSQL
// server of the test's own: runs stored once, read back and filtered, a
// failed or killed write that leaves nothing half, a newer schema refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "engine_fixture.h"
#include "postgres_server.h"
#include "record_sample.h"
#include "results_db.h"
#include "results_report.h"
#include "results_schema.h"
#include "results_sql.h"
#include "run_record.h"
#include "test_files.h"

namespace {

// SQL straight to the database, for what the tests set up behind the
// library's back.
bool rawExecute(const std::string& database, const std::string& sql, std::string* error) {
    if (&sqlEngineFor(database) == &kPostgresEngine) {
        PGconn* connection = PQconnectdb(database.c_str());
        PGresult* result = PQexec(connection, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        if (!ok) *error = PQerrorMessage(connection);
        PQclear(result);
        PQfinish(connection);
        return ok;
    }
    sqlite3* handle = nullptr;
    sqlite3_open(database.c_str(), &handle);
    char* message = nullptr;
    const bool ok = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) *error = message ? message : "?";
    sqlite3_free(message);
    sqlite3_close(handle);
    return ok;
}

// A trigger that makes the database refuse a measurement of value 666.
std::string refusingTrigger(bool postgres) {
    return postgres ? "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.value = 666 THEN RAISE EXCEPTION "
                      "'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql;"
                      "CREATE TRIGGER refuse BEFORE INSERT ON measurements FOR EACH ROW EXECUTE FUNCTION refuse();"
                    : "CREATE TRIGGER refuse BEFORE INSERT ON measurements WHEN NEW.value = 666 "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;";
}

// The tables as a database of version 5 or older has them: without the
// park's reason and times and the steps' repeated blocks.
const std::string kWithoutVersion6Columns =
    "ALTER TABLE runs DROP COLUMN park_sent_at_s; ALTER TABLE runs DROP COLUMN park_waited_s;"
    "ALTER TABLE runs DROP COLUMN park_why; ALTER TABLE steps DROP COLUMN repeat_block;"
    "ALTER TABLE steps DROP COLUMN repeat_name;";

class ResultsDbTest : public BothEnginesTest {
protected:
    std::vector<ResultsRun> runs(const ResultsFilter& filter = ResultsFilter()) {
        std::vector<ResultsRun> found;
        std::string error;
        ResultsDb* db = resultsOpen(database, false, &error);
        EXPECT_TRUE(db) << error;
        if (!db) return found;
        EXPECT_TRUE(resultsRuns(db, filter, &found, &error)) << error;
        resultsClose(db);
        return found;
    }

    // Every stored run with its steps and values: what the run's record had.
    void expectWholeRuns(size_t steps, size_t valuesPerStep) {
        std::string error;
        ResultsDb* db = resultsOpen(database, false, &error);
        ASSERT_TRUE(db) << error;
        std::vector<ResultsRun> all;
        ASSERT_TRUE(resultsRuns(db, ResultsFilter(), &all, &error)) << error;
        std::map<long long, size_t> values;
        ASSERT_TRUE(resultsValues(db, ResultsFilter(), [&](const ResultsValue& v) { ++values[v.runKey]; }, &error));
        for (const ResultsRun& run : all) {
            std::vector<ResultsStep> found;
            ASSERT_TRUE(resultsStepsOfRun(db, run.key, &found, &error)) << error;
            EXPECT_EQ(found.size(), steps) << run.runId;
            EXPECT_EQ(values[run.key], steps * valuesPerStep) << run.runId;
        }
        resultsClose(db);
    }

};

TEST_P(ResultsDbTest, ARunIsStoredOnceAndReadsBack) {
    RunRecord sample = sampleRunRecord();
    sample.steps[0].operatorAnswer->answer = OperatorAnswer::Chosen;
    sample.steps[0].operatorAnswer->given = "level enough";
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, sample, &error)) << error;
    ASSERT_TRUE(resultsStoreRun(database, sample, &error)) << error;
    ResultsDb* db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(resultsStore(db, sample, &error), ResultsStored::kAlreadyThere);

    std::vector<ResultsRun> found;
    ASSERT_TRUE(resultsRuns(db, ResultsFilter(), &found, &error)) << error;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].runId, sample.runId);
    EXPECT_EQ(found[0].serial, "SN-0001");
    EXPECT_EQ(found[0].planName, "limits");
    EXPECT_EQ(found[0].verdict, Verdict::Fail);
    EXPECT_EQ(found[0].startedUtc, "2026-12-18T20:30:00.123Z");
    EXPECT_EQ(found[0].operatorName, "Dana");

    std::vector<ResultsStep> steps;
    ASSERT_TRUE(resultsStepsOfRun(db, found[0].key, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].operatorAnswer, "chosen");
    EXPECT_EQ(steps[0].operatorGiven, "level enough");
    EXPECT_EQ(steps[1].operatorGiven, "");
    EXPECT_EQ(steps[0].driverText, "OK");
    EXPECT_EQ(steps[1].verdict, Verdict::Fail);
    EXPECT_EQ(steps[1].summary, "axis1 outside 100..200");

    std::vector<ResultsValue> values;
    ASSERT_TRUE(resultsValues(db, ResultsFilter(), [&](const ResultsValue& v) { values.push_back(v); }, &error));
    ASSERT_EQ(values.size(), 2u);  // axis1 was never read
    std::vector<ResultsSeries> series;
    ASSERT_TRUE(resultsSeries(db, &series, &error)) << error;
    EXPECT_EQ(series.size(), 3u);
    EXPECT_DOUBLE_EQ(values[0].value, 0.1);
    EXPECT_DOUBLE_EQ(*values[0].low, -0.5);

    std::vector<ResultsStepFailures> failures;
    ASSERT_TRUE(resultsStepFailures(db, ResultsFilter(), &failures, &error)) << error;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].stepName, "repeat travel");
    EXPECT_EQ(failures[0].failed, 1);
    resultsClose(db);
}

// Among the failures per step: aborted and marginal steps, the park at the
// end that was not confirmed and a run a stop ended between two steps; a
// station fault's run in none of them.
TEST_P(ResultsDbTest, TheFailuresCountAbortedAndMarginalStepsParksAndStoppedRunsButNoStationFault) {
    RunRecord marginal = sampleRunRecord("marginal");
    marginal.verdict = Verdict::Marginal;
    marginal.steps[0].verdict = Verdict::Marginal;
    marginal.steps[1].verdict = Verdict::Pass;
    RunRecord stopped = sampleRunRecord("stopped");
    stopped.verdict = Verdict::Aborted;
    stopped.steps[1].verdict = Verdict::Skipped;
    stopped.end.park.confirmed = false;
    RunRecord aborted = sampleRunRecord("aborted");
    aborted.verdict = Verdict::Aborted;
    aborted.steps[1].verdict = Verdict::Aborted;
    RunRecord bench = sampleRunRecord("bench");
    bench.verdict = Verdict::StationFault;
    std::string error;
    for (const RunRecord* r : {&marginal, &stopped, &aborted, &bench}) {
        ASSERT_TRUE(resultsStoreRun(database, *r, &error)) << error;
    }
    ResultsDb* db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db) << error;
    std::vector<ResultsStepFailures> failures;
    ASSERT_TRUE(resultsStepFailures(db, ResultsFilter(), &failures, &error)) << error;
    resultsClose(db);
    std::map<std::string, std::vector<long long>> counted;  // step: failed, errors, aborted, marginal
    for (const ResultsStepFailures& f : failures) counted[f.stepName] = {f.failed, f.errors, f.aborted, f.marginal};
    EXPECT_EQ(counted, (std::map<std::string, std::vector<long long>>{{"level", {0, 0, 0, 1}},
                                                                     {"repeat travel", {0, 0, 1, 0}},
                                                                     {kParkAtTheEnd, {1, 0, 0, 0}},
                                                                     {kRunsStopped, {0, 0, 2, 0}}}));
}

// A sweep of three frequencies, its gain at 2 Hz the unit's own.
RunRecord sweepRecord(const std::string& runId, const std::string& serial, double gainAt2) {
    RunRecord record = sampleRunRecord(runId);
    record.serial = serial;
    RecordMotion motion;
    motion.kind = "sweep";
    motion.dof = "heave";
    motion.unit = "mm";
    for (double hz : {1.0, 2.0, 4.0}) {
        RecordResponsePoint p;
        p.hz = hz;
        p.amplitude = 5;
        p.gainDb = hz == 2.0 ? gainAt2 : -0.1 * hz;
        p.phaseDeg = -5 * hz;
        p.residual = 0.01;
        p.gainLimit = std::make_pair(-1.0, 0.5);
        for (RecordAxisResponse& a : p.axes) a = {p.gainDb, p.phaseDeg, 0.02};
        p.axes[2].gainDb = std::numeric_limits<double>::quiet_NaN();  // an actuator that did not move
        motion.points.push_back(p);
    }
    record.steps[0].motion = motion;
    return record;
}

TEST_P(ResultsDbTest, ASweepsResponseIsStoredAndReportedAcrossUnits) {
    std::string error;
    const double gains[] = {-0.2, -0.3, -0.4};
    for (int unit = 0; unit < 3; ++unit) {
        RunRecord record = sweepRecord("20261218T20300" + std::to_string(unit) + "123Z-test-0000000" + std::to_string(unit),
                                       "SN-" + std::to_string(unit), gains[unit]);
        record.startedUtc = "2026-12-18T20:30:0" + std::to_string(unit) + ".123Z";
        ASSERT_TRUE(resultsStoreRun(database, record, &error)) << error;
    }
    ResultsDb* db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db) << error;
    std::vector<ResultsResponse> rows;
    ASSERT_TRUE(resultsResponses(db, ResultsFilter(), [&](const ResultsResponse& r) { rows.push_back(r); }, &error))
        << error;
    ASSERT_EQ(rows.size(), 3u * 3u * 4u);  // units, frequencies, the pose and three actuators
    EXPECT_EQ(rows[0].serial, "SN-0");
    EXPECT_EQ(rows[0].dof, "heave");
    EXPECT_EQ(rows[0].stepName, sampleRunRecord().steps[0].name);
    auto axis3 = std::find_if(rows.begin(), rows.end(), [](const ResultsResponse& r) { return r.axis == 3; });
    ASSERT_NE(axis3, rows.end());
    EXPECT_TRUE(std::isnan(axis3->gainDb));
    EXPECT_FALSE(axis3->gainLow);  // the limits are the pose's
    ResultsReport report;
    ASSERT_TRUE(buildResultsReport(db, ResultsFilter(), &report, &error)) << error;
    resultsClose(db);
    ASSERT_EQ(report.sweeps.size(), 1u);
    const ReportSweep& sweep = report.sweeps[0];
    EXPECT_EQ(sweep.units.size(), 3u);
    ASSERT_EQ(sweep.frequencies.size(), 3u);
    const ReportSweepFrequency& at2 = sweep.frequencies[1];
    EXPECT_DOUBLE_EQ(at2.hz, 2.0);
    EXPECT_EQ(at2.gain.count, 3);
    EXPECT_NEAR(at2.gain.mean, -0.3, 1e-12);
    EXPECT_NEAR(at2.gain.highest - at2.gain.lowest, 0.2, 1e-12);
    // Cpk: the nearer limit (-1) is 0.7 from the mean, three standard deviations of 0.1.
    ASSERT_TRUE(at2.gain.cpk);
    EXPECT_NEAR(*at2.gain.cpk, 0.7 / 0.3, 1e-9);
    std::string page = resultsReportHtml(report);
    EXPECT_NE(page.find("class=\"sweep\""), std::string::npos);
    EXPECT_NE(page.find("data-label=\"SN-2\""), std::string::npos);
}

// A database of the version before the responses takes them once opened.
TEST_P(ResultsDbTest, ADatabaseFromBeforeTheResponsesTakesThem) {
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, sampleRunRecord(), &error)) << error;
    ASSERT_TRUE(rawExecute(database,
                           kWithoutVersion6Columns +
                               (postgres() ? "DROP TABLE responses; UPDATE zor3dof_schema SET version = 2"
                                           : "DROP TABLE responses; PRAGMA user_version = 2"),
                           &error))
        << error;
    ASSERT_TRUE(resultsStoreRun(database, sweepRecord("20261218T203009123Z-test-00000009", "SN-9", -0.2), &error))
        << error;
    ResultsDb* db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db) << error;
    std::size_t rows = 0;
    EXPECT_TRUE(resultsResponses(db, ResultsFilter(), [&](const ResultsResponse&) { ++rows; }, &error)) << error;
    resultsClose(db);
    EXPECT_EQ(rows, 12u);
}

TEST_P(ResultsDbTest, RunsAreChosenByPlanStationUnitAndDay) {
    struct Run {
        const char* plan;
        const char* station;
        const char* serial;
        const char* started;
    } const stored[] = {
        {"limits", "st1", "A", "2026-12-17T23:59:59.999Z"},
        {"limits", "st2", "B", "2026-12-18T00:00:00.000Z"},
        {"travel", "st1", "A", "2026-12-18T12:00:00.000Z"},
        {"limits", "st1", "C", "2026-12-19T00:00:00.000Z"},
    };
    std::string error;
    ResultsDb* db = resultsOpen(database, true, &error);
    ASSERT_TRUE(db) << error;
    int n = 0;
    for (const Run& run : stored) {
        RunRecord r = sampleRunRecord("run-" + std::to_string(++n));
        r.plan.name = run.plan;
        r.station = run.station;
        r.serial = run.serial;
        r.startedUtc = run.started;
        ASSERT_EQ(resultsStore(db, r, &error), ResultsStored::kStored) << error;
    }
    resultsClose(db);
    const struct {
        ResultsFilter filter;
        std::vector<std::string> runIds;
    } cases[] = {
        {{}, {"run-1", "run-2", "run-3", "run-4"}},
        {{"limits", "", "", "", ""}, {"run-1", "run-2", "run-4"}},
        {{"", "st1", "", "", ""}, {"run-1", "run-3", "run-4"}},
        {{"", "", "A", "", ""}, {"run-1", "run-3"}},
        {{"", "", "", "2026-12-18", "2026-12-18"}, {"run-2", "run-3"}},
        {{"limits", "st1", "", "2026-12-18", ""}, {"run-4"}},
        {{"", "", "", "", "2026-12-18T00:00:00.000Z"}, {"run-1", "run-2"}},
        {{"nothing", "", "", "", ""}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const ResultsRun& run : runs(c.filter)) ids.push_back(run.runId);
        EXPECT_EQ(ids, c.runIds) << c.filter.plan << "/" << c.filter.station << "/" << c.filter.since;
    }
    std::vector<ResultsRun> none;
    db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db);
    EXPECT_FALSE(resultsRuns(db, {"", "", "", "yesterday", ""}, &none, &error));
    EXPECT_NE(error.find("--since \"yesterday\" is not a date"), std::string::npos) << error;
    resultsClose(db);
}

TEST_P(ResultsDbTest, ARunThatFailsHalfWayLeavesNothingAndTheNextOneIsWhole) {
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, sampleRunRecord("first"), &error)) << error;
    // The database refuses one measurement of the next run, after its run
    // row, its steps and a new series are written.
    ASSERT_TRUE(rawExecute(database, refusingTrigger(postgres()), &error)) << error;

    ResultsDb* db = resultsOpen(database, true, &error);
    ASSERT_TRUE(db) << error;
    RunRecord bad = sampleRunRecord("bad");
    bad.steps[0].measurements[0].measure = "new_measure";
    bad.steps[1].measurements[0].value = 666;
    EXPECT_EQ(resultsStore(db, bad, &error), ResultsStored::kFailed);
    EXPECT_NE(error.find("run bad not written"), std::string::npos) << error;
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    // The series the failed run made went with it: the next run makes it again.
    RunRecord good = bad;
    good.runId = "good";
    good.steps[1].measurements[0].value = 150;
    EXPECT_EQ(resultsStore(db, good, &error), ResultsStored::kStored) << error;
    resultsClose(db);

    std::vector<std::string> ids;
    for (const ResultsRun& run : runs()) ids.push_back(run.runId);
    EXPECT_EQ(ids, (std::vector<std::string>{"first", "good"}));
    db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db) << error;
    size_t values = 0;
    ASSERT_TRUE(resultsValues(db, ResultsFilter(), [&](const ResultsValue&) { ++values; }, &error)) << error;
    EXPECT_EQ(values, 2u + 3u);
    std::vector<ResultsSeries> series;
    ASSERT_TRUE(resultsSeries(db, &series, &error)) << error;
    EXPECT_EQ(series.size(), 4u);
    resultsClose(db);
}

// A batch stored again run by run when the database refuses one of its
// runs: the runs before that one are kept, it is named, and the runs
// after it are not tried.
TEST_P(ResultsDbTest, ABatchWithARefusedRunKeepsTheRunsBeforeItAndNamesIt) {
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, sampleRunRecord("first"), &error)) << error;
    ASSERT_TRUE(rawExecute(database, refusingTrigger(postgres()), &error)) << error;
    const RunRecord first = sampleRunRecord("first"), good = sampleRunRecord("good"), again = sampleRunRecord("good"),
                    after = sampleRunRecord("after");
    RunRecord bad = sampleRunRecord("bad");
    bad.steps[1].measurements[0].value = 666;

    ResultsDb* db = resultsOpen(database, true, &error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(resultsStoreMany(db, {&first, &good, &again, &bad, &after}, &error),
              (std::vector<ResultsStored>{ResultsStored::kAlreadyThere, ResultsStored::kStored,
                                          ResultsStored::kAlreadyThere, ResultsStored::kFailed}));
    EXPECT_NE(error.find("run bad not written"), std::string::npos) << error;
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    std::vector<std::string> ids;
    for (const ResultsRun& run : runs()) ids.push_back(run.runId);
    EXPECT_EQ(ids, (std::vector<std::string>{"first", "good"}));

    // Without the refused run, one transaction takes the rest.
    EXPECT_EQ(resultsStoreMany(db, {&after, &good}, &error),
              (std::vector<ResultsStored>{ResultsStored::kStored, ResultsStored::kAlreadyThere}))
        << error;
    resultsClose(db);
    expectWholeRuns(2, 1);
}

// Texts go to PostgreSQL through COPY's own escapes: none of its special
// characters may change a text or turn it into NULL.
TEST_P(ResultsDbTest, TextsWithTabsLineEndsAndBackslashesReadBackAsWritten) {
    RunRecord r = sampleRunRecord("texts");
    r.steps[0].summary = "tab\there\nline\r\nand \\ back\\slash";
    r.steps[0].driverText = "\\N";
    r.steps[1].summary = "\\.";
    r.steps[1].operatorAnswer = RecordOperator{"ask", "Ok?\t", OperatorAnswer::No, 1.5, std::nullopt, ""};
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, r, &error)) << error;
    ResultsDb* db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db) << error;
    std::vector<ResultsRun> found;
    ASSERT_TRUE(resultsRuns(db, ResultsFilter(), &found, &error)) << error;
    ASSERT_EQ(found.size(), 1u);
    std::vector<ResultsStep> steps;
    ASSERT_TRUE(resultsStepsOfRun(db, found[0].key, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].summary, r.steps[0].summary);
    EXPECT_EQ(steps[0].driverText, "\\N");
    EXPECT_EQ(steps[1].summary, "\\.");
    EXPECT_EQ(steps[1].operatorAnswer, "no");
    resultsClose(db);
}

// Both engines, a run stored directly and one imported in a batch, keep
// what the record file keeps of a NUL and of a byte that is not UTF-8.
TEST_P(ResultsDbTest, ANulOrABadByteIsKeptAsTheRecordKeepsIt) {
    RunRecord direct = sampleRunRecord("direct");
    direct.serial = std::string("SN\0", 3) + "7\xff";
    direct.steps[0].name = std::string("le\0vel", 6);
    direct.steps[1].driverText = "bad \xC0\xAF";
    RunRecord batched = direct;
    batched.runId = "batched";
    RunRecord fromFile;
    std::string error;
    ASSERT_TRUE(parseRunRecord(runRecordJson(direct), &fromFile, &error)) << error;
    ASSERT_TRUE(resultsStoreRun(database, direct, &error)) << error;
    ResultsDb* db = resultsOpen(database, true, &error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(resultsStoreMany(db, {&batched}, &error), std::vector<ResultsStored>{ResultsStored::kStored}) << error;
    std::vector<ResultsRun> found;
    ASSERT_TRUE(resultsRuns(db, ResultsFilter(), &found, &error)) << error;
    ASSERT_EQ(found.size(), 2u);
    for (const ResultsRun& run : found) {
        EXPECT_EQ(run.serial, fromFile.serial) << run.runId;
        std::vector<ResultsStep> steps;
        ASSERT_TRUE(resultsStepsOfRun(db, run.key, &steps, &error)) << error;
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].name, fromFile.steps[0].name);
        EXPECT_EQ(steps[1].driverText, fromFile.steps[1].driverText);
    }
    resultsClose(db);
}

// A station's record of twenty steps with a few measurements each.
RunRecord largeRecord(const std::string& runId) {
    RunRecord r = sampleRunRecord(runId);
    const RecordStep level = r.steps[0];
    r.steps.assign(20, level);
    for (size_t i = 0; i < r.steps.size(); ++i) {
        r.steps[i].index = static_cast<int>(i + 1);
        r.steps[i].measurements.resize(3, level.measurements[0]);
        r.steps[i].measurements[1].measure = "roll_deg";
        r.steps[i].measurements[2].measure = "yaw_deg";
    }
    return r;
}

// Rounds 0 to 3 store one run a transaction, rounds 4 and 5 batches of 25
// runs, as an import does.
TEST_P(ResultsDbTest, AWriterKilledMidRunLeavesEachRunWholeOrAbsent) {
    for (int round = 0; round < 6; ++round) {
        const size_t before = runs().size();
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            ResultsDb* db = resultsOpen(database, round % 2 == 1, &error);
            if (!db) _exit(2);
            const int perBatch = round < 4 ? 1 : 25;
            for (int n = 0;; n += perBatch) {
                std::vector<RunRecord> batch;
                for (int i = 0; i < perBatch; ++i)
                    batch.push_back(largeRecord(std::to_string(round) + "-" + std::to_string(n + i)));
                std::vector<const RunRecord*> records;
                for (const RunRecord& r : batch) records.push_back(&r);
                const std::vector<ResultsStored> outcomes = resultsStoreMany(db, records, &error);
                if (outcomes.size() != records.size() || outcomes.back() == ResultsStored::kFailed) _exit(3);
            }
        }
        // Until a few runs (or a batch) of this round are in, then at a
        // moment that differs each round.
        const size_t wanted = before + (round < 4 ? 3 : 25);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runs().size() < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * round + 1));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    }
    EXPECT_GE(runs().size(), 12u + 2 * 25u);
    expectWholeRuns(20, 3);
    if (!postgres()) {
        std::string error;
        EXPECT_TRUE(rawExecute(database, "PRAGMA integrity_check", &error)) << error;
    }
}

// A database of version 1 has no digests: it is taken to this version, its
// runs stay as they were (one of them cannot be told in conflict), and the
// runs stored after have theirs.
TEST_P(ResultsDbTest, ADatabaseOfAnOlderVersionIsUpgradedWithItsRuns) {
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, sampleRunRecord("old"), &error)) << error;
    ASSERT_TRUE(rawExecute(database,
                           kWithoutVersion6Columns + "DROP TABLE run_digests;" +
                               (postgres() ? "UPDATE zor3dof_schema SET version = 1" : "PRAGMA user_version = 1"),
                           &error))
        << error;
    RunRecord changed = sampleRunRecord("old");
    changed.serial = "SN-OTHER";
    ResultsDb* db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(resultsStore(db, changed, &error), ResultsStored::kAlreadyThere) << error;
    EXPECT_EQ(resultsStore(db, sampleRunRecord("new"), &error), ResultsStored::kStored) << error;
    changed.runId = "new";
    EXPECT_EQ(resultsStore(db, changed, &error), ResultsStored::kConflict) << error;
    std::unordered_map<std::string, std::string> digests;
    ASSERT_TRUE(resultsStoredDigests(db, {"old", "new"}, &digests, &error)) << error;
    EXPECT_EQ(digests.count("old"), 0u);
    EXPECT_EQ(digests["new"], resultsRecordDigest(sampleRunRecord("new")));
    resultsClose(db);
    EXPECT_EQ(runs().size(), 2u);
}

// A database of version 5 takes the park's reason and times and each
// step's repeated block once opened; its runs, and a version 1 record's,
// have none of them. The failures give the reason most runs give.
TEST_P(ResultsDbTest, ADatabaseOfVersion5TakesTheParksReasonAndTheRepeatedBlocks) {
    const std::string timedOut = "platform 1 not parked within 0.02 s (status 3)";
    const auto notParked = [](const std::string& runId, const std::string& why) {
        RunRecord record = sampleRunRecord(runId);
        record.end.park = {true, false, std::nullopt, 3, 9.5, 0.02, why};
        return record;
    };
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, notParked("old", timedOut), &error)) << error;
    ASSERT_TRUE(rawExecute(database,
                           kWithoutVersion6Columns +
                               (postgres() ? "UPDATE zor3dof_schema SET version = 5" : "PRAGMA user_version = 5"),
                           &error))
        << error;
    RunRecord versionOne;
    ASSERT_TRUE(parseRunRecord(versionOneRecordJson("v1"), &versionOne, &error)) << error;
    versionOne.end.park.confirmed = false;
    versionOne.end.park.status = 3;
    for (const RunRecord& r : {notParked("late", timedOut), notParked("estop", "platform 1 is in emergency stop"),
                               notParked("late again", timedOut), versionOne})
        ASSERT_TRUE(resultsStoreRun(database, r, &error)) << error;

    ResultsDb* db = resultsOpen(database, false, &error);
    ASSERT_TRUE(db) << error;
    std::map<std::string, ResultsRun> byId;
    for (const ResultsRun& run : runs()) byId[run.runId] = run;
    ASSERT_EQ(byId.size(), 5u);
    for (const char* unrecorded : {"old", "v1"}) {
        const ResultsRun& run = byId[unrecorded];
        EXPECT_EQ(run.parkWhy, "") << unrecorded;
        EXPECT_EQ(run.parkStatus, std::optional<int>(3)) << unrecorded;
        EXPECT_FALSE(run.parkSentAtS || run.parkWaitedS) << unrecorded;
        std::vector<ResultsStep> steps;
        ASSERT_TRUE(resultsStepsOfRun(db, run.key, &steps, &error)) << error;
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_FALSE(steps[1].repeat) << unrecorded;
    }
    const ResultsRun& late = byId["late"];
    EXPECT_EQ(late.parkWhy, timedOut);
    EXPECT_EQ(late.parkSentAtS, std::optional<double>(9.5));
    EXPECT_EQ(late.parkWaitedS, std::optional<double>(0.02));
    std::vector<ResultsStep> steps;
    ASSERT_TRUE(resultsStepsOfRun(db, late.key, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_FALSE(steps[0].repeat);
    ASSERT_TRUE(steps[1].repeat);
    EXPECT_EQ(steps[1].repeat->block, 1);
    EXPECT_EQ(steps[1].repeat->name, "travel");

    ResultsReport report;
    ASSERT_TRUE(buildResultsReport(db, ResultsFilter(), &report, &error)) << error;
    resultsClose(db);
    const auto park = std::find_if(report.failures.begin(), report.failures.end(),
                                   [](const ResultsStepFailures& f) { return f.stepName == kParkAtTheEnd; });
    ASSERT_NE(park, report.failures.end());
    EXPECT_EQ(park->failed, 5);
    EXPECT_EQ(park->why, timedOut);
    EXPECT_EQ(park->whyCount, 2);
    EXPECT_NE(resultsReportText(report, true).find("park at the end: 5 failed, 0 errors, 0 aborted, 0 marginal; " +
                                                   timedOut + " (2 of 5 runs)\n"),
              std::string::npos)
        << resultsReportText(report, true);
    EXPECT_NE(resultsReportHtml(report).find("<td>park at the end: " + timedOut + " (2 of 5 runs)</td>"),
              std::string::npos);
}

// Two stations that open an old database at once both read its version
// before either can change it: the second, let in after the first, finds
// the columns there and adds none twice.
TEST_P(ResultsDbTest, TwoOpenersOfAnOldDatabaseAtOnceBothUpgradeIt) {
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, sampleRunRecord("old"), &error)) << error;
    ASSERT_TRUE(rawExecute(database,
                           kWithoutVersion6Columns +
                               (postgres() ? "UPDATE zor3dof_schema SET version = 5" : "PRAGMA user_version = 5"),
                           &error))
        << error;
    // Held here, the lock the schema's change takes keeps both waiting.
    PGconn* server = nullptr;
    sqlite3* file = nullptr;
    if (postgres()) {
        server = PQconnectdb(database.c_str());
        PQclear(PQexec(server, "SELECT pg_advisory_lock(7273001)"));
    } else {
        sqlite3_open(database.c_str(), &file);
        ASSERT_EQ(sqlite3_exec(file, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    bool stored[2] = {false, false};
    std::string errors[2];
    std::vector<std::thread> stations;
    for (int n = 0; n < 2; ++n)
        stations.emplace_back([&, n] { stored[n] = resultsStoreRun(database, sampleRunRecord("new" + std::to_string(n)), &errors[n]); });
    if (postgres()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int waiting = 0; waiting < 2 && std::chrono::steady_clock::now() < deadline;) {
            PGresult* result = PQexec(server, "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'advisory'");
            waiting = PQntuples(result) == 1 ? std::atoi(PQgetvalue(result, 0, 0)) : 0;
            PQclear(result);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        PQfinish(server);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(file, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(file);
    }
    for (std::thread& station : stations) station.join();
    EXPECT_TRUE(stored[0]) << errors[0];
    EXPECT_TRUE(stored[1]) << errors[1];
    EXPECT_EQ(runs().size(), 3u);
}

TEST_P(ResultsDbTest, ADatabaseOfANewerSchemaIsRefused) {
    std::string error;
    ASSERT_TRUE(resultsStoreRun(database, sampleRunRecord(), &error)) << error;
    const std::string newer = std::to_string(kResultsSchemaVersion + 1);
    ASSERT_TRUE(rawExecute(database,
                           postgres() ? "UPDATE zor3dof_schema SET version = " + newer : "PRAGMA user_version = " + newer,
                           &error))
        << error;
    EXPECT_FALSE(resultsOpen(database, false, &error));
    EXPECT_NE(error.find("database schema version " + newer + " is newer than this program reads (" +
                         std::to_string(kResultsSchemaVersion) + ")"),
              std::string::npos)
        << error;
    EXPECT_FALSE(resultsStoreRun(database, sampleRunRecord("another"), &error));
}

INSTANTIATE_TEST_SUITE_P(Engines, ResultsDbTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& engine) { return std::string(engine.param); });

// A search path whose first schema is the session's temporary one would
// take the tables away with the connection: refused, and nothing stored.
TEST(ResultsDbPostgres, ASearchPathThatWouldLoseTheTablesIsRefused) {
    std::string error;
    const std::string database = newTestPostgresDatabase(&error);
    if (database.empty()) {
        if (runningInCi()) FAIL() << "no PostgreSQL server for the tests: " << error;
        GTEST_SKIP() << "no PostgreSQL server for the tests: " << error;
    }
    for (const char* options : {"&options=-c%20search_path%3Dpg_temp", "&options=-c%20search_path%3D"}) {
        EXPECT_FALSE(resultsStoreRun(database + options, sampleRunRecord(), &error)) << options;
        EXPECT_NE(error.find("the connection's search path"), std::string::npos) << error;
    }
    ASSERT_TRUE(resultsStoreRun(database, sampleRunRecord(), &error)) << error;
    ResultsDb* db = resultsOpenExisting(database, &error);
    ASSERT_TRUE(db) << error;
    std::vector<ResultsRun> found;
    EXPECT_TRUE(resultsRuns(db, ResultsFilter(), &found, &error)) << error;
    EXPECT_EQ(found.size(), 1u);
    resultsClose(db);
}

TEST(ResultsDbNames, APasswordIsNeverShown) {
    EXPECT_EQ(sqlSafeName("postgresql://line:s3cret@db.example/results"), "postgresql://line:***@db.example/results");
    EXPECT_EQ(sqlSafeName("postgresql://db.example/results?user=line&password=s3cret&sslmode=require"),
              "postgresql://db.example/results?user=line&password=***&sslmode=require");
    EXPECT_EQ(sqlSafeName("/var/lib/results.db"), "/var/lib/results.db");
    std::string error;
    EXPECT_FALSE(resultsStoreRun("postgresql://line:s3cret@127.0.0.1:1/results", sampleRunRecord(), &error));
    EXPECT_NE(error.find("postgresql://line:***@127.0.0.1:1/results"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    // libpq quotes a URL it cannot parse whole, password and all.
    for (const char* broken : {"postgresql://station:SECRET1@[::1/results", "postgresql://station:SECRET1@h:99999/r",
                               "postgresql://h/r?user=station&password=SECRET1&bogus=1"}) {
        EXPECT_FALSE(resultsStoreRun(broken, sampleRunRecord(), &error)) << broken;
        EXPECT_EQ(error.find("SECRET1"), std::string::npos) << error;
        EXPECT_NE(error.find("***"), std::string::npos) << error;
    }
    char argument[] = "postgresql://station:SECRET1@db/results?password=SECRET2&sslmode=require";
    resultsHidePassword(argument);
    EXPECT_STREQ(argument, "postgresql://station:*******@db/results?password=*******&sslmode=require");
}

// A libpq key=value string is neither a file nor a URL: refused, and no
// file of that name is made.
TEST(ResultsDbNames, AKeyValueConnectionStringIsRefusedUnmade) {
    const std::string folder = makeTempFolder("zor3dof-results-names");
    const std::string keywords = "dbname=results user=station password=KV-secret";
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(folder);
    std::string error;
    EXPECT_FALSE(resultsStoreRun(keywords, sampleRunRecord(), &error));
    EXPECT_NE(error.find("a key=value connection string is not taken"), std::string::npos) << error;
    EXPECT_EQ(error.find("KV-secret"), std::string::npos) << error;
    EXPECT_EQ(filesIn(folder), std::vector<std::string>());
    EXPECT_FALSE(resultsCheckDatabaseName("  host = db", &error));
    EXPECT_TRUE(resultsCheckDatabaseName("./dbname=results", &error));
    EXPECT_TRUE(resultsCheckDatabaseName("results.sqlite", &error));
    std::filesystem::current_path(cwd);
    removeFolder(folder);
}

TEST(ResultsDbNames, ADatabaseThatCannotBeOpenedIsNamed) {
    std::string error;
    EXPECT_FALSE(resultsStoreRun("/nonexistent-folder/results.db", sampleRunRecord(), &error));
    EXPECT_NE(error.find("/nonexistent-folder/results.db"), std::string::npos) << error;
}

}  // namespace
