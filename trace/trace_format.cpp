/*
 * Writes the lines of a trace and parses them back. The append functions add times, ints, floats
 * and texts to a string the caller owns, and the header, call and note builders are put together
 * from them. Reading goes through parseTraceLine, which picks the line's form by its first bytes
 * and passes one Cursor to parseHeader, parseCall or parseText. The two directions must agree on
 * every spelling: a changed escape, separator or number form on one side needs the same change on
 * the other.
 */
#include "trace_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "text_escape.h"
#include "utc_text.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

// The bytes a header field may hold without quotes. Space and the quote mark are left out because
// parseHeader ends a bare value at the next space and takes a leading quote as the start of a
// text.
bool isBareFieldByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == ':' || byte == '+' || byte == '-';
}

void appendField(std::string& line, const char* name, const char* value) {
    line += ' ';
    line += name;
    line += '=';
    // An empty value is not bare and goes out as a quoted text. The first byte is read at once, so
    // value must not be null.
    bool bare = *value != '\0';
    for (const char* p = value; *p != '\0'; ++p) bare = bare && isBareFieldByte(static_cast<unsigned char>(*p));
    if (bare) {
        line += value;
    } else {
        traceAppendText(line, value);
    }
}

// value × 10^power rounded to an integer, ties to even as printf rounds,
// computed exactly in 64 bits; false where that does not fit.
bool scaledRound(std::uint64_t mantissa, int exponent, int power, std::uint64_t* rounded) {
    static const std::uint64_t kPowersOfFive[] = {
        1ull,         5ull,          25ull,         125ull,         625ull,          3125ull,
        15625ull,     78125ull,      390625ull,     1953125ull,     9765625ull,      48828125ull,
        244140625ull, 1220703125ull, 6103515625ull, 30517578125ull, 152587890625ull, 762939453125ull};
    static const std::uint64_t kPowersOfTen[] = {1ull,         10ull,         100ull,         1000ull,
                                                 10000ull,     100000ull,     1000000ull,     10000000ull,
                                                 100000000ull, 1000000000ull, 10000000000ull, 100000000000ull};
    std::uint64_t numerator = mantissa;
    std::uint64_t denominator = 1;
    // 10^power is 5^power · 2^power, so the twos are gathered here and applied as one shift, which
    // keeps the products small. For 0.1f and power 9, the mantissa 13421773 times 5^9 is shifted
    // by -27 + 9 = -18, and the quotient rounds to 100000001.
    int twos = exponent;
    if (power >= 0) {
        if (power > 17) return false;
        numerator *= kPowersOfFive[power];  // below 2^24 · 5^17 < 2^64
        twos += power;
    } else {
        if (-power > 11) return false;
        denominator = kPowersOfTen[-power];
    }
    if (twos >= 0) {
        // Tested before shifting: bits pushed out at the top would give a wrong number without any
        // sign, and a shift of 64 or more is undefined.
        if (twos > 63 || numerator > (UINT64_MAX >> twos)) return false;
        numerator <<= twos;
    } else {
        if (-twos > 63 || denominator > (UINT64_MAX >> -twos)) return false;
        denominator <<= -twos;
    }
    std::uint64_t quotient = numerator / denominator;
    std::uint64_t remainder = numerator % denominator;
    std::uint64_t half = denominator - remainder;  // compares remainder with denominator / 2 exactly
    // On an exact half only an odd quotient goes up: 2.5 gives 2 and 3.5 gives 4.
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
    *rounded = quotient;
    return true;
}

