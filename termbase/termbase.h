// The base beneath every program that runs from a terminal and calls the
// driver or takes the screen over: the console, the session viewer's live
// view and the plan runner. It saves the terminal once and gives it back on
// every way out, turns stops into a flag that the program reads in its own
// time, brackets driver calls so that a driver that never returns cannot
// keep the program from ending, and waits for input or time without missing
// a stop. One file per operating system implements it, chosen by the build.
#ifndef ZOR3DOF_TERMBASE_H
#define ZOR3DOF_TERMBASE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Opens the null device on standard descriptors closed at start (POSIX), so
// that no file the driver opens takes their place; notes whether standard
// input and output are terminals and saves the terminal's settings; installs
// the handlers and arranges for termbaseRestore to run at exit. A stop
// (POSIX: Ctrl+C, terminate, hang-up, Ctrl+\, broken pipe; Windows: Ctrl+C,
// Ctrl+Break, closing the window) is only noted. A crash (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) puts the terminal back and ends by its signal.
// Ctrl+Z gives the shell the terminal as it was found and, after fg, sets
// the program's mode and screen again and asks for a redraw. A signal that
// was ignored at start stays ignored. Calls after the first do nothing.
void termbaseOpen();

// Whether standard input (with its settings saved) and standard output are
// a terminal (Windows: a console). False before termbaseOpen.
bool termbaseInputIsTerminal();
bool termbaseOutputIsTerminal();

// Whether standard output shows terminal escape sequences (ESC [ ...) as
// what they do rather than as text: a terminal, a pipe or a file (whose
// reader decides), and a Windows console that took virtual terminal
// processing at open; false for an older console that does not have it.
bool termbaseInterpretsEscapes();

// Blanks the line the cursor is on and puts the cursor at its start,
// through standard output's stream: an erase sequence where escapes are
// interpreted, else a carriage return, spaces to the end of the line and
// a carriage return again.
void termbaseEraseLine();

// The width of standard output's terminal (Windows: its console's window)
// in columns; 80 when it is not one or does not say.
int termbaseColumns();

enum TermBaseMode {
    kTermBaseAsFound,
    // One key at a time without echo; Enter reads as 13, Ctrl+C is still a
    // stop, Ctrl+S and Ctrl+Q are keys; output keeps its line ends.
    kTermBaseKeys,
    // The terminal's own line editing and echo.
    kTermBaseLine,
};

// Puts the terminal of standard input in the mode, keeping keys typed
// ahead. Does nothing when standard input is not a terminal.
void termbaseSetMode(TermBaseMode mode);

// Writes enter to standard output now (such as the alternate screen and a
// hidden cursor) and leave on every way out; after Ctrl+Z and fg, enter is
// written again. Both texts must live as long as the program.
void termbaseTakeScreen(const char* enter, const char* leave);

// Writes the leave text and puts back the settings found at open. Safe to
// call again; it also runs at exit.
void termbaseRestore();

// True once a stop was asked for, by a signal, the console or
// termbaseAskStop.
bool termbaseStopAsked();

// The signal of the first stop asked for (POSIX), 0 for none and on
// systems without signals.
int termbaseStopSignal();

// Asks for a stop as Ctrl+C would: for a Ctrl+C that reaches the program as
// a key.
void termbaseAskStop();

// Flushes standard output; false when it cannot be written (a closed pipe,
// a full disk), which termbaseOutputFailed remembers.
bool termbaseFlushOutput();
bool termbaseOutputFailed();

// Writes all the bytes, going on after interruptions, and stops at the
// first error. stream: 1 standard output, 2 standard error, 0 (POSIX) the
// terminal of standard input.
void termbaseWriteAll(int stream, const char* bytes, std::size_t length);

// A descriptor (POSIX) or a waitable handle (Windows), as an integer.
typedef std::intptr_t TermBaseWaitable;

constexpr int kTermBaseTimeout = -1;
constexpr int kTermBaseStopped = -2;
constexpr int kTermBaseRedraw = -3;  // back after fg, or the window changed size
constexpr int kTermBaseFailed = -4;  // the wait itself failed: take it as the end of input
constexpr int kTermBaseWoken = -5;   // termbaseWake was called

// Waits until one of the waitables can be read, at most timeoutMs (-1: no
// limit), and gives its index, or one of the values above. A stop asked
// for before or during the wait ends it: there is no moment in which one
// is missed.
int termbaseWait(const TermBaseWaitable* waitables, int count, int timeoutMs);

// Sleeps for the time unless a stop comes first: false when one did.
bool termbaseSleep(int milliseconds);

// Reads what standard input has, up to size bytes, waiting at most
// timeoutMs (-1: no limit; on a Windows console, a line typed but not
// ended when the time is up is dropped). Gives the
// number of bytes, 0 at the end of input (end of file, a hang-up, a read
// error), kTermBaseTimeout or kTermBaseStopped.
long termbaseReadInput(char* buffer, std::size_t size, int timeoutMs);

// Wakes the wait or read of standard input under way on the program's
// thread, or else the next one to begin, from any thread: termbaseWait and
// termbaseReadInput return kTermBaseWoken (on a Windows console, a line
// typed but not ended is dropped); termbaseSleep sleeps on. For input of the
// program's own beside its terminal (a station's browser panel), which a
// wait must not sleep through: it looks at that input before each wait.
void termbaseWake();

// Bracket a read of the console that the program makes by its own means
// (Windows: _getch), so that a stop wakes it. POSIX needs nothing.
void termbaseOwnReadBegins();
void termbaseOwnReadEnds();

// Bracket every driver call. The first flushes standard output, so that
// every text printed before the call is on screen while the driver works.
// A stop asked for during the call is honoured once it returns (the program
// sees termbaseStopAsked); a second stop while the same call still runs ends
// the program at once, with the terminal restored, by that stop's signal,
// and with the line "El driver no ha vuelto de la llamada: no se ha cerrado"
// on standard error. A hang-up (POSIX), after which nobody can send a
// second stop, does the same to a call still running 3 s later; a closing
// window (Windows) to one still running 4 s later. No system call but the
// flush.
void termbaseDriverCallBegins();
void termbaseDriverCallEnds();

// One driver call inside the brackets.
template <typename Result, typename... Parameters, typename... Arguments>
Result termbaseCallDriver(Result (*entryPoint)(Parameters...), Arguments... arguments) {
    termbaseDriverCallBegins();
    if constexpr (std::is_void_v<Result>) {
        entryPoint(arguments...);
        termbaseDriverCallEnds();
    } else {
        Result result = entryPoint(arguments...);
        termbaseDriverCallEnds();
        return result;
    }
}

// Flushes standard output, restores the terminal, and ends the process the
// way the stop asked for would have (POSIX: by its signal; Windows: with the
// status of a Ctrl+C, 0xC000013A). Without a stop it ends with status 1
// when standard output could not be written, and otherwise returns. Call it
// once the driver is closed.
void termbaseFinish();

#endif
