#include "getch_keys.h"

#include "input_parse.h"

GetchKey decodeGetchCode(int read, bool (*secondCodeWaiting)()) {
    int code = read < 0 ? read & 0xFF : read;
    if (code == kGetchControlC) return {kKeyEnd, false, true};
    // Alone, the code is a key of its own, which no option uses.
    if ((code == 0 || code == 0xE0) && secondCodeWaiting()) return {kKeyOther, true, false};
    return {code, false, false};
}
