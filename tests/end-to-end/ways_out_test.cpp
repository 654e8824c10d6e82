// The console's other ways out, end to end: a screen kept up to date while
// the driver works, standard output that breaks, drivers that hang or
// crash inside a call; and the session viewer's live view, which must give
// the terminal back as it found it whatever ends it.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "console_fixture.h"

namespace {

// Helpers shared by the tests here. A test starts the console in a terminal session, steers it to
// a known point, disturbs it, and then judges the end by the wait status, the driver's call log
// and the state of the terminal. The helpers poll up to a deadline and keep reading the session's
// output as they wait, so a console with much to print does not block on a full terminal.
class WaysOutTest : public ConsoleTest {
protected:
    // Waits until the driver has logged the line.
    ::testing::AssertionResult driverLogged(const std::string& line, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // The log is fetched afresh each round and must hold the whole line, arguments
            // included. An entry logged before the wait began counts too.
            for (const std::string& call : calls()) {
                if (call == line) return ::testing::AssertionSuccess();
            }
            readOutput(session, 5);
        }
        return ::testing::AssertionFailure() << "the driver never logged " << line;
    }

    // Waits until the signal sent to the console is no longer pending while
    // the console lives on: a handler took it, rather than a mask holding it.
    ::testing::AssertionResult signalTaken(int signalNumber, int timeoutMs = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The kernel's masks count from bit 0 for signal 1, so SIGHUP (1) is 0x1 and SIGTERM (15)
        // is 0x4000.
        unsigned long long bit = 1ull << (signalNumber - 1);
        while (std::chrono::steady_clock::now() < deadline) {
            // Opened anew each round to get a fresh snapshot. If the process is gone the open
            // fails, no line is read and alive stays false.
            std::ifstream status("/proc/" + std::to_string(session.pid) + "/status");
            unsigned long long pending = 0;
            bool alive = false;
            for (std::string line; std::getline(status, line);) {
                // A process that has ended but has not been waited for still has a status file, so
                // its state has to be looked at as well.
                if (line.rfind("State:", 0) == 0) alive = line.find("zombie") == std::string::npos;
                // SigPnd covers the thread and ShdPnd the whole process, which is where kill()
                // puts a signal. Both labels are 7 characters long, hence the offset below.
                if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
                    pending |= std::strtoull(line.c_str() + 7, nullptr, 16);
                }
            }
            // Tested before the mask: a vanished process leaves pending at 0 and would otherwise
            // pass as having taken the signal.
            if (!alive) return ::testing::AssertionFailure() << "the console ended";
            if ((pending & bit) == 0) return ::testing::AssertionSuccess();
            readOutput(session, 5);
        }
        return ::testing::AssertionFailure() << "signal " << signalNumber << " stayed pending";
    }

    // Goes to option 3, whose getStatus_ZOR3DOF call the faulty driver spoils.
    void callGetStatus(const std::string& fault) {
        driverDirectory = FAULTY_DRIVER_DIR;
        // The exec keeps the process id, so signals sent to session.pid reach the console itself
        // and the wait status is the console's own, not a shell's.
        launcher = {"/bin/sh", "-c", "ulimit -c 0; exec \"$0\""};  // no core files
        startAtMenu({"ZOR3DOF_FAULT=getStatus_ZOR3DOF:" + fault});
        pressKey("3");
        typeLine("1");
        // Once this line is logged the driver has been entered, so whatever the caller sends next
        // arrives during or after the call, not before it.
        ASSERT_TRUE(driverLogged("getStatus_ZOR3DOF(1)"));
    }

    // Takes the raw wait status. A console that caught the signal and then exited with 128 plus
    // its number would fail here, since it must really die of the signal.
    void expectSignalled(int status, int signalNumber) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
    }
};

struct BlockedCallCase {
    const char* name;
    const char* entryPoint;
    const char* menuKey;  // "" to stay at the start
    const char* line;
    const char* call;
    std::string shown;  // on screen while the call blocks
};

// Without this, GoogleTest describes the parameter in its messages by the raw bytes of the struct.
void PrintTo(const BlockedCallCase& c, std::ostream* out) { *out << c.name; }

class BlockedCallTest : public WaysOutTest, public ::testing::WithParamInterface<BlockedCallCase> {};

