// zor3dof-plan end to end: the real program in a pseudo-terminal, on the
// stand-in driver or on the recording one, with plans written by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console_session.h"
#include "run_record.h"
#include "console_texts.h"
#include "plot_panel.h"
#include "xml_tree.h"
#include "session_fixture.h"

namespace {

const char kLevelPlanStart[] = "name = \"limits\"\nstart = [\"SIM\", \"1\", \"-\"]\n";

// The calls the run must end with, whatever happened before.
const std::vector<std::string> kSafeEnd = {"updateRumble_ZOR3DOF(0,0,0)", "sendCommand_ZOR3DOF(1,1)",
                                           "close_ZOR3DOF()"};

class PlanTest : public SessionTest {
protected:
    std::string planPath() const { return directory + "/plan.toml"; }
    std::string junitPath() const { return directory + "/report.xml"; }
    std::string htmlPath() const { return directory + "/report.html"; }

    void writePlan(const std::string& text) { std::ofstream(planPath(), std::ios::binary) << text; }

    void start(const std::vector<std::string>& arguments, const std::string& driver = RECORDING_DRIVER_DIR,
               const std::vector<std::string>& environment = {}) {
        std::vector<std::string> variables = environment;
        variables.push_back("LD_LIBRARY_PATH=" + driver);
        variables.push_back("ZOR3DOF_REC_LOG=" + logPath);
        variables.push_back("ZOR3DOF_REC_RELEASE=" + releasePath());
        // The platform reads parked, so that the park at the end is confirmed at once.
        variables.push_back("ZOR3DOF_REC_STATUS=0");
        // No core files from the crashes some tests cause.
        std::vector<std::string> launched = {"-c", "ulimit -c 0; exec \"$0\" \"$@\"", PLAN_PROGRAM};
        launched.insert(launched.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(startInTerminal(session, "/bin/sh", launched, variables));
    }

    // Runs the plan to its end; returns the exit status, or -1 after a signal.
    int run(const std::vector<std::string>& arguments, const std::string& driver = RECORDING_DRIVER_DIR,
            const std::vector<std::string>& environment = {}) {
        start(arguments, driver, environment);
        int status = waitForExit(session, 30000);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int runOnSimulator(const std::string& plan, const std::vector<std::string>& extra = {}) {
        writePlan(plan);
        std::vector<std::string> arguments = extra;
        arguments.push_back(planPath());
        return run(arguments, SIMULATOR_DRIVER_DIR);
    }

    // What the program wrote, with the terminal's CR LF as LF.
    std::string screen() const {
        std::string text;
        for (char c : session.output) {
            if (c != '\r') text += c;
        }
        return text;
    }

    ::testing::AssertionResult shows(const std::string& text) const {
        if (screen().find(text) != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "no " << ::testing::PrintToString(text) << " in " << ::testing::PrintToString(screen());
    }

    // The calls but the getters, which a run makes at every reading.
    std::vector<std::string> actionCalls() const {
        std::vector<std::string> actions;
        for (const std::string& call : calls()) {
            if (call.rfind("get", 0) != 0) actions.push_back(call);
        }
        return actions;
    }

    ::testing::AssertionResult endsSafely() const {
        std::vector<std::string> made = actionCalls();
        if (made.size() >= kSafeEnd.size() && std::equal(kSafeEnd.begin(), kSafeEnd.end(), made.end() - 3) &&
            callsNamed("close_ZOR3DOF").size() == 1) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << ::testing::PrintToString(made);
    }

    bool waitForCall(const std::string& call, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& made : calls()) {
                if (made == call) return true;
            }
            readOutput(session, 5);
        }
        return false;
    }

    // True once the signal is no longer pending: the program has taken it.
    bool signalTaken(int signalNumber, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned long long bit = 1ull << (signalNumber - 1);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream status("/proc/" + std::to_string(session.pid) + "/status");
            unsigned long long pending = 0;
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
                    pending |= std::strtoull(line.c_str() + 7, nullptr, 16);
                }
            }
            if ((pending & bit) == 0) return true;
            readOutput(session, 5);
        }
        return false;
    }

    XmlNode junitSuite() {
        XmlNode root;
        std::string error;
        EXPECT_TRUE(parseXmlTree(readFile(junitPath()), &root, &error)) << error;
        EXPECT_EQ(root.name, "testsuites");
        std::vector<const XmlNode*> suites = root.named("testsuite");
        EXPECT_EQ(suites.size(), 1u);
        return suites.empty() ? XmlNode() : *suites[0];
    }
};

std::string property(const XmlNode& suite, const std::string& name) {
    for (const XmlNode* properties : suite.named("properties")) {
        for (const XmlNode* p : properties->named("property")) {
            if (p->attributes.at("name") == name) return p->attributes.at("value");
        }
    }
    return "<absent>";
}

// The verdict's element inside a testcase (failure, error, skipped), or "" for a pass.
std::string outcome(const XmlNode& testcase, std::string* message = nullptr) {
    for (const XmlNode& child : testcase.children) {
        if (child.name == "properties" || child.name == "system-out") continue;
        if (message != nullptr) *message = child.attributes.count("message") ? child.attributes.at("message") : "";
        return child.name;
    }
    return "";
}

TEST_F(PlanTest, TheExamplePlanPassesOnTheSimulatorWithItsReports) {
    std::string recordPath = directory + "/run.json";
    int status = run({"--junit", junitPath(), "--html", htmlPath(), "--record", recordPath, "--serial",
                      "SN <42> & \"b\"", "--operator", "Ana", "--station-name", "bench 3", EXAMPLE_PLAN},
                     SIMULATOR_DRIVER_DIR);
    EXPECT_EQ(status, 0) << screen();
    EXPECT_TRUE(shows("[3/9] heave up 40 mm: PASS "));
    EXPECT_TRUE(shows("[9/9] park: PASS "));
    EXPECT_TRUE(shows("\n9 steps: 9 passed, 0 failed, 0 erred, 0 skipped, 0 aborted: PASS\n"));
    XmlNode suite = junitSuite();
    EXPECT_EQ(suite.attributes["name"], "Simulator check");
    EXPECT_EQ(suite.attributes["tests"], "10");  // the nine steps and the park at the end
    EXPECT_EQ(suite.attributes["failures"], "0");
    EXPECT_EQ(suite.attributes["errors"], "0");
    EXPECT_EQ(suite.attributes["skipped"], "0");
    EXPECT_GT(std::atof(suite.attributes["time"].c_str()), 1.0);
    EXPECT_EQ(suite.attributes["timestamp"].size(), 19u);
    EXPECT_FALSE(suite.attributes["hostname"].empty());
    EXPECT_EQ(property(suite, "serial"), "SN <42> & \"b\"");
    EXPECT_EQ(property(suite, "plan"), EXAMPLE_PLAN);
    EXPECT_EQ(property(suite, "start.1"), "SIM");
    EXPECT_EQ(property(suite, "start.3"), "-");
    std::vector<const XmlNode*> cases = suite.named("testcase");
    ASSERT_EQ(cases.size(), 10u);
    EXPECT_EQ(cases[2]->attributes.at("name"), "heave up 40 mm");
    EXPECT_GT(std::atof(cases[2]->attributes.at("time").c_str()), 0.2);  // it holds 0.2 s
    for (const XmlNode* testcase : cases) EXPECT_EQ(outcome(*testcase), "") << testcase->attributes.at("name");
    // A passing step keeps what it measured, in every report.
    EXPECT_EQ(property(*cases[2], "measurement.axis3").rfind("axis3 = 0.7 stroke, limits [0.69, 0.71], margin ", 0), 0u)
        << property(*cases[2], "measurement.axis3");
    EXPECT_EQ(property(*cases[2], "driver_text"), "SIN ERRORES");
    EXPECT_EQ(property(suite, "plan.sha256").size(), 64u);
    EXPECT_EQ(property(suite, "program"), "zor3dof-plan 1.0");
    EXPECT_EQ(property(*cases[9], "park").rfind("park: confirmed in ", 0), 0u);
    std::string html = readFile(htmlPath());
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("axis3 = 0.7 stroke, limits [0.69, 0.71], margin "), std::string::npos);
    EXPECT_NE(html.find("Pitch and roll (deg)"), std::string::npos);
    EXPECT_NE(html.find("class=\"park-span\""), std::string::npos);
    RunRecord record;
    std::string error;
    ASSERT_TRUE(parseRunRecord(readFile(recordPath), &record, &error)) << error;
    EXPECT_EQ(record.verdict, Verdict::Pass);
    EXPECT_EQ(record.serial, "SN <42> & \"b\"");
    EXPECT_EQ(record.station, "bench 3");
    EXPECT_EQ(record.operatorName, "Ana");
    EXPECT_EQ(record.plan.sha256, property(suite, "plan.sha256"));
    ASSERT_EQ(record.steps.size(), 9u);
    EXPECT_EQ(record.steps[2].action.kind, "motion");
    ASSERT_EQ(record.steps[2].measurements.size(), 4u);
    EXPECT_EQ(record.steps[2].measurements[3].measure, "axis3");
    EXPECT_NEAR(*record.steps[2].measurements[3].value, 0.7, 1e-6);
    EXPECT_TRUE(record.end.park.confirmed);
    EXPECT_TRUE(record.end.closed);
}