// The float widened to double as %.9g writes it, for finite values whose
// nine digits the exact 64-bit arithmetic reaches (about 1e-9 to 1e19);
// nullptr for the rest.
char* formatNineDigits(float value, char* out) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int biased = static_cast<int>((bits >> 23) & 0xFF);
    std::uint64_t mantissa = bits & 0x7FFFFF;
    if (biased == 0) return nullptr;  // zero and subnormals
    // Normal floats leave out their leading one bit. With it the mantissa lies in 2^23 to 2^24 -
    // 1; 1.0f has mantissa 2^23 and exponent -23.
    mantissa |= 0x800000;
    int exponent = biased - 150;  // value = mantissa · 2^exponent
    // The decimal exponent, from the binary one, maybe one too low.
    int decimal = ((exponent + 23) * 78913) >> 18;
    std::uint64_t digits = 0;
    // Scales the value to a whole number of exactly nine digits, correcting decimal until it fits.
    // 0.1f starts with decimal -2, which gives the ten digits 1000000015; decimal -1 then gives
    // 100000001. Rounding can also carry into a tenth digit, which the same step mends. After
    // three misses traceAppendFloat has to use its other way.
    for (int tries = 0;; ++tries) {
        if (tries == 3 || !scaledRound(mantissa, exponent, 8 - decimal, &digits)) return nullptr;
        if (digits >= 1000000000ull) {
            ++decimal;
        } else if (digits < 100000000ull) {
            --decimal;
        } else {
            break;
        }
    }
    char nine[9];
    for (int at = 8; at >= 0; --at, digits /= 10) nine[at] = static_cast<char>('0' + digits % 10);
    int kept = 9;
    while (kept > 1 && nine[kept - 1] == '0') --kept;
    char* p = out;
    if (bits >> 31) *p++ = '-';
    // The %g rule for nine digits: plain notation while the decimal exponent is -4 to 8, an
    // exponent of at least two digits otherwise. 100000000 is written plainly, 1000000000 as
    // 1e+09.
    if (decimal >= -4 && decimal < 9) {
        if (decimal < 0) {
            *p++ = '0';
            *p++ = '.';
            for (int zero = -1; zero > decimal; --zero) *p++ = '0';
            for (int at = 0; at < kept; ++at) *p++ = nine[at];
            return p;
        }
        // Runs to decimal, not to kept, so zeros dropped above come back before the dot: 100 has
        // kept 1 and decimal 2 and still gets three digits. With no digits left after them there
        // is no dot either, and a whole float looks like an int.
        for (int at = 0; at <= decimal; ++at) *p++ = nine[at];
        if (kept > decimal + 1) *p++ = '.';
        for (int at = decimal + 1; at < kept; ++at) *p++ = nine[at];
        return p;
    }
    *p++ = nine[0];
    if (kept > 1) *p++ = '.';
    for (int at = 1; at < kept; ++at) *p++ = nine[at];
    *p++ = 'e';
    *p++ = decimal < 0 ? '-' : '+';
    int magnitude = decimal < 0 ? -decimal : decimal;
    if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
    *p++ = static_cast<char>('0' + magnitude / 10 % 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
    return p;
}

// A cursor over the line being parsed.
struct Cursor {
    const char* p;
    const char* end;
};

bool atEnd(const Cursor& c) { return c.p == c.end; }

bool take(Cursor& c, char byte) {
    if (c.p == c.end || *c.p != byte) return false;
    ++c.p;
    return true;
}

// The length comes from the literal's array type, less its closing zero byte. It is compared with
// what remains before memcmp, which could otherwise read past the end. On a mismatch the cursor
// stays where it was.
template <std::size_t Size>
bool takeWord(Cursor& c, const char (&word)[Size]) {
    constexpr std::size_t length = Size - 1;
    if (static_cast<std::size_t>(c.end - c.p) < length || std::memcmp(c.p, word, length) != 0) return false;
    c.p += length;
    return true;
}

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// An optional minus, at least one digit, a dot and exactly nine digits. On failure the cursor may
// stand in the middle of the time; parseTraceLine then gives up the line.
bool parseTime(Cursor& c, std::int64_t* nanoseconds) {
    bool negative = take(c, '-');
    if (atEnd(c) || !isDigit(*c.p)) return false;
    std::int64_t seconds = 0;
    while (!atEnd(c) && isDigit(*c.p)) {
        // Keeps the multiplication from overflowing: up to 922337203 may take one more digit. That
        // still lets 9223372039 through, which the exact test below catches once the nanoseconds
        // are known.
        if (seconds > (INT64_MAX / kNanosPerSecond) / 10) return false;
        seconds = seconds * 10 + (*c.p++ - '0');
    }
    if (!take(c, '.')) return false;
    std::int64_t nanos = 0;
    for (int digit = 0; digit < 9; ++digit) {
        if (atEnd(c) || !isDigit(*c.p)) return false;
        nanos = nanos * 10 + (*c.p++ - '0');
    }
    // The largest time is 9223372036.854775807, which is INT64_MAX nanoseconds; one more is
    // refused. Dividing instead of multiplying keeps the test itself from overflowing.
    if (seconds > (INT64_MAX - nanos) / kNanosPerSecond) return false;
    std::int64_t value = seconds * kNanosPerSecond + nanos;
    *nanoseconds = negative ? -value : value;
    return true;
}

