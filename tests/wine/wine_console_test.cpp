// The Windows program under wine, on the recording driver, built for the
// bitness this binary is compiled for (WINDOWS_BUILD_DIR). Keys go in
// through a terminal, as wine's console reads them, or through a pipe as a
// session file; standard output goes to a file or a pipe, whose bytes are
// compared exactly (CR LF line ends of text mode).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>
#include <unistd.h>
#include <vector>

#include "console_session.h"
#include "console_texts.h"
#include "session_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kConsole[] = WINDOWS_BUILD_DIR "/recording/zor3dof-testprogram.exe";
// What a process ended by Ctrl+C reports (0xC000013A), as wine hands its
// low byte to Linux.
constexpr int kControlCStatus = 0x3A;
const std::string kHungDriverLine = withCrLf(kDriverHungLine);

std::string windowsText(const std::string& text) { return withCrLf(text); }

const std::string kWindowsBanner = windowsText(kBanner);
const std::string kWindowsStarted = windowsText(kStarted);
const std::string kWindowsPause = windowsText(kPause);
const std::string kWindowsMenu = windowsText(kMenu);
const std::string kBroadcastPrompt = windowsText(kBroadcastIdPrompt);

std::vector<std::string> wineEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> variables = extra;
    variables.push_back("WINEPREFIX=" WINE_PREFIX);
    variables.push_back("WINEDEBUG=-all");
    return variables;
}

std::string wineCommand(const std::vector<std::string>& arguments) {
    std::string command = std::string("exec ") + WINE_PROGRAM + " " + shellQuoted(kConsole);
    for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
    return command;
}

class WineConsoleTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        outputPath = directory + "/stdout.txt";
        errorPath = directory + "/stderr.txt";
    }

    std::vector<std::string> driverSettings(const std::vector<std::string>& extra) const {
        std::vector<std::string> variables = extra;
        variables.push_back("ZOR3DOF_REC_LOG=Z:" + logPath);
        variables.push_back("ZOR3DOF_REC_RELEASE=Z:" + releasePath());
        return wineEnvironment(variables);
    }

    void start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& extra = {}) {
        std::string command = wineCommand(arguments) + " >" + shellQuoted(outputPath) + " 2>" + shellQuoted(errorPath);
        ASSERT_TRUE(startInTerminal(session, "/bin/sh", {"-c", command}, driverSettings(extra)));
    }

    PipedRun runSession(const std::string& input, const std::vector<std::string>& extra = {}) {
        return runPiped("/bin/sh", {"-c", wineCommand({})}, driverSettings(extra), input, 20000);
    }

    // Waits for the text in the program's standard output after the mark.
    ::testing::AssertionResult expect(const std::string& text, int timeoutMs = 20000) {
        std::string written;
        if (waitForTextInFile(session, outputPath, text, &mark, timeoutMs, &written)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no " << ::testing::PrintToString(text) << " after "
                                             << ::testing::PrintToString(written.substr(std::min(mark, written.size())));
    }

    bool waitForCall(const std::string& call, int timeoutMs = 20000) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            for (const std::string& made : calls()) {
                if (made == call) return true;
            }
            readOutput(session, 5);
        }
        return false;
    }

    void press(const std::string& bytes) { typeBytes(session, bytes); }

    // Once the program says it is ending, no further Ctrl+C is pressed: one
    // that reached wine while the process is already on its way out would
    // end it by the terminal's signal instead of the program's own status.
    bool pressCtrlCUntilItEnds(int timeoutMs) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (readFile(errorPath).find(kHungDriverLine) == std::string::npos) press("\x03");
            for (int polls = 0; polls < 20; ++polls) {
                int status = 0;
                if (waitpid(session.pid, &status, WNOHANG) == session.pid) {
                    session.waitStatus = status;
                    return true;
                }
                readOutput(session, 10);
            }
        }
        return false;
    }

    void startAtMenu(const std::vector<std::string>& extra = {}) {
        start({}, extra);
        ASSERT_TRUE(expect(kWindowsPause));
        ASSERT_TRUE(waitForLineMode(session, false, 20000)) << "wine never took the terminal's keys";
        press(" ");
        ASSERT_TRUE(expect(kWindowsMenu));
    }

    // Option 3 on platform 1, with the driver holding the call until the
    // release file exists.
    void startBlockedStatusCall() {
        startAtMenu({"ZOR3DOF_REC_BLOCK=getStatus_ZOR3DOF"});
        press("3");
        ASSERT_TRUE(expect(kBroadcastPrompt));
        press("1\r");
        ASSERT_TRUE(waitForCall("getStatus_ZOR3DOF(1)"));
    }

    int quit() {
        press("0");
        return exitStatus();
    }

    int exitStatus() { return waitForExit(session, 20000); }

    std::string outputPath;
    std::string errorPath;
    std::size_t mark = 0;
};

struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* startResult;
    std::string startCall;
    std::string shown;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class WineStartTest : public WineConsoleTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WineStartTest, ReportsTheStartShowsTheMenuAndClosesOnce) {
    const StartCase& c = GetParam();
    start(c.arguments, {std::string("ZOR3DOF_REC_START=") + c.startResult});
    ASSERT_TRUE(expect(kWindowsPause));
    ASSERT_TRUE(waitForLineMode(session, false, 20000));
    press("x");
    ASSERT_TRUE(expect(kWindowsMenu));
    int status = quit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A clear writes nothing into a file, so the file holds exactly the texts.
    EXPECT_EQ(readFile(outputPath), kWindowsBanner + c.shown + kWindowsPause + kWindowsMenu);
    EXPECT_EQ(calls(), (std::vector<std::string>{c.startCall, "close_ZOR3DOF()"}));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, WineStartTest,
    ::testing::Values(
        StartCase{"NoArguments", {}, "1", "start_ZOR3DOF()", kWindowsStarted},
        StartCase{"ThreeArguments", {"SIM", "two words", "-"}, "1", "start_ZOR3DOF2(<SIM>,<two words>,<->)",
                  kWindowsStarted},
        StartCase{"FailedStart", {}, "0", "start_ZOR3DOF()", windowsText(kStartFailed)}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return param.param.name; });

TEST_F(WineConsoleTest, WrongArgumentCountEndsWithStatusOneAndNoDriverCall) {
    start({"one", "two"});
    int status = exitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(outputPath),
              kWindowsBanner + windowsText(argumentCountError("\xe1")));
    EXPECT_TRUE(calls().empty());
}

TEST_F(WineConsoleTest, OtherKeysAndExtendedKeysOnlyRedrawTheMenu) {
    startAtMenu();
    // Up, Home, Insert and Left reach the program as 0xE0 and a second code
    // ('H', 'G', 'R', 'K'), which must not act on its own.
    const std::string keys[] = {"9", "x", "\x1b[A", "\x1b[H", "\x1b[2~", "\x1b[D", " "};
    for (const std::string& key : keys) {
        press(key);
        ASSERT_TRUE(expect(kWindowsMenu)) << ::testing::PrintToString(key);
    }
    EXPECT_EQ(quit() >> 8, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "close_ZOR3DOF()"}));
}

// In code page 437 "α" is the code 0xE0, which the key read gives alone: it
// is a key of its own and must not swallow the key typed after it.
TEST_F(WineConsoleTest, ATypedCharacterCodedLikeAPrefixLeavesTheNextKeyAlone) {
    startAtMenu({"LC_ALL=C.UTF-8"});
    press("\xce\xb1");
    ASSERT_TRUE(expect(kWindowsMenu));
    press("4");
    ASSERT_TRUE(expect(windowsText(kDriverStatusShown + std::string("SIN ERRORES"))));
    press(" ");
    ASSERT_TRUE(expect(kWindowsMenu));
    EXPECT_EQ(quit() >> 8, 0);
    EXPECT_EQ(callsNamed("getLastCommError_ZOR3DOF").size(), 1u);
}

