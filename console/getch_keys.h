// What a code from Windows' key read (_getch) means. Pure, so that the
// tests can feed it tables on any system.
#ifndef ZOR3DOF_GETCH_KEYS_H
#define ZOR3DOF_GETCH_KEYS_H

constexpr int kGetchControlC = 3;  // Ctrl+C as a key read returns it

struct GetchKey {
    int key;               // the key (see input_parse.h); kKeyEnd for a stop
    bool takesSecondCode;  // the next code belongs to this key and must be read
    bool isStop;           // Ctrl+C: the same stop as the control handler's
};

// Decodes the first code of a key. Arrows, function keys and Alt
// combinations come as a 0 or 0xE0 prefix and a second code that the key
// read already holds; a character typed in the console's code page can
// also be 0xE0 (such as "Ó" in code page 850) and then comes alone. So the
// code is a prefix only when secondCodeWaiting, asked only then, says its
// second code is already there. A code above 127 that a key read gives
// sign-extended (wine's does) is taken as the byte it stands for.
GetchKey decodeGetchCode(int code, bool (*secondCodeWaiting)());

#endif
