/*
 * Table tests for the console's input parsing: number tokens, key bytes, words of a line and line
 * editing. The number tests also check what happens to the output on refusal, and the key tests
 * how many bytes were consumed, because a caller relies on both to carry on correctly.
 */
#include "input_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct IntCase {
    const char* text;
    bool accepted;
    int value;
};

TEST(ParseIntToken, TakesWholeThirtyTwoBitIntegersOnly) {
    // The cases sit on both sides of the 32-bit limits: 2147483647 is accepted, one more is
    // refused. The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an
    // int.
    const IntCase cases[] = {
        {"0", true, 0},           {"-1", true, -1},
        {"+42", true, 42},        {"300", true, 300},
        {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0}, {"99999999999", false, 0},
        {"12abc", false, 0},      {"abc", false, 0},
        {"0,5", false, 0},        {"1.5", false, 0},
        {"", false, 0},           {"-", false, 0},
        {"0x10", false, 0},       {" 5", false, 0},
        {"\n5", false, 0},
    };
    for (const IntCase& c : cases) {
        // A value no case uses, so a write on refusal would show.
        int value = 12345;
        EXPECT_EQ(parseIntToken(c.text, &value), c.accepted) << c.text;
        EXPECT_EQ(value, c.accepted ? c.value : 12345) << c.text << ": a refused token stores nothing";
    }
}

struct FloatCase {
    const char* text;
    bool accepted;
    float value;
};

TEST(ParseFloatToken, TakesWholeNumbersAFloatCanHold) {
    // Too large and too small are treated differently: 1e50 is refused, while 1e-50 is accepted as
    // 0. Infinity is accepted when it is spelled out.
    const FloatCase cases[] = {
        {"0.5", true, 0.5f},  {"-0.2", true, -0.2f}, {"1.5", true, 1.5f},
        {"3", true, 3.0f},    {"1e3", true, 1000.0f}, {"inf", true, INFINITY},
        {"-inf", true, -INFINITY}, {"1e-50", true, 0.0f},
        {"1e50", false, 0},   {"-1e50", false, 0},   {"12abc", false, 0},
        {"0,5", false, 0},    {"abc", false, 0},     {"", false, 0},
        {".", false, 0},      {" 1.5", false, 0},    {"\r2", false, 0},
    };
    for (const FloatCase& c : cases) {
        float value = 7.0f;
        EXPECT_EQ(parseFloatToken(c.text, &value), c.accepted) << c.text;
        EXPECT_EQ(value, c.accepted ? c.value : 7.0f) << c.text;
    }
    // NaN is unequal to itself, so it cannot go through the table's EXPECT_EQ.
    float value = 0;
    EXPECT_TRUE(parseFloatToken("nan", &value));
    EXPECT_TRUE(std::isnan(value));
}

struct KeyCase {
    const char* name;
    std::string bytes;
    int key;
    std::size_t length;
};

TEST(DecodeKey, MultiByteKeysAreOneKeyThatMatchesNothing) {
    // length says how many bytes the key used up. In the F5 case it is 5 of 6, leaving the final
    // '1' to be read as a key of its own. The Latin-1 byte is followed by 'A', which cannot
    // continue a UTF-8 letter, so it counts alone.
    const KeyCase cases[] = {
        {"digit", "1", '1', 1},
        {"letter then more", "Qx", 'Q', 1},
        {"carriage return", "\r", kKeyEnter, 1},
        {"line feed", "\n", kKeyEnter, 1},
        {"arrow up", "\x1b[A", kKeyOther, 3},
        {"F5 is not option 1", "\x1b[15~1", kKeyOther, 5},
        {"shifted arrow", "\x1b[1;2A", kKeyOther, 6},
        {"F1 in SS3 form", "\x1bOP", kKeyOther, 3},
        {"Linux console F1", "\x1b[[A", kKeyOther, 4},
        {"Alt+0 is not option 0", "\x1b" "0", kKeyOther, 2},
        {"Alt+arrow", "\x1b\x1b[A", kKeyOther, 4},
        {"UTF-8 letter", "\xc3\xa1", kKeyOther, 2},
        {"Latin-1 letter", "\xe1" "A", kKeyOther, 1},
    };
    for (const KeyCase& c : cases) {
        // true says that more bytes may still come; the table's sequences are complete, so the
        // answer must not depend on waiting.
        DecodedKey decoded = decodeKey(c.bytes, true);
        EXPECT_EQ(decoded.key, c.key) << c.name;
        EXPECT_EQ(decoded.length, c.length) << c.name;
    }
}