TEST_F(WineConsoleTest, ActionsReadTheirValuesAndCallTheDriver) {
    startAtMenu();
    press("1");
    ASSERT_TRUE(expect(kBroadcastPrompt));
    press("3 300\r");
    ASSERT_TRUE(expect(windowsText(kCommandCodePrompt + std::string(kDone))));
    press("z");
    ASSERT_TRUE(expect(kWindowsMenu));
    press("5");
    ASSERT_TRUE(expect(kBroadcastPrompt));
    press("2\r1\r0.3\r0.7\r");
    ASSERT_TRUE(expect(windowsText(kMotionTypePrompt)));
    press("abc\r2\r");
    ASSERT_TRUE(expect(windowsText(kInvalidValue + std::string(kMotionTypePrompt)) + kWindowsMenu));
    press("8");
    ASSERT_TRUE(expect(windowsText(kDefaultIdPrompt)));
    press("0\r");
    ASSERT_TRUE(expect(windowsText(readBackShown({"7", "2", "1", "0.250000", "0.750000", "5", "0.125000", "0.062500",
                                                  "1.500000", "2.500000", "3.500000"}))));
    press(" ");
    ASSERT_TRUE(expect(kWindowsMenu));
    EXPECT_EQ(quit() >> 8, 0);
    std::vector<std::string> made = calls();
    ASSERT_GE(made.size(), 3u);
    EXPECT_EQ(made[1], "sendCommand_ZOR3DOF(44,3)");
    EXPECT_EQ(made[2], "updateMotionParameters_ZOR3DOF(1,2,0.300000012,0.699999988,2)");
}

TEST_F(WineConsoleTest, LiveLoopStepsOnItsKeysOnly) {
    startAtMenu();
    press("6");
    ASSERT_TRUE(expect(windowsText(kRumbleModePrompt)));
    press("1 0.5 0.001\r");
    ASSERT_TRUE(expect(windowsText(manualRumbleValues(0.001f, 0.5f))));
    // Delete arrives as 0xE0 'S': it must not lower the frequency.
    for (const char* key : {"A", "\x1b[3~", "A", "A"}) press(key);
    ASSERT_TRUE(expect(windowsText(manualRumbleValues(0.0005f, 0.5f))));
    ASSERT_TRUE(expect(windowsText(manualRumbleValues(0.0005f, 0.5f))));
    ASSERT_TRUE(expect(windowsText(manualRumbleValues(-0.0005f, 0.5f))));
    press("\r");
    ASSERT_TRUE(expect(kWindowsMenu));
    EXPECT_EQ(quit() >> 8, 0);
    std::vector<std::string> rumble = callsNamed("updateRumble_ZOR3DOF");
    ASSERT_EQ(rumble.size(), 5u);
    EXPECT_EQ(rumble[0], "updateRumble_ZOR3DOF(1,0.5,0.00100000005)");
    EXPECT_EQ(rumble[2], rumble[1]);
}

struct StopCase {
    const char* name;
    const char* keysBefore;  // typed at the menu before Ctrl+C
    std::string shown;       // what the console shows when Ctrl+C comes
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class WineStopTest : public WineConsoleTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WineStopTest, CtrlCClosesTheDriverOnceAndEndsAsCtrlCDoes) {
    const StopCase& c = GetParam();
    startAtMenu();
    press(c.keysBefore);
    ASSERT_TRUE(expect(windowsText(c.shown)));
    press("\x03");
    int status = exitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kControlCStatus);
    EXPECT_EQ(calls().back(), "close_ZOR3DOF()");
    EXPECT_EQ(callsNamed("close_ZOR3DOF").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, WineStopTest,
    ::testing::Values(StopCase{"AtTheMenu", "x", kMenu},
                      StopCase{"AtANumberPrompt", "1", kBroadcastIdPrompt},
                      StopCase{"InTheLiveLoop", "61 0.5 0.5\r", kLoopEnd},
                      StopCase{"AtThePressAKeyWait", "4", kDriverStatusShown + std::string("SIN ERRORES")}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return param.param.name; });

TEST_F(WineConsoleTest, CtrlCDuringADriverCallIsHonouredWhenTheCallReturns) {
    startBlockedStatusCall();
    press("\x03");
    std::ofstream(releasePath()) << "go";
    int status = exitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kControlCStatus);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "getStatus_ZOR3DOF(1)", "close_ZOR3DOF()"}));
    EXPECT_EQ(readFile(errorPath).find(kHungDriverLine), std::string::npos);
}

