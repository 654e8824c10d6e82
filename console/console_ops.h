// The console's number reads. With the terminal operations of terminal.h
// they are the only ways the actions touch the terminal apart from
// formatted printing to standard output.
#ifndef ZOR3DOF_CONSOLE_OPS_H
#define ZOR3DOF_CONSOLE_OPS_H

#include "input_parse.h"
#include "termbase.h"
#include "terminal.h"

enum class ReadResult { Stored, Refused, Ended };

// Sets up standard output; the first thing the program does.
void consolePrepareOutput();

// Takes the next number from the typed line (reading a new line when the
// last one is used up) and stores it only when all of its text is a number
// the field can hold. A refused value drops the rest of the line.
ReadResult readInt(int* field);
ReadResult readFloat(float* field);

// Prints the prompt and reads into the field, asking again after a refused
// value. Returns false when input ended before a value was stored.
bool promptInt(const char* prompt, int* field);
bool promptFloat(const char* prompt, float* field);

#endif