TEST(DecodeKey, WaitsForTheRestOfACutSequenceUnlessNoMoreCanCome) {
    const std::string cut[] = {"\x1b", "\x1b[", "\x1b[15", "\x1bO", "\xc3"};
    for (const std::string& bytes : cut) {
        // A length of 0 asks the caller to wait for more bytes. With false the same bytes are
        // consumed whole, so input that ends midway cannot hold up the reader.
        EXPECT_EQ(decodeKey(bytes, true).length, 0u);
        DecodedKey taken = decodeKey(bytes, false);
        EXPECT_EQ(taken.length, bytes.size());
        EXPECT_NE(taken.key, 'A');
    }
    // A lone escape that nothing follows is the Escape key itself, not kKeyOther.
    EXPECT_EQ(decodeKey("\x1b", false).key, 0x1b);
}

TEST(TakeWord, SkipsTheBlanksThatSeparateNumbers) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\v\f ", {}},
        {"0.1 0.2\t0.3", {"0.1", "0.2", "0.3"}},
        {"  12abc  x", {"12abc", "x"}},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        std::size_t pos = 0;
        std::vector<std::string> words;
        for (std::string word; takeWord(line, &pos, &word);) words.push_back(word);
        EXPECT_EQ(words, c.words) << c.line;
        // The position must reach the end of the line even when just blanks remain.
        EXPECT_EQ(pos, line.size()) << c.line;
    }
    // The literal is split after \0 because "\07" would be one octal escape. The NUL is no
    // separator, so the first word is the three bytes 5, NUL, 7.
    std::string withNul("5\0""7 8", 5);
    std::size_t pos = 0;
    std::string word;
    ASSERT_TRUE(takeWord(withNul, &pos, &word));
    EXPECT_EQ(word, std::string("5\0""7", 3));
}

TEST(ApplyLineEdits, EditsAsALinuxTerminalInLineMode) {
    // The members are the erase, kill and word erase characters, then whether letters may span
    // several UTF-8 bytes.
    const LineEditKeys usual = {'\x7f', '\x15', '\x17', false};
    const LineEditKeys utf8 = {'\x7f', '\x15', '\x17', true};
    // A NUL key means switched off, so a NUL that is typed must stay in the line and not act as an
    // edit.
    const LineEditKeys none = {'\0', '\0', '\0', false};
    struct Case {
        const char* name;
        std::string typed;
        LineEditKeys keys;
        std::string line;
    };
    // Word erase removes trailing blanks, then one run of letters, digits or underscores: "0.5
    // 1.25" loses "25" and stops at the point, and a second one on "4 " empties the line. Literals
    // such as "12\x7f" "3" are split so that the next digit does not join the hex escape.
    const Case cases[] = {
        {"erase", "12\x7f" "3", usual, "13"},
        {"erase on an empty line", "\x7f\x7f" "ab", usual, "ab"},
        {"kill", "ab\x15" "cd", usual, "cd"},
        {"word erase stops at a sign", "0.5 1.25\x17", usual, "0.5 1."},
        {"word erase takes the blanks after the word", "4 x\x17\x17", usual, ""},
        {"underscore is part of a word", "a foo_bar  \x17", usual, "a "},
        {"erase takes a whole UTF-8 letter", "a\xc3\xa1\x7f", utf8, "a"},
        {"erase takes one byte without UTF-8", "a\xc3\xa1\x7f", usual, "a\xc3"},
        {"accented letters are word letters", "x \xc3\xa1\xc3\xa9\x17", utf8, "x "},
        {"no half letter is erased", "\xa1\x7f", utf8, "\xa1"},
        {"switched off keys are characters", std::string("\0a\x7f\x15", 4), none, std::string("\0a\x7f\x15", 4)},
    };
    for (const Case& c : cases) EXPECT_EQ(applyLineEdits(c.typed, c.keys), c.line) << c.name;
}

}  // namespace