TEST_F(WineConsoleTest, ASecondCtrlCDuringAHungCallEndsAtOnceWithoutAClose) {
    startBlockedStatusCall();
    press("\x03");
    // Wine's console takes a Ctrl+C that comes while it still delivers the
    // last one as the same stop, so the test repeats it; the program must
    // end well before the recording driver gives up waiting by itself.
    ASSERT_TRUE(pressCtrlCUntilItEnds(5000));
    ASSERT_TRUE(WIFEXITED(session.waitStatus));
    EXPECT_EQ(WEXITSTATUS(session.waitStatus), kControlCStatus);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "getStatus_ZOR3DOF(1)"}));
    EXPECT_EQ(readFile(errorPath), kHungDriverLine);
}

// A session file, as a tester would script a run: each "|" stands for the
// line end of the file's kind.
const char kScript[] = " 1" "3 300|" "z" "6" "1 0.5 0.001|" "QA|" "0";

std::string withLineEnds(const std::string& script, const std::string& lineEnd) {
    std::string text;
    for (char c : script) text += c == '|' ? lineEnd : std::string(1, c);
    return text;
}

std::string rumbleFrame(float intensity) { return windowsText(manualRumbleFrame(intensity, 0.5f)); }

const std::vector<std::string> kScriptCalls = {
    "start_ZOR3DOF()",
    "sendCommand_ZOR3DOF(44,3)",
    "updateRumble_ZOR3DOF(1,0.5,0.00100000005)",
    "updateRumble_ZOR3DOF(1,0.5,0.00150000001)",
    "updateRumble_ZOR3DOF(1,0.5,0.00100000005)",
    "close_ZOR3DOF()",
};

TEST_F(WineConsoleTest, APipedSessionFileGivesTheCallsOfTypingItAndEndsAtItsEnd) {
    std::string expected = kWindowsBanner + kWindowsStarted + kWindowsPause + kWindowsMenu + kBroadcastPrompt +
                           windowsText(kCommandCodePrompt + std::string(kDone)) + kWindowsMenu +
                           windowsText(kRumbleModePrompt + std::string(kRumbleFrequencyPrompt) + kRumbleIntensityPrompt) +
                           rumbleFrame(0.001f) + rumbleFrame(0.0015f) + rumbleFrame(0.001f) + kWindowsMenu;
    struct FileKind {
        const char* name;
        const char* lineEnd;
        std::string output;
    };
    // After the live loop's Enter (CR) the LF of a CR LF file is one more
    // Enter, at the menu, as it is on Linux.
    const FileKind kinds[] = {{"LF", "\n", expected}, {"CR LF", "\r\n", expected + kWindowsMenu}};
    for (const FileKind& kind : kinds) {
        std::remove(logPath.c_str());
        PipedRun run = runSession(withLineEnds(kScript, kind.lineEnd));
        ASSERT_TRUE(WIFEXITED(run.waitStatus)) << kind.name;
        EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << kind.name;
        EXPECT_EQ(run.output, kind.output) << kind.name;
        EXPECT_EQ(calls(), kScriptCalls) << kind.name;
    }
    // The same keys typed at the console.
    std::remove(logPath.c_str());
    startAtMenu();
    const std::pair<const char*, std::string> typed[] = {
        {"1", kBroadcastPrompt},
        {"3 300\r", windowsText(kDone)},
        {"z", kWindowsMenu},
        {"6", windowsText(kRumbleModePrompt)},
        {"1 0.5 0.001\r", rumbleFrame(0.001f)},
        {"Q", rumbleFrame(0.0015f)},
        {"A", rumbleFrame(0.001f)},
        {"\r", kWindowsMenu},
    };
    for (const auto& step : typed) {
        press(step.first);
        ASSERT_TRUE(expect(step.second)) << ::testing::PrintToString(step.first);
    }
    EXPECT_EQ(quit() >> 8, 0);
    EXPECT_EQ(calls(), kScriptCalls);
}

struct PipedEndCase {
    const char* name;
    std::string input;
    int status;
    std::vector<std::string> calls;
};

void PrintTo(const PipedEndCase& c, std::ostream* out) { *out << c.name; }

class WinePipedEndTest : public WineConsoleTest, public ::testing::WithParamInterface<PipedEndCase> {};

