// Runs the real console for a test: in a pseudo-terminal, as a person at a
// keyboard would, or with its standard input fed from a pipe. Waits are
// bounded by deadlines, never by fixed sleeps.
#ifndef ZOR3DOF_CONSOLE_SESSION_H
#define ZOR3DOF_CONSOLE_SESSION_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "test_files.h"

struct ConsoleSession {
    pid_t pid = -1;
    int master = -1;
    std::string output;     // every byte the console wrote so far
    std::size_t mark = 0;   // where the next waitForText starts looking
    int waitStatus = -1;
};

// Starts the program with the arguments in a new pseudo-terminal, with the
// variables (NAME=value) added to the environment.
bool startInTerminal(ConsoleSession& session, const std::string& program,
                     const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment);

// Waits until the text appears after the mark, then moves the mark past it.
bool waitForText(ConsoleSession& session, const std::string& text, int timeoutMs = 5000);

// Waits until the terminal is in line mode (ICANON on) or key mode (off).
bool waitForLineMode(ConsoleSession& session, bool lineMode, int timeoutMs = 5000);

void typeBytes(ConsoleSession& session, const std::string& bytes);

// Types the bytes as the terminal takes them, reading what the program
// writes meanwhile, until the text has appeared `times` times after the
// mark; each sighting moves the mark past it. For long runs of keys typed
// ahead, where the program may fill the terminal before it has read them.
bool typeUntilText(ConsoleSession& session, const std::string& bytes, const std::string& text,
                   std::size_t times = 1, int timeoutMs = 10000);

// Reads whatever the program writes within the time, so that it never
// blocks on a full terminal.
void readOutput(ConsoleSession& session, int timeoutMs);

// Waits for the program to end, reading what it still writes; kills it
// after the deadline. Returns the wait status, or -1 when it had to be killed.
int waitForExit(ConsoleSession& session, int timeoutMs = 5000);

// The settings of the terminal as the program left them.
bool terminalLineModeNow(ConsoleSession& session, bool* lineMode, bool* echo);

// True when the terminal is as a terminal is found: line mode, echo, and
// Ctrl+S and Ctrl+Q for flow control.
bool terminalAsFound(ConsoleSession& session);

// Waits until the text appears in the file (where the program writes its
// output) after *mark, then moves *mark past it, reading the terminal
// meanwhile so that the program never blocks on it. *written gets what
// the file held at the last look.
bool waitForTextInFile(ConsoleSession& session, const std::string& path, const std::string& text,
                       std::size_t* mark, int timeoutMs, std::string* written);

struct PipedRun {
    int waitStatus = -1;
    std::string output;
};

// Runs the program with standard input fed from the text and standard
// output collected from a pipe.
PipedRun runPiped(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::string& input,
                  int timeoutMs = 5000);

#endif
