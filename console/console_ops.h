// The console operations: the only ways the actions touch the terminal
// apart from formatted printing to standard output.
#ifndef ZOR3DOF_CONSOLE_OPS_H
#define ZOR3DOF_CONSOLE_OPS_H

#include "input_parse.h"

enum class ReadResult { Stored, Refused, Ended };

// Sets up standard output; the first thing the program does.
void consolePrepareOutput();

// Takes the terminal for the run: key mode and the stop handlers.
void consoleOpen();

// Hands the terminal back as it was found and, when a stop signal ended the
// run, ends the process the way that signal would.
void consoleFinish();

// True once input has ended or a stop was asked for; the run then closes.
bool consoleEnded();

// True when texts for this terminal are to be written in UTF-8.
bool consoleUsesUtf8();

// Clears the screen.
void clearScreen();

// Waits for any one key and returns it without echo, or kKeyEnd.
int waitForKey();

// Waits for one key, echoes it and returns it, or kKeyEnd.
int readKeyEchoed();

// Takes the next number from the typed line (reading a new line when the
// last one is used up) and stores it only when all of its text is a number
// the field can hold. A refused value drops the rest of the line.
ReadResult readInt(int* field);
ReadResult readFloat(float* field);

// Drops what is left of the last typed line. Keys typed ahead are kept.
void discardPendingInput();

// Prints the prompt and reads into the field, asking again after a refused
// value. Returns false when input ended before a value was stored.
bool promptInt(const char* prompt, int* field);
bool promptFloat(const char* prompt, float* field);

#endif