TEST_P(WinePipedEndTest, ClosesTheDriverOnce) {
    const PipedEndCase& c = GetParam();
    PipedRun run = runSession(c.input);
    ASSERT_TRUE(WIFEXITED(run.waitStatus));
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), c.status);
    EXPECT_EQ(calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WinePipedEndTest,
    ::testing::Values(
        PipedEndCase{"EndAtAPrompt", " 1", 0, {"start_ZOR3DOF()", "close_ZOR3DOF()"}},
        PipedEndCase{"EndInTheLiveLoop", " 61 0.5 0.5\nQ", 0,
                     {"start_ZOR3DOF()", "updateRumble_ZOR3DOF(1,0.5,0.5)", "updateRumble_ZOR3DOF(1,0.5,0.500500023)",
                      "close_ZOR3DOF()"}},
        PipedEndCase{"CtrlCAtTheMenu", " x\x03" "8", kControlCStatus, {"start_ZOR3DOF()", "close_ZOR3DOF()"}},
        PipedEndCase{"CtrlCInTheLiveLoop", " 61 0.5 0.5\nQ\x03Q\n0", kControlCStatus,
                     {"start_ZOR3DOF()", "updateRumble_ZOR3DOF(1,0.5,0.5)", "updateRumble_ZOR3DOF(1,0.5,0.500500023)",
                      "close_ZOR3DOF()"}}),
    [](const ::testing::TestParamInfo<PipedEndCase>& param) { return param.param.name; });

TEST_F(WineConsoleTest, AControlByteInsideAPipedNumberIsRefused) {
    for (const std::string& control : {std::string(1, '\0'), std::string("\x01"), std::string("\x1a")}) {
        std::remove(logPath.c_str());
        PipedRun run = runSession(" 35" + control + "\n7\n 0");
        ASSERT_TRUE(WIFEXITED(run.waitStatus));
        EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0);
        EXPECT_NE(run.output.find(windowsText(kInvalidValue) + kBroadcastPrompt), std::string::npos)
            << int(control[0]);
        EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "getStatus_ZOR3DOF(7)", "close_ZOR3DOF()"}))
            << int(control[0]);
    }
}

TEST_F(WineConsoleTest, OutputThatCannotBeWrittenClosesTheDriverOnceAndEndsWithStatusOne) {
    // The reader of standard output goes away after a few bytes; the keys
    // would go on through option 8 for ever.
    std::string keys = " ";
    for (int pass = 0; pass < 300; ++pass) keys += "81\n ";
    std::string command = "{ " + wineCommand({}).substr(5) + "; echo $? >" + shellQuoted(directory + "/status") +
                          "; } | head -c 5 >/dev/null";
    PipedRun run = runPiped("/bin/sh", {"-c", command}, driverSettings({}), keys + "0", 20000);
    ASSERT_TRUE(WIFEXITED(run.waitStatus));
    EXPECT_EQ(readFile(directory + "/status"), "1\n");
    std::vector<std::string> made = calls();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), "close_ZOR3DOF()");
    EXPECT_EQ(callsNamed("close_ZOR3DOF").size(), 1u);
    EXPECT_LT(callsNamed("getStatus_ZOR3DOF").size(), 300u);
    std::remove((directory + "/status").c_str());
}

// tmux renders what wine draws in the terminal, so the screen can be read as
// a tester sees it.
class WineScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(TMUX_PROGRAM).empty() || std::string(TMUX_PROGRAM).find("NOTFOUND") != std::string::npos) {
            GTEST_SKIP() << "tmux is not installed";
        }
        server = "zor3dof-wine-" + std::to_string(getpid());
    }
    void TearDown() override {
        tmux("kill-server");
        if (!folder.empty()) removeFolder(folder);
    }
    // Starts the Windows program of the build in a console window of the
    // size, with the arguments; `folder` holds whatever the test puts there.
    bool startWindowsProgram(const std::string& program, const std::string& arguments, int rows = 30) {
        std::string command = "WINEPREFIX=" WINE_PREFIX " WINEDEBUG=-all " WINE_PROGRAM " " +
                              shellQuoted(WINDOWS_BUILD_DIR "/" + program) + " " + arguments + "; sleep 60";
        return tmux("new-session -d -s console -x 100 -y " + std::to_string(rows) + " " + shellQuoted(command)) == 0;
    }
    // A file of the test's own folder, with the text.
    std::string fileWith(const std::string& name, const std::string& text) {
        if (folder.empty()) folder = makeTempFolder("zor3dof-wine-screen");
        std::ofstream(folder + "/" + name) << text;
        return folder + "/" + name;
    }
    std::string folder;
    int tmux(const std::string& arguments) {
        return std::system((std::string(TMUX_PROGRAM) + " -L " + server + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::string screen() {
        std::string command = std::string(TMUX_PROGRAM) + " -L " + server + " capture-pane -p -t console";
        std::string shown;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[4096];
            std::size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) shown.append(chunk, got);
            pclose(pipe);
        }
        return shown;
    }
    bool waitForScreen(const std::string& text, int timeoutMs = 20000) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (screen().find(text) != std::string::npos) return true;
            usleep(20000);
        }
        return false;
    }
    // The screen starts with the text (after the blank first line) and has it once.
    void expectScreenStartsWith(const std::string& text) {
        std::string shown = screen();
        EXPECT_EQ(shown.find(text), shown.find_first_not_of('\n')) << shown;
        EXPECT_EQ(shown.find(text, shown.find(text) + 1), std::string::npos) << shown;
    }
    std::string server;
};

