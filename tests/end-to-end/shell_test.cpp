// The console's start, menu, close and every way out, end to end.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "console_fixture.h"

namespace {


// Runs the console as a child process, on a terminal or with piped input, and judges it by the
// text it prints, the way it ends and the calls the recording driver logs. A console that gets
// past its argument check is expected to log close_ZOR3DOF() once and last, whether a key, the end
// of input or a signal ends it. The log is read after the process has ended, when no more calls
// can be added. Tables of cases feed the parameterised tests, whose fixtures add only the steps
// needed to reach the state under test.
struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* startResult;
    std::string startCall;
    const char* shown;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure shows the raw bytes of the struct. It has to stay in the namespace of StartCase.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartTest : public ConsoleTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, ReportsTheStartThenRunsTheMenuAndClosesOnce) {
    const StartCase& c = GetParam();
    // The variable sets the result that the recording driver returns from its start call.
    start(c.arguments, {std::string("ZOR3DOF_REC_START=") + c.startResult});
    ASSERT_TRUE(expectNext(std::string(kBanner) + c.shown + kPause));
    pressKey("\x1b[B");  // any key continues, even one of several bytes
    ASSERT_TRUE(expectNext(std::string(kClear) + kMenu));
    int status = quit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The full list is compared, so a start that failed must also lead to the menu and be followed
    // by a close.
    EXPECT_EQ(calls(), (std::vector<std::string>{c.startCall, "close_ZOR3DOF()"}));
}

// Only the result 1 counts as started; 0, 2 and -1 all give the failure text. The argument with
// \xe1 and %s is neither valid UTF-8 nor harmless as a format string, so it arrives intact only if
// it is passed on untouched. The case names become part of the test names and must be unique,
// without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartTest,
    ::testing::Values(
        StartCase{"NoArguments", {}, "1", "start_ZOR3DOF()", kStarted},
        StartCase{"ThreeArgumentsByteForByte", {"SIM", "two words", "\xe1-%s"}, "1",
                  "start_ZOR3DOF2(<SIM>,<two words>,<\xe1-%s>)", kStarted},
        StartCase{"ResultZero", {}, "0", "start_ZOR3DOF()", kStartFailed},
        StartCase{"ResultTwo", {"a", "b", "c"}, "2", "start_ZOR3DOF2(<a>,<b>,<c>)", kStartFailed},
        StartCase{"ResultMinusOne", {}, "-1", "start_ZOR3DOF()", kStartFailed}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return param.param.name; });

using ArgumentCountTest = ConsoleTest;

TEST_F(ArgumentCountTest, WrongCountEndsWithStatusOneBeforeAnyDriverCall) {
    // No arguments and three arguments are the accepted counts, so these lie between and above
    // them.
    const std::vector<std::string> counts[] = {{"a"}, {"a", "b"}, {"a", "b", "c", "d"}};
    struct Locale {
        const char* setting;
        const char* acute;
    };
    // The same accented letter, as one Latin-1 byte and as two UTF-8 bytes: the message has to
    // follow the encoding of the locale.
    const Locale locales[] = {{"LC_ALL=C", "\xe1"}, {"LC_ALL=C.UTF-8", "\xc3\xa1"}};
    for (const Locale& locale : locales) {
        for (const std::vector<std::string>& arguments : counts) {
            PipedRun run = runPiped(CONSOLE_PROGRAM, arguments,
                                    {locale.setting, "LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR,
                                     "ZOR3DOF_REC_LOG=" + logPath},
                                    "0");
            EXPECT_EQ(run.output, kBanner + argumentCountError(locale.acute));
            ASSERT_TRUE(WIFEXITED(run.waitStatus));
            EXPECT_EQ(WEXITSTATUS(run.waitStatus), 1);
            // The six runs share one log path, so a driver call made by one run would still be
            // seen after the later ones.
            EXPECT_TRUE(calls().empty()) << arguments.size() << " arguments";
        }
    }
}

using MenuTest = ConsoleTest;

