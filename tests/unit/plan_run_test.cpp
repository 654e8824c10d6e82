// The plan runner in process, on the platform model with a clock the test
// moves: every time in these verdicts is exact, and the suite takes
// milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "model_driver.h"
#include "moved_clock.h"
#include "plan_record_fixture.h"
#include "plan_file.h"
#include "plan_operator.h"
#include "plan_plot.h"
#include "plan_terminal.h"
#include "run_phrases.h"
#include "run_report.h"
#include "plan_run.h"
#include "plan_record.h"
#include "plan_station.h"

namespace {

// The operator's answers, in order; Missing once they run out.
struct ScriptedOperator {
    // Tests set this before a run. run() rewinds next but leaves the list alone, so a second run
    // in the same test hears the same answers again from the first one.
    std::vector<OperatorAnswer> answers;
    // Index into both answers and given, so the two lists are read in step. It stops advancing
    // once answers is used up.
    std::size_t next = 0;
    // The operator text of each step that asked, in order. run() clears it, so it covers the
    // latest run only.
    std::vector<std::string> asked;
    double takes = 0.0;  // seconds each answer takes, on the moved clock
    // Must point at the clock the run uses before the first question, because scriptedAnswer moves
    // it without checking for null. run() sets it.
    MovedClock* clock = nullptr;
    std::vector<std::string> given;  // with each answer, the choice or number given, where there is one
};

// Plays the operator for the runner. It notes the question, moves the clock by the time the answer
// is meant to take, and then hands out the next scripted answer. No real time passes: with takes =
// 2.5 the clock jumps 2,500,000,000 ns. The unnamed double is ignored, so a scripted answer can
// take any length whatever the step allows for it.
OperatorAnswer scriptedAnswer(void* context, const PlanStep& step, double, std::string* given) {
    ScriptedOperator* script = static_cast<ScriptedOperator*>(context);
    script->asked.push_back(step.operatorText);
    script->clock->nanoseconds += static_cast<std::int64_t>(std::llround(script->takes * 1e9));
    // Has to come before the next line, which advances the index: here next still names the answer
    // about to be returned. When given is shorter than answers, the caller's string is left
    // untouched.
    if (script->next < script->given.size()) *given = script->given[script->next];
    return script->next < script->answers.size() ? script->answers[script->next++] : OperatorAnswer::Missing;
}

// Runs plan text against the simulated driver and keeps everything the run touched for the test to
// look at. GoogleTest builds a new fixture for each test, but several run() calls within one test
// share these members. The model is set up again each time, while the clock, its stop time and the
// operator's answers carry over.
class PlanRunTest : public ::testing::Test {
protected:
    // Not rewound by run(), so a second run in one test starts at the time the first one ended.
    // Checks on later runs therefore use durations, not absolute times.
    MovedClock time;
    ScriptedOperator person;
    ModelDriver model;
    RunResult result;
    // Filled by run() and read again by tests that build a record from it, so it must be the plan
    // that produced result.
    Plan plan;

    // Reads the plan (after a start on one simulated platform, unless the
    // settings give their own) and runs it; `adjust` may change the driver.
    void run(const std::string& steps, const std::string& settings = "", void (*adjust)(DriverApi*) = nullptr) {
        // Where the settings bring their own start, the default is left out, as TOML does not
        // allow the same key twice in a table.
        std::string start = settings.find("start =") == std::string::npos ? "start = [\"SIM\", \"1\", \"-\"]\n" : "";
        // The order matters in TOML: a key belongs to the last table header above it. The
        // top-level keys must precede any [geometry] in the settings, and the settings must
        // precede the first [[step]], or they would be read as part of that table.
        std::string text = "name = \"in process\"\n" + start + settings + steps;
        std::string error;
        // A fatal assertion leaves only this helper, not the test that called it. The test goes on
        // with whatever result held before.
        ASSERT_TRUE(parsePlan(text, "plan.toml", &plan, &error)) << error;
        modelDriverInit(&model, modelNow, &time);
        RunClock clock = {&time, runNow, runSleep, runStopAsked, nullptr};
        RunListener quiet = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        // The operator's answers must move the same clock the runner and the model read, or an
        // answer would take no time in the run.
        person.clock = &time;
        person.next = 0;
        person.asked.clear();
        OperatorApi operatorApi = {&person, scriptedAnswer};
        DriverApi driver = modelDriverApi(&model);
        // The driver is a table of function pointers, so a test can replace single calls here,
        // after the model's own are in place and before the runner takes its copy or reference of
        // the table.
        if (adjust != nullptr) adjust(&driver);
        runPlan(plan, driver, clock, quiet, operatorApi, &result);
        // Every run's record is one that the documented format takes, and
        // the record read back makes the same reports as the run's own.
        const RunRecord record = recordOf(plan, result);
        // Round trip made after every run, whatever its verdict: write the record, read it back,
        // and compare the reports made from both. A field that the writer or the parser loses
        // shows up as soon as it changes a report. The plot is not part of the record, so the same
        // one is given to both HTML reports.
        RunRecord parsed;
        std::string recordError;
        EXPECT_TRUE(parseRunRecord(runRecordJson(record), &parsed, &recordError)) << recordError;
        EXPECT_EQ(junitReport(parsed), junitReport(record));
        const ReportPlot plot = reportPlotOf(result.plot);
        EXPECT_EQ(htmlReport(parsed, plot), htmlReport(record, plot));
    }

