// The Windows program under wine, on the recording driver. Keys go in
// through a terminal, as wine's console reads them; standard output goes to
// a file, whose bytes are compared exactly (CR LF line ends of text mode).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console_session.h"
#include "console_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string windowsText(const std::string& text) { return withCrLf(text); }

const std::string kWindowsBanner = windowsText(kBanner);
const std::string kStarted = windowsText("\nPlataforma de movimiento arrancada");
const std::string kWindowsPause = windowsText(kPause);
const std::string kWindowsMenu = windowsText(kMenu);

// A file that cannot be opened gives an empty string, so expect() can start polling before the
// shell has created the output file.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Wraps the text in single quotes for /bin/sh. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. This keeps "two words" a single argument.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs one console session per test, with the program's standard output and the driver's call log
// in a temporary directory of its own. Tests alternate press() and expect(), then wait for the
// exit before they compare the log.
class WineConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zor3dof-wine-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        outputPath = directory + "/stdout.txt";
        logPath = directory + "/calls.log";
    }

    void TearDown() override {
        // A wait status of -1 stands for a child not yet waited for, as when an assertion ended
        // the test early. It is killed and reaped here, before its files are removed.
        if (session.pid > 0 && session.waitStatus == -1) {
            kill(session.pid, SIGKILL);
            waitForExit(session, 2000);
        }
        if (session.master >= 0) close(session.master);
        std::remove(outputPath.c_str());
        std::remove(logPath.c_str());
        // rmdir removes only an empty directory, so a further file that a test puts there has to
        // be deleted first.
        rmdir(directory.c_str());
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra) const {
        std::vector<std::string> variables = extra;
        variables.push_back("WINEPREFIX=" WINE_PREFIX);
        variables.push_back("WINEDEBUG=-all");
        // The Windows side needs a Windows path: Z: is wine's drive for the Linux root, so
        // /tmp/x/calls.log is passed as Z:/tmp/x/calls.log. calls() reads the same file by its
        // Linux path.
        variables.push_back("ZOR3DOF_REC_LOG=Z:" + logPath);
        return variables;
    }

    std::string commandLine(const std::vector<std::string>& arguments, bool redirected) const {
        // exec replaces the shell with wine under the same process id, so no shell stays in
        // between to take the kill or report the exit status.
        std::string command = "exec " WINE_PROGRAM " " WINDOWS_CONSOLE;
        for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
        // Standard output alone is redirected; keys still come from the terminal, and so wine
        // still reads them as console input.
        if (redirected) command += " > " + shellQuoted(outputPath);
        return command;
    }

    void start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& extra = {}) {
        ASSERT_TRUE(startInTerminal(session, "/bin/sh", {"-c", commandLine(arguments, true)}, environment(extra)));
    }

    // Waits for the text in the program's standard output after the mark.
    ::testing::AssertionResult expect(const std::string& text, int timeoutMs = 20000) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string written;
        while (Clock::now() < deadline) {
            written = readFile(outputPath);
            std::size_t found = written.find(text, mark);
            if (found != std::string::npos) {
                // The mark moves past the match, so expecting the same text again needs a new copy
                // of it. A 5-byte text found at offset 100 leaves the mark at 105. On a miss it
                // stays put, so a text written in two parts is still found on a later poll.
                mark = found + text.size();
                return ::testing::AssertionSuccess();
            }
            // Wine's console echoes to the terminal: keep it drained.
            readOutput(session, 5);
        }
        // substr throws when its start lies past the end, which the mark can do if the time ran
        // out before the first read; min() rules that out.
        return ::testing::AssertionFailure() << "no " << ::testing::PrintToString(text) << " after "
                                             << ::testing::PrintToString(written.substr(std::min(mark, written.size())));
    }

    void press(const std::string& bytes) { typeBytes(session, bytes); }

    // Leaves the mark just behind the first menu, so the next expect(kWindowsMenu) is met only by
    // a redrawn one. The key is held back until the terminal has left line mode, the sign that
    // wine reads keys itself.
    void startAtMenu() {
        start();
        ASSERT_TRUE(expect(kWindowsPause));
        ASSERT_TRUE(waitForLineMode(session, false, 20000)) << "wine never took the terminal's keys";
        press(" ");
        ASSERT_TRUE(expect(kWindowsMenu));
    }

    // Needs the program to be at its menu, where 0 is the exit key. The result is the raw wait
    // status: exit code 1 arrives as 256, hence the callers' WEXITSTATUS or shift by 8.
    int quit() {
        press("0");
        return exitStatus();
    }

    int exitStatus() { return waitForExit(session, 20000); }

    // Gives one entry per logged line, in call order, without the CR of Windows line ends. With no
    // log file the list is empty, which is how a run without driver calls looks.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream log(logPath);
        for (std::string line; std::getline(log, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    ConsoleSession session;
    std::string directory;
    std::string outputPath;
    std::string logPath;
    std::size_t mark = 0;
};

// One way to start: startResult is handed to the recording driver, startCall is the first line
// expected in the log, and shown is the text between banner and pause. The name becomes part of
// the test's name, so it must be unique and hold no spaces.
struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* startResult;
    std::string startCall;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StartCase.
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
    // "cls" writes nothing into a file, so the file holds exactly the texts.
    EXPECT_EQ(readFile(outputPath), kWindowsBanner + c.shown + kWindowsPause + kWindowsMenu);
    EXPECT_EQ(calls(), (std::vector<std::string>{c.startCall, "close_ZOR3DOF()"}));
}