int hexDigit(char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

// Entered with the cursor just past the backslash. An unknown letter is an error, so a damaged
// text is not read as a different one.
bool parseEscape(Cursor& c, std::string* text) {
    if (atEnd(c)) return false;
    char kind = *c.p++;
    switch (kind) {
        case '\\': *text += '\\'; return true;
        case '"': *text += '"'; return true;
        case 'n': *text += '\n'; return true;
        case 'r': *text += '\r'; return true;
        case 't': *text += '\t'; return true;
        case 'x': {
            // Exactly two hex digits, so what follows them is text again: \x411 is the byte 0x41
            // and then the character 1.
            if (c.end - c.p < 2) return false;
            int high = hexDigit(c.p[0]);
            int low = hexDigit(c.p[1]);
            if (high < 0 || low < 0) return false;
            c.p += 2;
            *text += static_cast<char>(high * 16 + low);
            return true;
        }
        default: return false;
    }
}

// A quoted text, the cursor on its opening quote.
bool parseText(Cursor& c, std::string* text, std::string* error) {
    text->clear();
    if (!take(c, '"')) {
        *error = "text without its opening quote";
        return false;
    }
    while (!atEnd(c)) {
        unsigned char byte = static_cast<unsigned char>(*c.p);
        if (byte == '"') {
            ++c.p;
            return true;
        }
        if (byte < 0x20 || byte >= 0x7F) {
            *error = "unescaped byte in a text";
            return false;
        }
        ++c.p;
        if (byte != '\\') {
            *text += static_cast<char>(byte);
        } else if (!parseEscape(c, text)) {
            *error = "bad escape in a text";
            return false;
        }
    }
    *error = "text without its closing quote";
    return false;
}

// Lower-case letters are included so that null, nan, inf and the e of an exponent stay in one
// token. A comma, a parenthesis or a space ends it.
bool isNumberByte(char byte) {
    return isDigit(byte) || byte == '-' || byte == '+' || byte == '.' || (byte >= 'a' && byte <= 'z');
}

// A plain decimal, [-]digits[.digits], as %.9g writes most values and every
// int is written.
struct Decimal {
    // The digits are kept as one whole number without the dot: -12.50 has digits 1250, count 4 and
    // decimals 2.
    bool negative;
    std::uint64_t digits;
    int count;     // digits read, at most 18
    int decimals;  // digits after the dot, -1 for no dot
};

// The decimal at p, and where it ends; false when what is there is not
// one, has more digits, or goes on as a number of another form.
bool scanDecimal(const char* p, const char* end, Decimal* decimal, const char** stop) {
    *decimal = {p != end && *p == '-', 0, 0, -1};
    if (decimal->negative) ++p;
    for (; p != end; ++p) {
        if (isDigit(*p)) {
            // Eighteen digits stay below 10^18, so digits cannot overflow here, nor when
            // parseValue makes a signed number of it.
            if (decimal->count == 18) return false;
            decimal->digits = decimal->digits * 10 + static_cast<std::uint64_t>(*p - '0');
            ++decimal->count;
            if (decimal->decimals >= 0) ++decimal->decimals;
        } else if (*p == '.' && decimal->decimals < 0) {
            decimal->decimals = 0;
        } else if (isNumberByte(*p)) {
            // An exponent, a second dot or a letter: left to the slower way in parseValue.
            return false;
        } else {
            break;
        }
    }
    *stop = p;
    return decimal->count > 0;
}

// The decimal as strtof reads it. Its digits divided by a power of ten is
// the correctly rounded double, and that rounded to float is the correctly
// rounded float unless it lies exactly halfway between two floats: false
// then, and for values beyond the normal floats.
bool decimalFloat(const Decimal& decimal, float* value) {
    static const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Only digits that a double holds exactly.
    if (decimal.digits > (std::uint64_t{1} << 53) || decimal.decimals > 22) return false;
    double exact = static_cast<double>(decimal.digits);
    // The digits and the powers of ten up to 10^22 are exact doubles, so this one division is the
    // only rounding.
    if (decimal.decimals > 0) exact /= kPowersOfTen[decimal.decimals];
    if (exact != 0.0) {
        if (exact < static_cast<double>(std::numeric_limits<float>::min()) ||
            exact > static_cast<double>(std::numeric_limits<float>::max())) {
            return false;
        }
        std::uint64_t bits;
        std::memcpy(&bits, &exact, sizeof bits);
        // A float keeps 29 fewer bits than a double, and the top one of those set alone means
        // halfway. The division may then have hidden on which side the decimal lay. 16777217 is
        // halfway between 16777216 and 16777218 and is refused here.
        if ((bits & ((std::uint64_t{1} << 29) - 1)) == (std::uint64_t{1} << 28)) return false;
    }
    float rounded = static_cast<float>(exact);
    *value = decimal.negative ? -rounded : rounded;
    return true;
}

// A number as strtof reads it, through the much faster std::from_chars
// where that gives the same float: plain decimal digits in range. The
// rest (nan, inf, values that overflow or underflow) goes to strtof.
bool parseFloat(const char* start, const char* end, float* value) {
    bool digits = start != end && (isDigit(*start) || (*start == '-' && end - start > 1 && isDigit(start[1])));
    if (digits) {
        std::from_chars_result read = std::from_chars(start, end, *value);
        // The whole token must be used up: for 1.2.3 the reading stops after 1.2, here and again
        // in strtof, and the value is refused.
        if (read.ec == std::errc() && read.ptr == end) return true;
    }
    std::string token(start, end);
    char* stop = nullptr;
    *value = std::strtof(token.c_str(), &stop);
    return stop == token.c_str() + token.size();
}

// An int, a float, null or a quoted text.
bool parseValue(Cursor& c, TraceValue* value, std::string* error) {
    if (!atEnd(c) && *c.p == '"') {
        value->kind = TraceValue::Text;
        return parseText(c, &value->text, error);
    }
    Decimal decimal;
    const char* stop = nullptr;
    // Neither function moves the cursor, so when one refuses, the slower way below starts from the
    // same byte.
    if (scanDecimal(c.p, c.end, &decimal, &stop) && decimalFloat(decimal, &value->f)) {
        c.p = stop;
        // Without a dot it is an Int with both i and f set; 1.5 is a Float with i 0. For -0 the
        // Int is 0 while f keeps the sign.
        bool whole = decimal.decimals < 0;
        value->kind = whole ? TraceValue::Int : TraceValue::Float;
        std::int64_t magnitude = static_cast<std::int64_t>(decimal.digits);
        value->i = whole ? (decimal.negative ? -magnitude : magnitude) : 0;
        return true;
    }
    const char* start = c.p;
    while (!atEnd(c) && isNumberByte(*c.p)) ++c.p;
    const char* end = c.p;
    if (end - start == 4 && std::memcmp(start, "null", 4) == 0) {
        // Only the kind is set; i, f and text may still hold an earlier value.
        value->kind = TraceValue::Null;
        return true;
    }
    bool read = start != end;
    // Whole numbers still get here when the quick way refused them, such as 16777217 or one of 19
    // digits. A lone minus does not count as whole and fails in strtof.
    bool whole = read && !(end - start == 1 && *start == '-');
    for (const char* at = read && *start == '-' ? start + 1 : start; at != end; ++at) whole = whole && isDigit(*at);
    if (whole) {
        // A whole number beyond 64 bits is a bad value, not a rounded one: 9223372036854775808 is
        // refused.
        std::from_chars_result integer = std::from_chars(start, end, value->i);
        read = integer.ec == std::errc() && integer.ptr == end;
        value->kind = TraceValue::Int;
    } else {
        value->kind = TraceValue::Float;
        value->i = 0;
    }
    // strtof accepts "nan", "-nan", "inf" and "-inf" as printf writes them.
    if (read && parseFloat(start, end, &value->f)) return true;
    *error = "bad value";
    return false;
}

// The bytes of an entry point's name, by a table: every call line is scanned for one.
struct NameBytes {
    bool in[256];
    constexpr NameBytes() : in() {
        for (int byte = 0; byte < 256; ++byte) {
            in[byte] = (byte >= '0' && byte <= '9') || byte == '_' || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= 'a' && byte <= 'z');
        }
    }
};
// Look it up with an unsigned byte: a negative char would fall before the array.
constexpr NameBytes kNameBytes;

