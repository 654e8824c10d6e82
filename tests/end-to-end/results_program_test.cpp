// zor3dof-results end to end on SQLite and on the tests' PostgreSQL
// server: import that skips bad records by name and counts every run
// once, a report whose yields and capability match a calculation of the
// test's own and whose page opens in a headless browser, a unit's runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "console_session.h"
#include "engine_fixture.h"
#include "motion_reference.h"
#include "postgres_server.h"
#include "record_sample.h"
#include "results_report.h"
#include "test_files.h"

namespace {

// What one run of the program left behind. The exit code stays -1 when the process did not exit
// normally, so it can never equal one of the statuses 0, 1 and 2 that the tests expect.
struct Ran {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the real program against the engine named by the test parameter. The folder, the database
// and postgres() come from the base class; the two helpers here keep their files in that folder,
// records under records/ and the captured error stream beside it.
class ResultsProgramTest : public BothEnginesTest {
protected:
    // Goes through a shell only to send standard error to a file, which keeps it apart from the
    // piped standard output. Each argument is quoted, so paths and texts with spaces arrive whole.
    // The stderr file is overwritten by the next call, so it is read into the result before
    // returning.
    Ran results(const std::vector<std::string>& arguments) {
        std::string command = shellQuoted(RESULTS_PROGRAM);
        for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
        command += " 2>" + shellQuoted(folder + "/stderr");
        PipedRun run = runPiped("/bin/sh", {"-c", command}, {}, "", 60000);
        Ran ran;
        ran.exitCode = WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : -1;
        ran.out = run.output;
        ran.err = readFile(folder + "/stderr");
        return ran;
    }