// The motion example on the stand-in's units: a good one passes, with a
// line per frequency and a Bode plot per sweep; a late controller fails
// the first sweep by its phase, and the run ends there, parked.
TEST_F(PlanTest, TheMotionExamplePassesOnAGoodUnitAndFailsALateOne) {
    start({"--html", htmlPath(), MOTION_PLAN}, SIMULATOR_DRIVER_DIR);
    int status = waitForExit(session, 150000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << screen();
    EXPECT_TRUE(shows("[2/8] heave response: PASS "));
    EXPECT_TRUE(shows("\n    4 Hz: gain "));
    EXPECT_TRUE(shows(": PASS\n"));
    std::string html = readFile(htmlPath());
    EXPECT_NE(html.find("class=\"bode\" data-step=\"4\""), std::string::npos);
    EXPECT_NE(html.find("class=\"step-response\" data-step=\"7\""), std::string::npos);

    session = ConsoleSession();
    start({"--start", "SIM:late,1,-", MOTION_PLAN}, SIMULATOR_DRIVER_DIR);
    status = waitForExit(session, 60000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << screen();
    EXPECT_TRUE(shows("[2/8] heave response: FAIL "));
    EXPECT_TRUE(shows("    phase_deg@1Hz = "));
    EXPECT_TRUE(shows("[3/8] pitch response: SKIPPED "));
    EXPECT_TRUE(shows("park: confirmed in "));
}

TEST_F(PlanTest, AValueOutsideItsLimitsFailsTheStepWithTheValueAndLimits) {
    std::string plan = std::string(kLevelPlanStart) +
                       "[[step]]\nname = \"level\"\nexpect = { status = 1, axis1 = [0.6, 0.7] }\n"
                       "[[step]]\nname = \"after\"\nexpect = { status = 1 }\n";
    EXPECT_EQ(runOnSimulator(plan, {"--junit", junitPath()}), 1);
    EXPECT_TRUE(shows("[1/2] level: FAIL "));
    EXPECT_TRUE(shows("\n    not as expected\n    axis1 = 0.5, limits [0.6, 0.7]\n"));
    EXPECT_TRUE(shows("[2/2] after: SKIPPED "));
    EXPECT_TRUE(shows("2 steps: 0 passed, 1 failed, 0 erred, 1 skipped, 0 aborted: FAIL\n"));
    XmlNode suite = junitSuite();
    EXPECT_EQ(suite.attributes["failures"], "1");
    EXPECT_EQ(suite.attributes["skipped"], "1");
    std::vector<const XmlNode*> cases = suite.named("testcase");
    ASSERT_EQ(cases.size(), 3u);  // and the park at the end
    std::string message;
    EXPECT_EQ(outcome(*cases[0], &message), "failure");
    EXPECT_EQ(message, "not as expected; axis1 = 0.5, limits [0.6, 0.7]");
    EXPECT_EQ(outcome(*cases[1]), "skipped");
}

TEST_F(PlanTest, AMotionThatIsTooSlowTimesOut) {
    std::string plan =
        std::string(kLevelPlanStart) +
        "[[step]]\nname = \"slow\"\nparameters = { optimization = 0, speed = 0.0, curve = 0.0, type = 0 }\n"
        "[[step]]\nname = \"heave\"\nmotion = { z = 1.0 }\nexpect = { axis3 = [0.69, 0.71] }\n"
        "within_s = 0.3\n";
    EXPECT_EQ(runOnSimulator(plan, {"--junit", junitPath()}), 1);
    EXPECT_TRUE(shows("[2/2] heave: FAIL "));
    EXPECT_TRUE(shows("\n    not within 0.3 s\n    axis3 = "));
    XmlNode suite = junitSuite();
    std::vector<const XmlNode*> cases = suite.named("testcase");
    ASSERT_EQ(cases.size(), 3u);
    double seconds = std::atof(cases[1]->attributes.at("time").c_str());
    EXPECT_GE(seconds, 0.3);
    EXPECT_LT(seconds, 1.5);
    EXPECT_EQ(outcome(*cases[1]), "failure");
}

TEST_F(PlanTest, ALimitHeldTooShortFails) {
    // The heave passes through the band on its way to 0.7 and leaves it.
    std::string plan = std::string(kLevelPlanStart) +
                       "[[step]]\nname = \"through\"\nmotion = { z = 1.0 }\nexpect = { axis1 = [0.5, 0.55] }\n"
                       "hold_s = 2\n";
    EXPECT_EQ(runOnSimulator(plan), 1);
    EXPECT_TRUE(shows("[1/1] through: FAIL "));
    EXPECT_TRUE(shows("\n    held for "));
}

struct KeepGoingCase {
    const char* setting;
    const char* second;  // the second step's line
};

void PrintTo(const KeepGoingCase& c, std::ostream* out) { *out << "keep_going = " << c.setting; }

class KeepGoingTest : public PlanTest, public ::testing::WithParamInterface<KeepGoingCase> {};

TEST_P(KeepGoingTest, AFailedStepEndsTheRunOnlyWithoutKeepGoing) {
    std::string plan = std::string(kLevelPlanStart) + "keep_going = " + GetParam().setting +
                       "\n[[step]]\nname = \"wrong\"\nexpect = { status = 4 }\n"
                       "[[step]]\nname = \"right\"\nexpect = { status = 1 }\n";
    EXPECT_EQ(runOnSimulator(plan), 1);
    EXPECT_TRUE(shows("[1/2] wrong: FAIL "));
    EXPECT_TRUE(shows(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(Both, KeepGoingTest,
                         ::testing::Values(KeepGoingCase{"false", "[2/2] right: SKIPPED "},
                                           KeepGoingCase{"true", "[2/2] right: PASS "}),
                         [](const ::testing::TestParamInfo<KeepGoingCase>& param) {
                             return std::string(param.param.setting);
                         });

struct UnusableCase {
    const char* name;
    const char* plan;
    const char* problem;  // after "PATH:"
};

void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusablePlanTest : public PlanTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusablePlanTest, EndsWithStatusTwoAndOneLineBeforeAnyDriverCall) {
    writePlan(GetParam().plan);
    EXPECT_EQ(run({"--junit", junitPath(), planPath()}), 2);
    // One line: the place and the problem (a TOML error goes on with the library's own words).
    std::string expected = planPath() + ":" + GetParam().problem;
    EXPECT_EQ(screen().compare(0, expected.size(), expected), 0) << screen();
    EXPECT_EQ(screen().find('\n'), screen().size() - 1) << screen();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(access(junitPath().c_str(), F_OK), -1);
}

#define STEP "[[step]]\nname = \"s\"\n"
INSTANTIATE_TEST_SUITE_P(
    Plans, UnusablePlanTest,
    ::testing::Values(
        UnusableCase{"NotToml", "name = \"x\"\n[[step]\n", "2:8: not a TOML file: "},
        // toml++ 3.3 would reach code it marks unreachable on these.
        UnusableCase{"LetterOutsideAString", "name = \"x\"\n\xCF\xA2 = 1\n" STEP, "2:1: not a TOML file: "},
        UnusableCase{"LetterAfterAValue", "name = \"x\"\nw=3'\xCD\xB2\n" STEP, "2:"},
        UnusableCase{"BadTableHeader", "name = \"x\"\n[}\n" STEP, "2:2: not a TOML file: "},
        UnusableCase{"UnknownTopKey", "name = \"x\"\nspeed = 1\n" STEP, "2:1: unknown key \"speed\""},
        UnusableCase{"UnknownStepKey", "name = \"x\"\n" STEP "within = 2\n", "4:1: unknown key \"within\" in a step"},
        UnusableCase{"UnknownMeasure", "name = \"x\"\n" STEP "expect = { axis4 = [0, 1] }\n",
                     "4:12: unknown key \"axis4\" in expect"},
        UnusableCase{"UnknownActionField", "name = \"x\"\n" STEP "motion = { heave = 1 }\n",
                     "4:12: unknown key \"heave\" in motion"},
        UnusableCase{"WrongType", "name = \"x\"\nsample_ms = \"10\"\n" STEP, "2:13: sample_ms must be an integer"},
        UnusableCase{"WrongTypeInAStep", "name = \"x\"\n" STEP "command = 1.5\n", "4:11: command must be an integer"},
        UnusableCase{"MinAboveMax", "name = \"x\"\n" STEP "expect = { axis1 = [0.6, 0.4] }\n",
                     "4:20: expect.axis1 has its min above its max"},
        UnusableCase{"MarginalWithoutItsExpectation", "name = \"x\"\n" STEP "marginal = { axis1 = [0.4, 0.6] }\n",
                     "4:14: marginal.axis1 needs expect.axis1, whose inner band it is"},
        UnusableCase{"MarginalBeyondItsLimits",
                     "name = \"x\"\n" STEP "marginal = { axis1 = [0.3, 0.6] }\nexpect = { axis1 = [0.4, 0.7] }\n",
                     "4:22: marginal.axis1 must lie within expect.axis1 [0.4, 0.7]"},
        UnusableCase{"ChoicesWithoutAQuestion", "name = \"x\"\n" STEP "choices = [\"a\", \"b\"]\n",
                     "2:1: step 1: choices and enter are for a step with ask"},
        UnusableCase{"PassesNotAChoice", "name = \"x\"\n" STEP "ask = \"?\"\nchoices = [\"a\"]\npasses = [\"b\"]\n",
                     "2:1: step 1: passes names \"b\", which is not a choice"},
        UnusableCase{"MarginalOfAnInteger", "name = \"x\"\n" STEP "expect = { status = 1 }\nmarginal = { status = [1, 1] }\n",
                     "5:14: unknown key \"status\" in marginal"},
        UnusableCase{"LimitNotFinite", "name = \"x\"\n" STEP "expect = { speed = [0, inf] }\n",
                     "4:24: expect.speed max must be a finite number"},
        UnusableCase{"LimitNotANumber", "name = \"x\"\n" STEP "expect = { curve = [nan, 1] }\n",
                     "4:21: expect.curve min must be a finite number"},
        UnusableCase{"NegativeTime", "name = \"x\"\n" STEP "within_s = -1\n", "4:12: within_s must not be negative"},
        UnusableCase{"TwoActions", "name = \"x\"\n" STEP "command = 2\nmotion = {}\n",
                     "5:1: a step has one action at most: \"motion\" comes after another"},
        UnusableCase{"NoSteps", "name = \"x\"\n", "1:1: the plan has no steps ([[step]])"},
        UnusableCase{"NoName", STEP, "1:1: the plan has no name"},
        UnusableCase{"StepWithoutName", "name = \"x\"\n[[step]]\ncommand = 1\n", "2:1: step 1 has no name"},
        UnusableCase{"ParametersIncomplete", "name = \"x\"\n" STEP "parameters = { speed = 1, curve = 1, type = 0 }\n",
                     "4:14: parameters needs \"optimization\""},
        UnusableCase{"StartOfTwo", "name = \"x\"\nstart = [\"SIM\", \"1\"]\n" STEP,
                     "2:9: start must be an array of three strings"},
        UnusableCase{"WaitWithExpect", "name = \"x\"\n" STEP "wait_s = 1\nexpect = { status = 1 }\n",
                     "2:1: step 1: wait_s is a pause and takes no expect, within_s or hold_s"},
        UnusableCase{"StatusOutOfRange", "name = \"x\"\n" STEP "expect = { status = 3000000000 }\n",
                     "4:21: expect.status must be from -2147483648 to 2147483647"},
        UnusableCase{"MisspeltKey", "name = \"x\"\n" STEP "expect = { stauts = 1 }\n",
                     "4:12: unknown key \"stauts\" in expect (did you mean \"status\"?)\n"},
        UnusableCase{"FarFromAnyKey", "name = \"x\"\nqqqqqqqq = 1\n" STEP,
                     "2:1: unknown key \"qqqqqqqq\"; valid keys: name, start, platform, "},
        UnusableCase{"StatusAsText", "name = \"x\"\n" STEP "expect = { status = \"1\" }\n",
                     "4:21: expect.status must be an integer or an array of integers (status = [1, 2])\n"},
        UnusableCase{"MissingValue", "name =\n" STEP, "1:7: a value is missing after '='"},
        UnusableCase{"WindowsPathInDoubleQuotes", "name = \"x\"\nstart = [\"SIM\", \"1\", \"C:\\temp\\trace.txt\"]\n" STEP,
                     "2:22: \"C:\\temp\\trace.txt\" looks like a Windows path: in double quotes a backslash starts an "
                     "escape (\\t is a tab); write it in single quotes: 'C:\\temp\\trace.txt'\n"},
        UnusableCase{"WindowsPathPartlyEscaped", "name = \"x\"\nstart = [\"SIM\", \"1\", \"C:\\\\temp\\trace.txt\"]\n" STEP,
                     "2:22: \"C:\\\\temp\\trace.txt\" looks like a Windows path: in double quotes a backslash starts "
                     "an escape (\\t is a tab); write it in single quotes: 'C:\\temp\\trace.txt'"},
        UnusableCase{"ActionValueNotFinite", "name = \"x\"\n" STEP "motion = { z = nan }\n",
                     "4:16: motion.z must be a finite number"},
        UnusableCase{"ActionValueTooLargeForAFloat", "name = \"x\"\n" STEP "beyond_range = true\nrumble = { mode = 1, "
                     "frequency = 1e300, intensity = 0 }\n", "5:34: rumble.frequency does not fit the call's parameter"},
        UnusableCase{"MotionOutOfItsRange", "name = \"x\"\n" STEP "motion = { z = 5 }\n",
                     "4:16: motion.z must be from 0 to 1 (a step that means to send it says beyond_range = true)"},
        UnusableCase{"CommandOutsideTheDocumentedCodes", "name = \"x\"\n" STEP "command = 9\n",
                     "4:11: command must be from 1 to 4 (a step that means to send it says beyond_range = true)"},
        UnusableCase{"CommandBeyondItsType", "name = \"x\"\n" STEP "beyond_range = true\ncommand = 200\n",
                     "5:11: command does not fit the call's parameter"},
        UnusableCase{"ManyDottedParts", "name = \"x\"\n" STEP "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a."
                     "a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a = 1\n",
                     "4:130: more than 64 dotted parts on a line"},
        UnusableCase{"DeepNesting", "name = \"x\"\nx = [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]\n",
                     "2:37: nested more than 32 arrays or tables deep"},
        UnusableCase{"ExpectedTextWithoutAnAction", "name = \"x\"\n" STEP "expect = { driver_text = \"SIN ERRORES\" }\n",
                     "2:1: step 1: expect.driver_text needs an action whose answer it checks"},
        UnusableCase{"GeometryOnALine", "name = \"x\"\n[geometry]\naxis3_x_mm = 300\naxis3_y_mm = 0\n" STEP,
                     "2:1: geometry: stroke_mm must be above 0 and the three mounts must not lie on one line"}),
    [](const ::testing::TestParamInfo<UnusableCase>& param) { return std::string(param.param.name); });
#undef STEP

TEST_F(PlanTest, ANulByteIsUnusable) {
    writePlan(std::string("name = \"x\"\n[\0]\n", 15));
    EXPECT_EQ(run({planPath()}), 2);
    EXPECT_EQ(screen(), planPath() + ":2:2: not a TOML file: a NUL byte\n");
}

TEST_F(PlanTest, TextsOutsideAsciiAreKeptInStringsAndComments) {
    writePlan(
        "name = \"caf\xC3\xA9 \\\" \xC3\xA9\"  # \xC3\xA9\nstart = [\"\"\"\xC3\xA9\"\"\", '\xC3\xA9', '''\xC3\xA9''']\n"
        "[[step]]\nname = \"s\"\n");
    EXPECT_EQ(run({"--dry-run", planPath()}), 0) << screen();
    EXPECT_TRUE(shows("plan caf\xC3\xA9 \" \xC3\xA9: 1 step"));
}

TEST_F(PlanTest, WhatIsNotARegularFileOrIsTooLargeIsRefusedUnread) {
    mkfifo((directory + "/fifo.toml").c_str(), 0600);  // a reader would wait for ever on it
    std::ofstream(directory + "/big.toml") << "name = \"x\"\n# " << std::string(1u << 20, 'x') << "\n";
    const std::pair<std::string, std::string> cases[] = {
        {directory + "/fifo.toml", ":1:1: cannot be read: not a regular file\n"},
        {directory, ":1:1: cannot be read: not a regular file\n"},
        {directory + "/big.toml", ":1:1: the plan is larger than 1 MiB\n"}};
    for (const auto& [path, says] : cases) {
        session = ConsoleSession();
        EXPECT_EQ(run({path}), 2) << path;
        EXPECT_EQ(screen(), path + says);
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(PlanTest, AFileThatCannotBeReadIsUnusableToo) {
    EXPECT_EQ(run({directory + "/missing.toml"}), 2);
    EXPECT_EQ(screen(), directory + "/missing.toml:1:1: cannot be read: No such file or directory\n");
    EXPECT_TRUE(calls().empty());
}

TEST_F(PlanTest, UnusableArgumentsEndWithStatusTwo) {
    writePlan(std::string(kLevelPlanStart) + "[[step]]\nname = \"s\"\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--junit"}, {"--color", planPath()}, {planPath(), planPath()}}) {
        session = ConsoleSession();
        EXPECT_EQ(run(arguments), 2) << ::testing::PrintToString(arguments);
        EXPECT_TRUE(shows("usage: zor3dof-plan"));
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(PlanTest, EveryPlatformOfTheStandInIsParkedWhateverUnitItIs) {
    for (const char* connection : {"SIM", "SIM:good", "SIM:noisy:3"}) {
        session = ConsoleSession();
        EXPECT_EQ(run({"--dry-run", "--start", std::string(connection) + ",3,-", "--platform", "2", EXAMPLE_PLAN}), 0);
        EXPECT_TRUE(shows("end: rumble off, park platforms 2 1 3")) << connection << "\n" << screen();
    }
}

TEST_F(PlanTest, ADryRunPrintsTheStepsWithoutADriverCall) {
    EXPECT_EQ(run({"--dry-run", EXAMPLE_PLAN}), 0);
    EXPECT_TRUE(shows("plan Simulator check: 9 steps, platform 1, sample every 10 ms\n"));
    EXPECT_TRUE(shows("start: start_ZOR3DOF2(\"SIM\", \"1\", \"-\")\n"));
    EXPECT_TRUE(shows("[3/9] heave up 40 mm: motion = { frontal = 0.5, lateral = 0.5, x = 0.5, y = 0.5, z = 1 }, "
                      "expect status {1}, axis1 [0.69, 0.71], axis2 [0.69, 0.71], axis3 [0.69, 0.71] within 1 s, "
                      "held 0.2 s\n"));
    EXPECT_TRUE(shows("end: rumble off, park platform 1 and wait for it up to 10 s, close\n"));
    EXPECT_TRUE(shows("[8/9] a short look while it rests: no action, wait 0.2 s\n"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(PlanTest, TheRunMakesTheActionsAsWrittenAndEndsSafely) {
    writePlan(
        "name = \"calls\"\nplatform = 3\npark_at_end = true\n"
        "[[step]]\nname = \"a\"\ncommand = 2\n"
        "[[step]]\nname = \"b\"\nmotion = { frontal = 0.25, z = 1 }\n"
        "[[step]]\nname = \"c\"\nparameters = { optimization = 1, speed = 0.75, curve = 0.5, type = 2 }\n"
        "[[step]]\nname = \"d\"\nrumble = { mode = 2, frequency = 0.5, intensity = 0.25 }\n"
        "[[step]]\nname = \"e\"\neffect = { number = 4, modulation = 0.5 }\nexpect = { rumble_mode = 5, speed = [0.25, "
        "0.25] }\n");
    EXPECT_EQ(run({planPath()}), 0) << screen();
    EXPECT_EQ(actionCalls(), (std::vector<std::string>{
                           "start_ZOR3DOF()", "sendCommand_ZOR3DOF(2,3)", "updateMotion_ZOR3DOF(0.25,0.5,0.5,0.5,1)",
                           "updateMotionParameters_ZOR3DOF(1,2,0.75,0.5,3)", "updateRumble_ZOR3DOF(2,0.5,0.25)",
                           "playRumble_ZOR3DOF(4,0.5)", "updateRumble_ZOR3DOF(0,0,0)", "sendCommand_ZOR3DOF(1,3)",
                           "close_ZOR3DOF()"}));
    EXPECT_FALSE(callsNamed("getRumbleMode_ZOR3DOF").empty());
    EXPECT_FALSE(callsNamed("getBaseSpeed_ZOR3DOF").empty());
    EXPECT_TRUE(callsNamed("getRumbleFreq_ZOR3DOF").empty());  // read only where expected
}

TEST_F(PlanTest, AReportThatCannotBeWrittenIsRefusedBeforeAnyDriverCall) {
    writePlan("name = \"n\"\n[[step]]\nname = \"s\"\n");
    mkfifo((directory + "/fifo.xml").c_str(), 0600);
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{
             {{"--junit", directory + "/missing/report.xml"}, "JUnit report cannot be written: " + directory + "/missing: "},
             {{"--html", directory + "/fifo.xml"}, "HTML report cannot be written: " + directory + "/fifo.xml is not a regular file"},
             {{"--junit", directory + "/a.xml", "--html", directory + "/./a.xml"}, "HTML report " + directory + "/./a.xml is the JUnit report's file too"},
             {{"--record", planPath()}, "run record " + planPath() + " is an input"}}) {
        session = ConsoleSession();
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(planPath());
        EXPECT_EQ(run(arguments), 2) << c.says;
        EXPECT_TRUE(shows("zor3dof-plan: " + c.says));
    }
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(readFile(planPath()), "name = \"n\"\n[[step]]\nname = \"s\"\n");
}

TEST_F(PlanTest, NoParkAtTheEndWhenThePlanSaysSo) {
    writePlan("name = \"n\"\npark_at_end = false\n[[step]]\nname = \"s\"\n");
    EXPECT_EQ(run({planPath()}), 0);
    EXPECT_TRUE(callsNamed("sendCommand_ZOR3DOF").empty());
    EXPECT_EQ(calls().back(), "close_ZOR3DOF()");
    EXPECT_EQ(callsNamed("updateRumble_ZOR3DOF"), std::vector<std::string>{"updateRumble_ZOR3DOF(0,0,0)"});
}

TEST_F(PlanTest, AStartThatFailsIsAnErrorWithTheDriversText) {
    writePlan("name = \"n <&>\"\nstart = [\"USB\", \"9\", \"-\"]\n[[step]]\nname = \"s\"\n");
    EXPECT_EQ(run({"--junit", junitPath(), planPath()}, RECORDING_DRIVER_DIR,
                  {"ZOR3DOF_REC_START=0", "ZOR3DOF_REC_ERROR=no <platform> & \x1b[2J here"}),
              1);
    EXPECT_TRUE(shows("start: ERROR no <platform> & \\x1B[2J here\n"));
    EXPECT_TRUE(shows("[1/1] s: SKIPPED"));
    EXPECT_TRUE(endsSafely());
    EXPECT_EQ(calls().front(), "start_ZOR3DOF2(<USB>,<9>,<->)");
    XmlNode suite = junitSuite();
    EXPECT_EQ(suite.attributes["name"], "n <&>");
    EXPECT_EQ(suite.attributes["errors"], "1");
    std::vector<const XmlNode*> cases = suite.named("testcase");
    ASSERT_EQ(cases.size(), 2u);
    std::string message;
    EXPECT_EQ(outcome(*cases[0], &message), "error");
    EXPECT_EQ(message, "the driver did not start: no <platform> & ?[2J here");
}

// A platform the driver does not know is the bench's fault, not the unit's:
// the steps are not run and the park is not waited for.
TEST_F(PlanTest, APlatformTheDriverDoesNotKnowIsAStationFault) {
    std::string plan = "name = \"n\"\nstart = [\"SIM\", \"1\", \"-\"]\nplatform = 5\n"
                       "[[step]]\nname = \"there\"\nexpect = { axis1 = [0, 1] }\n";
    EXPECT_EQ(runOnSimulator(plan, {"--record", directory + "/run.json"}), 1);
    EXPECT_TRUE(shows("[1/1] there: SKIPPED 0.000 s\n    not run: the station's fault\n"));
    EXPECT_TRUE(shows("park: NOT CONFIRMED: not waited for: the station's fault\n"));
    EXPECT_TRUE(shows("station fault, not the unit's: getStatus_ZOR3DOF(5) answered -1: plataforma desconocida: 5\n"));
    EXPECT_TRUE(shows("1 step: 0 passed, 0 failed, 0 erred, 1 skipped, 0 aborted: STATION FAULT\n"));
    RunRecord record;
    std::string error;
    ASSERT_TRUE(parseRunRecord(readFile(directory + "/run.json"), &record, &error)) << error;
    EXPECT_EQ(record.verdict, Verdict::StationFault);
    EXPECT_EQ(record.stationFault, "getStatus_ZOR3DOF(5) answered -1: plataforma desconocida: 5");
}

class StopTest : public PlanTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopTest, AStopDuringAWaitingStepEndsItAbortedAndThePlatformSafe) {
    writePlan("name = \"n\"\n[[step]]\nname = \"long look\"\nwait_s = 60\n[[step]]\nname = \"later\"\n");
    start({"--junit", junitPath(), planPath()});
    ASSERT_TRUE(waitForText(session, "long look: waiting ", 10000)) << screen();
    kill(session.pid, GetParam());
    int status = waitForExit(session, 10000);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_TRUE(endsSafely());
    EXPECT_TRUE(shows("[1/2] long look: ABORTED "));
    EXPECT_TRUE(shows("[2/2] later: SKIPPED "));
    EXPECT_TRUE(shows("2 steps: 0 passed, 0 failed, 0 erred, 1 skipped, 1 aborted: ABORTED\n"));
    XmlNode suite = junitSuite();
    EXPECT_EQ(suite.attributes["errors"], "1");
    EXPECT_EQ(suite.attributes["skipped"], "1");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP), [](const ::testing::TestParamInfo<int>& param) {
        return std::string(param.param == SIGINT ? "Interrupt" : param.param == SIGTERM ? "Terminate" : "HangUp");
    });

TEST_F(PlanTest, ASecondStopDuringAHungCallEndsAtOnceWithoutAClose) {
    writePlan("name = \"n\"\n[[step]]\nname = \"s\"\nexpect = { status = 7 }\n");
    start({planPath()}, FAULTY_DRIVER_DIR, {"ZOR3DOF_FAULT=getStatus_ZOR3DOF:hang"});
    ASSERT_TRUE(waitForCall("getStatus_ZOR3DOF(1)"));
    kill(session.pid, SIGINT);
    ASSERT_TRUE(signalTaken(SIGINT)) << "the first stop must wait for the call";
    kill(session.pid, SIGINT);
    int status = waitForExit(session, 10000);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(shows(std::string(kDriverHungLine).substr(1)));
    EXPECT_TRUE(callsNamed("close_ZOR3DOF").empty());
}

TEST_F(PlanTest, AReaderThatGoesAwayStopsTheRunWithThePlatformSafe) {
    // The reader's leaving shows at the next write: a step's line.
    std::string plan = "name = \"n\"\n";
    for (int step = 0; step < 100; ++step) plan += "[[step]]\nname = \"look\"\nwait_s = 0.1\n";
    writePlan(plan);
    std::string command = "ulimit -c 0; " + shellQuoted(PLAN_PROGRAM) + " " + shellQuoted(planPath()) +
                          " | head -c 1 >/dev/null; sleep 0.1; exit 0";
    ASSERT_TRUE(startInTerminal(session, "/bin/sh", {"-c", command},
                                {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath}));
    ASSERT_TRUE(waitForCall("close_ZOR3DOF()", 20000));
    // All 100 steps would read the status over a thousand times.
    EXPECT_LT(callsNamed("getStatus_ZOR3DOF").size(), 110u) << "the run went on without its reader";
    EXPECT_TRUE(endsSafely());
}

TEST_F(PlanTest, ACrashInTheDriverEndsByItsSignalWithoutAClose) {
    writePlan("name = \"n\"\n[[step]]\nname = \"s\"\nexpect = { status = 7 }\n");
    start({planPath()}, FAULTY_DRIVER_DIR, {"ZOR3DOF_FAULT=getStatus_ZOR3DOF:segv"});
    int status = waitForExit(session, 10000);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(callsNamed("close_ZOR3DOF").empty());
}

TEST_F(PlanTest, AStopDuringACallIsHonouredOnceItReturns) {
    writePlan("name = \"n\"\n[[step]]\nname = \"s\"\nexpect = { status = 7 }\n[[step]]\nname = \"t\"\n");
    start({planPath()}, RECORDING_DRIVER_DIR, {"ZOR3DOF_REC_BLOCK=getStatus_ZOR3DOF"});
    ASSERT_TRUE(waitForCall("getStatus_ZOR3DOF(1)"));
    kill(session.pid, SIGTERM);
    ASSERT_TRUE(signalTaken(SIGTERM));
    std::ofstream(releasePath()) << "go";
    int status = waitForExit(session, 10000);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(endsSafely());
    EXPECT_EQ(callsNamed("getStatus_ZOR3DOF").size(), 1u);
}

// Chromium as the tests run it: headless, with nothing of its own reaching
// out, in a profile of its own; without its sandbox only where it refuses to
// run as root with it.
std::string chromiumCommand(const std::string& profile, const std::string& what, const std::string& page) {
    std::string command = shellQuoted(CHROMIUM_PROGRAM) +
                          " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --enable-logging=stderr --v=0"
                          " --user-data-dir=" +
                          shellQuoted(profile);
    if (geteuid() == 0) command += " --no-sandbox";
    return command + " " + what + " " + shellQuoted("file://" + page) + " 2>&1";
}

// Width and height from a PNG's header, or 0 when it is not a PNG.
std::pair<unsigned, unsigned> pngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto word = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(png[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

TEST_F(PlanTest, TheHtmlPageLoadsInAHeadlessBrowserAndShowsThePlot) {
    if (std::string(CHROMIUM_PROGRAM).empty()) GTEST_SKIP() << "chromium is not installed";
    std::string plan =
        std::string(kLevelPlanStart) +
        "keep_going = true\n"
        "[[step]]\nname = \"heave <up>\"\nmotion = { z = 1.0 }\n"
        "expect = { axis1 = [0.69, 0.71], axis2 = [0.69, 0.71], axis3 = [0.69, 0.71] }\nwithin_s = 2\n"
        "[[step]]\nname = \"too far\"\nmotion = { z = 0.0 }\nexpect = { axis3 = [0.6, 0.8] }\nhold_s = 1\n"
        "[[step]]\nname = \"rest\"\nwait_s = 0.3\n";
    EXPECT_EQ(runOnSimulator(plan, {"--html", htmlPath()}), 1);
    std::string page = readFile(htmlPath());
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http://"), page.find("http://www.w3.org/2000/svg"));  // no link out but the SVG namespace
    std::string profile = directory + "/chromium-profile";
    PipedRun dom = runPiped("/bin/sh", {"-c", chromiumCommand(profile, "--dump-dom", htmlPath())}, {}, "", 90000);
    std::string screenshot = directory + "/shot.png";
    PipedRun shot = runPiped(
        "/bin/sh",
        {"-c", chromiumCommand(profile, "--window-size=1280,1600 --screenshot=" + shellQuoted(screenshot), htmlPath())},
        {}, "", 90000);
    if (const char* keep = std::getenv("ZOR3DOF_KEEP_SCREENSHOT"))
        std::system(("cp " + shellQuoted(screenshot) + " " + shellQuoted(keep)).c_str());
    std::system(("rm -rf " + shellQuoted(profile)).c_str());
    ASSERT_TRUE(WIFEXITED(dom.waitStatus) && WEXITSTATUS(dom.waitStatus) == 0) << dom.output;
    EXPECT_NE(dom.output.find("<td style=\"color:" + std::string(kFailColour) + ";font-weight:bold\">FAIL</td>"),
              std::string::npos)
        << dom.output;
    EXPECT_NE(dom.output.find("heave &lt;up&gt;"), std::string::npos);
    EXPECT_NE(dom.output.find("class=\"reading\" data-measure=\"axis1\""), std::string::npos);
    EXPECT_NE(dom.output.find("class=\"limit\" data-measure=\"axis3\""), std::string::npos);
    for (const char* problem : {"net::ERR", "Failed to load", "Uncaught", "error on line"}) {
        EXPECT_EQ(dom.output.find(problem), std::string::npos) << problem << " in " << dom.output;
    }
    ASSERT_TRUE(WIFEXITED(shot.waitStatus) && WEXITSTATUS(shot.waitStatus) == 0) << shot.output;
    std::string png = readFile(screenshot);
    EXPECT_EQ(pngSize(png), (std::pair<unsigned, unsigned>{1280, 1600}));
    EXPECT_GT(png.size(), 30000u) << "a page with a plot is no blank page";
}

}  // namespace

namespace {

const char kStationPlan[] =
    "name = \"station\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
    "[[step]]\nname = \"fitted\"\nprompt = \"Fit the unit, then press Enter\"\n"
    "[[step]]\nname = \"rumble\"\neffect = { number = 3, modulation = 1.0 }\nask = \"Did the rumble motor run?\"\n"
    "[[step]]\nname = \"level\"\nexpect = { status = 1, heave_mm = [-1, 1] }\n";

// The records a station left in its folder, by file name.
std::vector<RunRecord> recordsIn(const std::string& folder) {
    std::vector<RunRecord> records;
    for (const std::string& name : filesIn(folder)) {
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        RunRecord record;
        std::string error;
        EXPECT_TRUE(parseRunRecord(readFile(folder + "/" + name), &record, &error)) << name << ": " << error;
        records.push_back(record);
    }
    return records;
}

// Whether the process is inside a write to its standard output (Linux: the
// system call and its first argument in /proc); true where that cannot be
// read, the full pipe then standing for it.
bool writingToStandardOutput(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, descriptor;
    if (!(syscall >> number >> descriptor)) return true;
    return number == std::to_string(SYS_write) && descriptor == "0x1";
}

}  // namespace

TEST_F(PlanTest, AStationTestsUnitAfterUnitWithTheOperatorsAnswersAndKeepsEveryUnitsFiles) {
    writePlan("on_fail = \"put it on the red shelf\"\n" + std::string(kStationPlan));
    std::string folder = directory + "/station";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Not a record: looking for the serials passed before must not wait on it.
    ASSERT_EQ(mkfifo((folder + "/waiting.json").c_str(), 0600), 0);
    start({"--station", folder, "--station-name", "bench 1", "--operator", "Ana", planPath()}, SIMULATOR_DRIVER_DIR);
    const char kSerialPrompt[] = "serial (an empty line or q ends the session): ";
    struct Unit {
        const char* serial;
        const char* answer;
        const char* verdict;
        const char* counts;  // of units, each by its latest run
    };
    // SN-0002 fails and passes at its retest; SN-0001 is retested after passing.
    for (const Unit& unit : {Unit{"SN-0001", "y", "PASS   SN-0001", "1 passed, 0 failed (1 run)"},
                             Unit{"SN-0002", "n", "FAIL   SN-0002", "1 passed, 1 failed (2 runs)"},
                             Unit{"SN-0001", "yes", "PASS   SN-0001", "1 passed, 1 failed (3 runs, 1 retest)"},
                             Unit{"SN-0002", "y", "PASS   SN-0002", "2 passed, 0 failed (4 runs, 2 retests)"}}) {
        ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
        typeBytes(session, std::string(unit.serial) + "\r");
        ASSERT_TRUE(waitForText(session, "Fit the unit, then press Enter [Enter] ")) << screen();
        typeBytes(session, "\r");
        ASSERT_TRUE(waitForText(session, "Did the rumble motor run? [y/n] ")) << screen();
        typeBytes(session, std::string(unit.answer) + "\r");
        ASSERT_TRUE(waitForText(session, unit.verdict, 10000)) << screen();
        ASSERT_TRUE(waitForText(session, std::string("units this session: ") + unit.counts + "\r\n")) << screen();
    }
    // The FAIL band names the step that failed, why, and what to do next.
    EXPECT_TRUE(shows("FAIL   SN-0002"));
    EXPECT_TRUE(shows("\n  [2/3] rumble: FAIL: the operator answered no\nnext: put it on the red shelf\n"));
    EXPECT_TRUE(shows("SN-0001 was tested at this station before (PASS): this run is a retest\n"));
    EXPECT_TRUE(shows("SN-0002 was tested at this station before (FAIL): this run is a retest\n"));
    typeBytes(session, "q\r");
    int status = waitForExit(session, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(shows("station ended: 2 passed, 0 failed (4 runs, 2 retests)\n"));
    unlink((folder + "/waiting.json").c_str());
    int unitFiles = 0;
    for (const std::string& name : filesIn(folder)) {
        for (const char* end : {".xml", ".html", ".json"}) {
            std::size_t length = std::strlen(end);
            unitFiles += name.size() > length && name.compare(name.size() - length, length, end) == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(unitFiles, 12);  // JUnit, HTML and record of each run
    // and each run in the station's own results database.
    EXPECT_EQ(access((folder + "/results.sqlite").c_str(), F_OK), 0);
    EXPECT_TRUE(shows("stored in the results database\n"));
    std::vector<RunRecord> records = recordsIn(folder);
    ASSERT_EQ(records.size(), 4u);
    int retests = 0;
    for (const RunRecord& record : records) {
        EXPECT_EQ(record.station, "bench 1");
        EXPECT_EQ(record.operatorName, "Ana");
        ASSERT_TRUE(record.steps.at(1).operatorAnswer.has_value());
        EXPECT_EQ(record.verdict, record.steps[1].operatorAnswer->answer == OperatorAnswer::No ? Verdict::Fail : Verdict::Pass);
        retests += record.retest ? 1 : 0;
    }
    EXPECT_EQ(retests, 2);
}

// A station set up for a platform its driver does not know: the bench's
// fault is said on its own, no serial is asked until the operator has seen
// it, the unit is not counted, and a good bench goes on as before.
TEST_F(PlanTest, AStationFaultIsTheBenchsAndWaitsForTheOperatorBeforeTheNextSerial) {
    writePlan("name = \"station\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
              "[[step]]\nname = \"level\"\nexpect = { status = 1, heave_mm = [-1, 1] }\n");
    std::string folder = directory + "/station";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    start({"--station", folder, "--platform", "5", planPath()}, SIMULATOR_DRIVER_DIR);
    ASSERT_TRUE(waitForText(session, "serial (an empty line or q ends the session): ", 10000)) << screen();
    EXPECT_TRUE(shows("settings over the plan's: platform 5\n"));
    auto started = std::chrono::steady_clock::now();
    typeBytes(session, "SN-0001\r");
    ASSERT_TRUE(waitForText(session, "mend the station, then press Enter to go on (q ends the session): ", 10000))
        << screen();
    // No wait for a park that cannot be confirmed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(shows("STATION FAULT   SN-0001"));
    EXPECT_TRUE(shows("STATION FAULT, not the unit's: getStatus_ZOR3DOF(5) answered -1: plataforma desconocida: 5\n"));
    EXPECT_EQ(screen().find("units this session: 0 passed, 0 failed (1 run"), std::string::npos) << screen();
    typeBytes(session, "\r");
    ASSERT_TRUE(waitForText(session, "units this session: 0 passed, 0 failed (1 run, 1 station fault)\r\n")) << screen();
    typeBytes(session, "q\r");
    int status = waitForExit(session, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<RunRecord> records = recordsIn(folder);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].verdict, Verdict::StationFault);
    EXPECT_FALSE(records[0].retest);
}

const char kQuickStationPlan[] =
    "name = \"quick\"\nstart = [\"SIM\", \"1\", \"-\"]\n[[step]]\nname = \"level\"\nexpect = { status = 1 }\n";
const char kSerialPrompt[] = "serial (an empty line or q ends the session): ";

// One session as a line sees it: a good unit, a unit failed by its choice,
// a bench whose trace file is not a trace (a start that fails), and the
// failed unit's retest, marginal by the second of the numbers typed in a
// repeated block. What the technician is told, the records say too.
TEST_F(PlanTest, AStationSessionOfGoodBadAndMarginalUnitsAndABenchFaultIsCountedAsItsRecordsSay) {
    const std::string trace = directory + "/trace.txt";
    writePlan("name = \"line\"\nstart = [\"SIM\", \"1\", \"" + trace + "\"]\n"
              "[[step]]\nname = \"noise\"\nask = \"What did it sound like?\"\nchoices = [\"none\", \"hum\", \"rattle\"]\n"
              "passes = [\"none\", \"hum\"]\n"
              "[[repeat]]\nname = \"twice\"\ntimes = 2\n"
              "[[repeat.step]]\nname = \"gap\"\nask = \"The front gap?\"\n"
              "enter = { unit = \"mm\", limits = [1.0, 2.0], marginal = [1.2, 1.8] }\n"
              "[[step]]\nname = \"level\"\nexpect = { status = 1, heave_mm = [-1, 1] }\n");
    const std::string folder = directory + "/station";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    start({"--station", folder, planPath()}, SIMULATOR_DRIVER_DIR);
    const char kNoise[] = "What did it sound like? [1 none, 2 hum, 3 rattle] ";
    const char kGap[] = "The front gap? [a number in mm] ";
    auto unit = [&](const char* serial, const char* choice, std::vector<const char*> gaps) {
        ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
        typeBytes(session, std::string(serial) + "\r");
        ASSERT_TRUE(waitForText(session, kNoise, 10000)) << screen();
        typeBytes(session, std::string(choice) + "\r");
        for (const char* gap : gaps) {
            ASSERT_TRUE(waitForText(session, kGap, 10000)) << screen();
            typeBytes(session, std::string(gap) + "\r");
        }
    };
    unit("SN-0001", "1", {"1.5", "1.6"});
    ASSERT_TRUE(waitForText(session, "PASS   SN-0001", 10000)) << screen();
    ASSERT_TRUE(waitForText(session, "units this session: 1 passed, 0 failed (1 run)\r\n")) << screen();
    unit("SN-0002", "rattle", {});
    ASSERT_TRUE(waitForText(session, "FAIL   SN-0002", 10000)) << screen();
    ASSERT_TRUE(waitForText(session, "  [1/3] noise: FAIL: the operator chose \"rattle\"\r\nnext: set the unit aside\r\n"))
        << screen();
    ASSERT_TRUE(waitForText(session, "units this session: 1 passed, 1 failed (2 runs)\r\n")) << screen();
    // The bench goes wrong between two units: its trace file is written over.
    std::ofstream(trace, std::ios::binary | std::ios::trunc) << "not a trace\n";
    ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
    typeBytes(session, "SN-0003\r");
    ASSERT_TRUE(waitForText(session, "STATION FAULT   SN-0003", 10000)) << screen();
    ASSERT_TRUE(waitForText(session, "STATION FAULT, not the unit's: the driver did not start: \"" + trace +
                                         "\" no es una traza: no se le anaden lineas\r\n"))
        << screen();
    ASSERT_TRUE(waitForText(session, "mend the station, then press Enter to go on (q ends the session): ")) << screen();
    EXPECT_EQ(screen().find(kNoise, screen().find("SN-0003")), std::string::npos) << "a unit asked on a faulty bench";
    ASSERT_EQ(std::remove(trace.c_str()), 0);
    typeBytes(session, "\r");
    ASSERT_TRUE(waitForText(session, "units this session: 1 passed, 1 failed (3 runs, 1 station fault)\r\n")) << screen();
    unit("SN-0002", "2", {"1.5", "1.9"});
    ASSERT_TRUE(waitForText(session, "MARGINAL   SN-0002", 10000)) << screen();
    ASSERT_TRUE(waitForText(session, "units this session: 2 passed, 0 failed (4 runs, 1 retest, 1 station fault)\r\n"))
        << screen();
    typeBytes(session, "q\r");
    const int status = waitForExit(session, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen();
    EXPECT_TRUE(shows("SN-0002 was tested at this station before (FAIL): this run is a retest\n"));
    EXPECT_EQ(screen().find("SN-0003 was tested"), std::string::npos);
    // The folded step shows its worst iteration's number.
    EXPECT_TRUE(shows("asked \"The front gap?\": entered \"1.9\" after "));
    EXPECT_TRUE(shows("entered = 1.9 mm, limits [1, 2], marginal outside [1.2, 1.8], margin 0.1, lowest 1.5, highest 1.9"));
    const std::string ended = "station ended: 2 passed, 0 failed (4 runs, 1 retest, 1 station fault)\n";
    EXPECT_TRUE(shows(ended));

    // The counts made again from the records: each unit by its latest run,
    // station faults apart.
    std::vector<RunRecord> records = recordsIn(folder);
    ASSERT_EQ(records.size(), 4u);
    std::sort(records.begin(), records.end(),
              [](const RunRecord& a, const RunRecord& b) { return a.startedUtc < b.startedUtc; });
    std::map<std::string, bool> latest;
    int retests = 0, faults = 0;
    for (const RunRecord& record : records) {
        if (record.verdict == Verdict::StationFault) {
            ++faults;
            EXPECT_FALSE(record.stationFault.empty());
            continue;
        }
        latest[record.serial] = verdictPasses(record.verdict);
        retests += record.retest ? 1 : 0;
    }
    int passed = 0;
    for (const auto& u : latest) passed += u.second ? 1 : 0;
    EXPECT_EQ("station ended: " + std::to_string(passed) + " passed, " + std::to_string(latest.size() - passed) +
                  " failed (" + std::to_string(records.size()) + " runs, " + std::to_string(retests) + " retest, " +
                  std::to_string(faults) + " station fault)\n",
              ended);
    const struct {
        const char* serial;
        Verdict verdict;
        bool retest;
        const char* chosen;
        const char* entered;  // the folded step's number, "" when it was not asked
    } expected[] = {
        {"SN-0001", Verdict::Pass, false, "none", "1.6"},  // of 1.5 and 1.6, the nearer its limits
        {"SN-0002", Verdict::Fail, false, "rattle", ""},
        {"SN-0003", Verdict::StationFault, false, "", ""},
        {"SN-0002", Verdict::Marginal, true, "hum", "1.9"},
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const RunRecord& record = records[i];
        SCOPED_TRACE(record.serial + " " + verdictName(record.verdict));
        EXPECT_EQ(record.serial, expected[i].serial);
        EXPECT_EQ(record.verdict, expected[i].verdict);
        EXPECT_EQ(record.retest, expected[i].retest);
        ASSERT_EQ(record.steps.size(), 3u);
        const RecordStep& noise = record.steps[0];
        EXPECT_EQ(noise.operatorAnswer ? noise.operatorAnswer->given : "", expected[i].chosen);
        const RecordStep& gap = record.steps[1];
        EXPECT_EQ(gap.operatorAnswer ? gap.operatorAnswer->given : "", expected[i].entered);
        if (*expected[i].entered == '\0') {
            EXPECT_EQ(gap.verdict, Verdict::Skipped);
            continue;
        }
        ASSERT_TRUE(gap.iterations.has_value());
        EXPECT_EQ(gap.iterations->count, 2);
        ASSERT_EQ(gap.measurements.size(), 1u);
        EXPECT_EQ(gap.measurements[0].samples, 2);
        EXPECT_DOUBLE_EQ(*gap.measurements[0].value, std::stod(expected[i].entered));
        EXPECT_DOUBLE_EQ(*gap.measurements[0].lowest, 1.5);
    }
}

// Serials one apart once made safe for a file name, and one serial twice,
// tested in the same second; a record in the folder with a number beyond
// a double's range, which the station reads at its start.
TEST_F(PlanTest, UnitsWhoseSerialsMakeOneFileNameEachKeepTheirOwnFiles) {
    // On the recording driver, whose platform reads parked at once: a unit
    // takes milliseconds.
    writePlan("name = \"quick\"\n[[step]]\nname = \"s\"\n");
    const std::string folder = directory + "/station";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string planted = folder + "/planted.json";
    std::ofstream(planted) << "{\"format\": \"zor3dof-run-record\", \"version\": 1e400}";
    start({"--station", folder, planPath()});
    const std::vector<std::string> serials = {"A/B", "A?B", "A B", "A:B", "SN-1", "SN-1"};
    for (const std::string& serial : serials) {
        ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
        typeBytes(session, serial + "\r");
    }
    ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
    typeBytes(session, "q\r");
    const int status = waitForExit(session, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen();
    EXPECT_TRUE(shows("station ended: 5 passed, 0 failed (6 runs, 1 retest)\n"));
    std::remove(planted.c_str());
    std::multiset<std::string> recorded, ids;
    for (const RunRecord& record : recordsIn(folder)) {
        recorded.insert(record.serial);
        ids.insert(record.runId);
    }
    EXPECT_EQ(recorded, std::multiset<std::string>(serials.begin(), serials.end()));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 6u);
    int pages = 0, reports = 0;
    for (const std::string& name : filesIn(folder)) {
        pages += name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0 ? 1 : 0;
        reports += name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 ? 1 : 0;
    }
    EXPECT_EQ(pages, 6);
    EXPECT_EQ(reports, 6);
}

// A full disk (here a limit on a file's size): the run is in no database
// and in no record, and the station says so, on the band too.
TEST_F(PlanTest, ARunKeptNowhereIsSaidToBeSoOnTheBand) {
    writePlan(kQuickStationPlan);
    const std::string folder = directory + "/station";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(startInTerminal(session, "/bin/sh",
                                {"-c", "ulimit -c 0; ulimit -f 2; trap '' XFSZ; exec \"$0\" \"$@\"", PLAN_PROGRAM,
                                 "--station", folder, planPath()},
                                {"LD_LIBRARY_PATH=" SIMULATOR_DRIVER_DIR}));
    ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
    typeBytes(session, "SN-9\r");
    ASSERT_TRUE(waitForText(session, "PASS   SN-9   RUN NOT KEPT", 10000)) << screen();
    ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
    typeBytes(session, "q\r");
    const int status = waitForExit(session, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << screen();
    EXPECT_TRUE(shows("this run is kept nowhere"));
    EXPECT_FALSE(shows("the run is kept in"));
    for (const std::string& name : filesIn(folder)) {
        EXPECT_FALSE(name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) << name;
    }
}

// A station's folder that cannot be used is said once, before any driver call.
TEST_F(PlanTest, AStationsFolderThatIsNotThereOrNoFolderIsSaidOnce) {
    writePlan(kStationPlan);
    std::ofstream(directory + "/a-file") << "x";
    const struct {
        std::string folder;
        std::string said;
    } cases[] = {
        {directory + "/line1", "zor3dof-plan: the station's folder " + directory + "/line1 does not exist: make it first (mkdir " +
                                   directory + "/line1)\n"},
        {directory + "/a-file", "zor3dof-plan: the station's folder cannot take the units' files: " + directory +
                                    "/a-file: Not a directory\n"},
    };
    for (const auto& c : cases) {
        PipedRun run = runPiped("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", PLAN_PROGRAM, "--station", c.folder, planPath()},
                                {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath}, "", 10000);
        EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 2) << run.output;
        EXPECT_EQ(run.output.rfind(c.said, 0), 0u) << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
    EXPECT_TRUE(calls().empty());
}

// At a terminal the operator picks a choice by its number and types a
// number, asked again for one that is not; both go into every report.
TEST_F(PlanTest, TheOperatorPicksAChoiceAndTypesANumberWhichIsMeasured) {
    writePlan("name = \"n\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
              "[[step]]\nname = \"noise\"\nask = \"What did it sound like?\"\nchoices = [\"none\", \"hum\"]\n"
              "[[step]]\nname = \"gap\"\nask = \"The front gap?\"\nenter = { unit = \"mm\", limits = [1.0, 2.0] }\n");
    std::string recordPath = directory + "/run.json";
    start({"--junit", junitPath(), "--html", htmlPath(), "--record", recordPath, planPath()}, SIMULATOR_DRIVER_DIR);
    ASSERT_TRUE(waitForText(session, "What did it sound like? [1 none, 2 hum] ")) << screen();
    typeBytes(session, "2\r");
    ASSERT_TRUE(waitForText(session, "The front gap? [a number in mm] ")) << screen();
    typeBytes(session, "wide\r");
    ASSERT_TRUE(waitForText(session, "type a number: ")) << screen();
    typeBytes(session, "1.5\r");
    int status = waitForExit(session, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen();
    EXPECT_TRUE(shows("asked \"What did it sound like?\": chosen \"hum\" after "));
    EXPECT_TRUE(shows("asked \"The front gap?\": entered \"1.5\" after "));
    RunRecord record;
    std::string error;
    ASSERT_TRUE(parseRunRecord(readFile(recordPath), &record, &error)) << error;
    EXPECT_EQ(record.steps[0].operatorAnswer->given, "hum");
    ASSERT_EQ(record.steps[1].measurements.size(), 1u);
    EXPECT_EQ(record.steps[1].measurements[0].measure, "entered");
    EXPECT_DOUBLE_EQ(*record.steps[1].measurements[0].value, 1.5);
    XmlNode suite = junitSuite();
    std::vector<const XmlNode*> cases = suite.named("testcase");
    ASSERT_GE(cases.size(), 2u);
    EXPECT_NE(property(*cases[1], "measurement.entered").find("entered = 1.5 mm, limits [1, 2]"), std::string::npos)
        << property(*cases[1], "measurement.entered");
    std::string page = readFile(htmlPath());
    EXPECT_NE(page.find("chosen &quot;hum&quot;"), std::string::npos);
    EXPECT_NE(page.find("entered = 1.5 mm"), std::string::npos);
}

TEST_F(PlanTest, OperatorStepsWithoutATerminalNeedTheirAnswersFromAFile) {
    writePlan(kStationPlan);
    PipedRun refused = runPiped("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", PLAN_PROGRAM, planPath()},
                                {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath}, "", 10000);
    EXPECT_TRUE(WIFEXITED(refused.waitStatus) && WEXITSTATUS(refused.waitStatus) == 2) << refused.output;
    EXPECT_NE(refused.output.find("give the answers with --answers FILE"), std::string::npos) << refused.output;
    EXPECT_TRUE(calls().empty());

    std::string fifo = directory + "/answers.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = directory + "/answers.big";
    ASSERT_TRUE(writeFile(huge, "yes\n"));
    ASSERT_EQ(truncate(huge.c_str(), 100 << 20), 0);
    // Neither a FIFO nor a device, a folder or a file beyond the limit is
    // read; the driver is not started.
    const struct {
        std::string path;
        const char* reason;
    } unreadable[] = {{fifo, "not a regular file"},
                      {"/dev/zero", "not a regular file"},
                      {directory, "not a regular file"},
                      {huge, "larger than 1048576 bytes"}};
    for (const auto& c : unreadable) {
        PipedRun unread = runPiped("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", PLAN_PROGRAM, "--answers", c.path, planPath()},
                                   {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath}, "", 10000);
        EXPECT_TRUE(WIFEXITED(unread.waitStatus) && WEXITSTATUS(unread.waitStatus) == 2) << unread.output;
        EXPECT_EQ(unread.output, "zor3dof-plan: the answers file " + c.path + " cannot be read: " + c.reason + "\n");
        EXPECT_TRUE(calls().empty()) << c.path;
    }
    std::remove(huge.c_str());

    std::ofstream(directory + "/answers.txt") << "ok\nno\n";
    PipedRun answered = runPiped(PLAN_PROGRAM, {"--answers", directory + "/answers.txt", "--junit", junitPath(), planPath()},
                                 {"LD_LIBRARY_PATH=" SIMULATOR_DRIVER_DIR}, "", 10000);
    EXPECT_TRUE(WIFEXITED(answered.waitStatus) && WEXITSTATUS(answered.waitStatus) == 1) << answered.output;
    EXPECT_NE(answered.output.find("[2/3] rumble: FAIL"), std::string::npos) << answered.output;
    EXPECT_NE(answered.output.find("the operator answered no"), std::string::npos) << answered.output;
    EXPECT_NE(answered.output.find("[3/3] level: SKIPPED"), std::string::npos) << answered.output;
    XmlNode suite = junitSuite();
    std::vector<const XmlNode*> cases = suite.named("testcase");
    ASSERT_GE(cases.size(), 2u);
    EXPECT_EQ(property(*cases[1], "operator"), "asked \"Did the rumble motor run?\": no after 0.0 s");

    // A line that is no answer to its question is refused as such.
    std::ofstream(directory + "/answers.txt") << "ok\nmaybe\n";
    PipedRun refusedLine =
        runPiped(PLAN_PROGRAM, {"--answers", directory + "/answers.txt", planPath()}, {"LD_LIBRARY_PATH=" SIMULATOR_DRIVER_DIR}, "", 10000);
    EXPECT_NE(refusedLine.output.find("[2/3] rumble: ERROR"), std::string::npos) << refusedLine.output;
    EXPECT_NE(refusedLine.output.find("\n    asked \"Did the rumble motor run?\": refused after "), std::string::npos)
        << refusedLine.output;
    EXPECT_NE(refusedLine.output.find("\n    the answers file's line for this step is not an answer to it (yes or no)\n"),
              std::string::npos)
        << refusedLine.output;
}

TEST_F(PlanTest, AStopWhileTheOperatorIsAskedLeavesThePlatformSafe) {
    writePlan(kStationPlan);
    start({"--junit", junitPath(), planPath()});
    ASSERT_TRUE(waitForText(session, "Fit the unit, then press Enter [Enter] ")) << screen();
    kill(session.pid, SIGINT);
    waitForExit(session, 10000);
    EXPECT_TRUE(endsSafely());
    EXPECT_TRUE(shows("[1/3] fitted: ABORTED"));
}

TEST_F(PlanTest, AStationsSettingsGoOverThePlansAndTheRecordNamesThem) {
    writePlan("name = \"n\"\n[[step]]\nname = \"s\"\nmotion = { z = 0.75 }\n");
    std::string recordPath = directory + "/run.json";
    EXPECT_EQ(run({"--start", "SIM,2,-", "--platform", "2", "--keep-going", "true", "--sample-ms", "5", "--record",
                   recordPath, "--junit", junitPath(), "--html", htmlPath(), planPath()}),
              0)
        << screen();
    EXPECT_EQ(calls().front(), "start_ZOR3DOF2(<SIM>,<2>,<->)");
    // The settings given are said at the start, in the JUnit file and on the page.
    const std::string given = "start SIM,2,-, platform 2, keep_going true, sample_ms 5";
    EXPECT_EQ(screen().rfind("settings over the plan's: " + given + "\n", 0), 0u) << screen();
    EXPECT_EQ(property(junitSuite(), "overrides"), given);
    EXPECT_NE(readFile(htmlPath()).find("settings over the plan's: " + given), std::string::npos);
    // Motion targets go to every platform, so the end parks each of the two.
    std::vector<std::string> actions = actionCalls();
    EXPECT_EQ(std::vector<std::string>(actions.end() - 4, actions.end()),
              (std::vector<std::string>{"updateRumble_ZOR3DOF(0,0,0)", "sendCommand_ZOR3DOF(1,2)",
                                        "sendCommand_ZOR3DOF(1,1)", "close_ZOR3DOF()"}));
    EXPECT_FALSE(callsNamed("getStatus_ZOR3DOF").empty());
    RunRecord record;
    std::string error;
    ASSERT_TRUE(parseRunRecord(readFile(recordPath), &record, &error)) << error;
    EXPECT_EQ(record.overrides, (std::vector<std::string>{"start", "platform", "keep_going", "sample_ms"}));
    EXPECT_EQ(record.platform, 2);
    EXPECT_EQ(record.sampleMs, 5);
    ASSERT_TRUE(record.startTexts.has_value());
    EXPECT_EQ((*record.startTexts)[1], "2");
}

TEST_F(PlanTest, VersionHelpAndDryRunSayWhenTheirOutputCannotBeWritten) {
    writePlan("name = \"n\"\n[[step]]\nname = \"s\"\n");
    PipedRun version = runPiped(PLAN_PROGRAM, {"--version"}, {}, "");
    EXPECT_EQ(version.output, "zor3dof-plan 1.0\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--version"}, {"--dry-run", planPath()}}) {
        std::vector<std::string> full = {"-c", "exec \"$0\" \"$@\" > /dev/full", PLAN_PROGRAM};
        full.insert(full.end(), arguments.begin(), arguments.end());
        PipedRun run = runPiped("/bin/sh", full, {}, "");
        EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 1) << arguments[0];
    }
}

TEST_F(PlanTest, ARunGoesIntoTheDatabaseOrStaysInItsRecordAndSaysSo) {
    writePlan("name = \"n\"\nstart = [\"SIM\", \"1\", \"-\"]\n[[step]]\nname = \"s\"\nexpect = { status = 1 }\n");
    std::string database = directory + "/results.sqlite";
    EXPECT_EQ(runOnSimulator(readFile(planPath()), {"--db", database}), 0) << screen();
    EXPECT_TRUE(shows("stored in the results database\n"));
    EXPECT_EQ(access(database.c_str(), F_OK), 0);

    session = ConsoleSession();
    std::string record = directory + "/run.json";
    std::string unreachable = "postgresql://station:secret@localhost/results?host=" + directory + "/no-server";
    EXPECT_EQ(runOnSimulator(readFile(planPath()), {"--db", unreachable, "--record", record}), 0) << screen();
    EXPECT_TRUE(shows("not stored in the results database ("));
    EXPECT_TRUE(shows("): the run is kept in " + record + "; zor3dof-results import sends it later\n"));
    EXPECT_EQ(screen().find("secret"), std::string::npos) << screen();
    RunRecord kept;
    std::string error;
    EXPECT_TRUE(parseRunRecord(readFile(record), &kept, &error)) << error;
}

// A report over the database, the database over the answers, a key=value
// string for a file: refused before any driver call, every file as it was.
TEST_F(PlanTest, TheDatabaseIsCheckedAgainstTheOutputsAndTheInputs) {
    writePlan("name = \"n\"\n[[step]]\nname = \"s\"\nask = \"Ok?\"\n");
    const std::string database = directory + "/b.sqlite";
    const std::string answers = directory + "/answers.txt";
    writeFile(database, "");
    writeFile(answers, "");
    const std::vector<std::vector<std::string>> refused = {
        {"--junit", database, "--db", database, "--answers", answers},
        {"--record", database + "-wal", "--db", database, "--answers", answers},
        {"--db", answers, "--answers", answers},
        {"--db", planPath(), "--answers", answers},
        {"--db", "dbname=results user=station password=KV-secret", "--answers", answers},
    };
    for (const std::vector<std::string>& arguments : refused) {
        std::vector<std::string> command = {"-c", "cd \"$1\" && shift && exec \"$0\" \"$@\" 2>&1", PLAN_PROGRAM, directory};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(planPath());
        PipedRun run = runPiped("/bin/sh", command, {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath},
                                "", 10000);
        EXPECT_TRUE(WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 2) << arguments[1] << run.output;
        EXPECT_EQ(run.output.find("KV-secret"), std::string::npos) << run.output;
        EXPECT_TRUE(calls().empty()) << arguments[1];
    }
    EXPECT_EQ(readFile(database), "");
    EXPECT_EQ(readFile(answers), "");
    EXPECT_EQ(filesIn(directory).size(), 3u) << ::testing::PrintToString(filesIn(directory));
}

// The password of a postgresql:// URL is not in the process list while the
// station waits for serials.
TEST_F(PlanTest, AStationsDatabasePasswordIsNotInTheProcessList) {
    writePlan(kQuickStationPlan);
    const std::string folder = directory + "/station";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    start({"--station", folder, "--db", "postgresql://station:SECRET1@/results?host=" + directory + "/none&password=SECRET2",
           planPath()});
    ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
    std::string line = readFile("/proc/" + std::to_string(session.pid) + "/cmdline");
    EXPECT_NE(line.find("postgresql://station:"), std::string::npos) << line;
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    typeBytes(session, "SN-1\r");
    ASSERT_TRUE(waitForText(session, kSerialPrompt, 10000)) << screen();
    typeBytes(session, "q\r");
    waitForExit(session, 10000);
    EXPECT_TRUE(shows("not stored in the results database ("));
    EXPECT_EQ(screen().find("SECRET"), std::string::npos) << screen();
}

// A reader of the output that does not read (a pager left waiting): the
// stop still makes the platform safe and ends the run.
TEST_F(PlanTest, AStopWhileTheOutputIsBlockedStillEndsTheRunSafely) {
    std::string plan = "name = \"n\"\n[[step]]\nname = \"rumble\"\nrumble = { mode = 3, frequency = 0.5, intensity = 1 }\n";
    for (int step = 0; step < 2000; ++step) plan += "[[step]]\nname = \"a step whose line fills the pipe\"\n";
    writePlan(plan);
    const std::string fifoPath = directory + "/output";
    ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);
    int reader = open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    std::string command = "ulimit -c 0; exec " + shellQuoted(PLAN_PROGRAM) + " " + shellQuoted(planPath()) + " >" +
                          shellQuoted(fifoPath);
    ASSERT_TRUE(startInTerminal(session, "/bin/sh", {"-c", command},
                                {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath,
                                 "ZOR3DOF_REC_STATUS=0"}));
    ASSERT_TRUE(waitForCall("updateRumble_ZOR3DOF(3,0.5,1)"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int queued = 0;
    while (std::chrono::steady_clock::now() < deadline &&
           !(ioctl(reader, FIONREAD, &queued) == 0 && queued > capacity - 512 && writingToStandardOutput(session.pid))) {
        readOutput(session, 5);
    }
    ASSERT_GT(queued, capacity - 512) << "the output never filled";
    kill(session.pid, SIGINT);
    int status = waitForExit(session, 5000);
    close(reader);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(endsSafely());
}

// A progress line wider than the terminal would wrap, and every redraw
// would leave a copy above: it is cut to one column short of the width.
TEST_F(PlanTest, TheProgressLineStaysOneLineOnANarrowTerminal) {
    const std::string name(150, 'n');  // the test's terminal is 120 columns wide
    writePlan("name = \"n\"\n[[step]]\nname = \"" + name + "\"\nwait_s = 0.5\n");
    start({planPath()});
    ASSERT_EQ(WEXITSTATUS(waitForExit(session, 10000)), 0) << screen();
    std::size_t progressLines = 0;
    std::string piece;
    for (char c : session.output + "\n") {
        if (c != '\r' && c != '\n') {
            piece += c;
            continue;
        }
        if (piece.rfind("\x1b[K[1/1] nnn", 0) == 0 && piece.find(": PASS") == std::string::npos) {
            ++progressLines;
            EXPECT_LE(piece.size(), std::string("\x1b[K").size() + 119) << piece;
        }
        piece.clear();
    }
    EXPECT_GT(progressLines, 0u) << screen();
}

TEST_F(PlanTest, AQuestionNobodyAnswersFailsWhenItsTimeIsUpWithThePlatformSafe) {
    writePlan("name = \"n\"\n[[step]]\nname = \"asked\"\nask = \"Anybody there?\"\nanswer_within_s = 0.5\n");
    EXPECT_EQ(run({planPath()}), 1);
    EXPECT_TRUE(shows(">>> Anybody there? (within 0.5 s) [y/n] "));
    EXPECT_TRUE(shows("[1/1] asked: FAIL "));
    EXPECT_TRUE(shows("\n    no answer within 0.5 s\n"));
    EXPECT_TRUE(endsSafely());
}