// The failed start expects the same pause, menu and single close as the others; only the reported
// text differs.
INSTANTIATE_TEST_SUITE_P(
    Starts, WineStartTest,
    ::testing::Values(
        StartCase{"NoArguments", {}, "1", "start_ZOR3DOF()", kStarted},
        StartCase{"ThreeArguments", {"SIM", "two words", "-"}, "1", "start_ZOR3DOF2(<SIM>,<two words>,<->)",
                  kStarted},
        StartCase{"FailedStart", {}, "0", "start_ZOR3DOF()",
                  windowsText("\nError al arrancar plataforma de movimiento")}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return param.param.name; });

TEST_F(WineConsoleTest, WrongArgumentCountEndsWithStatusOneAndNoDriverCall) {
    start({"one", "two"});
    int status = exitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The accented letter is the single byte 0xE1, not a two-byte UTF-8 sequence. The escape ends
    // there because "m" is no hex digit.
    EXPECT_EQ(readFile(outputPath),
              kWindowsBanner + windowsText("\nError al indicar el numero de par\xe1metros como argumentos de entrada..."));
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

TEST_F(WineConsoleTest, ActionsReadTheirValuesAndCallTheDriver) {
    startAtMenu();
    press("1");
    ASSERT_TRUE(expect(windowsText("\nESPECIFIQUE ID_PLATAFORMA [0=BROADCAST]: ")));
    // One line answers two prompts: platform 3, then command 300. The log shows the command first
    // and reduced to its low byte, 300 - 256 = 44, hence (44,3).
    press("3 300\r");
    ASSERT_TRUE(expect(windowsText("\nINTRODUCIR CODIGO DE COMANDO: \nHECHO. ENTER PARA SEGUIR")));
    press("z");
    ASSERT_TRUE(expect(kWindowsMenu));
    press("5");
    ASSERT_TRUE(expect(windowsText("\nESPECIFIQUE ID_PLATAFORMA [0=BROADCAST]: ")));
    press("2\r1\r0.3\r0.7\r");
    ASSERT_TRUE(expect(windowsText("\nTIPO MOVIMIENTO [0,1,2]: ")));
    press("abc\r2\r");
    // After the refused "abc" the prompt returns and takes the 2. The menu follows directly, with
    // no key wait in between.
    ASSERT_TRUE(expect(windowsText("\nVALOR NO VALIDO\n\nTIPO MOVIMIENTO [0,1,2]: ") + kWindowsMenu));
    press("8");
    ASSERT_TRUE(expect(windowsText("\nESPECIFIQUE ID_PLATAFORMA (0=POR DEFECTO): ")));
    press("0\r");
    ASSERT_TRUE(expect(windowsText("\nSTATUS: 7\nMOTION_TYPE: 2\nOPTIMIZATION_TYPE: 1"
                                   "\nVELOCIDAD BASE:   0.250000\nCURVA ACELERACION: 0.750000"
                                   "\nRUMBLE MODE: 5\nRUMBLE FREQ: 0.125000\nRUMBLE INT: 0.062500"
                                   "\nAXIS 1 POSITION: 1.500000\nAXIS 2 POSITION: 2.500000"
                                   "\nAXIS 3 POSITION: 3.500000")));
    press(" ");
    ASSERT_TRUE(expect(kWindowsMenu));
    EXPECT_EQ(quit() >> 8, 0);
    std::vector<std::string> made = calls();
    ASSERT_GE(made.size(), 3u);
    EXPECT_EQ(made[1], "sendCommand_ZOR3DOF(44,3)");
    // The platform typed first, 2, is logged second. The fractions appear as the nearest floats
    // with nine digits, so 0.3 reads 0.300000012.
    EXPECT_EQ(made[2], "updateMotionParameters_ZOR3DOF(1,2,0.300000012,0.699999988,2)");
}

TEST_F(WineConsoleTest, LiveLoopStepsOnItsKeysOnly) {
    startAtMenu();
    press("6");
    ASSERT_TRUE(expect(windowsText("\nRUMBLE MODE [0-10]: ")));
    press("1 0.5 0.001\r");
    ASSERT_TRUE(expect(windowsText("\n\nIntensidad: 0.001000\nFrecuencia: 0.500000")));
    // Delete arrives as 0xE0 'S': it must not lower the frequency.
    for (const char* key : {"A", "\x1b[3~", "A", "A"}) press(key);
    ASSERT_TRUE(expect(windowsText("\n\nIntensidad: 0.000500\nFrecuencia: 0.500000")));
    ASSERT_TRUE(expect(windowsText("\n\nIntensidad: 0.000500\nFrecuencia: 0.500000")));
    // Each A takes 0.0005 off the intensity: 0.001, 0.0005, unchanged for Delete, about 0, then
    // -0.0005. expect() passes over the frame near zero. The first frame and four keys make the
    // five calls counted below.
    ASSERT_TRUE(expect(windowsText("\n\nIntensidad: -0.000500\nFrecuencia: 0.500000")));
    press("\r");
    ASSERT_TRUE(expect(kWindowsMenu));
    EXPECT_EQ(quit() >> 8, 0);
    std::vector<std::string> rumble;
    for (const std::string& call : calls()) {
        // rfind at position 0 tests for a prefix; the bracket keeps longer function names from
        // matching.
        if (call.rfind("updateRumble_ZOR3DOF(", 0) == 0) rumble.push_back(call);
    }
    ASSERT_EQ(rumble.size(), 5u);
    EXPECT_EQ(rumble[0], "updateRumble_ZOR3DOF(1,0.5,0.00100000005)");
    EXPECT_EQ(rumble[2], rumble[1]);
}

TEST_F(WineConsoleTest, CtrlCClosesTheDriverOnce) {
    startAtMenu();
    press("1");
    ASSERT_TRUE(expect(windowsText("\nESPECIFIQUE ID_PLATAFORMA [0=BROADCAST]: ")));
    press("\x03");
    // Waiting for the end comes first, so that the log is complete when it is read.
    exitStatus();
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "close_ZOR3DOF()"}));
}

