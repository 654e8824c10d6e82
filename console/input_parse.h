// Pure helpers for the console's input: number tokens, key bytes, lines.
// They touch no terminal, so the tests can feed them tables of bytes.
#ifndef ZOR3DOF_INPUT_PARSE_H
#define ZOR3DOF_INPUT_PARSE_H

#include <cstddef>
#include <string>

// Keys are 0..255 for a single 8-bit character, or one of these.
constexpr int kKeyEnter = 13;
constexpr int kKeyOther = 0x100;  // a multi-byte key: arrows, function keys, Alt+x
constexpr int kKeyEnd = -1;       // no key can come: end of input or a stop signal

struct DecodedKey {
    int key;
    std::size_t length;  // bytes taken; 0 means the bytes so far are an unfinished key
};

// Decodes the first key of the bytes. With moreMayCome set, an escape or
// UTF-8 sequence cut short asks for more bytes; without it, it is taken as it is.
DecodedKey decodeKey(const std::string& bytes, bool moreMayCome);

// True when the key's bytes are text worth echoing (printable ASCII or UTF-8).
bool isEchoableKey(const std::string& keyBytes);

// Accepts the token only when all of it is a decimal integer that fits 32 bits.
bool parseIntToken(const std::string& token, int* value);

// Accepts the token only when all of it is a number a float can hold:
// "nan" and "inf" pass as typed, an overflow such as "1e50" does not.
bool parseFloatToken(const std::string& token, float* value);

// Length of the first line of the bytes, without its end ("\n", "\r" or
// "\r\n"), and the length of that end in *endLength. Returns npos when no
// line end is there yet.
std::size_t findLineEnd(const std::string& bytes, std::size_t* endLength);

// Takes the next word of the line from *pos on, as "%d" and "%f" reads
// would skip to it: blanks (space, tab, vertical tab, form feed) separate
// words. Returns false, with *pos at the end, when only blanks are left.
bool takeWord(const std::string& line, std::size_t* pos, std::string* word);

#endif