TEST_F(MenuTest, KeysWithoutAMeaningRedrawTheMenuAndCallNothing) {
    startAtMenu();
    struct Key {
        std::string bytes;
        std::string echo;
    };
    // Each entry must cause exactly one redraw, even when it has several bytes. Escape followed by
    // 0 would quit if it were read as two keys, and the 1 in \x1b[15~ would choose option 1. The
    // literal "\x1b" "0" is split because a hex escape takes in every hex digit that follows it.
    const Key keys[] = {{"9", "9"},        {"x", "x"},        {" ", " "},
                        {"\r", ""},        {"\x1b[15~", ""},  {"\x1b[A", ""},
                        {"\x1b" "0", ""},  {"\x1bOP", ""},    {"\xc3\xb1", "\xc3\xb1"},
                        // Ctrl+S and Ctrl+Q are keys here, not flow control that freezes the screen.
                        {"\x13", ""},      {"\x11", ""}};
    for (const Key& key : keys) {
        pressKey(key.bytes);
        ASSERT_TRUE(expectNext(key.echo + kClear + kMenu)) << ::testing::PrintToString(key.bytes);
    }
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "close_ZOR3DOF()"}));
}

TEST_F(MenuTest, KeysAndLinesTypedAheadAreHandledInOrder) {
    startAtMenu();
    // The 1 picks the option, "3 300" answers both of its prompts, z leaves the pause, 9 redraws
    // the menu and 0 quits.
    typeBytes(session, "1" "3 300\r" "z" "9" "0");
    ASSERT_TRUE(expect(std::string(kBroadcastIdPrompt) + "3 300\n" + kCommandCodePrompt + kDone));
    EXPECT_EQ(exitStatus(), 0);
    // The call has the code first and the id second. The code 300 does not fit in a byte and is
    // sent as 300 - 256 = 44.
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "sendCommand_ZOR3DOF(44,3)",
                                                 "close_ZOR3DOF()"}));
}

TEST_F(MenuTest, RefusedValuesAreAskedForAgainAndNeverSent) {
    startAtMenu();
    const std::string prompt = kBroadcastIdPrompt;
    pressKey("1");
    ASSERT_TRUE(expect(prompt));
    // The third value is too large for a 32-bit integer, and the last two are not whole numbers;
    // 12abc shows that a valid start is not enough.
    for (const char* refused : {"abc", "12abc", "99999999999", "0,5", "1.5"}) {
        typeLine(refused);
        ASSERT_TRUE(expectNext(std::string(refused) + "\n" + kInvalidValue + prompt));
    }
    // A refusal drops the rest of its line, so the 4 is not taken as the code.
    typeLine("x 4");
    ASSERT_TRUE(expectNext(std::string("x 4\n") + kInvalidValue + prompt));
    typeLine("3");
    ASSERT_TRUE(expectNext(std::string("3\n") + kCommandCodePrompt));
    typeLine("");  // an empty line is no value: the console waits on
    typeLine("300");
    ASSERT_TRUE(expect(kDone));
    pressKey(" ");
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(callsNamed("sendCommand_ZOR3DOF"), std::vector<std::string>{"sendCommand_ZOR3DOF(44,3)"});
}

// The first line has 4090 + 9 = 4099 bytes and is cut. The second has exactly 4095 and loses
// nothing, but it looks the same as a cut line and is refused too. The third, with 4094, is the
// longest that is accepted.
TEST_F(MenuTest, ALineThatFillsTheTerminalLineBufferIsRefusedWhole) {
    struct Case {
        std::string typed;
        const char* sent;  // nullptr: refused
    };
    // Linux keeps 4095 bytes of a line and drops the rest: 12345 of the
    // first line would be left, and must not be taken for the number.
    const Case cases[] = {{std::string(4090, ' ') + "123456789", nullptr},
                          {std::string(4094, ' ') + "5", nullptr},
                          {std::string(4093, ' ') + "6", "getStatus_ZOR3DOF(6)"}};
    startAtMenu();
    const std::string prompt = kBroadcastIdPrompt;
    std::vector<std::string> sent;
    for (const Case& c : cases) {
        pressKey("3");
        ASSERT_TRUE(expect(prompt));
        typeLine(c.typed);
        if (c.sent == nullptr) {
            ASSERT_TRUE(expect(std::string("\n") + kInvalidValue + prompt)) << c.typed.size();
            // A refusal asks again, so a valid id is needed to bring this case to the same status
            // screen as the accepted one.
            typeLine("9");
            sent.push_back("getStatus_ZOR3DOF(9)");
        } else {
            sent.push_back(c.sent);
        }
        ASSERT_TRUE(expect(kPlatformStatusShown + std::string("7")));
        pressKey(" ");
        ASSERT_TRUE(expect(std::string(kClear) + kMenu));
    }
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(callsNamed("getStatus_ZOR3DOF"), sent);
}

struct TypedAheadCase {
    const char* name;
    const char* setUp;  // shell commands run before the console
    std::string typed;  // typed in key mode, before the console asks for the line
    const char* thenTyped;  // typed in line mode after it, when the line is not complete
    const char* shown;
    int sent;
};

