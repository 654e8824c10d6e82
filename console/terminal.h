// The terminal beneath the console. One file per operating system
// implements it, chosen by the build, on the terminal base (termbase.h),
// which also brackets the driver calls; nothing above calls the operating
// system's terminal functions directly. The terminal layer alone holds the
// input that waits to be read: the system's file keeps the bytes not yet
// read (keys typed ahead), terminal_words.cpp the rest of the typed line.
#ifndef ZOR3DOF_TERMINAL_H
#define ZOR3DOF_TERMINAL_H

#include <cstddef>
#include <string>

#include "line_input.h"

// Saves the terminal settings once, arranges for them to come back on every
// way out, installs the stop handlers (Ctrl+C, terminate, hang-up, closing
// the window) and puts the terminal in key mode. Without a terminal on
// standard input it changes no settings and input is read as it comes.
// Where the system has them, standard descriptors closed at start are
// opened on the null device, and a crash, a broken pipe and a suspend
// (Ctrl+Z) also put the terminal back.
void terminalOpen();

// Puts back the settings saved by terminalOpen (this also happens at exit)
// and ends the process for the stop that was asked for, if any: it returns
// only when no stop signal came. Where a write to standard output can fail
// and did, the run is over too and the process ends with status 1.
void terminalFinish();

// True when text for this terminal is to be written in UTF-8.
bool terminalUsesUtf8();

// Clears the screen and puts the cursor at the top left. Writes nothing
// when standard output is not the terminal.
void clearScreen();

// Each flushes standard output, then waits for one key press and returns
// it (see input_parse.h for the values), or kKeyEnd once input has ended
// or a stop was asked for. readKeyEchoed shows a printable key where the
// user looks, as a terminal's echo would; waitForKey shows nothing.
int waitForKey();
int readKeyEchoed();

// The longest typed line kept whole: far beyond what anyone types or pipes,
// short of what would fill the memory.
constexpr std::size_t kTypedLineLimit = std::size_t{64} << 20;

// Gives the next blank-separated word of the typed line, reading a new line (with the terminal's own echo and line
// editing) when the last one is used up. Returns false when input ends
// first. A line the terminal may have cut short gives an empty word, which
// no number read takes, so none of it is sent.
bool terminalReadWord(std::string* word);

// Flushes standard output, reads one typed line, with the terminal's own
// echo and line editing, and gives it without its end: Line, CutShort (the
// line filled the terminal's line buffer, or was longer than kTypedLineLimit, so
// its end may be missing) or Ended (input ended first, or a stop came). The system's file implements it for terminalReadWord;
// the console reads words, never lines.
LineRead terminalReadLine(std::string* line);

// Drops the rest of the last typed line, so that the next number read
// waits for a new line. Keys typed ahead of the line are kept.
void discardPendingInput();

#endif
