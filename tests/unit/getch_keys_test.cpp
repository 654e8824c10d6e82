#include "getch_keys.h"

#include <gtest/gtest.h>

#include "input_parse.h"

namespace {

int gPendingChecks = 0;
// The comma operator counts the call, then returns the fixed answer.
bool secondWaits() { return ++gPendingChecks, true; }
bool nothingWaits() { return ++gPendingChecks, false; }

struct GetchCase {
    const char* name;
    int code;
    bool (*pending)();
    int key;
    bool takesSecond;
    bool isStop;
    int pendingChecks;  // the console is asked only about a possible prefix
};

TEST(DecodeGetchCode, PrefixOnlyWhenItsSecondCodeWaits) {
    // The same code gives different keys depending on the answer: 0xE0 is a prefix when a second
    // code waits and a character otherwise. -32 is that byte read as signed, since 256 - 32 = 224
    // = 0xE0.
    const GetchCase cases[] = {
        {"digit", '4', secondWaits, '4', false, false, 0},
        {"Enter", '\r', nothingWaits, kKeyEnter, false, false, 0},
        {"arrow prefix 0xE0", 0xE0, secondWaits, kKeyOther, true, false, 1},
        {"function key prefix 0", 0, secondWaits, kKeyOther, true, false, 1},
        {"typed 0xE0 alone (O acute, code page 850)", 0xE0, nothingWaits, 0xE0, false, false, 1},
        {"0 alone", 0, nothingWaits, 0, false, false, 1},
        {"0xE0 sign-extended by the key read", -32, nothingWaits, 0xE0, false, false, 1},
        {"sign-extended prefix", -32, secondWaits, kKeyOther, true, false, 1},
        {"Ctrl+C is a stop", 3, secondWaits, kKeyEnd, false, true, 0},
        {"other high character", 0xE1, secondWaits, 0xE1, false, false, 0},
    };
    for (const GetchCase& c : cases) {
        // The counter is shared by all cases, so it must start from zero for each one.
        gPendingChecks = 0;
        GetchKey decoded = decodeGetchCode(c.code, c.pending);
        EXPECT_EQ(decoded.key, c.key) << c.name;
        EXPECT_EQ(decoded.takesSecondCode, c.takesSecond) << c.name;
        EXPECT_EQ(decoded.isStop, c.isStop) << c.name;
        EXPECT_EQ(gPendingChecks, c.pendingChecks) << c.name;
    }
}

}  // namespace