    // Stores a record in its normal JSON form and returns its path. The name may start with
    // "sub/", as both folders are made here. Tests that write broken files straight into records/
    // or records/sub rely on an earlier call of this method to have created them.
    std::string writeRecord(const std::string& name, const RunRecord& record) {
        const std::string path = folder + "/records/" + name;
        std::system(("mkdir -p " + shellQuoted(folder + "/records/sub")).c_str());
        writeFile(path, runRecordJson(record));
        return path;
    }

};

// A unit's sweep, its gain at every frequency its own.
RunRecord sweptRecord(const std::string& runId, const std::string& serial, const std::string& started, double gain) {
    // Starts from the sample record, so everything not set here is the same in each swept record
    // and the tests differ only in run id, serial, start time and gain.
    RunRecord record = sampleRunRecord(runId);
    record.serial = serial;
    record.startedUtc = started;
    RecordMotion motion;
    motion.kind = "sweep";
    motion.dof = "pitch";
    motion.unit = "deg";
    // Two points are enough to show that the order and the pairing of frequency and gain survive
    // the export: 1 Hz with a phase of -10 degrees and 2 Hz with -20.
    for (double hz : {1.0, 2.0}) {
        RecordResponsePoint p;
        p.hz = hz;
        p.amplitude = 1;
        p.gainDb = gain;
        p.phaseDeg = -10 * hz;
        p.gainLimit = std::make_pair(-1.0, 1.0);
        motion.points.push_back(p);
    }
    // The sweep goes into the first step, which is why the test compares the exported step name
    // with that of the sample's first step.
    record.steps[0].motion = motion;
    return record;
}

// The master unit's latest sweep exported as a reference file, and the
// report over-plotting both units' responses.
TEST_P(ResultsProgramTest, AUnitsResponsesAreExportedAsAReference) {
    const std::string step = sampleRunRecord().steps[0].name;
    // The start times decide which sweep is exported. r2 is an hour later than r1 of the same
    // unit, while r3 is the latest of all but belongs to SN-2, so choosing the latest run without
    // regard to the unit would give the wrong gains.
    writeRecord("old.json", sweptRecord("r1", "MASTER", "2026-12-18T20:30:00.123Z", -0.5));
    writeRecord("new.json", sweptRecord("r2", "MASTER", "2026-12-18T21:30:00.123Z", -0.2));
    writeRecord("other.json", sweptRecord("r3", "SN-2", "2026-12-18T22:30:00.123Z", 0.1));
    ASSERT_EQ(results({"import", "--db", database, folder + "/records"}).exitCode, 0);
    const std::string out = folder + "/master.json";
    Ran exported = results({"reference", "--db", database, "--out", out, "MASTER"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("unit MASTER, run r2, 1 sweep"), std::string::npos) << exported.out;
    // The export is read back with the parser for reference files, so the test holds the program
    // to a file that parser accepts, not just to some expected text.
    MotionReference reference;
    std::string error;
    ASSERT_TRUE(parseMotionReference(readFile(out), &reference, &error)) << error;
    ASSERT_EQ(reference.responses.size(), 1u);
    EXPECT_EQ(reference.responses[0].step, step);
    EXPECT_EQ(reference.responses[0].dof, "pitch");
    EXPECT_EQ(reference.responses[0].hz, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(reference.responses[0].gainDb, (std::vector<double>{-0.2, -0.2}));  // the latest run's
    // Status 1 means that the command was understood but found nothing to export; the call without
    // --out further down gets 2, the status for a command that cannot be carried out as given.
    Ran none = results({"reference", "--db", database, "--out", folder + "/none.json", "SN-404"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.out.find("no sweep of unit SN-404"), std::string::npos) << none.out;
    Ran missing = results({"reference", "--db", database, "MASTER"});
    EXPECT_EQ(missing.exitCode, 2);
    const std::string page = folder + "/report.html";
    ASSERT_EQ(results({"report", "--db", database, "--html", page}).exitCode, 0);
    std::string html = readFile(page);
    EXPECT_NE(html.find("data-label=\"MASTER\""), std::string::npos);
    EXPECT_NE(html.find("data-label=\"SN-2\""), std::string::npos);
    EXPECT_NE(html.find("class=\"sweep-figures\""), std::string::npos);
}

TEST_P(ResultsProgramTest, ImportSkipsBadRecordsByNameAndCountsEachRunOnce) {
    writeRecord("a.json", sampleRunRecord("a"));
    writeFile(folder + "/records/sub/b.json", versionOneRecordJson("b"));
    const std::string whole = runRecordJson(sampleRunRecord("half"));
    // A third of the text ends inside the JSON, as a file does whose writing was interrupted.
    writeFile(folder + "/records/half.json", whole.substr(0, whole.size() / 3));
    writeFile(folder + "/records/newer.json", "{\"format\": \"zor3dof-run-record\", \"version\": 3}");
    writeFile(folder + "/records/notes.txt", "not a record, not a .json file");
    std::string badVerdict = runRecordJson(sampleRunRecord("c"));
    // The edits of the JSON text replace exactly the characters they search for. If the record's
    // layout changed and the search found nothing, replace would throw std::out_of_range and the
    // test would fail, rather than import an unedited record.
    badVerdict.replace(badVerdict.find("\"FAIL\""), 6, "\"MAYBE\"");
    writeFile(folder + "/records/c.json", badVerdict);
    std::string huge = runRecordJson(sampleRunRecord("huge"));
    // The largest double is about 1.8e308, so -1e400 is valid JSON but has no finite value. It has
    // to be refused, not stored as minus infinity.
    huge.replace(huge.find("\"value\": 0.1"), 12, "\"value\": -1e400");
    writeFile(folder + "/records/huge.json", huge);
    std::string twice = runRecordJson(sampleRunRecord("twice"));
    // Puts a second serial in front of the real one. JSON parsers commonly keep one of two equal
    // keys without a word, which here could file the run under the wrong unit.
    twice.replace(twice.find("\"serial\": "), 10, "\"serial\": \"SN-X\", \"serial\": ");
    writeFile(folder + "/records/twice.json", twice);

    Ran first = results({"import", "--db", database, folder + "/records"});
    // One skipped record is enough for status 1, though the good records of the same import are
    // stored all the same.
    EXPECT_EQ(first.exitCode, 1) << first.err;
    EXPECT_NE(first.out.find("imported 2 runs, 0 already there, 5 records skipped"), std::string::npos) << first.out;
    EXPECT_NE(first.err.find("records/huge.json: a number is beyond the range of a double; skipped"),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("records/twice.json: the key \"serial\" is given twice in one object; skipped"),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("records/half.json: the JSON ends early"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("records/newer.json: record version 3 is newer than this program reads (2); skipped"),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("records/c.json: verdict: \"MAYBE\" is not one of"), std::string::npos) << first.err;

    const std::string more = writeRecord("d.json", sampleRunRecord("d"));
    // Mixes a file, a folder and a new record in one call. a and b are found again and only d is
    // new; runs that are already there are no failure, so the status is 0.
    Ran again = results({"import", "--db", database, folder + "/records/a.json", folder + "/records/sub", more});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("imported 1 runs, 2 already there, 0 records skipped"), std::string::npos) << again.out;

    Ran unit = results({"unit", "--db", database, "SN-0001"});
    EXPECT_EQ(unit.exitCode, 0) << unit.err;
    // Each run takes one line of its own and one for each of its two steps, which makes 9 lines
    // for a, b and d.
    EXPECT_EQ(std::count(unit.out.begin(), unit.out.end(), '\n'), 3 * 3) << unit.out;  // 3 runs of 2 steps
    EXPECT_NE(unit.out.find("repeat travel"), std::string::npos);
    EXPECT_LT(unit.out.find("  a  "), unit.out.find("  d  ")) << unit.out;
}

// A unit's history says why the park at the end was not confirmed, as the
// run's reports do; a version 1 record kept only the status read.
TEST_P(ResultsProgramTest, AUnitsHistorySaysWhyTheParkWasNotConfirmed) {
    RunRecord late = sampleRunRecord("late");
    // The status 3 and the 0.02 s are given both as values and within the reason text. The history
    // is expected to print the reason as it stands, and not to add the status a second time.
    late.end.park = {true, false, std::nullopt, 3, 9.5, 0.02, "platform 1 not parked within 0.02 s (status 3)"};
    writeRecord("late.json", late);
    std::string old = versionOneRecordJson("old");
    // The version 1 record has no reason text to edit, so only the confirmation and the status are
    // changed. Its history line then falls back to the bare status 4.
    old.replace(old.find("\"confirmed\": true"), 17, "\"confirmed\": false");
    old.replace(old.find("\"status\": 0"), 11, "\"status\": 4");
    writeFile(folder + "/records/old.json", old);
    writeRecord("parked.json", sampleRunRecord("parked"));
    Ran imported = results({"import", "--db", database, folder + "/records"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err << imported.out;

    Ran unit = results({"unit", "--db", database, "SN-0001"});
    EXPECT_EQ(unit.exitCode, 0) << unit.err;
    EXPECT_NE(unit.out.find("\n    park at the end: NOT CONFIRMED: platform 1 not parked within 0.02 s (status 3)\n"),
              std::string::npos)
        << unit.out;
    EXPECT_NE(unit.out.find("\n    park at the end: NOT CONFIRMED (status 4)\n"), std::string::npos) << unit.out;
    // Three runs at three lines each, and one more line for each of the two parks that were not
    // confirmed, give 11.
    EXPECT_EQ(std::count(unit.out.begin(), unit.out.end(), '\n'), 3 * 3 + 2) << unit.out;  // the parked run's park unsaid
}

// One run id, two contents: named as a conflict and not imported, in one
// batch and across imports, and against a run a station stored itself;
// the same record again, in any form, is already there.
TEST_P(ResultsProgramTest, TwoRecordsOfOneRunWithOtherContentsAreAConflictByName) {
    RunRecord first = sampleRunRecord("twin");
    // Both records carry the run id "twin" and differ only in the verdict. a.json is imported
    // first and wins; b.json is then the one reported, and the stored run is not replaced.
    RunRecord other = first;
    other.verdict = Verdict::Pass;
    writeRecord("a.json", first);
    writeRecord("b.json", other);
    Ran together = results({"import", "--db", database, folder + "/records"});
    EXPECT_EQ(together.exitCode, 1) << together.err;
    EXPECT_NE(together.out.find("imported 1 runs, 0 already there, 0 records skipped, 1 in conflict with the database"),
              std::string::npos)
        << together.out;
    EXPECT_NE(together.err.find("records/b.json: run twin is in the database already, with another record; not imported"),
              std::string::npos)
        << together.err;

    std::string error;
    RunRecord direct = sampleRunRecord("station-run");
    // Stores the run through the library call rather than the program, so that the import meets a
    // run which did not come from a record file.
    ASSERT_TRUE(resultsStoreRun(database, direct, &error)) << error;
    direct.serial = "SN-EDITED";
    const std::string edited = writeRecord("sub/edited.json", direct);
    // The same content as a.json but in the compact JSON form. It must count as already there,
    // which holds only if contents are compared and not the bytes of the files.
    writeFile(folder + "/records/sub/compact.json", runRecordJson(first, false));
    // a.json and compact.json are both the stored run "twin", hence 2 already there. The edited
    // record has the id of the station's run with another serial and is the single conflict.
    Ran again = results({"import", "--db", database, folder + "/records/a.json", folder + "/records/sub/compact.json", edited});
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_NE(again.out.find("imported 0 runs, 2 already there, 0 records skipped, 1 in conflict"), std::string::npos)
        << again.out;
    EXPECT_NE(again.err.find("sub/edited.json: run station-run is in the database already"), std::string::npos)
        << again.err;
    // The library call keeps to the same rule as the import: it returns false, with the reason in
    // the error text, rather than overwrite the run.
    EXPECT_FALSE(resultsStoreRun(database, direct, &error));
    EXPECT_NE(error.find("run station-run is in the database already, with another record"), std::string::npos) << error;
    // Looks for the edited serial to prove that the refused record left nothing behind, neither
    // from the import nor from the direct call.
    Ran unit = results({"unit", "--db", database, "SN-EDITED"});
    EXPECT_NE(unit.out.find("no runs of unit SN-EDITED"), std::string::npos) << unit.out;
}

// What is not a regular file, or is larger than a record may be, is
// skipped with the reason, at once.
TEST_P(ResultsProgramTest, AnImportSkipsWhatIsNoRecordFileWithoutWaiting) {
    const std::string good = writeRecord("a.json", sampleRunRecord("a"));
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does so here. An import that simply opened the file would hang until the test's time limit.
    const std::string fifo = folder + "/records/waiting.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (folder + "/records/zero.json").c_str()), 0);
    const std::string huge = folder + "/records/huge.json";
    ASSERT_TRUE(writeFile(huge, "{"));
    // Extends the file to one byte over the limit without writing the contents, so the test stays
    // quick and still checks the exact boundary.
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kRunRecordSizeLimit) + 1), 0);
    Ran ran = results({"import", "--db", database, fifo, "/dev/zero", huge, good});
    EXPECT_EQ(ran.exitCode, 1) << ran.err;
    EXPECT_NE(ran.out.find("imported 1 runs, 0 already there, 3 records skipped"), std::string::npos) << ran.out;
    EXPECT_NE(ran.err.find("records/waiting.json: cannot be read: not a regular file; skipped"), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("/dev/zero: cannot be read: not a regular file; skipped"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("records/huge.json: cannot be read: larger than"), std::string::npos) << ran.err;
    // When a folder is walked, the FIFO and the link to the device are passed over without being
    // counted, unlike when they are named on the command line. Only huge.json, a regular file, is
    // skipped with a count, and a.json is already there.
    Ran folderImport = results({"import", "--db", database, folder + "/records"});
    EXPECT_EQ(folderImport.exitCode, 1) << folderImport.err;
    EXPECT_NE(folderImport.out.find("1 already there, 1 records skipped"), std::string::npos) << folderImport.out;
}

TEST_P(ResultsProgramTest, ADatabaseThatCannotBeUsedLeavesTheRecordsAndSaysSo) {
    const std::string record = writeRecord("a.json", sampleRunRecord("a"));
    // For SQLite the folder of the database file does not exist, so the file cannot be created;
    // for PostgreSQL the suffix leads to a database that is not there.
    const std::string unusable =
        std::string(GetParam()) == "sqlite" ? folder + "/no-such-folder/results.db" : database + "_missing";
    Ran ran = results({"import", "--db", unusable, record});
    // Status 2 tells a failure of the database from status 1, where the database works but some
    // record was not taken.
    EXPECT_EQ(ran.exitCode, 2);
    EXPECT_NE(ran.err.find("the records are left as they are"), std::string::npos) << ran.err;
    EXPECT_EQ(readFile(record), runRecordJson(sampleRunRecord("a")));
}

// Runs of three units with pitch values the test knows, so that it can
// check the report's figures with its own sums.
TEST_P(ResultsProgramTest, TheReportsFiguresMatchTheTestsOwnCalculation) {
    // The order of the runs fixes the yields. The first runs are U1 FAIL, U2 PASS and U3 FAIL, so
    // one unit of three passes at first, 33.3 %. The last ones are U1 PASS, U2 PASS and U3 FAIL,
    // which makes two of three, 66.7 %.
    const struct {
        const char* serial;
        Verdict verdict;
        double pitch;
    } runs[] = {
        {"U1", Verdict::Fail, 0.31}, {"U1", Verdict::Pass, 0.12}, {"U2", Verdict::Pass, -0.05},
        {"U3", Verdict::Fail, 0.22}, {"U3", Verdict::Fail, 0.41}, {"U2", Verdict::Pass, 0.02},
    };
    std::vector<double> pitches;
    int n = 0;
    for (const auto& run : runs) {
        RunRecord r = sampleRunRecord("run-" + std::to_string(n));
        r.serial = run.serial;
        r.verdict = run.verdict;
        // The run number becomes the last digit of the day, from 2026-12-10 to 2026-12-15, so the
        // list's order is also the order in time. This form holds for at most ten runs.
        r.startedUtc = "2026-12-1" + std::to_string(n) + "T08:00:00.000Z";
        r.steps[0].measurements[0].value = run.pitch;
        // The second step passes in runs 0, 2 and 4 and keeps the sample's failure in runs 1, 3
        // and 5, which gives the 3 failures expected for "repeat travel". The first step has only
        // the error set for run 5.
        if (n % 2 == 0) r.steps[1].verdict = Verdict::Pass;
        if (n == 5) r.steps[0].verdict = Verdict::Error;
        writeRecord("r" + std::to_string(n++) + ".json", r);
        pitches.push_back(run.pitch);
    }
    ASSERT_EQ(results({"import", "--db", database, folder + "/records"}).exitCode, 0);
    const std::string html = folder + "/report.html";
    const std::string csv = folder + "/report.csv";
    Ran ran = results({"report", "--db", database, "--plan", "limits", "--html", html, "--csv", csv});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("6 runs of 3 units: first-pass yield 33.3 %, final yield 66.7 %"), std::string::npos)
        << ran.out;

    // The mean is 1.03 / 6, about 0.1717. The squared deviations are divided by 5, one less than
    // the number of values, which gives a deviation of about 0.1750.
    double mean = 0, squares = 0;
    for (double p : pitches) mean += p / 6;
    for (double p : pitches) squares += (p - mean) * (p - mean);
    const double sd = std::sqrt(squares / 5);
    const double cp = (0.5 - -0.5) / (6 * sd);
    // Cp is about 0.953 with the limits -0.5 and 0.5. The mean lies nearer the upper limit, so Cpk
    // is 0.3283 / 0.5249, about 0.625.
    const double cpk = std::min(0.5 - mean, mean + 0.5) / (3 * sd);

    std::istringstream lines(readFile(csv));
    std::string line;
    bool sawPitch = false;
    std::vector<std::string> failureSteps;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        // Splits at every comma without regard to quotes, which is enough as long as the names in
        // this report hold no comma. getline gives no field after a trailing comma, and some rows
        // may be shorter, so the resize makes every index up to 15 readable.
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        f.resize(16);
        if (f[0] == "summary" && f[4] == "first_pass_yield") {
            EXPECT_NEAR(std::stod(f[9]), 1.0 / 3, 1e-6);
        }
        if (f[0] == "summary" && f[4] == "final_yield") {
            EXPECT_NEAR(std::stod(f[9]), 2.0 / 3, 1e-6);
        }
        if (f[0] == "summary" && f[4] == "units") {
            EXPECT_EQ(f[9], "3");
        }
        if (f[0] == "failures") failureSteps.push_back(f[3] + "=" + f[6]);
        if (f[0] == "measurement" && f[4] == "pitch_deg") {
            sawPitch = true;
            EXPECT_EQ(f[6], "6");
            EXPECT_NEAR(std::stod(f[10]), mean, 1e-9);
            EXPECT_NEAR(std::stod(f[11]), sd, 1e-8);
            EXPECT_EQ(f[12], "-0.5");
            EXPECT_EQ(f[13], "0.5");
            EXPECT_NEAR(std::stod(f[14]), cp, 1e-5);
            EXPECT_NEAR(std::stod(f[15]), cpk, 1e-5);
        }
    }
    EXPECT_TRUE(sawPitch);
    // The step with the most failures comes first, although it is the second step of the plan. The
    // 1 for "level" is the error of run 5, so this column does not count FAIL verdicts alone.
    EXPECT_EQ(failureSteps, (std::vector<std::string>{"repeat travel=3", "level=1"}));

    const std::string page = readFile(html);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http://"), page.find("http://www.w3.org/2000/svg"));
    EXPECT_NE(page.find("class=\"limit\""), std::string::npos);
    EXPECT_NE(page.find("class=\"drift\""), std::string::npos);
    EXPECT_NE(page.find("Cpk"), std::string::npos);
    // Over time with a value axis and time ticks; the status, a code with no
    // limits, as a table of the values read rather than a histogram.
    EXPECT_NE(page.find("class=\"value-tick\""), std::string::npos);
    EXPECT_NE(page.find("class=\"time-tick\""), std::string::npos);
    // find and rfind agree when the text occurs at most once. The row checked next shows that the
    // one table is that of the status, with the value 0 read 6 times.
    EXPECT_EQ(page.find("<table class=\"value-counts\">"), page.rfind("<table class=\"value-counts\">"));
    EXPECT_NE(page.find("<tr><td>0</td><td>6</td></tr>"), std::string::npos) << "status 0 read in each of 6 runs";
    EXPECT_EQ(page.find("class=\"mean\""), page.rfind("class=\"mean\"")) << "one histogram: the pitch's";
    // The latest units, the latest first.
    EXPECT_LT(page.find("<tr><td>U2</td><td>PASS</td>"), page.find("<tr><td>U3</td><td>FAIL</td>"));

    // Without a file to write, the tables go to the terminal.
    Ran summary = results({"report", "--db", database, "--plan", "limits"});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    EXPECT_NE(summary.out.find("per station:\n  station-4: 3 units, 6 runs, first-pass yield 33.3 %, final yield 66.7 %, "
                               "0 station faults\nper plan:\n  limits: 3 units, 6 runs,"),
              std::string::npos)
        << summary.out;
    EXPECT_NE(summary.out.find("failures per step:\n  limits / step 2 repeat travel: 3 failed, 0 errors, 0 aborted, "
                               "0 marginal\n  limits / step 1 level: 0 failed, 1 errors,"),
              std::string::npos)
        << summary.out;
    Ran none = results({"report", "--db", database, "--station", "elsewhere", "--csv", folder + "/none.csv"});
    // A filter that matches no run gives status 1 and names the filter, and the CSV file is not
    // created. An unreadable date is an error of the command line and gives 2.
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_EQ(none.out, "no runs match (station elsewhere)\n");
    EXPECT_NE(access((folder + "/none.csv").c_str(), F_OK), 0);
    Ran badDate = results({"report", "--db", database, "--since", "last week", "--csv", csv});
    EXPECT_EQ(badDate.exitCode, 2);
    EXPECT_NE(badDate.err.find("--since \"last week\" is not a date"), std::string::npos) << badDate.err;
}

TEST_P(ResultsProgramTest, OnlyDaysOfTheCalendarAreTakenAsDates) {
    ASSERT_EQ(results({"import", "--db", database, writeRecord("a.json", sampleRunRecord("a"))}).exitCode, 0);
    const std::string csv = folder + "/report.csv";
    // The refused dates include days that only a calendar check finds: 2026 is no leap year, so it
    // has no 29 February, while 2024 has one. Hour 24 and minute 61 are refused as well. Status 0
    // also means that the sample run fell within the range, since a report without runs would end
    // with 1.
    const struct {
        const char* option;
        const char* date;
        int status;
    } cases[] = {
        {"--since", "2026-13-45", 2}, {"--since", "2026-12-32", 2}, {"--since", "2026-02-30", 2},
        {"--since", "0000-00-00", 2}, {"--until", "2026-02-29", 2}, {"--until", "2026-04-31", 2},
        {"--since", "2026-12-18T24:00:00.000Z", 2}, {"--until", "2026-12-18T20:61:00.000Z", 2},
        {"--since", "2024-02-29", 0}, {"--until", "2026-12-31", 0}, {"--since", "2026-12-18T20:30:00.000Z", 0},
    };
    for (const auto& c : cases) {
        Ran ran = results({"report", "--db", database, c.option, c.date, "--csv", csv});
        EXPECT_EQ(ran.exitCode, c.status) << c.option << " " << c.date << ": " << ran.err;
        if (c.status == 2) {
            EXPECT_NE(ran.err.find(std::string(c.option) + " \"" + c.date + "\" is not a date"), std::string::npos)
                << ran.err;
        }
    }
}

// report and unit read: a database that is not there, or one without the
// results' tables, is refused and left as it was.
TEST_P(ResultsProgramTest, ReadCommandsNeverCreateADatabase) {
    // The PostgreSQL database exists but holds no tables, because nothing was imported; the SQLite
    // file does not exist at all. That is why the two engines give different messages.
    const std::string target = postgres() ? database : folder + "/missing.sqlite";
    // The second round would show a change made by the first: had either command created the file
    // or the tables, the same calls would now succeed or report no runs.
    for (int round = 0; round < 2; ++round) {
        Ran report = results({"report", "--db", target, "--csv", folder + "/report.csv"});
        EXPECT_EQ(report.exitCode, 2) << report.out;
        EXPECT_NE(report.err.find(postgres() ? "not a results database" : "no such file"), std::string::npos)
            << report.err;
        EXPECT_EQ(report.out.find("0 runs"), std::string::npos) << report.out;
        Ran unit = results({"unit", "--db", target, "SN-0001"});
        EXPECT_EQ(unit.exitCode, 2) << unit.out;
        EXPECT_NE(access((folder + "/report.csv").c_str(), F_OK), 0);
        EXPECT_NE(access((folder + "/missing.sqlite").c_str(), F_OK), 0);
    }
    if (postgres()) return;
    // An empty file stays empty.
    writeFile(target, "");
    EXPECT_EQ(results({"report", "--db", target, "--csv", folder + "/report.csv"}).exitCode, 2);
    EXPECT_EQ(readFile(target), "");
}

// Each TEST_P above runs once per engine. The engine's name becomes the end of the test's name, so
// it has to be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, ResultsProgramTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& engine) { return std::string(engine.param); });

// No output goes over the database's files or another output, and a
// key=value string is no file name: each refused with status 2, with the
// database and the page as they were.
TEST(ResultsProgram, OutputsNeverGoOverTheDatabaseOrEachOther) {
    const std::string folder = makeTempFolder("zor3dof-results-outputs");
    const std::string db = folder + "/a.sqlite";
    std::string error;
    ASSERT_TRUE(resultsStoreRun(db, sampleRunRecord("a"), &error)) << error;
    // Keeps the file's bytes, so that the comparison at the end finds any change to the database,
    // not just a lost run.
    const std::string stored = readFile(db);
    writeFile(folder + "/X", "the last good page");
    // Each entry is a collision of its own. One names the database by another path, so comparing
    // the texts of the paths is not enough; one is the name SQLite gives its write-ahead log; one
    // sends both outputs to the same file; and one offers the database as a record to import.
    const std::vector<std::vector<std::string>> refused = {
        {"report", "--db", db, "--csv", db},
        {"report", "--db", db, "--html", folder + "/./a.sqlite"},
        {"report", "--db", db, "--csv", db + "-wal"},
        {"report", "--db", db, "--html", folder + "/X", "--csv", folder + "/X"},
        {"import", "--db", db, db},
        {"report", "--db", "dbname=results user=station password=KV-secret", "--csv", folder + "/y.csv"},
        {"unit", "--db", "host=db port=5432 password=KV-secret", "SN-1"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        // Runs inside the folder, so that a file wrongly created under a relative name, such as
        // one made from a key=value string, would land there and show up in the list of files at
        // the end.
        std::string command = "cd " + shellQuoted(folder) + " && exec " + shellQuoted(RESULTS_PROGRAM);
        for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
        PipedRun run = runPiped("/bin/sh", {"-c", command + " 2>&1"}, {}, "", 30000);
        EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 2) << arguments[4] << run.output;
        // The message must not repeat a password from the connection string. Standard error is
        // merged into the output, so both streams are searched.
        EXPECT_EQ(run.output.find("KV-secret"), std::string::npos) << run.output;
    }
    EXPECT_EQ(readFile(db), stored);
    EXPECT_EQ(readFile(folder + "/X"), "the last good page");
    // Only the database and the old page may be left: no CSV file, and no journal or log beside
    // the database.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"X", "a.sqlite"}));
    removeFolder(folder);
}

TEST(ResultsReportPage, OpensInAHeadlessBrowserWithItsPlots) {
    if (std::string(CHROMIUM_PROGRAM).empty()) GTEST_SKIP() << "chromium is not installed";
    const std::string folder = makeTempFolder("zor3dof-results-page");
    std::string error;
    // Forty units with a pitch that rises evenly from -0.3 to 0.285, which gives the drift plot
    // and the histogram something to draw.
    for (int i = 0; i < 40; ++i) {
        RunRecord r = sampleRunRecord("page-" + std::to_string(i));
        r.serial = "U" + std::to_string(i);
        r.steps[0].measurements[0].value = -0.3 + 0.015 * i;  // a drift
        ASSERT_TRUE(resultsStoreRun(folder + "/results.db", r, &error)) << error;
    }
    const std::string html = folder + "/report.html";
    const std::string command = shellQuoted(RESULTS_PROGRAM) + " report --db " + shellQuoted(folder + "/results.db") +
                                " --html " + shellQuoted(html) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The browser's profile lies in the test's folder, so it touches no user's profile and goes
    // away with the folder.
    std::string browser = shellQuoted(CHROMIUM_PROGRAM) +
                          " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --user-data-dir=" +
                          shellQuoted(folder + "/profile");
    // Chromium refuses to start as root with its sandbox on, which is the usual case in a
    // container.
    if (geteuid() == 0) browser += " --no-sandbox";
    // Prints the document as the browser holds it after loading, so the checks see what was really
    // parsed. The browser's own messages are dropped here to keep them out of the text that is
    // searched; for the screenshot they are kept, to explain a failure.
    PipedRun dom = runPiped("/bin/sh", {"-c", browser + " --dump-dom " + shellQuoted("file://" + html) + " 2>/dev/null"},
                            {}, "", 90000);
    const std::string shot = folder + "/shot.png";
    PipedRun picture = runPiped("/bin/sh",
                                {"-c", browser + " --window-size=1000,1400 --screenshot=" + shellQuoted(shot) + " " +
                                           shellQuoted("file://" + html) + " 2>&1"},
                                {}, "", 90000);
    EXPECT_NE(dom.output.find("<svg"), std::string::npos) << dom.output.substr(0, 2000);
    EXPECT_NE(dom.output.find("class=\"drift\""), std::string::npos);
    EXPECT_NE(dom.output.find("First-pass yield"), std::string::npos);
    const std::string png = readFile(shot);
    // Compares the eight bytes of the PNG signature. A screenshot that was never written reads as
    // something else and fails here, with the browser's messages shown.
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << picture.output;
    EXPECT_GT(png.size(), 20000u) << "a page with plots is no blank page";
    removeFolder(folder);
}

TEST(ResultsProgram, VersionAndHelpSayWhenTheirOutputCannotBeWritten) {
    PipedRun version = runPiped(RESULTS_PROGRAM, {"--version"}, {}, "");
    EXPECT_TRUE(WIFEXITED(version.waitStatus) && WEXITSTATUS(version.waitStatus) == 0);
    EXPECT_EQ(version.output, "zor3dof-results 1.0\n");
    PipedRun help = runPiped(RESULTS_PROGRAM, {"--help"}, {}, "");
    EXPECT_EQ(help.output.rfind("usage: zor3dof-results import", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("zor3dof-results --version | --help\n"), std::string::npos) << help.output;
    for (const char* option : {"--help", "--version"}) {
        // Every write to /dev/full fails as on a full disk. Output to a file is usually buffered,
        // so the error may first appear when the buffer is flushed, and the program has to check
        // that as well. The shell gets the program as $0 and the option as its argument, and exec
        // makes the status the program's own.
        PipedRun full = runPiped("/bin/sh", {"-c", "exec \"$0\" \"$@\" > /dev/full", RESULTS_PROGRAM, option}, {}, "");
        EXPECT_TRUE(WIFEXITED(full.waitStatus) && WEXITSTATUS(full.waitStatus) == 1) << option;
    }
}

// Values near a double's range: no sum overflows, in the figures, the CSV
// or the plots' axes.
TEST(ResultsStats, ValuesNearADoublesRangeKeepTheirFigures) {
    // The largest double is about 1.8e308, so the difference of two of these values overflows, and
    // their squares do by far. The mean is 0 and the deviation is 1e308 times the root of 4/3,
    // about 1.155e308.
    ResultsStats huge = resultsStats({1e308, -1e308, 1e308, -1e308}, std::nullopt, 1.5e308);
    EXPECT_EQ(huge.mean, 0);
    EXPECT_NEAR(huge.stddev / 1e308, std::sqrt(4.0 / 3), 1e-12);
    ASSERT_TRUE(huge.cpk);
    // Three deviations would be about 3.5e308 and overflow, so the expected value divides the
    // limit by 3 first: 0.5e308 / 1.155e308, about 0.433.
    EXPECT_NEAR(*huge.cpk, 0.5e308 / huge.stddev, 1e-9);
    // The distance between the limits, 3.4e308, is itself beyond a double, yet Cp is about 8.0e307
    // and can be held. The division therefore has to come before the subtraction, or the values be
    // scaled.
    ResultsStats wide = resultsStats({1, 2}, -1.7e308, 1.7e308);
    ASSERT_TRUE(wide.cp);
    EXPECT_TRUE(std::isfinite(*wide.cp));

    ResultsReport report;
    report.runs = report.units = 4;
    ReportSeries s;
    s.series.planName = "p";
    s.series.measure = "x";
    // The lowest value lies so near the end of the range that room added below it on an axis would
    // pass the lowest finite double. The axis is expected to stop there, which prints as
    // -1.798e+308.
    s.values = {1e308, -1e308, 1e308, -1.7e308};
    s.times = {0, 1, 2, 3};
    s.high = 1.5e308;
    s.stats = resultsStats(s.values, s.low, s.high);
    report.series.push_back(s);
    const std::string csv = resultsReportCsv(report);
    const std::string line = csv.substr(csv.find("measurement,"));
    EXPECT_EQ(line.find(",,,,,,"), std::string::npos) << line;  // mean and stddev not blank
    EXPECT_NE(line.find("e+308"), std::string::npos) << line;
    const std::string page = resultsReportHtml(report);
    EXPECT_EQ(page.find("nan"), std::string::npos);
    EXPECT_EQ(page.find("inf"), std::string::npos);
    EXPECT_NE(page.find(">-1.798e+308<"), std::string::npos) << page;  // the histogram's axis, with room
}

// A text a spreadsheet would evaluate is led by a "'"; numbers are not.
TEST(ResultsReportCsv, NamesThatLookLikeFormulasAreWrittenAsText) {
    ResultsReport report;
    // One name for each character that can make a spreadsheet evaluate a cell, tab and carriage
    // return included. Each is used both as a plan name and at the start of a step name.
    const char* names[] = {"=HYPERLINK(\"http://x\")", "+1+1", "-2", "@SUM(A1)", "\tcell", "\rcell"};
    for (const char* name : names) report.failures.push_back({name, 1, std::string(name) + " step", 1, 0});
    ReportSeries s;
    s.series.planName = "=plan";
    s.series.stepName = "ok";
    s.series.measure = "-x";
    s.series.unit = "@u";
    s.values = {-1.5, -2.5};
    s.times = {0, 1};
    s.stats = resultsStats(s.values, -3.0, std::nullopt);
    report.series.push_back(s);
    const std::string csv = resultsReportCsv(report);
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        std::string field;
        bool quoted = false;
        // Goes one position past the end and treats it as a comma, so the last field of the line
        // is checked like the others.
        for (size_t at = 0; at <= line.size(); ++at) {
            const char c = at < line.size() ? line[at] : ',';
            // A doubled quote inside a quoted field switches the state twice and so leaves it as
            // it was; commas between the quotes stay part of the field.
            if (c == '"') quoted = !quoted;
            if (c != ',' || quoted) {
                field += c;
                continue;
            }
            std::string value = field.size() >= 2 && field[0] == '"' ? field.substr(1, field.size() - 2) : field;
            // A field of digits, signs, points and e that ends in a digit counts as a number. It
            // may begin with a minus, as the mean -2 does, because an apostrophe would turn it
            // into text.
            const bool number = !value.empty() && (std::isdigit(static_cast<unsigned char>(value.back())) != 0) &&
                                value.find_first_not_of("-+.e0123456789") == std::string::npos;
            if (!value.empty() && !number) {
                EXPECT_EQ(std::string("=+-@\t\r").find(value[0]), std::string::npos) << line;
            }
            field.clear();
        }
    }
    // The apostrophe stands inside the quotes, where a spreadsheet sees it as the first character
    // of the cell, and the quotes of the name itself are doubled.
    EXPECT_NE(csv.find("failures,\"'=HYPERLINK(\"\"http://x\"\")\",1,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("measurement,\"'=plan\",0,ok,\"'-x\",\"'@u\",2,,,,-2,"), std::string::npos) << csv;
}

TEST(ResultsStats, CapabilityAgainstOneOrTwoLimits) {
    const std::vector<double> values = {9.8, 10.1, 10.0, 10.3, 9.9};
    const double mean = 10.02;
    // The squared deviations from 10.02 add up to 0.148. Divided by 4, one less than the number of
    // values, that gives a deviation of about 0.192.
    const double sd = std::sqrt((0.0484 + 0.0064 + 0.0004 + 0.0784 + 0.0144) / 4);
    ResultsStats both = resultsStats(values, 9.0, 11.0);
    EXPECT_NEAR(both.mean, mean, 1e-12);
    EXPECT_NEAR(both.stddev, sd, 1e-12);
    EXPECT_NEAR(*both.cp, 2.0 / (6 * sd), 1e-9);
    // The upper limit is the nearer one, 0.98 from the mean against 1.02 for the lower, so it
    // decides Cpk, about 1.70.
    EXPECT_NEAR(*both.cpk, (11.0 - mean) / (3 * sd), 1e-9);
    // With one limit there is no width to compare with the spread, so Cp stays empty, while Cpk is
    // taken from the side that has a limit.
    ResultsStats lowOnly = resultsStats(values, 9.5, std::nullopt);
    EXPECT_FALSE(lowOnly.cp);
    EXPECT_NEAR(*lowOnly.cpk, (mean - 9.5) / (3 * sd), 1e-9);
    ResultsStats none = resultsStats(values, std::nullopt, std::nullopt);
    EXPECT_FALSE(none.cp || none.cpk);
    // Equal values have no spread, and dividing by it would give infinity. Both figures stay empty
    // instead, even though the values lie well within the limits.
    ResultsStats flat = resultsStats({5, 5, 5}, 0.0, 10.0);
    EXPECT_EQ(flat.stddev, 0);
    EXPECT_FALSE(flat.cp || flat.cpk);
    // A single value leaves nothing to divide by, as one less than the count is 0, so no
    // capability is given.
    ResultsStats one = resultsStats({5}, 0.0, 10.0);
    EXPECT_EQ(one.count, 1);
    EXPECT_FALSE(one.cpk);
    // Values far from zero keep their spread.
    ResultsStats far = resultsStats({1e9 + 1, 1e9 + 2, 1e9 + 3}, std::nullopt, std::nullopt);
    // The squares are near 1e18, where neighbouring doubles are 128 apart. A deviation worked out
    // from the sum of squares would lose the spread of 1; subtracting the mean first keeps it.
    EXPECT_NEAR(far.stddev, 1.0, 1e-6);
}

}  // namespace