bool parseCall(Cursor& c, TraceRecord* record, std::string* error) {
    const char* start = c.p;
    while (!atEnd(c) && kNameBytes.in[static_cast<unsigned char>(*c.p)]) ++c.p;
    record->entryPoint.assign(start, c.p);
    if (record->entryPoint.empty() || !take(c, '(')) {
        *error = "no entry point";
        return false;
    }
    std::size_t count = 0;
    if (!take(c, ')')) {
        do {
            // No entry point takes more: a line of millions is refused
            // before they take memory.
            if (count == kTraceMostArguments) {
                *error = "more than " + std::to_string(kTraceMostArguments) + " arguments";
                return false;
            }
            // Grows but does not shrink here, so values from an earlier line keep their string
            // buffers for this one.
            if (record->args.size() <= count) record->args.resize(count + 1);
            if (!parseValue(c, &record->args[count], error)) {
                *error += " in argument " + std::to_string(count + 1);
                return false;
            }
            ++count;
        } while (take(c, ','));
        if (!take(c, ')')) {
            *error = "no closing parenthesis";
            return false;
        }
    }
    // Drops what an earlier, longer call left behind. A failed parse returns before this, so args
    // counts only after success.
    record->args.resize(count);
    // Arrow and spaces are taken together or not at all. Without them record->result keeps its old
    // value, so hasResult must be asked first.
    record->hasResult = takeWord(c, " -> ");
    if (record->hasResult && !parseValue(c, &record->result, error)) {
        *error += " in the result";
        return false;
    }
    return true;
}

