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
// Leading white space is not part of a number: a token with it is refused.
bool parseIntToken(const std::string& token, int* value);

// Accepts the token only when all of it is a number a float can hold:
// "nan" and "inf" pass as typed, an overflow such as "1e50" does not.
bool parseFloatToken(const std::string& token, float* value);

// Takes the next word of the line from *pos on, as "%d" and "%f" reads
// would skip to it: blanks (space, tab, vertical tab, form feed) separate
// words. Returns false, with *pos at the end, when only blanks are left.
bool takeWord(const std::string& line, std::size_t* pos, std::string* word);

// The editing characters of a terminal's line mode; 0 is one switched off.
struct LineEditKeys {
    char erase;      // removes the last character
    char kill;       // removes the whole line so far
    char wordErase;  // removes the last word and the blanks after it
    bool utf8;       // a character may be several bytes (UTF-8)
};

// The line a terminal in line mode would give for the bytes typed: the
// editing characters applied as Linux applies them, none of them left in it.
std::string applyLineEdits(const std::string& typed, const LineEditKeys& keys);

#endif