TEST_P(BlockedCallTest, EverythingPrintedBeforeTheCallIsOnScreenWhileItRuns) {
    const BlockedCallCase& c = GetParam();
    std::vector<std::string> environment = {std::string("ZOR3DOF_REC_BLOCK=") + c.entryPoint};
    // The start call comes before the menu, so waiting for the menu with that call blocked would
    // never succeed.
    if (*c.menuKey == '\0') {
        start({}, environment);
    } else {
        startAtMenu(environment);
        pressKey(c.menuKey);
        typeLine(c.line);
    }
    // The driver is released only further down, so text left in a buffer until the call returns
    // would time out here.
    ASSERT_TRUE(expect(c.shown));
    ASSERT_TRUE(driverLogged(c.call));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the test goes on.
    std::ofstream(releasePath()) << "go";
    if (*c.menuKey == '\0') {
        ASSERT_TRUE(expect(std::string(kStarted) + kPause));
        pressKey(" ");
    } else {
        pressKey("\r");
    }
    ASSERT_TRUE(expect(std::string(kClear) + kMenu));
    EXPECT_EQ(quit(), 0);
}

// In the ManualRumble case, key 6 and the line "1 0.5 0.5" must lead to the logged call
// updateRumble_ZOR3DOF(1,0.5,0.5), with the values and the loop's closing text already shown.
INSTANTIATE_TEST_SUITE_P(
    Calls, BlockedCallTest,
    ::testing::Values(BlockedCallCase{"Start", "start_ZOR3DOF", "", "", "start_ZOR3DOF()", kBanner},
                      BlockedCallCase{"ManualRumble", "updateRumble_ZOR3DOF", "6", "1 0.5 0.5",
                                      "updateRumble_ZOR3DOF(1,0.5,0.5)",
                                      manualRumbleValues(0.5f, 0.5f) + kLoopEnd},
                      BlockedCallCase{"RumbleEffect", "playRumble_ZOR3DOF", "7", "3 0.5", "playRumble_ZOR3DOF(3,0.5)",
                                      kModulationKeys + std::string(kLoopEnd)}),
    [](const ::testing::TestParamInfo<BlockedCallCase>& param) { return param.param.name; });

struct BrokenPipeCase {
    const char* name;
    const char* before;  // shell commands run before the console
    // A shell reports death by a signal as 128 plus its number: SIGPIPE is 13, so 141.
    int status;          // as the shell reports it
};

void PrintTo(const BrokenPipeCase& c, std::ostream* out) { *out << c.name; }

class BrokenPipeTest : public WaysOutTest, public ::testing::WithParamInterface<BrokenPipeCase> {};

TEST_P(BrokenPipeTest, AReaderOfTheOutputThatGoesAwayEndsTheRunLikeAStop) {
    // As from a shell; a piped run earlier in this process left it ignored.
    std::signal(SIGPIPE, SIG_DFL);
    // Bash is needed for PIPESTATUS, whose first entry is the console's status rather than that of
    // head. There is no exec, because the shell must outlive the console to print it.
    launcher = {"/bin/bash", "-c",
                std::string(GetParam().before) +
                    "\"$0\" | head -c 10 >/dev/null; echo \"status=${PIPESTATUS[0]}\""};
    start();
    // The keys redraw the menu until a write finds the reader gone.
    bool ended = false;
    for (int tries = 0; tries < 50 && !ended; ++tries) {
        ended = waitForText(session, "status=", 100);
        bool lineMode = true;
        bool echo = true;
        // A key is typed only while the console has line mode off; before or after that it would
        // go to the shell's terminal instead. If the mode cannot be read, nothing is typed.
        if (!ended && terminalLineModeNow(session, &lineMode, &echo) && !lineMode) typeBytes(session, " ");
    }
    ASSERT_TRUE(ended);
    // The newline belongs to the match, so an expected 1 is not satisfied by the first digit of
    // 141.
    ASSERT_TRUE(expectNext(std::to_string(GetParam().status) + "\n"));
    // This is the shell's own status, 0 from its final echo; the console's was checked above.
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "close_ZOR3DOF()"}));
    EXPECT_TRUE(terminalAsFound(session));
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, BrokenPipeTest,
    ::testing::Values(BrokenPipeCase{"EndsBySigpipe", "", 128 + SIGPIPE},
                      // An ignored SIGPIPE stays ignored: the write error ends the run.
                      BrokenPipeCase{"IgnoredByTheCaller", "trap '' PIPE; ", 1}),
    [](const ::testing::TestParamInfo<BrokenPipeCase>& param) { return param.param.name; });