    // Uses at(), so an index past the steps the run recorded throws and fails the test instead of
    // reading outside the vector. Indices start at 0, in plan order, with the steps of a repeated
    // block counted once.
    const StepResult& step(std::size_t index) const { return result.steps.at(index); }
    // Seconds between the step's start and end. It does not depend on when the run began, so it
    // also suits a second run on the clock that was not rewound.
    double length(std::size_t index) const { return step(index).end - step(index).start; }
};

// Backslashes each written twice are what TOML means by one: the path as meant.
TEST(PlanFileTest, AWindowsPathWithItsBackslashesEscapedIsTaken) {
    // Two layers of escaping are at work. Four backslashes in the C++ literal are two in the plan
    // text, and TOML reads those two as one, so the parsed path has single backslashes.
    Plan plan;
    std::string error;
    ASSERT_TRUE(parsePlan("name = \"n\"\nstart = [\"SIM\", \"1\", \"C:\\\\temp\\\\trace.txt\"]\n[[step]]\nname = \"s\"\n",
                          "plan.toml", &plan, &error))
        << error;
    EXPECT_EQ(plan.start[2], "C:\\temp\\trace.txt");
}

// A first step that sets the motion parameters to zero, put before a motion that must still be
// under way when the test looks. It takes index 0, so the steps after it start at 1. Callers wrap
// it in std::string because two character arrays cannot be joined with +.
const char kSlow[] =
    "[[step]]\nname = \"slow\"\nparameters = { optimization = 0, speed = 0.0, curve = 0.0, type = 0 }\n";

TEST_F(PlanRunTest, ATimeoutEndsTheStepAtExactlyItsWithin) {
    // The heave ends near 0.7 on axis3, but at the slow setting it is not there after 0.3 s. The
    // clock moves only when the run sleeps, so the step's length can be compared with 0.3 itself
    // and not with a range around it.
    run(std::string(kSlow) + "[[step]]\nname = \"heave\"\nmotion = { z = 1.0 }\nexpect = { axis3 = [0.69, 0.71] }\n"
                             "within_s = 0.3\n");
    EXPECT_EQ(step(1).verdict, Verdict::Fail);
    EXPECT_EQ(step(1).summary, "not within 0.3 s");
    EXPECT_DOUBLE_EQ(length(1), 0.3);
    EXPECT_EQ(runVerdict(result), Verdict::Fail);
}

// Sets the lower limit so that only the reading at the deadline can meet it. A second model,
// driven with the same calls, gives the axis at 0.2 s and 0.3 s, and the limit goes halfway
// between. The readings at 0, 0.1 and 0.2 s miss and the one at 0.3 s passes, which it would not
// if the deadline were checked before the last reading was taken.
TEST_F(PlanRunTest, ALimitMetAtTheLastSamplePasses) {
    // Where the heave is at 0.2 s and at 0.3 s, from the same model.
    MovedClock probeTime;
    ModelDriver probe;
    modelDriverInit(&probe, modelNow, &probeTime);
    DriverApi d = modelDriverApi(&probe);
    driverCall(d, &DriverApi::start_ZOR3DOF2, "SIM", "1", "-");
    // The same parameters as kSlow and, on the next line, the same motion as z = 1.0 with the
    // other axes at 0.5. If either differs from the plan below, the probe no longer predicts what
    // the run reads.
    driverCall(d, &DriverApi::updateMotionParameters_ZOR3DOF, 0, 0, 0.0f, 0.0f, 1);
    driverCall(d, &DriverApi::updateMotion_ZOR3DOF, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
    probeTime.nanoseconds = 200000000;
    double at200 = driverCall(d, &DriverApi::getAxisPosition_ZOR3DOF, 3, 1);
    probeTime.nanoseconds = 300000000;
    double at300 = driverCall(d, &DriverApi::getAxisPosition_ZOR3DOF, 3, 1);
    // Without a rise between the two times the halfway limit would already be met at 0.2 s, and
    // the test would prove nothing about the last sample.
    ASSERT_LT(at200, at300);
    double low = (at200 + at300) / 2.0;
    run(std::string(kSlow) + "[[step]]\nname = \"heave\"\nmotion = { z = 1.0 }\nexpect = { axis3 = [" +
            std::to_string(low) + ", 1.0] }\nwithin_s = 0.3\n",
        "sample_ms = 100\n");
    EXPECT_EQ(step(1).verdict, Verdict::Pass) << step(1).summary;
    EXPECT_DOUBLE_EQ(length(1), 0.3);
    ASSERT_EQ(step(1).measurements.size(), 1u);
    // Both ends count: 0.3 s at one reading every 100 ms is three intervals and four readings.
    EXPECT_EQ(step(1).measurements[0].samples, 4);  // 0, 0.1, 0.2 and 0.3 s
    EXPECT_DOUBLE_EQ(step(1).measurements[0].heldAt, 0.3);
    EXPECT_FLOAT_EQ(static_cast<float>(step(1).measurements[0].value), static_cast<float>(at300));
}

// The axis starts at 0.5, inside the band, and the slow heave carries it over 0.52 long before the
// 2 s hold is up. The deciding value is the reading that broke the hold, and no later one is taken
// in, so highest stays within 0.01 of the limit. The 1e-9 added before fmod keeps a length stored
// a hair under a multiple of 0.01 from leaving a remainder of almost 0.01.
TEST_F(PlanRunTest, AHoldBrokenAtItsFirstMissIsAFailWithTheTimeItHeld) {
    run(std::string(kSlow) + "[[step]]\nname = \"go\"\nmotion = { z = 1.0 }\n"
                             "[[step]]\nname = \"hold\"\nexpect = { axis3 = [0.4, 0.52] }\nhold_s = 2\n");
    EXPECT_EQ(step(2).verdict, Verdict::Fail);
    // rfind with position 0 can match only at the very start, so this tests for a prefix. The same
    // form is used for the other texts whose endings are not fixed here.
    EXPECT_EQ(step(2).summary.rfind("held for ", 0), 0u) << step(2).summary;
    const Measurement& m = step(2).measurements.at(0);
    EXPECT_GT(m.value, 0.52);
    EXPECT_LE(m.highest, 0.53);
    // It held from the start and then left its limits: it did not hold at the end.
    EXPECT_DOUBLE_EQ(m.heldAt, -1.0);
    // Read every 10 ms: the miss is the first reading past the band.
    EXPECT_NEAR(std::fmod(length(2) + 1e-9, 0.01), 0.0, 1e-6);
}

TEST_F(PlanRunTest, AStopInTheMiddleOfAHoldEndsItAbortedAndThePlatformSafe) {
    // Must be set before run(), which passes the clock on with its stop time. The hold would last
    // 1 s, so the stop falls inside it.
    time.stopAt = 0.15;
    run("[[step]]\nname = \"hold\"\nexpect = { status = 1 }\nhold_s = 1\n[[step]]\nname = \"later\"\n");
    EXPECT_EQ(step(0).verdict, Verdict::Aborted);
    EXPECT_DOUBLE_EQ(step(0).end, 0.15);
    EXPECT_EQ(step(1).verdict, Verdict::Skipped);
    EXPECT_EQ(runVerdict(result), Verdict::Aborted);
    // Being stopped does not skip the closing work: rumble off, park sent and driver closed are
    // each checked, and the model itself must no longer be started.
    EXPECT_TRUE(result.rumbleOff);
    EXPECT_TRUE(result.park.sent);
    EXPECT_TRUE(result.closed);
    EXPECT_FALSE(model.started);
}

// One thing the driver refuses: the plan line that provokes it and the text it answers with. The
// text is compared as a prefix, so the driver may add more after it.
struct RefusedCase {
    const char* name;
    const char* action;
    const char* text;  // what the stand-in reports
};

class RefusedActionTest : public PlanRunTest, public ::testing::WithParamInterface<RefusedCase> {};

// Three runs of the same refused action. The first fails with the driver's text, the second passes
// because the plan expects that text, and the third passes because the plan turns the check off.
TEST_P(RefusedActionTest, FailsWithTheDriversTextAndPassesWhereTheStepExpectsIt) {
    const RefusedCase& c = GetParam();
    run(std::string("[[step]]\nname = \"refused\"\nbeyond_range = true\n") + c.action + "\n");
    EXPECT_EQ(step(0).verdict, Verdict::Fail);
    EXPECT_EQ(step(0).summary.rfind(std::string("the driver reported: ") + c.text, 0), 0u) << step(0).summary;
    EXPECT_EQ(runVerdict(result), Verdict::Fail);
    RunRecord record = recordOf(plan, result);
    EXPECT_EQ(record.steps.at(0).verdict, Verdict::Fail);
    EXPECT_EQ(record.steps.at(0).driverText.rfind(c.text, 0), 0u);

    // The expected text is taken from the previous run's result, in full and not just the case's
    // prefix. The argument is built before run() is entered, so it is read before that result is
    // overwritten.
    run(std::string("[[step]]\nname = \"refused\"\nbeyond_range = true\n") + c.action + "\nexpect = { driver_text = \"" +
        step(0).driverText + "\" }\n");
    EXPECT_EQ(step(0).verdict, Verdict::Pass) << step(0).summary;

    run(std::string("[[step]]\nname = \"refused\"\nbeyond_range = true\n") + c.action + "\n",
        "check_driver_text = false\n");
    EXPECT_EQ(step(0).verdict, Verdict::Pass) << step(0).summary;
}

// The last argument names each case in the test's name. GoogleTest accepts only letters, digits
// and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Stand_in, RefusedActionTest,
    ::testing::Values(RefusedCase{"UnknownCommand", "command = 9", "comando desconocido: 9"},
                      RefusedCase{"UnknownEffect", "effect = { number = 12, modulation = 1.0 }",
                                  "efecto de rumble desconocido: 12"},
                      RefusedCase{"TargetOutOfTravel", "motion = { frontal = 1.0, lateral = 1.0, x = 1.0, y = 1.0, z = 1.0 }",
                                  "objetivo fuera de recorrido"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

// A heave of z = 1.0 moves the stroke from 0.5 to 0.7, and that 0.2 of a 200 mm stroke is the 40
// mm expected. The second step names no z, which puts the heave back to its centre, so its heave
// limits lie around 0 and the platform has to come down while it pitches.
TEST_F(PlanRunTest, PoseLimitsAreMeasuredFromTheStrokes) {
    run("[[step]]\nname = \"heave\"\nmotion = { z = 1.0 }\nexpect = { heave_mm = [39.9, 40.1], pitch_deg = [-0.01, "
        "0.01] }\nwithin_s = 2\n"
        "[[step]]\nname = \"pitch\"\nmotion = { frontal = 1.0 }\nexpect = { pitch_deg = [14.9, 15.1], roll_deg = "
        "[-0.01, 0.01], heave_mm = [-0.1, 0.1] }\nwithin_s = 3\n");
    EXPECT_EQ(step(0).verdict, Verdict::Pass) << step(0).summary;
    EXPECT_EQ(step(1).verdict, Verdict::Pass) << step(1).summary;
    // Index 0 is the pitch, the first limit written in that step's expect table.
    EXPECT_NEAR(step(1).measurements[0].value, 15.0, 0.05);
}

// The axes still move by 0.2 of their stroke, and 0.2 of 100 mm is 20 mm. Only the conversion to
// millimetres changes, not the motion.
TEST_F(PlanRunTest, AGeometryOfTheVendorsOwnScalesThePose) {
    // The same strokes on a platform of half the stroke: half the heave.
    run("[[step]]\nname = \"heave\"\nmotion = { z = 1.0 }\nexpect = { heave_mm = [19.9, 20.1] }\nwithin_s = 2\n",
        "[geometry]\nstroke_mm = 100\n");
    EXPECT_EQ(step(0).verdict, Verdict::Pass) << step(0).summary;
}

TEST_F(PlanRunTest, AStillLimitFailsAtTheFirstReadingThatLeavesIt) {
    // In emergency stop the model ignores the motion and says so. The step has to expect that
    // text, or the report alone would fail it and hide whether the stillness limit held. The full
    // 0.5 s then goes by with no stroke moving more than 0.001.
    run("[[step]]\nname = \"stop\"\ncommand = 3\n"
        "[[step]]\nname = \"ignored\"\nmotion = { z = 1.0 }\nmoves_at_most = { stroke = 0.001 }\nhold_s = 0.5\n"
        "expect = { driver_text = \"plataforma 1 en parada de emergencia: objetivo ignorado\" }\n"
        "[[step]]\nname = \"reset\"\ncommand = 4\n",
        "keep_going = true\n");
    EXPECT_EQ(step(1).verdict, Verdict::Pass) << step(1).summary;
    EXPECT_DOUBLE_EQ(length(1), 0.5);
    // The same motion on a model set up afresh, so the emergency stop is gone. The stroke is on
    // its way to a change of 0.2, two hundred times the limit, and the step must end at the first
    // reading beyond it and not after the 0.5 s.
    run("[[step]]\nname = \"moves\"\nmotion = { z = 1.0 }\nmoves_at_most = { stroke = 0.001 }\nhold_s = 0.5\n");
    EXPECT_EQ(step(0).verdict, Verdict::Fail);
    EXPECT_NE(step(0).summary.find(" moved after "), std::string::npos) << step(0).summary;
    EXPECT_LT(length(0), 0.1);
}

// Three endings of a run: a park that is confirmed, one that runs out of time, and one that is not
// waited for because the platform is in emergency stop.
TEST_F(PlanRunTest, TheParkAtTheEndIsConfirmedOrTheRunFails) {
    run("[[step]]\nname = \"up\"\nmotion = { z = 1.0 }\nexpect = { status = 1 }\nwithin_s = 2\n");
    EXPECT_TRUE(result.park.confirmed) << result.park.why;
    EXPECT_GT(result.park.seconds, 0.1);
    EXPECT_EQ(runVerdict(result), Verdict::Pass);

    // No step here states a limit, so the failed verdict comes from the park alone: at the slow
    // setting the platform is not down within 0.2 s.
    run(std::string(kSlow) + "[[step]]\nname = \"up\"\nmotion = { z = 1.0 }\n", "park_timeout_s = 0.2\n");
    EXPECT_FALSE(result.park.confirmed);
    EXPECT_EQ(result.park.why, "platform 1 not parked within 0.2 s (status 3)");
    EXPECT_EQ(runVerdict(result), Verdict::Fail);
    // The record keeps why, and so does the database and every report made from it.
    RunRecord parked;
    std::string error;
    // Checks the park's reason and waiting time after a round trip through the record, then the
    // line that reports print from it.
    ASSERT_TRUE(parseRunRecord(runRecordJson(recordOf(plan, result)), &parked, &error)) << error;
    EXPECT_EQ(parked.end.park.why, result.park.why);
    EXPECT_DOUBLE_EQ(parked.end.park.waitedS, result.park.seconds);
    EXPECT_EQ(parkText(parked.end.park), "park: NOT CONFIRMED: " + result.park.why);

    run("[[step]]\nname = \"stop\"\ncommand = 3\n");
    EXPECT_FALSE(result.park.confirmed);
    EXPECT_EQ(result.park.why, "platform 1 is in emergency stop: not waited for");
}

// A unit that drops off the bus once it is sent a command: its status
// answers -1 from then on.
bool commandSent = false;
// Replaces the status call in the driver table. Until a command has been sent it passes the
// question to the model. The flag lives outside the context because the context pointer is the
// ModelDriver itself and has no place for it.
int dropsOffAfterACommand(void* context, int platform) {
    return commandSent ? -1 : modelDriverApi(static_cast<ModelDriver*>(context)).getStatus_ZOR3DOF(context, platform);
}
// Raises the flag and still passes the command on, so the model acts on it and only the status
// answers go wrong.
void noteCommand(void* context, signed char command, int platform) {
    commandSent = true;
    modelDriverApi(static_cast<ModelDriver*>(context)).sendCommand_ZOR3DOF(context, command, platform);
}

// The bench's faults (a start that fails, a platform the driver does not
// know) are the station's; a unit that stops answering after an action is
// the unit's own error.
TEST_F(PlanRunTest, TheBenchsFaultsAreTheStationsAndAUnitsMinusOneIsItsOwn) {
    const char kSteps[] = "[[step]]\nname = \"leave park\"\ncommand = 2\nexpect = { status = [1, 2] }\nwithin_s = 1\n"
                          "[[step]]\nname = \"after\"\n";
    run(kSteps, "start = [\"SIM\", \"0\", \"-\"]\n");
    EXPECT_EQ(runVerdict(result), Verdict::StationFault);
    EXPECT_EQ(result.stationFault.rfind("the driver did not start: ", 0), 0u) << result.stationFault;

    // The driver starts, but the plan addresses a platform it does not know. The status is asked
    // before the first action, so the step is skipped with no action made.
    run(kSteps, "platform = 5\n");
    EXPECT_EQ(runVerdict(result), Verdict::StationFault);
    EXPECT_EQ(result.stationFault.rfind("getStatus_ZOR3DOF(5) answered -1: ", 0), 0u) << result.stationFault;
    EXPECT_EQ(step(0).verdict, Verdict::Skipped);
    EXPECT_EQ(step(0).summary, "not run: the station's fault");
    EXPECT_FALSE(step(0).actionMade);
    EXPECT_EQ(result.park.why, "not waited for: the station's fault");
    // Well under the 1 s the first step could wait, so neither that step nor the park was waited
    // out.
    EXPECT_LT(result.seconds, 0.1);

    // The flag is global and outlives a run, so it has to be lowered before the driver is used
    // with the two replacements.
    commandSent = false;
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // that run() takes.
    run(kSteps, "", [](DriverApi* driver) {
        driver->getStatus_ZOR3DOF = dropsOffAfterACommand;
        driver->sendCommand_ZOR3DOF = noteCommand;
    });
    EXPECT_EQ(runVerdict(result), Verdict::Error);
    // The run before this one left a text here, so an empty string also shows that the old result
    // was cleared.
    EXPECT_TRUE(result.stationFault.empty()) << result.stationFault;
    EXPECT_EQ(step(0).verdict, Verdict::Error);
    // and the park at the end waits for no platform that answers -1.
    EXPECT_FALSE(result.park.confirmed);
    EXPECT_EQ(result.park.why.rfind("getStatus_ZOR3DOF(1) answered -1", 0), 0u) << result.park.why;
    EXPECT_LT(result.park.seconds, 0.1);
}

// One answer of the operator with the verdict and the exact summary it must lead to.
struct OperatorCase {
    const char* name;
    OperatorAnswer answer;
    Verdict verdict;
    const char* summary;
};

class OperatorStepTest : public PlanRunTest, public ::testing::WithParamInterface<OperatorCase> {};

// The scripted answer comes after 2.5 s in each case, even for Timeout. The 30 s in that summary
// is therefore the plan's answer_within_s and not the time that went by. The effect starts the
// rumble before the question, which gives the check that it was switched off at the end something
// to prove.
TEST_P(OperatorStepTest, TheAnswerDecidesTheStepAndIsKept) {
    const OperatorCase& c = GetParam();
    person.answers = {c.answer};
    person.takes = 2.5;
    run("[[step]]\nname = \"rumble\"\neffect = { number = 3, modulation = 1.0 }\nask = \"Did the rumble motor run?\"\n"
        "answer_within_s = 30\nexpect = { rumble_mode = 5 }\n[[step]]\nname = \"after\"\n");
    // Exactly one question: the second step asks nothing.
    EXPECT_EQ(person.asked, std::vector<std::string>{"Did the rumble motor run?"});
    EXPECT_EQ(step(0).verdict, c.verdict);
    EXPECT_EQ(step(0).summary, c.summary);
    EXPECT_TRUE(step(0).asked);
    EXPECT_EQ(step(0).answer, c.answer);
    EXPECT_DOUBLE_EQ(step(0).answerSeconds, 2.5);
    RunRecord record = recordOf(plan, result);
    // Stops the test here if the record holds no answer, since the lines below dereference the
    // optional.
    ASSERT_TRUE(record.steps[0].operatorAnswer.has_value());
    EXPECT_EQ(record.steps[0].operatorAnswer->answer, c.answer);
    EXPECT_EQ(record.steps[0].operatorAnswer->kind, "ask");
    // Whatever the answer, the platform ends safe.
    EXPECT_TRUE(result.rumbleOff);
    EXPECT_TRUE(result.closed);
}

// An answer of no or none in time is a failure of the step, while a missing or unusable line in
// the answers is an error, and a stop aborts.
INSTANTIATE_TEST_SUITE_P(
    Answers, OperatorStepTest,
    ::testing::Values(OperatorCase{"Yes", OperatorAnswer::Yes, Verdict::Pass, ""},
                      OperatorCase{"No", OperatorAnswer::No, Verdict::Fail, "the operator answered no"},
                      OperatorCase{"Timeout", OperatorAnswer::Timeout, Verdict::Fail, "no answer within 30 s"},
                      OperatorCase{"Stopped", OperatorAnswer::Stopped, Verdict::Aborted, "stopped"},
                      OperatorCase{"Missing", OperatorAnswer::Missing, Verdict::Error,
                                   "no answer for this step in the answers"},
                      OperatorCase{"Refused", OperatorAnswer::Refused, Verdict::Error,
                                   "the answers file's line for this step is not an answer to it (yes or no)"}),
    [](const ::testing::TestParamInfo<OperatorCase>& param) { return std::string(param.param.name); });

TEST_F(PlanRunTest, AStepsExpectationsCountFromTheAnswer) {
    // The operator takes 20 s; the heave then has its second to arrive.
    person.answers = {OperatorAnswer::Confirmed};
    // Twenty times the step's within_s. If the limit ran from the start of the step, it would be
    // over before the answer came.
    person.takes = 20.0;
    run("[[step]]\nname = \"fit\"\nmotion = { z = 1.0 }\nprompt = \"Fit the load plate, then press Enter\"\n"
        "expect = { axis3 = [0.69, 0.71] }\nwithin_s = 1\n");
    EXPECT_EQ(step(0).verdict, Verdict::Pass) << step(0).summary;
    EXPECT_EQ(step(0).answer, OperatorAnswer::Confirmed);
}

// The block's three steps take indices 1 to 3 once, not once per iteration, so "after" is step 4.
// The operator says no in the second of three iterations. keep_going lets the third iteration and
// the last step run all the same.
TEST_F(PlanRunTest, ARepeatedBlockFoldsItsIterationsIntoOneResultPerStep) {
    person.answers = {OperatorAnswer::Yes, OperatorAnswer::No, OperatorAnswer::Yes};
    run("[[step]]\nname = \"before\"\n"
        "[[repeat]]\nname = \"burn-in\"\ntimes = 3\n"
        "[[repeat.step]]\nname = \"up\"\nmotion = { z = 1.0 }\nexpect = { axis3 = [0.69, 0.71] }\nwithin_s = 1\n"
        "[[repeat.step]]\nname = \"looked\"\nask = \"Still quiet?\"\n"
        "[[repeat.step]]\nname = \"down\"\nmotion = {}\nexpect = { axis3 = [0.49, 0.51] }\nwithin_s = 1\n"
        "[[step]]\nname = \"after\"\n",
        "keep_going = true\n");
    ASSERT_EQ(plan.blocks.size(), 1u);
    // A step holds the index of its block in plan.blocks, or -1 when it stands outside any block.
    EXPECT_EQ(plan.steps[1].block, 0);
    EXPECT_EQ(plan.steps[4].block, -1);
    EXPECT_EQ(step(1).iterations, 3);
    EXPECT_EQ(step(1).passedIterations, 3);
    EXPECT_EQ(step(1).verdict, Verdict::Pass);
    EXPECT_EQ(step(2).passedIterations, 2);
    // Iterations are counted from 1 here, as they are in the summary.
    EXPECT_EQ(step(2).firstFailedIteration, 2);
    EXPECT_EQ(step(2).verdict, Verdict::Fail);
    EXPECT_EQ(step(2).summary, "iteration 2: the operator answered no");
    // One deciding value an iteration, not every reading of the motion.
    EXPECT_EQ(step(1).measurements[0].samples, 3);
    // Had the readings on the way up been folded in, the lowest would lie near 0.5, where the
    // first rise begins.
    EXPECT_GE(step(1).measurements[0].lowest, 0.69);
    EXPECT_EQ(step(4).verdict, Verdict::Pass);
    RunRecord record = recordOf(plan, result);
    ASSERT_TRUE(record.steps[2].iterations.has_value());
    EXPECT_EQ(record.steps[2].iterations->count, 3);
    EXPECT_EQ(record.steps[2].iterations->firstFailed, 2);
}

// At rest the heave reads 40 mm or so: inside the limits, and inside or
// outside an inner band around it.
TEST_F(PlanRunTest, AValueInsideItsLimitsAndOutsideItsInnerBandPassesAsMarginal) {
    // The heave of about 40 mm against three inner bands: around it, above it and below it. The
    // outer limits [35, 45] hold in all three cases, so only the band can change the verdict.
    const struct {
        const char* band;
        Verdict verdict;
    } cases[] = {
        {"[39, 41]", Verdict::Pass},
        {"[41, 44]", Verdict::Marginal},
        {"[36, 39]", Verdict::Marginal},
    };
    for (const auto& c : cases) {
        // The status limit makes the step wait for the motion to finish. With the heave alone, a
        // reading of 35 mm on the way up would already be inside the limits, and the summary would
        // not show 40.
        run(std::string("[[step]]\nname = \"up\"\nmotion = { z = 1.0 }\nexpect = { status = 1, heave_mm = [35, 45] }\n"
                        "within_s = 3\nmarginal = { heave_mm = ") +
            c.band + " }\n[[step]]\nname = \"after\"\n");
        SCOPED_TRACE(c.band);
        EXPECT_EQ(step(0).verdict, c.verdict) << step(0).summary;
        EXPECT_EQ(runVerdict(result), c.verdict);
        EXPECT_EQ(step(1).verdict, Verdict::Pass);  // a marginal step ends no run
        // Index 1 is the heave, the second limit written. The status at index 0 has no inner band,
        // which the last check in the loop relies on.
        std::string line = measurementText(recordOf(plan, result).steps[0].measurements[1]);
        EXPECT_EQ(line.find(", MARGINAL") != std::string::npos, c.verdict == Verdict::Marginal) << line;
        // A marginal step's summary must begin with the measure that caused it, at position 0. For
        // a plain pass the text must be absent, and find then returns npos.
        EXPECT_EQ(step(0).summary.find("heave_mm = 40"), c.verdict == Verdict::Marginal ? 0u : std::string::npos)
            << step(0).summary;
        RunRecord record = recordOf(plan, result);
        EXPECT_EQ(record.verdict, c.verdict);
        EXPECT_EQ(record.steps[0].verdict, c.verdict);
        ASSERT_TRUE(record.steps[0].measurements[1].marginalLow.has_value());
        EXPECT_FALSE(record.steps[0].measurements[0].marginalLow.has_value());
    }
    // Outside its limits it fails, whatever the band.
    run("[[step]]\nname = \"up\"\nmotion = { z = 1.0 }\nexpect = { status = 1, heave_mm = [10, 20] }\nwithin_s = 3\n"
        "marginal = { heave_mm = [12, 18] }\n");
    // The heave passes through 10 to 20 mm on its way to 40, so this also shows that a limit met
    // in passing does not pass the step while its status limit is not met.
    EXPECT_EQ(runVerdict(result), Verdict::Fail);
}

// A step that fails at once takes no time: its span is drawn over the next
// step's and numbered; the operator's time, when nothing was read, is marked.
TEST_F(PlanRunTest, ThePlotShowsAFailedStepOfNoTimeAndMarksTheOperatorsWait) {
    // Step 1 is only the operator's 5 s, step 2 is refused at once and step 3 gives the plot 2 s
    // of rest. keep_going is needed for step 3 to run after the failure. The page numbers steps
    // from 1, so data-step 2 is step(1) here.
    person.answers = {OperatorAnswer::Confirmed};
    person.takes = 5.0;
    run("[[step]]\nname = \"fitted\"\nprompt = \"Fit it\"\n"
        "[[step]]\nname = \"refused\"\nbeyond_range = true\ncommand = 9\n"
        "[[step]]\nname = \"rest\"\nwait_s = 2\n",
        "keep_going = true\n");
    ASSERT_EQ(step(1).verdict, Verdict::Fail);
    ASSERT_EQ(length(1), 0.0);
    std::string page = htmlReport(recordOf(plan, result), reportPlotOf(result.plot));
    std::size_t failed = page.find("class=\"step-span\" data-step=\"2\"");
    std::size_t next = page.find("class=\"step-span\" data-step=\"3\"");
    ASSERT_NE(failed, std::string::npos);
    ASSERT_NE(next, std::string::npos);
    // SVG paints elements in the order they stand in the page, so the span found later lies on
    // top.
    EXPECT_GT(failed, next) << "the failed step is drawn under the next one";
    EXPECT_NE(page.find("class=\"step-number\" data-step=\"2\""), std::string::npos);
    EXPECT_NE(page.find("class=\"operator-wait\" data-step=\"1\""), std::string::npos);
    EXPECT_DOUBLE_EQ(step(0).answerSeconds, 5.0);
}

// A question's choices pass when the plan says they do; a number entered is
// judged against its limits and inner band and kept as a measurement.
TEST_F(PlanRunTest, AChoiceOrANumberTheOperatorGivesDecidesTheStepAndIsKept) {
    // "rattle" is offered but not among those that pass, so choosing it fails the step.
    const char kChoice[] = "[[step]]\nname = \"noise\"\nask = \"What did it sound like?\"\n"
                           "choices = [\"none\", \"hum\", \"rattle\"]\npasses = [\"none\", \"hum\"]\n";
    // The inner band lies within the limits: 1.5 is inside both, 1.9 is inside [1, 2] but beyond
    // 1.8 and so marginal, and 2.5 is outside both.
    const char kNumber[] = "[[step]]\nname = \"gap\"\nask = \"The front gap?\"\n"
                           "enter = { unit = \"mm\", limits = [1.0, 2.0], marginal = [1.2, 1.8] }\n";
    const struct {
        const char* plan;
        OperatorAnswer answer;
        const char* given;
        Verdict verdict;
        const char* summary;
    } cases[] = {
        {kChoice, OperatorAnswer::Chosen, "hum", Verdict::Pass, ""},
        {kChoice, OperatorAnswer::Chosen, "rattle", Verdict::Fail, "the operator chose \"rattle\""},
        {kNumber, OperatorAnswer::Entered, "1.5", Verdict::Pass, ""},
        {kNumber, OperatorAnswer::Entered, "1.9", Verdict::Marginal, "the entered 1.9 is outside its inner band [1.2, 1.8]"},
        {kNumber, OperatorAnswer::Entered, "2.5", Verdict::Fail, "the operator entered 2.5 mm, limits [1, 2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        person.answers = {c.answer};
        person.given = {c.given};
        run(c.plan);
        EXPECT_EQ(step(0).verdict, c.verdict);
        EXPECT_EQ(step(0).summary, c.summary);
        RunRecord record = recordOf(plan, result);
        ASSERT_TRUE(record.steps[0].operatorAnswer.has_value());
        // The answer keeps the text as the operator gave it, such as "1.5", while the measurement
        // below holds the number read from it.
        EXPECT_EQ(record.steps[0].operatorAnswer->given, c.given);
        EXPECT_NE(answerText(*record.steps[0].operatorAnswer).find(std::string("\"") + c.given + "\""), std::string::npos);
        // Compares addresses, not text. That is enough because each case holds a pointer to one of
        // the two arrays above.
        if (c.plan == kNumber) {
            ASSERT_EQ(record.steps[0].measurements.size(), 1u);
            const RecordMeasurement& m = record.steps[0].measurements[0];
            EXPECT_EQ(m.measure, "entered");
            EXPECT_EQ(m.unit, "mm");
            EXPECT_DOUBLE_EQ(*m.value, std::stod(c.given));
            EXPECT_DOUBLE_EQ(*m.high, 2.0);
            EXPECT_DOUBLE_EQ(*m.marginalLow, 1.2);
        }
    }
}

// In a repeated block every iteration's answer counts: the folded step is
// decided by its worst iteration, whose choice or number it keeps, and a
// number entered keeps the spread of every iteration's.
TEST_F(PlanRunTest, ARepeatedChoiceOrNumberCountsEveryIterationsAnswer) {
    const char kChoice[] = "[[repeat]]\nname = \"soak\"\ntimes = 3\n[[repeat.step]]\nname = \"noise\"\n"
                           "ask = \"What did it sound like?\"\nchoices = [\"none\", \"hum\", \"rattle\"]\n"
                           "passes = [\"none\", \"hum\"]\n";
    const char kNumber[] = "[[repeat]]\nname = \"soak\"\ntimes = 3\n[[repeat.step]]\nname = \"gap\"\n"
                           "ask = \"The front gap?\"\nenter = { unit = \"mm\", limits = [1.0, 2.0], marginal = [1.2, 1.8] }\n";
    // Three answers, one per iteration, and what the folded step must show: its verdict, the
    // answer it keeps, and how many iterations passed. A marginal iteration counts as passed, so
    // {1.5, 1.9, 1.4} is marginal with 3 passed.
    const struct {
        const char* plan;
        std::vector<std::string> given;
        Verdict verdict;
        const char* summary;
        // The worst iteration's answer. Among equals it is the first, so three accepted choices
        // keep "none". Among passing numbers it is the one nearest a limit: of 1.3, 1.5 and 1.6
        // the margins are 0.3, 0.5 and 0.4, so 1.3 is kept.
        const char* kept;
        int passed;
    } cases[] = {
        {kChoice, {"none", "rattle", "hum"}, Verdict::Fail, "iteration 2: the operator chose \"rattle\"", "rattle", 2},
        {kChoice, {"none", "hum", "none"}, Verdict::Pass, "", "none", 3},
        {kNumber, {"1.5", "1.6", "2.5"}, Verdict::Fail, "iteration 3: the operator entered 2.5 mm, limits [1, 2]", "2.5", 2},
        {kNumber, {"1.5", "1.9", "1.4"}, Verdict::Marginal, "iteration 2: the entered 1.9 is outside its inner band [1.2, 1.8]",
         "1.9", 3},
        {kNumber, {"1.3", "1.5", "1.6"}, Verdict::Pass, "", "1.3", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given[1] + " then " + c.given[2]);
        const bool number = c.plan == kNumber;
        person.answers.assign(3, number ? OperatorAnswer::Entered : OperatorAnswer::Chosen);
        person.given = c.given;
        // The first case fails in its second iteration. Without keep_going the block would not
        // reach its third, and the counts below expect three.
        run(c.plan, "keep_going = true\n");
        EXPECT_EQ(step(0).iterations, 3);
        EXPECT_EQ(step(0).passedIterations, c.passed);
        EXPECT_EQ(step(0).verdict, c.verdict);
        EXPECT_EQ(step(0).summary, c.summary);
        EXPECT_EQ(runVerdict(result), c.verdict);
        RunRecord record = recordOf(plan, result);
        const RecordStep& recorded = record.steps[0];
        ASSERT_TRUE(recorded.operatorAnswer.has_value());
        EXPECT_EQ(recorded.operatorAnswer->given, c.kept);
        EXPECT_EQ(recorded.verdict, c.verdict);
        const std::string junit = junitReport(record);
        EXPECT_NE(answerText(*recorded.operatorAnswer).find(std::string("\"") + c.kept + "\""), std::string::npos);
        // The same quoted answer in XML, where the quotation marks are escaped. The text goes on
        // after it with the time the answer took.
        EXPECT_NE(junit.find(std::string("&quot;") + c.kept + "&quot; after"), std::string::npos);
        // A choice leaves no number to measure, so the rest applies only to entered values.
        if (!number) continue;
        ASSERT_EQ(recorded.measurements.size(), 1u);
        const RecordMeasurement& m = recorded.measurements[0];
        double values[3] = {std::stod(c.given[0]), std::stod(c.given[1]), std::stod(c.given[2])};
        EXPECT_DOUBLE_EQ(*m.value, std::stod(c.kept));
        EXPECT_DOUBLE_EQ(*m.lowest, std::min({values[0], values[1], values[2]}));
        EXPECT_DOUBLE_EQ(*m.highest, std::max({values[0], values[1], values[2]}));
        // The mean takes in all three entries: (1.3 + 1.5 + 1.6) / 3 is about 1.467. The small
        // tolerance allows for sums rounded in another order.
        EXPECT_NEAR(*m.mean, (values[0] + values[1] + values[2]) / 3, 1e-12);
        EXPECT_EQ(m.samples, 3);
        // Distance from the kept value to the nearer limit, negative when it is outside: 1.3 gives
        // 0.3, and 2.5 gives -0.5.
        EXPECT_NEAR(*m.margin, std::min(*m.value - 1.0, 2.0 - *m.value), 1e-12);
        EXPECT_NE(junit.find(measurementText(m)), std::string::npos);
    }
}

// "up" reads once right after its action: from level in the first
// iteration, from the top in the later ones, which "down" leaves there.
TEST_F(PlanRunTest, AFoldedStepKeepsItsWorstIterationsValueAndTheSpreadOfTheDecidingValues) {
    // "down" has no time to wait and its limits already hold at 0.7, so it ends at its first
    // reading with the axis still at the top. The next "up" begins there, and "risen" is what
    // waits for the first climb.
    run("[[repeat]]\nname = \"burn-in\"\ntimes = 3\n"
        "[[repeat.step]]\nname = \"up\"\nmotion = { z = 1.0 }\nexpect = { axis3 = [0.45, 0.9] }\n"
        "[[repeat.step]]\nname = \"risen\"\nexpect = { axis3 = [0.69, 0.71] }\nwithin_s = 2\n"
        "[[repeat.step]]\nname = \"down\"\nmotion = {}\nexpect = { axis3 = [0.45, 0.75] }\n");
    ASSERT_EQ(runVerdict(result), Verdict::Pass);
    const Measurement& up = step(0).measurements.at(0);
    EXPECT_EQ(up.samples, 3);
    // The three deciding values are 0.5, 0.7 and 0.7. The first is 0.05 from the limit 0.45, the
    // others 0.2 from 0.9, so the first is kept. The mean is (0.5 + 2 * 0.7) / 3, about 0.633.
    EXPECT_NEAR(up.value, 0.5, 0.01);  // the first iteration's, nearest its limit
    EXPECT_NEAR(up.lowest, 0.5, 0.01);
    EXPECT_NEAR(up.highest, 0.7, 0.01);
    EXPECT_NEAR(up.sum / up.samples, (up.lowest + 2 * up.highest) / 3, 0.01);
}

// Standard output here is no terminal: a log, which the block tells how it
// goes after its first iteration and then every minute of the run.
TEST_F(PlanRunTest, ABurnInTellsALogItsIterationsTimeGoneAndLeftEveryMinute) {
    std::string error;
    // Parsed and run by hand because run() uses a listener that shows nothing, and this test is
    // about what the terminal listener prints.
    ASSERT_TRUE(parsePlan("name = \"n\"\nstart = [\"SIM\", \"1\", \"-\"]\n[[repeat]]\nname = \"soak\"\nduration_s = 150\n"
                          "[[repeat.step]]\nname = \"rest\"\nwait_s = 20\n",
                          "plan.toml", &plan, &error))
        << error;
    modelDriverInit(&model, modelNow, &time);
    RunClock clock = {&time, runNow, runSleep, runStopAsked, nullptr};
    TerminalListener terminal;
    ::testing::internal::CaptureStdout();
    // GoogleTest's capture sends standard output to a file, so the listener finds no terminal even
    // when the tests are started from one.
    runPlan(plan, modelDriverApi(&model), clock, terminalListener(&terminal), noOperator(), &result);
    std::string shown = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> progress;
    // Collects every progress line, from its label up to the end of the line. Moving on by one
    // character after a match keeps find from returning the same place again.
    for (std::size_t at = 0; (at = shown.find("repeat soak: ", at)) != std::string::npos; ++at) {
        progress.push_back(shown.substr(at, shown.find('\n', at) - at));
    }
    // Iterations end every 20 s. After the first line at 20 s, a minute more is reached at 80 s,
    // the end of iteration 4, and at 140 s, the end of iteration 7. What is left counts down from
    // 150 s: 130, 70 and 10 s.
    EXPECT_EQ(progress, (std::vector<std::string>{"repeat soak: iteration 1, 0 failed, 20 s gone, 2 m 10 s left",
                                                  "repeat soak: iteration 4, 0 failed, 1 m 20 s gone, 1 m 10 s left",
                                                  "repeat soak: iteration 7, 0 failed, 2 m 20 s gone, 10 s left"}))
        << shown;
}

TEST_F(PlanRunTest, ABlockForADurationRunsWholeIterationsUntilItIsOver) {
    run("[[repeat]]\nname = \"soak\"\nduration_s = 1\n[[repeat.step]]\nname = \"rest\"\nwait_s = 0.3\n");
    // The duration decides whether another iteration begins, not when the current one ends. The
    // fourth starts at 0.9 s, inside the 1 s, and is carried through to 1.2 s.
    EXPECT_EQ(step(0).iterations, 4);  // begun at 0, 0.3, 0.6 and 0.9 s
    EXPECT_EQ(step(0).verdict, Verdict::Pass);
}

TEST_F(PlanRunTest, AStopDuringABlockEndsItWithThePlatformSafe) {
    // An iteration lasts 0.25 + 0.25 s, so four are complete at 2 s, when the stop comes. The
    // remaining ones of the 1000 are not begun.
    time.stopAt = 2.0;
    run("[[repeat]]\nname = \"soak\"\ntimes = 1000\n[[repeat.step]]\nname = \"up\"\nmotion = { z = 1.0 }\n"
        "wait_s = 0.25\n[[repeat.step]]\nname = \"down\"\nmotion = {}\nwait_s = 0.25\n");
    EXPECT_EQ(runVerdict(result), Verdict::Aborted);
    EXPECT_EQ(step(0).iterations, 4);
    EXPECT_TRUE(result.rumbleOff);
    EXPECT_TRUE(result.park.sent);
    EXPECT_TRUE(result.closed);
}

TEST_F(PlanRunTest, AnHourOfReadingsKeepsThePlotToItsColumns) {
    // One reading a second for an hour makes far more readings than the plot is meant to hold, so
    // they must be merged into columns. Each series has to end with exactly kRunPlotColumns of
    // them.
    run("[[repeat]]\nname = \"soak\"\nduration_s = 3600\n[[repeat.step]]\nname = \"rest\"\nwait_s = 60\n",
        "sample_ms = 1000\n");
    EXPECT_EQ(step(0).iterations, 60);
    for (const ColumnSeries& series : result.plot.series) EXPECT_EQ(series.size(), static_cast<std::size_t>(kRunPlotColumns));
    EXPECT_GT(plotNanoseconds(result.seconds), 0);
}

}  // namespace

namespace {

// A serial in a station's file names: nothing that climbs a folder, and
// nothing Windows opens as a device, whatever extension follows the name.
TEST(StationFileNames, ASerialMakesASafeNameOnEverySystem) {
    // Slashes and spaces become underscores. A device name gets an underscore in front, judged by
    // the part before the first dot and in any letter case, so "LPT1.tar.gz" and "nul.x" are both
    // changed. The whole part has to match: "COM10.a" and "AUXILIARY.1" stay as they are. An empty
    // serial still gives a name, "_".
    const struct {
        const char* serial;
        const char* name;
    } cases[] = {
        {"SN-0042", "SN-0042"},   {"A/B", "A_B"},         {"..", "_.."},           {"", "_"},
        {"AUX.txt", "_AUX.txt"},  {"nul.x", "_nul.x"},    {"COM1.", "_COM1."},     {"LPT1.tar.gz", "_LPT1.tar.gz"},
        {"Con", "_Con"},          {"com9.a", "_com9.a"},  {"COM10.a", "COM10.a"},  {"AUXILIARY.1", "AUXILIARY.1"},
        {"CON IN.x", "CON_IN.x"}, {"PRN", "_PRN"},
    };
    // The serial is added to the message because all cases share this one line.
    for (const auto& c : cases) EXPECT_EQ(fileNameOfSerial(c.serial), c.name) << c.serial;
}

}  // namespace
