// The Windows plan runner under wine, for the bitness this binary is built
// for (WINDOWS_BUILD_DIR), beside the recording driver's DLL: a plan that
// passes and one that fails, each ending with the platform made safe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "console_session.h"
#include "xml_tree.h"
#include "session_fixture.h"

namespace {

// Each test writes a TOML plan into the fixture's directory, runs the Windows program through wine
// to its end, and judges the exit status and the output. Some go on to the driver's call log, the
// JUnit report, the HTML page or the station's records. Linux paths are handed over with the
// prefix Z:, the drive on which wine shows the root. This program sits in the recording folder and
// serves the parameterized test; the other tests run the one in the build folder itself.
const char kPlanProgram[] = WINDOWS_BUILD_DIR "/recording/zor3dof-plan.exe";

struct WinePlanCase {
    const char* name;
    const char* expect;  // what the recording driver's answers are held to
    int status;
    // Searched for in the output, so it may span several lines; the line ends are CRLF, as the
    // Windows program writes them.
    const char* verdictLine;
    // Text, not a number, because it is compared with an XML attribute.
    const char* failures;
};

// GoogleTest finds this by the type of its argument; without it a case would be printed as raw
// bytes.
void PrintTo(const WinePlanCase& c, std::ostream* out) { *out << c.name; }

class WinePlanTest : public SessionTest, public ::testing::WithParamInterface<WinePlanCase> {};

TEST_P(WinePlanTest, RunsThePlanOnTheDllBesideItAndEndsSafely) {
    const WinePlanCase& c = GetParam();
    std::string plan = directory + "/plan.toml";
    std::string junit = directory + "/report.xml";
    // The case's text goes into the plan unquoted, as a TOML inline table. The second step only
    // waits, so a failure can come from the first step alone.
    std::ofstream(plan) << "name = \"wine\"\nstart = [\"SIM\", \"1\", \"-\"]\n[[step]]\nname = \"read\"\nexpect = "
                        << c.expect << "\n[[step]]\nname = \"rest\"\nwait_s = 0.05\n";
    std::string command = std::string("exec ") + WINE_PROGRAM + " " + shellQuoted(kPlanProgram) +
                          " --serial W-1 --junit " + shellQuoted("Z:" + junit) + " " + shellQuoted("Z:" + plan);
    // With exec the shell becomes wine, so the wait status is that of the program's run and not of
    // a shell around it.
    PipedRun run = runPiped("/bin/sh", {"-c", command},
                            {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all", "ZOR3DOF_REC_LOG=Z:" + logPath,
                             "ZOR3DOF_REC_STATUS=0"},
                            "", 60000);
    ASSERT_TRUE(WIFEXITED(run.waitStatus)) << run.waitStatus;
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), c.status) << run.output;
    EXPECT_NE(run.output.find(c.verdictLine), std::string::npos) << run.output;
    std::vector<std::string> made;
    for (const std::string& call : calls()) {
        // Calls whose names begin with "get" are dropped, so the checks on the order below do not
        // depend on how often the program reads.
        if (call.rfind("get", 0) != 0) made.push_back(call);
    }
    // One start and three closing calls make four. With fewer, made.front() or made.end() - 3
    // could reach outside the vector, so this has to stop the test.
    ASSERT_GE(made.size(), 4u);
    EXPECT_EQ(made.front(), "start_ZOR3DOF2(<SIM>,<1>,<->)");
    // The end must be exactly these three calls in this order, in the failing case too: rumble to
    // zero, the command, then the close.
    EXPECT_EQ(std::vector<std::string>(made.end() - 3, made.end()),
              (std::vector<std::string>{"updateRumble_ZOR3DOF(0,0,0)", "sendCommand_ZOR3DOF(1,1)", "close_ZOR3DOF()"}));
    EXPECT_EQ(callsNamed("close_ZOR3DOF").size(), 1u);
    XmlNode root;
    std::string error;
    ASSERT_TRUE(parseXmlTree(readFile(junit), &root, &error)) << error;
    // Checked before the [0] on the next line, which would be undefined on an empty list.
    ASSERT_EQ(root.named("testsuite").size(), 1u);
    const XmlNode& suite = *root.named("testsuite")[0];
    EXPECT_EQ(suite.attributes.at("tests"), "3");  // and the park at the end
    EXPECT_EQ(suite.attributes.at("failures"), c.failures);
}

