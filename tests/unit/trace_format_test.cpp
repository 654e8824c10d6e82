// The trace line format: what the writers produce and that the reader gets
// back exactly what was written.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "recorder_support.h"
#include "trace_file.h"
#include "trace_format.h"

namespace {

TraceRecord parsed(const std::string& line) {
    TraceRecord record;
    std::string error;
    EXPECT_TRUE(parseTraceLine(line, &record, &error)) << line << ": " << error;
    return record;
}

// One call line holding the text as its only argument.
std::string textLine(const char* text) {
    std::string line = traceCallLineStart(0, "start_ZOR3DOF2");
    traceAppendText(line, text);
    return line + ")";
}

TEST(TraceFormat, TextsAreEscapedAsWritten) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"SIM", "\"SIM\""},
        {"", "\"\""},
        {"a \"b\" c\\d", "\"a \\\"b\\\" c\\\\d\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {"\x01\x1f\x7f\x80\xff", "\"\\x01\\x1F\\x7F\\x80\\xFF\""},
        {"caf\xc3\xa9", "\"caf\\xC3\\xA9\""},
        {nullptr, "null"},
    };
    for (const Case& c : cases) {
        std::string line;
        traceAppendText(line, c.text);
        EXPECT_EQ(line, c.written);
    }
}

TEST(TraceFormat, EveryByteValueInATextReadsBack) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) {
        all += static_cast<char>(byte);
        std::string one(1, static_cast<char>(byte));
        TraceRecord record = parsed(textLine(one.c_str()));
        ASSERT_EQ(record.args.size(), 1u);
        EXPECT_EQ(record.args[0].kind, TraceValue::Text);
        EXPECT_EQ(record.args[0].text, one) << "byte " << byte;
    }
    std::string line = textLine(all.c_str());
    for (char byte : line) {
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "the line holds only printable ASCII";
    }
    EXPECT_EQ(parsed(line).args[0].text, all);
    EXPECT_EQ(parsed(textLine(nullptr)).args[0].kind, TraceValue::Null);
}

TEST(TraceFormat, FloatsReadBackBitForBit) {
    const float cases[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 1.0f / 3.0f, 0.699999988f, 123456792.0f,
                           FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 1e-40f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float value : cases) {
        std::string line = traceCallLineStart(0, "getAxisPosition_ZOR3DOF") + "1,0) -> ";
        traceAppendFloat(line, value);
        TraceRecord record = parsed(line);
        ASSERT_TRUE(record.hasResult);
        EXPECT_EQ(std::memcmp(&record.result.f, &value, sizeof value), 0) << line;
    }
    const struct {
        float value;
        const char* written;
    } spelled[] = {
        {std::nanf(""), "nan"}, {-std::nanf(""), "-nan"}, {-std::numeric_limits<float>::infinity(), "-inf"},
        {-0.0f, "-0"}, {0.5f, "0.5"}, {0.1f, "0.100000001"},
    };
    for (const auto& c : spelled) {
        std::string text;
        traceAppendFloat(text, c.value);
        EXPECT_EQ(text, c.written);
        TraceRecord record = parsed("0.000000000 f(" + text + ")");
        EXPECT_EQ(std::isnan(record.args[0].f), std::isnan(c.value)) << text;
        EXPECT_EQ(std::signbit(record.args[0].f), std::signbit(c.value)) << text;
    }
}

// The writer formats floats without printf; every trace written before
// must stay byte for byte as %.9g wrote it.
TEST(TraceFormat, FloatsHaveTheDigitsOfPercentNineG) {
    std::string text;
    std::size_t compared = 0;
    // About two million bit patterns spread over every sign, exponent and
    // mantissa, and the neighbours of every power of ten float can hold.
    auto compare = [&](float value) {
        if (!std::isfinite(value)) return;
        text.clear();
        traceAppendFloat(text, value);
        ASSERT_EQ(text, floatDigits(value)) << "value " << text;
        ++compared;
    };
    for (std::uint64_t bits = 0; bits <= UINT32_MAX; bits += 2053) {
        std::uint32_t pattern = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        compare(value);
    }
    for (int exponent = -45; exponent <= 38; ++exponent) {
        float power = std::strtof(("1e" + std::to_string(exponent)).c_str(), nullptr);
        compare(power);
        compare(std::nextafter(power, 0.0f));
        compare(std::nextafter(power, FLT_MAX));
        compare(-power);
    }
    EXPECT_GT(compared, 2000000u);
}

// Numbers read through the fast path give strtof's float, bit for bit,
// whatever their spelling.
TEST(TraceFormat, NumbersReadAsStrtofReadsThem) {
    const char* tokens[] = {"0.5", "-0", "007", "1e5", "1.", "1e39", "-1e-50", "1e-45", "0x10",
                            "3.40282347e+38", "123456789012", "-nan", "inf", "0.100000001", "16777217"};
    for (const char* token : tokens) {
        TraceRecord record = parsed(std::string("0.000000000 f(") + token + ")");
        float expected = std::strtof(token, nullptr);
        EXPECT_EQ(std::memcmp(&record.args[0].f, &expected, sizeof expected), 0) << token;
    }
}

