// The live view's terminal and its wait for something to happen: a key, a
// change to the trace file, a new terminal size or the end of the session
// at the terminal. One file per system implements it.
#ifndef ZOR3DOF_VIEW_TERMINAL_H
#define ZOR3DOF_VIEW_TERMINAL_H

#include <string>

// Takes keys one at a time without echo, switches to a screen of its own
// with the cursor hidden, and starts watching the trace file (which may not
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