TEST_F(WineScreenTest, TheWindowIsClearedBeforeEachMenuAndEachLiveLoopPass) {
    std::string command = "WINEPREFIX=" WINE_PREFIX " WINEDEBUG=-all " + wineCommand({}).substr(5);
    ASSERT_EQ(tmux("new-session -d -s console -x 100 -y 30 " + shellQuoted(command)), 0);
    ASSERT_TRUE(waitForScreen(lastLineOf(kPause)));
    tmux("send-keys -t console x");
    ASSERT_TRUE(waitForScreen(lastLineOf(kMenu)));
    EXPECT_EQ(screen().find(lastLineOf(kBanner)), std::string::npos) << screen();
    expectScreenStartsWith(withoutOuterLineFeeds(kMenuTitle));
    // The menu drops what was typed ahead of its key, so the values wait for their prompt.
    tmux("send-keys -t console 6");
    const std::string modePrompt = lastLineOf(kRumbleModePrompt);
    ASSERT_TRUE(waitForScreen(modePrompt.substr(0, modePrompt.find_last_not_of(' ') + 1)));
    tmux("send-keys -t console '1 0.5 0.5' Enter");
    ASSERT_TRUE(waitForScreen(lastLineOf(kIntensityShown) + "0.500000"));
    tmux("send-keys -t console Q Q");
    ASSERT_TRUE(waitForScreen(lastLineOf(kIntensityShown) + "0.501000"));
    expectScreenStartsWith(lastLineOf(kIntensityKeys));
    tmux("send-keys -t console Enter 0");
}