// Plain decimals are read without the library, so the cases where a
// shortcut could round differently are compared with strtof: the halfway
// points between neighbouring floats, written with every number of digits
// up to 19, long fractions, digits past a double's mantissa, and the ends
// of the float range. Whole numbers keep their int too.
TEST(TraceFormat, PlainDecimalsReadAsStrtofReadsThemAtEveryHalfway) {
    std::vector<std::string> tokens = {"9007199254740993", "999999999999999999", "-999999999999999999",
                                       "1000000000000000000", "0.0000000000000000000000001", "-0.000",
                                       "1.17549435e-38", "0.0000000000000000000000000000000000000117549435",
                                       "340282356779733661637539395458142568448.0", "340282346638528859811704183484516925440.0"};
    char text[64];
    for (std::uint64_t bits = 0x00800000; bits < 0x7F7FFFFF; bits += 9973) {
        std::uint32_t pattern = static_cast<std::uint32_t>(bits);
        float low;
        std::memcpy(&low, &pattern, sizeof low);
        double halfway = (static_cast<double>(low) + static_cast<double>(std::nextafter(low, FLT_MAX))) / 2.0;
        if (halfway > 1e18 || halfway < 1e-12) continue;
        for (int digits = 1; digits <= 19; digits += 3) {
            std::snprintf(text, sizeof text, "%.*g", digits, halfway);
            if (std::strchr(text, 'e') == nullptr) tokens.push_back(text);
        }
    }
    ASSERT_GT(tokens.size(), 10000u);
    for (const std::string& token : tokens) {
        TraceRecord record = parsed("0.000000000 f(" + token + ")");
        float expected = std::strtof(token.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&record.args[0].f, &expected, sizeof expected), 0) << token;
        if (record.args[0].kind == TraceValue::Int) {
            EXPECT_EQ(record.args[0].i, std::strtoll(token.c_str(), nullptr, 10)) << token;
        }
    }
}

// A text of any length leaves a line that fits in one write and still
// parses, with the text cut to its first bytes.
TEST(TraceFormat, ALongTextIsCutSoThatItsLineStillParses) {
    std::string huge(1 << 20, '\x01');
    std::string line = traceCallLineStart(0, "start_ZOR3DOF2");
    EXPECT_TRUE(traceAppendValues(line, huge.c_str(), huge.c_str(), huge.c_str()));
    line += ") -> 1";
    EXPECT_LT(line.size(), kTraceLineLimit);
    TraceRecord record = parsed(line);
    ASSERT_EQ(record.args.size(), 3u);
    EXPECT_EQ(record.args[2].text, huge.substr(0, kTraceTextLimit));
    std::string exact(kTraceTextLimit, 'x');
    std::string whole;
    EXPECT_FALSE(traceAppendText(whole, exact.c_str())) << "a text of the limit's length is whole";
    EXPECT_EQ(parsed(traceCutNoteLine(5)).kind, TraceRecord::Note);
}