bool parseHeader(Cursor& c, TraceRecord* record, std::string* error) {
    record->source.clear();
    record->library.clear();
    record->started.clear();
    if (!take(c, ' ')) {
        *error = "no format version";
        return false;
    }
    const char* start = c.p;
    while (!atEnd(c) && *c.p != ' ') ++c.p;
    if (std::string(start, c.p) != std::to_string(kTraceFormatVersion)) {
        *error = "unknown trace format version";
        return false;
    }
    std::string value;
    // One space goes before each field. A second or a trailing space leaves an empty name and
    // fails as a bad field.
    while (take(c, ' ')) {
        start = c.p;
        while (!atEnd(c) && *c.p != '=' && *c.p != ' ') ++c.p;
        std::string name(start, c.p);
        if (name.empty() || !take(c, '=')) {
            *error = "bad header field";
            return false;
        }
        if (!atEnd(c) && *c.p == '"') {
            if (!parseText(c, &value, error)) return false;
        } else {
            start = c.p;
            while (!atEnd(c) && *c.p != ' ') ++c.p;
            value.assign(start, c.p);
        }
        // Other names are parsed and dropped. When a name comes twice, the last value stays.
        if (name == "source") record->source = value;
        if (name == "library") record->library = value;
        if (name == "started") record->started = value;
    }
    return true;
}

}  // namespace