// In the failing case both limits are missed: status 0 is not in {1}, and axis2 at 2.5 lies
// outside [0, 1]. Both belong to the one step "read", so the report counts 1 failure, not 2. The
// last argument turns each case's name into part of the test's name, so names must be unique and
// free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Plans, WinePlanTest,
    ::testing::Values(WinePlanCase{"Passing", "{ status = 0, axis1 = [1.4, 1.6], rumble_mode = 5 }", 0,
                                   "2 steps: 2 passed, 0 failed, 0 erred, 0 skipped, 0 aborted: PASS\r\n", "0"},
                      WinePlanCase{"Failing", "{ status = 1, axis2 = [0, 1] }", 1,
                                   "    status = 0, limits {1}\r\n    axis2 = 2.5, limits [0, 1]\r\n", "1"}),
    [](const ::testing::TestParamInfo<WinePlanCase>& param) { return std::string(param.param.name); });

// The stand-in's DLL beside the program: the pose measured from the strokes,
// and a platform in emergency stop that must not move.
class WinePlanOnTheStandIn : public SessionTest {};

TEST_F(WinePlanOnTheStandIn, PoseLimitsAndAStillPlatformHoldAsOnLinux) {
    std::string plan = directory + "/plan.toml";
    // The steps depend on their order. Heave must reach 40 mm within 0.1 mm while pitch stays
    // within 0.01 degrees; command 3 then stops the platform, and the next motion must leave it
    // still for 0.3 s while the driver's text says that the target was ignored. Command 4 comes
    // last, before the park that is checked at the end.
    std::ofstream(plan) << "name = \"pose\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
                           "[[step]]\nname = \"heave\"\nmotion = { z = 1.0 }\n"
                           "expect = { heave_mm = [39.9, 40.1], pitch_deg = [-0.01, 0.01] }\nwithin_s = 2\n"
                           "[[step]]\nname = \"stop\"\ncommand = 3\n"
                           "[[step]]\nname = \"ignored\"\nmotion = { frontal = 1.0 }\n"
                           "moves_at_most = { stroke = 0.001, pitch_deg = 0.01 }\nhold_s = 0.3\n"
                           "expect = { driver_text = \"plataforma 1 en parada de emergencia: objetivo ignorado\" }\n"
                           "[[step]]\nname = \"reset\"\ncommand = 4\n";
    std::string command = std::string("exec ") + WINE_PROGRAM + " " + shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-plan.exe") +
                          " " + shellQuoted("Z:" + plan);
    PipedRun run = runPiped("/bin/sh", {"-c", command}, {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all"}, "", 60000);
    ASSERT_TRUE(WIFEXITED(run.waitStatus)) << run.waitStatus;
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << run.output;
    EXPECT_NE(run.output.find("[1/4] heave: PASS"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[3/4] ignored: PASS"), std::string::npos) << run.output;
    // Only the start of the line is compared, because the time that follows can differ from run to
    // run.
    EXPECT_NE(run.output.find("park: confirmed in "), std::string::npos) << run.output;
}

// A unit profile in the stand-in DLL: the plan runs on it, and the Windows
// viewer replays its trace to the last bit.
TEST_F(WinePlanOnTheStandIn, AUnitProfileMovesAndItsTraceReplays) {
    std::string plan = directory + "/plan.toml";
    // This plan has no start line; the connection, the platform and the trace come from --start on
    // the command line, so one plan serves both profiles.
    std::ofstream(plan) << "name = \"unit\"\n"
                           "[[step]]\nname = \"heave\"\nmotion = { z = 0.6 }\n"
                           "expect = { heave_mm = [7.9, 8.1] }\nwithin_s = 2\n";
    for (const char* connection : {"SIM:backlash", "SIM:noisy:5"}) {
        SCOPED_TRACE(connection);
        // Skips the four characters of "SIM:" and takes five: "SIM:backlash" gives backl.txt and
        // "SIM:noisy:5" gives noisy.txt. The traces stay apart, and no colon gets into a file
        // name.
        std::string trace = directory + "/" + std::string(connection).substr(4, 5) + ".txt";
        // The first program runs without exec because the shell must live on to start the viewer.
        // With && the viewer runs only if the plan exits with 0; otherwise the plan's own status
        // is what the test sees.
        std::string command = std::string(WINE_PROGRAM) + " " +
                              shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-plan.exe") + " --start " +
                              shellQuoted(std::string(connection) + ",1,Z:" + trace) + " " + shellQuoted("Z:" + plan) +
                              " && exec " + WINE_PROGRAM + " " + shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-view.exe") +
                              " --check " + shellQuoted("Z:" + trace);
        PipedRun run = runPiped("/bin/sh", {"-c", command}, {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all"}, "", 60000);
        ASSERT_TRUE(WIFEXITED(run.waitStatus)) << run.waitStatus;
        EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << run.output;
        EXPECT_NE(run.output.find("[1/1] heave: PASS"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("results replayed, all the same"), std::string::npos) << run.output;
    }
}

}  // namespace

namespace {

// The motion steps on the Windows program: the example's dry run gives its
// time, and a sweep and a step on the good unit pass with their lines and
// their plots on the page.
TEST_F(WinePlanOnTheStandIn, MotionStepsRunAndDrawTheirResponses) {
    std::string command = std::string("exec ") + WINE_PROGRAM + " " +
                          shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-plan.exe") + " --dry-run " +
                          shellQuoted("Z:" MOTION_PLAN);
    PipedRun dry = runPiped("/bin/sh", {"-c", command}, {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all"}, "", 60000);
    ASSERT_TRUE(WIFEXITED(dry.waitStatus)) << dry.waitStatus;
    EXPECT_EQ(WEXITSTATUS(dry.waitStatus), 0) << dry.output;
    // The time belongs to the plan at MOTION_PLAN, so a change to that plan's motion steps can
    // change the figure expected here.
    EXPECT_NE(dry.output.find("motion tests: 36.2 s on a platform"), std::string::npos) << dry.output;
    std::string plan = directory + "/plan.toml";
    std::string page = directory + "/page.html";
    // The sweep is short: one cycle at 2 Hz and one at 4 Hz, with no cycles to settle, take 0.5 +
    // 0.25 = 0.75 s. The limits in the plan judge the values, so a PASS line below also means that
    // gain and delay were within them.
    std::ofstream(plan) << "name = \"motion\"\nstart = [\"SIM:good\", \"1\", \"-\"]\nsample_ms = 2\n"
                           "[[step]]\nname = \"fast\"\nparameters = { optimization = 0, speed = 1.0, curve = 1.0, type = 0 }\n"
                           "[[step]]\nname = \"heave\"\n"
                           "sweep = { dof = \"heave\", amplitude = 2, frequencies_hz = [2, 4], cycles = 1, settle_cycles = 0 }\n"
                           "limits = { gain_db = [-1, 0.5], balance_gain_db = [0, 0.3] }\n"
                           "[[step]]\nname = \"step\"\nstep_response = { dof = \"pitch\", to = 2, watch_s = 0.5 }\n"
                           "limits = { delay_s = [0, 0.06] }\n";
    command = std::string("exec ") + WINE_PROGRAM + " " + shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-plan.exe") +
              " --html " + shellQuoted("Z:" + page) + " " + shellQuoted("Z:" + plan);
    PipedRun run = runPiped("/bin/sh", {"-c", command}, {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all"}, "", 60000);
    ASSERT_TRUE(WIFEXITED(run.waitStatus)) << run.waitStatus;
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << run.output;
    EXPECT_NE(run.output.find("[2/3] heave: PASS"), std::string::npos) << run.output;
    // Shows that the second frequency got a line of its own; the gain's value is left to the
    // plan's limits.
    EXPECT_NE(run.output.find("    4 Hz: gain "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[3/3] step: PASS"), std::string::npos) << run.output;
    std::string html = readFile(page);
    // data-step is the step's place in the plan counted from 1: "fast" is 1 and draws nothing
    // checked here, the sweep is 2 and the step response is 3.
    EXPECT_NE(html.find("class=\"bode\" data-step=\"2\""), std::string::npos);
    EXPECT_NE(html.find("class=\"step-response\" data-step=\"3\""), std::string::npos);
}

// Serials that are Windows device names with an extension: each unit's
// record is written, under a name of its own, not into the device.
TEST_F(WinePlanOnTheStandIn, AStationKeepsTheFilesOfSerialsNamedLikeDevices) {
    std::string plan = directory + "/plan.toml";
    std::ofstream(plan) << "name = \"devices\"\nstart = [\"SIM\", \"1\", \"-\"]\n[[step]]\nname = \"s\"\n";
    const std::string folder = directory + "/station";
    // The folder has to be there first, since the program refuses a station folder that does not
    // exist.
    ASSERT_EQ(std::system(("mkdir " + shellQuoted(folder)).c_str()), 0);
    std::string command = std::string("exec ") + WINE_PROGRAM + " " + shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-plan.exe") +
                          " --station " + shellQuoted("Z:" + folder) + " " + shellQuoted("Z:" + plan);
    // Standard input holds four serials, one to a line, and then q, which ends the session. All
    // four units run in one process, under a longer time limit than the other runs.
    PipedRun run = runPiped("/bin/sh", {"-c", command}, {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all"},
                            "AUX.txt\nNUL.x\nCOM1.\nLPT1.tar.gz\nq\n", 120000);
    ASSERT_TRUE(WIFEXITED(run.waitStatus)) << run.waitStatus;
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << run.output;
    std::vector<std::string> records;
    for (const std::string& name : filesIn(folder)) {
        // The size is tested first, because size() - 5 would wrap around on a shorter name and
        // compare would throw. Six characters are kept, enough to show the added underscore and
        // the start of the serial: "AUX.txt" becomes "_AUX.t".
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) records.push_back(name.substr(0, 6));
    }
    // The names are expected in alphabetical order, not in the order typed, where NUL.x came
    // second. The underscore matters because Windows takes AUX.txt for the device AUX whatever its
    // extension.
    EXPECT_EQ(records, (std::vector<std::string>{"_AUX.t", "_COM1.", "_LPT1.", "_NUL.x"})) << run.output;
}

// A station's folder that is not there is said once, as on Linux, before any
// driver call; and the Windows path in a plan, its backslashes escaped, is taken.
TEST_F(WinePlanOnTheStandIn, AStationsFolderThatIsNotThereIsSaidOnce) {
    std::string plan = directory + "/plan.toml";
    // Escaped twice: four backslashes in this source are two in the plan file, which TOML reads as
    // one, giving C:\temp\trace.txt.
    std::ofstream(plan) << "name = \"n\"\nstart = [\"SIM\", \"1\", \"C:\\\\temp\\\\trace.txt\"]\n[[step]]\nname = \"s\"\n";
    std::string command = std::string("exec ") + WINE_PROGRAM + " " + shellQuoted(WINDOWS_BUILD_DIR "/zor3dof-plan.exe") +
                          " --station line1 " + shellQuoted("Z:" + plan) + " 2>&1";
    // The change of directory makes the relative name line1 resolve in the test's own directory,
    // where only the plan has been written. It also means that WINDOWS_BUILD_DIR must be an
    // absolute path.
    PipedRun run = runPiped("/bin/sh", {"-c", "cd " + shellQuoted(directory) + " && " + command},
                            {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all"}, "", 60000);
    ASSERT_TRUE(WIFEXITED(run.waitStatus)) << run.waitStatus;
    // Status 2 keeps a run that could not begin apart from a plan that ran and failed, which gives
    // 1.
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 2) << run.output;
    // The whole output is compared, not searched, so a repeated message, a complaint about the
    // plan's path or a line from a step would fail here.
    EXPECT_EQ(run.output, "zor3dof-plan: the station's folder line1 does not exist: make it first (mkdir line1)\r\n");
}

}  // namespace