// The lock is seen by another process, and gone with the file's close.
TEST(TraceFile, AnotherProcessFindsTheTraceBusyUntilItIsClosed) {
    char path[] = "/tmp/zor3dof-trace-lock-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    TraceFile* file = nullptr;
    std::string reason;
    ASSERT_EQ(traceFileOpen(path, true, &file, &reason), kTraceOpened) << reason;
    auto otherProcessOpens = [&]() {
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            TraceFile* other = nullptr;
            std::string why;
            _exit(traceFileOpen(path, true, &other, &why));
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(otherProcessOpens(), kTraceBusy);
    std::string line = traceSessionHeader(kTraceSourceSimulator, nullptr);
    EXPECT_TRUE(traceWriteLine(file, line));
    traceFileClose(file);
    EXPECT_EQ(otherProcessOpens(), kTraceOpened);
    std::remove(path);
}

TEST(TraceFormat, TimesHaveNineDigitsAndReadBack) {
    const struct {
        long long nanoseconds;
        const char* written;
    } cases[] = {
        {0, "0.000000000"},
        {1, "0.000000001"},
        {1250316042, "1.250316042"},
        {2000000001, "2.000000001"},
        {86400LL * 365 * 1000000000LL, "31536000.000000000"},
        {std::numeric_limits<long long>::max(), "9223372036.854775807"},
        {-1500000000, "-1.500000000"},
    };
    for (const auto& c : cases) {
        std::string line;
        traceAppendTime(line, c.nanoseconds);
        EXPECT_EQ(line, c.written);
        EXPECT_EQ(parsed(line + " close_ZOR3DOF()").nanoseconds, c.nanoseconds) << line;
    }
}

TEST(TraceFormat, CallLinesParseIntoTheirParts) {
    std::string line = traceCallLineStart(3100000000, "getLastCommError_ZOR3DOF") + ") -> ";
    traceAppendText(line, "objetivo fuera de recorrido: eje 1 limitado a 1.000000");
    EXPECT_EQ(line, "3.100000000 getLastCommError_ZOR3DOF() -> \"objetivo fuera de recorrido: eje 1 limitado a 1.000000\"");
    TraceRecord record = parsed(line);
    EXPECT_EQ(record.kind, TraceRecord::Call);
    EXPECT_EQ(record.entryPoint, "getLastCommError_ZOR3DOF");
    EXPECT_TRUE(record.args.empty());
    EXPECT_EQ(record.result.text, "objetivo fuera de recorrido: eje 1 limitado a 1.000000");

    record = parsed("2.000000001 updateRumble_ZOR3DOF(5,0.5,0.25)");
    ASSERT_EQ(record.args.size(), 3u);
    EXPECT_FALSE(record.hasResult);
    EXPECT_EQ(record.args[0].kind, TraceValue::Int);
    EXPECT_EQ(record.args[0].i, 5);
    EXPECT_EQ(record.args[1].kind, TraceValue::Float);
    EXPECT_EQ(record.args[2].f, 0.25f);

    record = parsed("0.000000000 sendCommand_ZOR3DOF(-128,0)");
    EXPECT_EQ(record.args[0].i, -128);

    record = parsed(traceNoteLine(12000, "getStatus_ZOR3DOF: entry point missing\n"));
    EXPECT_EQ(record.kind, TraceRecord::Note);
    EXPECT_EQ(record.nanoseconds, 12000);
    EXPECT_EQ(record.note, "getStatus_ZOR3DOF: entry point missing\n");
}

TEST(TraceFormat, SessionHeadersCarrySourceLibraryAndStart) {
    // 2026-12-18T16:40:00.123456789Z
    const long long started = 1797612000LL * 1000000000LL + 123456789LL;
    std::string header = traceSessionHeaderAt("simulator", nullptr, started);
    EXPECT_EQ(header, "#ZOR3DOF-TRACE 1 source=simulator started=2026-12-18T16:40:00.123456789Z");
    header = traceSessionHeaderAt("recorder", "/path/to/lib ZOR.so", 951782400LL * 1000000000LL);
    EXPECT_EQ(header, "#ZOR3DOF-TRACE 1 source=recorder library=\"/path/to/lib ZOR.so\" "
                      "started=2000-02-29T00:00:00.000000000Z");
    TraceRecord record = parsed(header);
    EXPECT_EQ(record.kind, TraceRecord::Header);
    EXPECT_EQ(record.source, "recorder");
    EXPECT_EQ(record.library, "/path/to/lib ZOR.so");
    EXPECT_EQ(record.started, "2000-02-29T00:00:00.000000000Z");
    record = parsed("#ZOR3DOF-TRACE 1 source=simulator future=\"x y\" started=1970-01-01T00:00:00.000000000Z");
    EXPECT_EQ(record.source, "simulator") << "fields it does not know are skipped";
    EXPECT_EQ(record.started, "1970-01-01T00:00:00.000000000Z");
    EXPECT_EQ(parsed(traceSessionHeader("simulator", nullptr)).started.size(), 30u);
}

TEST(TraceFormat, LinesThatDoNotParseAreRefusedWithAReason) {
    const char* cases[] = {
        "",
        "garbage",
        "1.25 close_ZOR3DOF()",
        "1.2500000000 close_ZOR3DOF()",
        "1.250000000close_ZOR3DOF()",
        "1.250000000 close_ZOR3DOF(",
        "1.250000000 close_ZOR3DOF() ->",
        "1.250000000 close_ZOR3DOF() -> ",
        "1.250000000 close_ZOR3DOF() extra",
        "1.250000000 getStatus_ZOR3DOF(1,) -> 1",
        "1.250000000 getStatus_ZOR3DOF(x) -> 1",
        "1.250000000 getStatus_ZOR3DOF(1) -> 1.2.3",
        "1.250000000 start_ZOR3DOF2(\"SIM) -> 1",
        "1.250000000 start_ZOR3DOF2(\"S\\qM\") -> 1",
        "1.250000000 start_ZOR3DOF2(\"S\\x4\") -> 1",
        "1.250000000 start_ZOR3DOF2(\"S\tM\") -> 1",
        "1.250000000 # unquoted",
        "1.250000000 getStatus_ZOR3DOF(99999999999999999999) -> 1",
        "99999999999.000000000 close_ZOR3DOF()",
        "#ZOR3DOF-TRACE 2 source=simulator",
        "#ZOR3DOF-TRACE 1 source",
        "#ZOR3DOF-TRACE 1 library=\"unterminated",
    };
    for (const char* line : cases) {
        TraceRecord record;
        std::string error;
        EXPECT_FALSE(parseTraceLine(line, &record, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
    EXPECT_EQ(parsed("1.250000000 close_ZOR3DOF()\r").entryPoint, "close_ZOR3DOF") << "a CR before the LF";
}

}  // namespace
