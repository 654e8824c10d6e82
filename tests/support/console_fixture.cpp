#include "console_fixture.h"

#include <cstdio>

std::string onScreen(const std::string& text) { return withCrLf(text); }

void ConsoleTest::start(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment) {
    std::vector<std::string> variables = environment;
    variables.push_back("LD_LIBRARY_PATH=" + driverDirectory);
    variables.push_back("ZOR3DOF_REC_LOG=" + logPath);
    variables.push_back("ZOR3DOF_REC_RELEASE=" + releasePath());
    if (launcher.empty()) {
        ASSERT_TRUE(startInTerminal(session, CONSOLE_PROGRAM, arguments, variables));
        return;
    }
    std::vector<std::string> launched(launcher.begin() + 1, launcher.end());
    launched.push_back(CONSOLE_PROGRAM);
    launched.insert(launched.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(startInTerminal(session, launcher.front(), launched, variables));
}

::testing::AssertionResult ConsoleTest::expect(const std::string& text, int timeoutMs) {
    if (waitForText(session, onScreen(text), timeoutMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no " << ::testing::PrintToString(onScreen(text)) << " after "
           << ::testing::PrintToString(session.output.substr(session.mark));
}

::testing::AssertionResult ConsoleTest::expectNext(const std::string& text, int timeoutMs) {
    std::size_t from = session.mark;
    ::testing::AssertionResult found = expect(text, timeoutMs);
    if (!found) return found;
    std::size_t at = session.mark - onScreen(text).size();
    if (at == from) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "unexpected " << ::testing::PrintToString(session.output.substr(from, at - from))
           << " before " << ::testing::PrintToString(onScreen(text));
}

void ConsoleTest::pressKey(const std::string& bytes) {
    ASSERT_TRUE(waitForLineMode(session, false)) << "the console never waited for a key";
    typeBytes(session, bytes);
}

void ConsoleTest::typeLine(const std::string& text) {
    ASSERT_TRUE(waitForLineMode(session, true)) << "the console never waited for a line";
    typeBytes(session, text + "\r");
}

void ConsoleTest::startAtMenu(const std::vector<std::string>& environment) {
    start({}, environment);
    ASSERT_TRUE(expect(kPause));
    pressKey(" ");
    ASSERT_TRUE(expect(std::string(kClear) + kMenu));
}

int ConsoleTest::quit() {
    pressKey("0");
    return exitStatus();
}

int ConsoleTest::exitStatus(int timeoutMs) { return waitForExit(session, timeoutMs); }