void PrintTo(const TypedAheadCase& c, std::ostream* out) { *out << c.name; }

class TypedAheadLineTest : public ConsoleTest, public ::testing::WithParamInterface<TypedAheadCase> {};

TEST_P(TypedAheadLineTest, TheTerminalsEditingCharactersAreApplied) {
    const TypedAheadCase& c = GetParam();
    // With sh -c, the word after the script becomes $0, here the console's path. The exec replaces
    // the shell, so the console keeps its process id and the terminal settings that setUp made.
    launcher = {"/bin/sh", "-c", std::string(c.setUp) + "; exec \"$0\""};
    startAtMenu();
    // The option key and the line go out together, so the line's bytes arrive while the terminal
    // is in key mode and does no editing. The console has to apply the erase characters itself.
    pressKey("3" + c.typed);
    if (*c.thenTyped != '\0') typeLine(c.thenTyped);
    // The prompt must be followed by the edited line alone: typing 12, erase, 3 shows 13, with no
    // trace of the 2.
    ASSERT_TRUE(expect(kBroadcastIdPrompt + std::string(c.shown) + "\n" + kPlatformStatusShown + "7"));
    pressKey(" ");
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(callsNamed("getStatus_ZOR3DOF"),
              std::vector<std::string>{"getStatus_ZOR3DOF(" + std::to_string(c.sent) + ")"});
}

// Ctrl+U drops the whole 99 and leaves 7. In "4 x" the first Ctrl+W removes x and the second
// removes the 4, leaving 8. In the last case 5 is erased and 2 is kept, and the 1 typed later in
// line mode completes 21.
INSTANTIATE_TEST_SUITE_P(
    Edits, TypedAheadLineTest,
    ::testing::Values(TypedAheadCase{"Erase", "true", "12\x7f" "3\r", "", "13", 13},
                      TypedAheadCase{"Kill", "true", "99\x15" "7\r", "", "7", 7},
                      TypedAheadCase{"WordErase", "true", "4 x\x17\x17" "8\r", "", "8", 8},
                      TypedAheadCase{"EraseOfTheTerminalsOwnSetting", "stty erase '^H'", "12\b3\r", "", "13", 13},
                      TypedAheadCase{"PartOfALineThenTheRestInLineMode", "true", "5\x7f" "2", "1", "21", 21}),
    [](const ::testing::TestParamInfo<TypedAheadCase>& param) { return param.param.name; });

TEST_F(MenuTest, EndOfInputAtANumberPromptClosesWithoutSending) {
    startAtMenu();
    pressKey("1");
    typeLine("2");
    ASSERT_TRUE(expect(kCommandCodePrompt));
    // Ctrl+D on an empty line makes the terminal report end of input. The id 2 was already
    // accepted, but without a code nothing may be sent.
    typeLine("\x04");
    int status = exitStatus();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "close_ZOR3DOF()"}));
}

TEST_F(MenuTest, HangUpOfTheTerminalClosesTheDriverOnce) {
    startAtMenu();
    // Closing the master side hangs up the terminal, which sends SIGHUP and also ends the
    // console's input.
    close(session.master);
    // The descriptor number may be given to another file once closed, so it must not be used again
    // through the session.
    session.master = -1;
    int status = exitStatus();
    ASSERT_NE(status, -1) << "the console did not end";
    // Either the hang-up signal or the end of input it brings comes first.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "close_ZOR3DOF()"}));
}

enum class Place { Menu, NumberPrompt, LiveLoop };

struct StopCase {
    const char* name;
    Place place;
    int signalNumber;
    bool typed;  // Ctrl+C typed at the keyboard rather than sent
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopSignalTest : public ConsoleTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // Waits for the terminal mode as well as the text, because a prompt can be visible before the
    // console has switched modes. The signal would otherwise arrive in a state other than the one
    // the case names.
    void goTo(Place place) {
        startAtMenu();
        if (place == Place::NumberPrompt) {
            pressKey("1");
            ASSERT_TRUE(expect(kBroadcastIdPrompt));
            ASSERT_TRUE(waitForLineMode(session, true));
        } else if (place == Place::LiveLoop) {
            pressKey("6");
            typeLine("1 0.5 0.5");
            ASSERT_TRUE(expect(kLoopEnd));
            ASSERT_TRUE(waitForLineMode(session, false));
        }
    }
};