TEST_F(WaysOutTest, OutputThatCannotBeWrittenEndsTheRunWithStatusOne) {
    // Every write to /dev/full fails with "no space left", so the run must end without a key being
    // typed.
    launcher = {"/bin/sh", "-c", "exec \"$0\" >/dev/full"};
    start();
    int status = exitStatus();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "close_ZOR3DOF()"}));
    EXPECT_TRUE(terminalAsFound(session));
}

class ReturningCallTest : public WaysOutTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReturningCallTest, AStopDuringACallIsHonouredOnceTheCallReturns) {
    callGetStatus("hang");
    kill(session.pid, GetParam());
    // Must come before the release: otherwise a signal masked for the length of the call would be
    // delivered afterwards and look the same.
    ASSERT_TRUE(signalTaken(GetParam())) << "the stop was held back during the call";
    std::ofstream(releasePath()) << "go";
    // The interrupted call's result is still shown before the console closes the driver and dies
    // of the signal.
    ASSERT_TRUE(expect(kPlatformStatusShown + std::string("7")));
    expectSignalled(exitStatus(), GetParam());
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "getStatus_ZOR3DOF(1)", "close_ZOR3DOF()"}));
    EXPECT_TRUE(terminalAsFound(session));
}

// A hang-up leaves the driver a few seconds to return before it counts as hung.
INSTANTIATE_TEST_SUITE_P(Stops, ReturningCallTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return param.param == SIGHUP ? std::string("HangUp") : std::string("Terminate");
                         });

struct HungCallCase {
    const char* name;
    int first;
    std::string second;  // a signal's name or the key typed; "" when the first must end the run
    // Where there is a second stop, it decides the signal the console dies of: SIGINT followed by
    // SIGHUP ends with SIGHUP.
    int endsWith;
};

void PrintTo(const HungCallCase& c, std::ostream* out) { *out << c.name; }

class HungCallTest : public WaysOutTest, public ::testing::WithParamInterface<HungCallCase> {
protected:
    // The two names are sent with kill; anything else is typed as it stands. On a terminal \x03 is
    // Ctrl-C, which stands for SIGINT, and \x1c is Ctrl-\, which stands for SIGQUIT.
    void send(const std::string& what) {
        if (what == "SIGINT") {
            kill(session.pid, SIGINT);
        } else if (what == "SIGHUP") {
            kill(session.pid, SIGHUP);
        } else {
            typeBytes(session, what);
        }
    }
};

TEST_P(HungCallTest, ASecondStopEndsAtOnceWithTheTerminalBackAndNoClose) {
    const HungCallCase& c = GetParam();
    callGetStatus("hang");
    kill(session.pid, c.first);
    if (!c.second.empty()) {
        // Standard signals do not queue: a second SIGINT sent while the first is pending would
        // merge with it, and the console would see a single stop.
        ASSERT_TRUE(signalTaken(c.first)) << "the first stop must wait for the call";
        send(c.second);
    }
    // The driver is never released here, so the limit must outlast the time the console itself
    // allows after a lone hang-up.
    expectSignalled(exitStatus(10000), c.endsWith);
    EXPECT_TRUE(expect(kDriverHungLine));
    EXPECT_TRUE(callsNamed("close_ZOR3DOF").empty());
    EXPECT_TRUE(terminalAsFound(session));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, HungCallTest,
    ::testing::Values(HungCallCase{"InterruptTwice", SIGINT, "SIGINT", SIGINT},
                      HungCallCase{"InterruptThenCtrlCTyped", SIGINT, "\x03", SIGINT},
                      HungCallCase{"TerminateThenQuitTyped", SIGTERM, "\x1c", SIGQUIT},
                      HungCallCase{"InterruptThenHangUp", SIGINT, "SIGHUP", SIGHUP},
                      // Nobody is left to send a second stop: the call counts as hung after a while.
                      HungCallCase{"HangUpAlone", SIGHUP, "", SIGHUP}),
    [](const ::testing::TestParamInfo<HungCallCase>& param) { return param.param.name; });