// The plan runner redraws its progress line in place: the window shows the
// line and the verdict that replaces it, never an erase sequence as text,
// whether or not the console acts on escape sequences (wine's shows them).
TEST_F(WineScreenTest, ThePlanRunnersProgressLineLeavesNoEscapeOnTheScreen) {
    std::string plan = fileWith("plan.toml", "name = \"screen\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
                                             "[[step]]\nname = \"long wait\"\nwait_s = 1.5\n[[step]]\nname = \"rest\"\n"
                                             "wait_s = 0.05\n");
    ASSERT_TRUE(startWindowsProgram("zor3dof-plan.exe", shellQuoted("Z:" + plan)));
    EXPECT_TRUE(waitForScreen("\n[1/2] long wait: waiting ")) << screen();
    ASSERT_TRUE(waitForScreen("2 steps: 2 passed")) << screen();
    std::string shown = screen();
    EXPECT_EQ(shown.find("[K"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("waiting"), std::string::npos) << shown;
    std::size_t verdict = shown.find("\n[1/2] long wait: PASS ");
    ASSERT_NE(verdict, std::string::npos) << shown;
    std::string line = shown.substr(verdict + 1, shown.find('\n', verdict + 1) - verdict - 1);
    EXPECT_EQ(line.substr(line.size() - 2), " s") << line;
    EXPECT_NE(shown.find("\n[2/2] rest: PASS "), std::string::npos) << shown;
}

// A station at a Windows console: three units in a row, serials typed, one
// question answered yes and one no, one unit failing, each unit's files in
// the station's folder and the counts on screen.
TEST_F(WineScreenTest, AStationTestsThreeUnitsInARow) {
    std::string plan = fileWith("plan.toml", "name = \"station\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
                                             "[[step]]\nname = \"rumble\"\neffect = { number = 3, modulation = 1.0 }\n"
                                             "ask = \"Did the rumble motor run?\"\n"
                                             "[[step]]\nname = \"level\"\nexpect = { status = 1 }\n");
    std::string station = folder + "/units";
    ASSERT_EQ(mkdir(station.c_str(), 0700), 0);
    ASSERT_TRUE(startWindowsProgram("zor3dof-plan.exe",
                                    "--station " + shellQuoted("Z:" + station) + " " + shellQuoted("Z:" + plan), 50));
    const char* answers[] = {"y", "n", "y"};
    for (int unit = 0; unit < 3; ++unit) {
        std::string serial = "W-" + std::to_string(unit + 1);
        std::string counts = unit == 0   ? "0 passed, 0 failed (0 runs)"
                             : unit == 1 ? "1 passed, 0 failed (1 run)"
                                         : "1 passed, 1 failed (2 runs)";
        ASSERT_TRUE(waitForScreen("units this session: " + counts + "\nserial (an empty line or q ends the session):"))
            << screen();
        tmux("send-keys -t console " + serial + " Enter");
        ASSERT_TRUE(waitForScreen(serial + "\n")) << screen();
        ASSERT_TRUE(waitForScreen("Did the rumble motor run? [y/n]")) << screen();
        tmux(std::string("send-keys -t console ") + answers[unit] + " Enter");
        ASSERT_TRUE(waitForScreen(std::string(unit == 1 ? "FAIL   " : "PASS   ") + serial)) << screen();
        // The FAIL band names the step that failed and what to do with the unit.
        if (unit == 1) {
            ASSERT_TRUE(waitForScreen("  [1/2] rumble: FAIL: the operator answered no\nnext: set the unit aside")) << screen();
        }
    }
    ASSERT_TRUE(waitForScreen("units this session: 2 passed, 1 failed (3 runs)")) << screen();
    tmux("send-keys -t console q Enter");
    ASSERT_TRUE(waitForScreen("station ended: 2 passed, 1 failed (3 runs)")) << screen();
    EXPECT_EQ(screen().find('\x1b'), std::string::npos) << screen();
    EXPECT_EQ(filesIn(station).size(), 9u);
}

// The viewer's live view on a console that shows escape sequences as text
// (wine's): frames drawn from the window's corner without one.
TEST_F(WineScreenTest, TheLiveViewLeavesNoEscapeOnTheScreen) {
    std::string trace = fileWith("trace.txt", "#ZOR3DOF-TRACE 1 source=simulator started=2026-12-18T16:40:00.000000000Z\n"
                                              "0.000000000 start_ZOR3DOF() -> 1\n"
                                              "0.100000000 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)\n");
    ASSERT_TRUE(startWindowsProgram("zor3dof-view.exe", shellQuoted("Z:" + trace)));
    ASSERT_TRUE(waitForScreen("Platform 1: ready")) << screen();
    ASSERT_TRUE(waitForScreen("q quits")) << screen();
    std::string shown = screen();
    EXPECT_EQ(shown.find("[K"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[H"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    expectScreenStartsWith("zor3dof-view ");
    tmux("send-keys -t console q");
}

// A question nobody answers at a Windows console fails its step when its
// time is up, as on Linux.
TEST_F(WineScreenTest, AQuestionNobodyAnswersFailsWhenItsTimeIsUp) {
    std::string plan = fileWith("plan.toml", "name = \"ask\"\nstart = [\"SIM\", \"1\", \"-\"]\n"
                                             "[[step]]\nname = \"asked\"\nask = \"Anybody there?\"\nanswer_within_s = 1\n");
    ASSERT_TRUE(startWindowsProgram("zor3dof-plan.exe", shellQuoted("Z:" + plan)));
    ASSERT_TRUE(waitForScreen("Anybody there? (within 1 s) [y/n]")) << screen();
    ASSERT_TRUE(waitForScreen("1 step: 0 passed, 1 failed")) << screen();
    EXPECT_NE(screen().find("no answer within 1 s"), std::string::npos) << screen();
}

}  // namespace
