// The terminal beneath the console operations. One file per operating
// system implements it, chosen by the build; nothing above calls the
// operating system's terminal functions directly.
#ifndef ZOR3DOF_TERMINAL_H
#define ZOR3DOF_TERMINAL_H

#include <string>

// Saves the terminal settings once, arranges for them to come back on every
// way out, installs the stop handlers (Ctrl+C, terminate, hang-up, closing
// the window) and puts the terminal in key mode. Without a terminal on
// standard input it changes no settings and input is read as it comes.
void terminalOpen();

// Puts back the settings saved by terminalOpen (this also happens at exit)
// and ends the process for the stop that was asked for, if any: it returns
// only when no stop signal came.
void terminalFinish();

// True once input has ended or a stop was asked for. Every later read then
// returns at once with nothing.
bool terminalEnded();

// Waits for one key press and returns it (see input_parse.h for the values),
// without echo; the key's bytes go to *keyBytes when it is given.
int terminalReadKey(std::string* keyBytes);

// Shows key bytes where the user looks, as a terminal's echo would.
void terminalEcho(const std::string& bytes);

// Reads one typed line, with the terminal's own echo and line editing, and
// returns it without its end. Returns false when input ends first.
bool terminalReadLine(std::string* line);

// Clears the screen and puts the cursor at the top left.
void terminalClear();

// True when text for this terminal is to be written in UTF-8.
bool terminalUsesUtf8();

#endif
