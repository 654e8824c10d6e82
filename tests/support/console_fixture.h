// A test case's console: the real program on the recording driver, in a
// pseudo-terminal, with helpers that wait for the screen and the terminal
// mode before they type.
#ifndef ZOR3DOF_CONSOLE_FIXTURE_H
#define ZOR3DOF_CONSOLE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_session.h"
#include "console_texts.h"
#include "recorder_support.h"
#include "session_fixture.h"

// The text as the terminal shows it: each line feed becomes CR LF.
std::string onScreen(const std::string& text);

class ConsoleTest : public SessionTest {
protected:
    // Starts the console; the variables go to the recording driver.
    void start(const std::vector<std::string>& arguments = {},
               const std::vector<std::string>& environment = {});
    // Waits for the text (line feeds as the terminal shows them).
    ::testing::AssertionResult expect(const std::string& text, int timeoutMs = 5000);
    // Waits for the exact bytes since the last expectation.
    ::testing::AssertionResult expectNext(const std::string& text, int timeoutMs = 5000);
    // Types a key once the console waits for keys.
    void pressKey(const std::string& bytes);
    // Types a line once the console waits for a line.
    void typeLine(const std::string& text);
    // Starts the console and goes past the start-up pause to the menu.
    void startAtMenu(const std::vector<std::string>& environment = {});
    // Chooses menu option 0 and waits for the end; returns the wait status.
    int quit();
    int exitStatus(int timeoutMs = 5000);

    std::string driverDirectory = RECORDING_DRIVER_DIR;  // the driver the console loads
    // A program the console is started through, with its first arguments,
    // such as {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-"}: the console's path
    // and arguments follow them. Empty: the console is started directly.
    std::vector<std::string> launcher;
};

#endif