TEST_P(StopSignalTest, EndsWithTheTerminalRestoredAndOneClose) {
    const StopCase& c = GetParam();
    goTo(c.place);
    if (c.typed) {
        typeBytes(session, c.signalNumber == SIGQUIT ? "\x1c" : "\x03");
    } else {
        kill(session.pid, c.signalNumber);
    }
    int status = exitStatus();
    // The console has to die of the signal itself, so that its parent can see the cause; an
    // ordinary exit fails here, whatever its status.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);
    std::vector<std::string> made = calls();
    ASSERT_FALSE(made.empty());
    // In the live loop rumble calls are logged too, so the test checks the last call and the
    // number of closes instead of a fixed list.
    EXPECT_EQ(made.back(), "close_ZOR3DOF()");
    EXPECT_EQ(callsNamed("close_ZOR3DOF").size(), 1u);
    EXPECT_TRUE(callsNamed("sendCommand_ZOR3DOF").empty());
    EXPECT_TRUE(terminalAsFound(session));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignalTest,
    ::testing::Values(StopCase{"InterruptAtMenu", Place::Menu, SIGINT, false},
                      StopCase{"CtrlCTypedAtMenu", Place::Menu, SIGINT, true},
                      StopCase{"TerminateAtMenu", Place::Menu, SIGTERM, false},
                      StopCase{"HangUpAtMenu", Place::Menu, SIGHUP, false},
                      StopCase{"InterruptAtPrompt", Place::NumberPrompt, SIGINT, false},
                      StopCase{"CtrlCTypedAtPrompt", Place::NumberPrompt, SIGINT, true},
                      StopCase{"TerminateAtPrompt", Place::NumberPrompt, SIGTERM, false},
                      StopCase{"HangUpAtPrompt", Place::NumberPrompt, SIGHUP, false},
                      StopCase{"InterruptInLiveLoop", Place::LiveLoop, SIGINT, false},
                      StopCase{"TerminateInLiveLoop", Place::LiveLoop, SIGTERM, false},
                      StopCase{"HangUpInLiveLoop", Place::LiveLoop, SIGHUP, false},
                      StopCase{"QuitTypedAtPrompt", Place::NumberPrompt, SIGQUIT, true}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return param.param.name; });

using PipedInputTest = ConsoleTest;

TEST_F(PipedInputTest, KeysAndNumbersComeFromTheStreamInOrder) {
    PipedRun run = runPiped(CONSOLE_PROGRAM, {},
                            {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath},
                            "x1\n3\n300\nz0");
    ASSERT_TRUE(WIFEXITED(run.waitStatus));
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "sendCommand_ZOR3DOF(44,3)",
                                                 "close_ZOR3DOF()"}));
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "no screen control into a pipe";
    // A pipe has no echo, so the text after the prompt follows it directly, without the typed 300
    // that a terminal would show.
    EXPECT_NE(run.output.find(std::string(kCommandCodePrompt) + kDone),
              std::string::npos);
}

TEST_F(PipedInputTest, AVeryLongLineIsReadWholeInTimeInProportionToItsLength) {
    // Four megabytes of blanks before the number: a read that looked at the
    // line again for every chunk would take most of a minute here.
    const std::string inputPath = directory + "/input.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the console opens it.
    std::ofstream(inputPath) << " 3" << std::string(4 << 20, ' ') << "5\n0";
    // The input comes from a file because a terminal would cut the line at 4095 bytes.
    launcher = {"/bin/sh", "-c", "exec \"$0\" <" + inputPath};
    start();
    // The limit of 20 seconds is the actual check on speed.
    int status = exitStatus(20000);
    // Removed before the assertions, which could leave the test early and the file behind.
    std::remove(inputPath.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"start_ZOR3DOF()", "getStatus_ZOR3DOF(5)", "close_ZOR3DOF()"}));
}

TEST_F(PipedInputTest, EndOfStreamAnywhereClosesOnceWithStatusZero) {
    for (const char* input : {"", " ", "1\n5\n", "6\n1 0.5 0.5\nQQ", "1\n5\n3"}) {
        // Each round starts without a log, so the single close counted below belongs to this input
        // alone.
        std::remove(logPath.c_str());
        PipedRun run = runPiped(CONSOLE_PROGRAM, {},
                                {"LD_LIBRARY_PATH=" RECORDING_DRIVER_DIR, "ZOR3DOF_REC_LOG=" + logPath},
                                input);
        ASSERT_TRUE(WIFEXITED(run.waitStatus)) << input;
        EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << input;
        EXPECT_EQ(callsNamed("close_ZOR3DOF").size(), 1u) << input;
        EXPECT_EQ(calls().back(), "close_ZOR3DOF()") << input;
    }
}

}  // namespace