// tmux renders what wine draws in the terminal, so the screen can be read as
// a tester sees it.
class WineScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing.
        if (std::string(TMUX_PROGRAM).empty() || std::string(TMUX_PROGRAM).find("NOTFOUND") != std::string::npos) {
            GTEST_SKIP() << "tmux is not installed";
        }
        // The process id gives each test process its own tmux server, so kill-server in TearDown
        // does not end another's.
        server = "zor3dof-wine-" + std::to_string(getpid());
    }
    void TearDown() override { tmux("kill-server"); }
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
    // Unlike expect(), this keeps no mark: it looks at the screen as it is now, so a text still
    // standing there from before matches at once.
    bool waitForScreen(const std::string& text, int timeoutMs = 20000) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            if (screen().find(text) != std::string::npos) return true;
            usleep(20000);
        }
        return false;
    }
    std::string server;
};

TEST_F(WineScreenTest, ClsClearsTheWindowBeforeEachMenu) {
    // Standard output stays on the console here, since a clear can be seen only in a window.
    std::string command = "WINEPREFIX=" WINE_PREFIX " WINEDEBUG=-all " WINE_PROGRAM " " WINDOWS_CONSOLE;
    ASSERT_EQ(tmux("new-session -d -s console -x 100 -y 30 " + shellQuoted(command)), 0);
    ASSERT_TRUE(waitForScreen("*** PULSE PARA CONTINUAR ***"));
    tmux("send-keys -t console x");
    ASSERT_TRUE(waitForScreen("0. SALIR"));
    std::string shown = screen();
    EXPECT_EQ(shown.find("INICIALIZANDO"), std::string::npos) << shown;
    // The first character that is not a line feed must begin the row of stars, so nothing but
    // blank lines stands above the menu.
    EXPECT_EQ(shown.find("***************************\n"), shown.find_first_not_of('\n')) << shown;
    tmux("send-keys -t console 0");
}

}  // namespace