TEST_F(WaysOutTest, ClosingTheTerminalDuringAHungCallEndsTheProgram) {
    callGetStatus("hang");
    // Closing the master side makes the kernel hang up the terminal, so SIGHUP arrives without a
    // kill.
    close(session.master);
    // Marks the descriptor as gone, since its number may be reused. With no terminal left, this
    // test cannot check its state.
    session.master = -1;
    expectSignalled(exitStatus(10000), SIGHUP);
    EXPECT_TRUE(callsNamed("close_ZOR3DOF").empty());
}

struct CrashCase {
    // Serves both as the fault handed to the driver and as the test's name, so it must be a valid
    // name.
    const char* fault;
    int signalNumber;
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.fault; }

class DriverCrashTest : public WaysOutTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(DriverCrashTest, PutsTheTerminalBackAndDiesOfTheSignalWithoutAClose) {
    callGetStatus(GetParam().fault);
    expectSignalled(exitStatus(), GetParam().signalNumber);
    // The exact list also shows that the driver logged the call before it crashed, and that
    // nothing was called after it.
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "getStatus_ZOR3DOF(1)"}));
    EXPECT_TRUE(terminalAsFound(session));
}

INSTANTIATE_TEST_SUITE_P(Faults, DriverCrashTest,
                         ::testing::Values(CrashCase{"segv", SIGSEGV}, CrashCase{"bus", SIGBUS},
                                           CrashCase{"fpe", SIGFPE}, CrashCase{"ill", SIGILL},
                                           CrashCase{"abort", SIGABRT}),
                         [](const ::testing::TestParamInfo<CrashCase>& param) { return param.param.fault; });

// Switches to the alternate screen and hides the cursor; the leaving sequence undoes both in
// reverse order.
const char kViewScreenEnter[] = "\x1b[?1049h\x1b[?25l";
const char kViewScreenLeave[] = "\x1b[?25h\x1b[?1049l";

struct ViewEndCase {
    const char* name;
    int signalNumber;
    bool endsBySignal;  // false: the view ends as after q; true: by the signal, as whoever sent it expects
};

void PrintTo(const ViewEndCase& c, std::ostream* out) { *out << c.name; }

class ViewWaysOutTest : public WaysOutTest, public ::testing::WithParamInterface<ViewEndCase> {};

TEST_P(ViewWaysOutTest, EverySignalThatEndsTheLiveViewLeavesTheTerminalAsFound) {
    const ViewEndCase& c = GetParam();
    std::string shell = "ulimit -c 0; exec \"$0\" " + shellQuoted(directory + "/trace.txt");
    ASSERT_TRUE(startInTerminal(session, "/bin/sh", {"-c", shell, VIEWER_PROGRAM}, {}));
    ASSERT_TRUE(waitForText(session, "waiting for the file to be written"));
    // Text and mode are both awaited, so the signal arrives when there is a changed terminal to
    // restore.
    ASSERT_TRUE(waitForLineMode(session, false));
    kill(session.pid, c.signalNumber);
    int status = waitForExit(session);
    if (c.endsBySignal) {
        expectSignalled(status, c.signalNumber);
    } else {
        EXPECT_TRUE(WIFEXITED(status)) << status;
    }
    EXPECT_TRUE(terminalAsFound(session)) << "echo and line mode are back";
    std::size_t left = session.output.rfind(kViewScreenLeave);
    // Has to stop the test here: npos is the largest value, so the comparison below would pass for
    // a screen never left. If the entry is missing instead, that comparison fails.
    ASSERT_NE(left, std::string::npos) << "the view's own screen is left";
    EXPECT_LT(session.output.rfind(kViewScreenEnter), left);
}

// The crash signals are sent from outside here, not raised by a fault, and must still end the
// viewer by that signal.
INSTANTIATE_TEST_SUITE_P(
    Signals, ViewWaysOutTest,
    ::testing::Values(ViewEndCase{"Interrupt", SIGINT, false}, ViewEndCase{"Terminate", SIGTERM, true},
                      ViewEndCase{"HangUp", SIGHUP, true}, ViewEndCase{"Quit", SIGQUIT, false},
                      ViewEndCase{"Segv", SIGSEGV, true}, ViewEndCase{"Bus", SIGBUS, true},
                      ViewEndCase{"Fpe", SIGFPE, true}, ViewEndCase{"Ill", SIGILL, true},
                      ViewEndCase{"Abort", SIGABRT, true}),
    [](const ::testing::TestParamInfo<ViewEndCase>& param) { return param.param.name; });

}  // namespace