void traceAppendTime(std::string& line, std::int64_t nanoseconds) {
    // Negative times do not occur; written with a sign they would still read back.
    unsigned long long magnitude = nanoseconds < 0 ? 0ull - static_cast<unsigned long long>(nanoseconds)
                                                   : static_cast<unsigned long long>(nanoseconds);
    char text[40];
    char* end = text + sizeof text;
    char* p = end;
    unsigned long long fraction = magnitude % 1000000000ull;
    // Nine rounds whatever the value, which keeps the leading zeros: 12034500017 leaves the
    // fraction 34500017, written as 034500017 after the 12.
    for (int digit = 0; digit < 9; ++digit, fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
    *--p = '.';
    unsigned long long seconds = magnitude / 1000000000ull;
    do {
        *--p = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    if (nanoseconds < 0) *--p = '-';
    line.append(p, end);
}

void traceAppendInt(std::string& line, long long value) {
    char text[24];
    std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    line.append(text, written.ptr);
}

void traceAppendFloat(std::string& line, float value) {
    // Written by hand so that every C library spells them the same way.
    if (std::isnan(value)) {
        line += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(value)) {
        line += value < 0.0f ? "-inf" : "inf";
        return;
    }
    char text[40];
    char* end = formatNineDigits(value, text);
    // Zero, subnormals and values beyond the exact arithmetic; this format with precision 9 spells
    // them as %.9g does.
    if (end == nullptr) {
        end = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 9).ptr;
    }
    line.append(text, end);
}

bool traceAppendText(std::string& line, const char* text) {
    // Written without quotes, so that parseValue can tell a null pointer from a text that says
    // null.
    if (text == nullptr) {
        line += "null";
        return false;
    }
    return appendTraceText(line, text, kTraceTextLimit);
}

std::string traceSessionHeaderAt(const char* source, const char* library, std::int64_t unixNanoseconds) {
    std::string line = kTraceHeaderMark;
    line += ' ';
    line += std::to_string(kTraceFormatVersion);
    appendField(line, "source", source);
    if (library != nullptr) appendField(line, "library", library);
    appendField(line, "started", utcText(unixNanoseconds, kUtcNanoseconds).c_str());
    return line;
}

std::string traceSessionHeader(const char* source, const char* library) {
    return traceSessionHeaderAt(source, library, unixNanosecondsNow());
}

void traceBeginCallLine(std::string& line, std::int64_t nanoseconds, const char* entryPoint) {
    line.clear();
    traceAppendTime(line, nanoseconds);
    line += ' ';
    line += entryPoint;
    line += '(';
}

void traceEndCallLine(std::string& text, std::int64_t nanoseconds, bool cut) {
    // One byte is left for the LF: 65536 bytes or more become 65535 and the LF. The size is that
    // of the whole string, so text must hold just this one line.
    if (text.size() >= kTraceLineLimit) text.resize(kTraceLineLimit - 1);
    text += '\n';
    if (cut) text += traceCutNoteLine(nanoseconds) + '\n';
}

std::string traceCallLineStart(std::int64_t nanoseconds, const char* entryPoint) {
    std::string line;
    traceBeginCallLine(line, nanoseconds, entryPoint);
    return line;
}

std::string traceNoteLine(std::int64_t nanoseconds, const char* text) {
    std::string line;
    traceAppendTime(line, nanoseconds);
    line += " # ";
    traceAppendText(line, text);
    return line;
}

bool parseTraceLine(const std::string& line, TraceRecord* record, std::string* error) {
    Cursor c = {line.data(), line.data() + line.size()};
    // Left in place, the CR would be refused below as text after the end.
    if (c.p != c.end && c.end[-1] == '\r') --c.end;
    bool parsed = false;
    // The mark is tried first because a header has no time. After a time, the # is enough to tell
    // a note, since it cannot be part of an entry point's name.
    if (takeWord(c, kTraceHeaderMark)) {
        record->kind = TraceRecord::Header;
        record->nanoseconds = 0;
        parsed = parseHeader(c, record, error);
    } else if (!parseTime(c, &record->nanoseconds) || !take(c, ' ')) {
        *error = "no time at the start";
        return false;
    } else if (takeWord(c, "# ")) {
        record->kind = TraceRecord::Note;
        parsed = parseText(c, &record->note, error);
    } else {
        record->kind = TraceRecord::Call;
        parsed = parseCall(c, record, error);
    }
    // The parsers stop at the first byte they have no use for, so trailing text, such as a second
    // result, is caught here.
    if (parsed && !atEnd(c)) {
        *error = "unexpected text at the end";
        return false;
    }
    return parsed;
}

std::string traceCutNoteLine(std::int64_t nanoseconds) {
    std::string text = "the line above has a text cut to its first " + std::to_string(kTraceTextLimit) + " bytes";
    return traceNoteLine(nanoseconds, text.c_str());
}
