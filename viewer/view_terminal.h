// The live view's terminal and its wait for something to happen: a key, a
// change to the trace file, a new terminal size or the end of the session
// at the terminal. One file per system implements it.
#ifndef ZOR3DOF_VIEW_TERMINAL_H
#define ZOR3DOF_VIEW_TERMINAL_H

#include <string>

// Takes keys one at a time without echo, switches to a screen of its own
// with the cursor hidden (a console that shows escape sequences as text is
// blanked through its own calls instead), and starts watching the trace file (which may not
// exist yet), on the terminal base (termbase.h): every way out gives the
// terminal back as it was found, and after Ctrl+Z and fg the view's mode
// and screen come back. False with the reason when standard input and
// output are not a terminal.
bool viewTerminalOpen(const char* tracePath, std::string* error);

// Gives the terminal back as it was found. Safe to call more than once; it
// also runs at exit.
void viewTerminalRestore();

void viewTerminalSize(int* columns, int* rows);

void viewTerminalWrite(const std::string& bytes);

// Whether the screen acts on escape sequences (termbaseInterpretsEscapes):
// a console that shows them as text gets frames without them.
bool viewTerminalInterpretsEscapes();

// Puts the cursor at the window's top left corner for a frame written
// without escape sequences.
void viewTerminalHome();

// The signal that ended the view when it was SIGTERM or SIGHUP, 0 for any
// other way out. After viewTerminalRestore the program ends by it, so that
// whoever sent it sees it did.
int viewTerminalEndSignal();

enum ViewEvent {
    kViewTimeout,
    kViewKey,
    kViewFileChanged,
    kViewResized,  // a new size, or back after Ctrl+Z and fg: draw it all again
    kViewEnd,      // Ctrl+C, Ctrl+\, a terminate or hang-up signal, or the terminal went away
};

// Waits up to the time (-1: for as long as it takes) without using the
// processor. A key comes back in *key.
ViewEvent viewTerminalWait(int timeoutMs, char* key);

#endif
