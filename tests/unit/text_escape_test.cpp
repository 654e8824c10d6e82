#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text_escape.h"
#include "utc_text.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string terminal;
    std::string markup;
};

// One row per kind of byte: what the terminal shows and what XML or HTML holds.
const EscapeCase kCases[] = {
    {"plain ASCII", "plain text 1/2", "plain text 1/2", "plain text 1/2"},
    {"C0 controls and DEL", std::string("a\0b\x1b[2J\x07\x7f", 9), "a\\x00b\\x1B[2J\\x07\\x7F", "a?b?[2J??"},
    {"line ends and tab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c", "a?&#10;b&#9;c"},
    {"C1 control U+009B", "x\xc2\x9b" "8m", "x\\xC2\\x9B8m", "x?8m"},
    {"a lone continuation byte and a cut sequence", "\x9b" "8m \xe2\x82", "\\x9B8m \\xE2\\x82", "?8m ??"},
    {"overlong and surrogate forms", "\xc0\xaf \xed\xa0\x80", "\\xC0\\xAF \\xED\\xA0\\x80", "?? ???"},
    {"U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", "\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF", "??"},
    {"markup characters", "<a href=\"x\">&'</a>", "<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;"},
    {"valid multi-byte UTF-8", "a\xc2\xa0\xc3\xb1 \xe2\x82\xac \xf0\x9f\x99\x82", "a\xc2\xa0\xc3\xb1 \xe2\x82\xac \xf0\x9f\x99\x82",
     "a\xc2\xa0\xc3\xb1 \xe2\x82\xac \xf0\x9f\x99\x82"},
};

TEST(TextEscapeTest, EachDestinationGetsOnlyWhatItCanHold) {
    for (const EscapeCase& c : kCases) {
        EXPECT_EQ(terminalText(c.text), c.terminal) << c.name;
        EXPECT_EQ(markupText(c.text), c.markup) << c.name;
    }
}

TEST(TextEscapeTest, ATraceTextIsQuotedWithEveryByteOutsidePrintableAsciiEscaped) {
    struct TraceCase {
        const char* text;
        std::size_t limit;
        const char* line;
        bool cut;
    };
    const TraceCase cases[] = {
        {"plain", 10, "\"plain\"", false},
        {"q\"\\\n\r\t\x1b\xc2\x9b\xc3\xb1", 20, "\"q\\\"\\\\\\n\\r\\t\\x1B\\xC2\\x9B\\xC3\\xB1\"", false},
        {"abcdef", 3, "\"abc\"", true},
        {"abc", 3, "\"abc\"", false},
    };
    for (const TraceCase& c : cases) {
        std::string line;
        EXPECT_EQ(appendTraceText(line, c.text, c.limit), c.cut) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
}

TEST(UtcTextTest, EitherPrecisionGivesTheCivilDateOfTheInstant) {
    struct UtcCase {
        std::int64_t nanoseconds;
        const char* seconds;
        const char* full;
    };
    const UtcCase cases[] = {
        {0, "1970-01-01T00:00:00", "1970-01-01T00:00:00.000000000Z"},
        {1797612000123456789, "2026-12-18T16:40:00", "2026-12-18T16:40:00.123456789Z"},
        {951782400000000000, "2000-02-29T00:00:00", "2000-02-29T00:00:00.000000000Z"},
        {-1, "1969-12-31T23:59:59", "1969-12-31T23:59:59.999999999Z"},
    };
    for (const UtcCase& c : cases) {
        EXPECT_EQ(utcText(c.nanoseconds, kUtcSeconds), c.seconds) << c.nanoseconds;
        EXPECT_EQ(utcText(c.nanoseconds, kUtcNanoseconds), c.full) << c.nanoseconds;
    }
}

}  // namespace
