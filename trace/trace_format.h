// The trace file's line format: one session header line per start, one line
// per entry-point call and note lines, ASCII with LF line ends. Writers build
// a whole line in a string and write it at once; readers parse one line
// (without its LF) at a time.
#ifndef ZOR3DOF_TRACE_FORMAT_H
#define ZOR3DOF_TRACE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kTraceFormatVersion = 1;

// The mark that begins a session header line, and the sources a header names.
inline constexpr char kTraceHeaderMark[] = "#ZOR3DOF-TRACE";
inline constexpr char kTraceSourceSimulator[] = "simulator";
inline constexpr char kTraceSourceRecorder[] = "recorder";

// A text longer than this many bytes is cut to it in a trace line, so that
// every line, three texts and all, fits in kTraceLineLimit.
constexpr std::size_t kTraceTextLimit = 4096;
// No trace line is longer, its LF included.
constexpr std::size_t kTraceLineLimit = 65536;
// The most arguments of any entry point (updateMotion_ZOR3DOF's five); a
// line with more is refused as it is read.
constexpr std::size_t kTraceMostArguments = 5;

// Writing: each appends to the line under construction.

// Seconds since the session began, a dot and nine digits: "12.034500017".
void traceAppendTime(std::string& line, std::int64_t nanoseconds);
void traceAppendInt(std::string& line, long long value);
// The digits %.9g gives of the value widened to double (through
// std::to_chars, with no locale), so strtof gives back the same float;
// "nan", "-nan", "inf" or "-inf" when it is not finite.
void traceAppendFloat(std::string& line, float value);
// A quoted text with every byte outside printable ASCII escaped, or the
// word null for a null pointer. True when the text was longer than
// kTraceTextLimit and only its first bytes were written.
bool traceAppendText(std::string& line, const char* text);

// One value of a call, in the form its type takes; true when it was cut.
inline bool traceAppendValue(std::string& line, int value) {
    traceAppendInt(line, value);
    return false;
}
inline bool traceAppendValue(std::string& line, float value) {
    traceAppendFloat(line, value);
    return false;
}
inline bool traceAppendValue(std::string& line, const char* value) { return traceAppendText(line, value); }

// A call's values, separated by ','; true when a text among them was cut.
template <typename... Values>
bool traceAppendValues(std::string& line, Values... values) {
    const char* separator = "";
    bool cut = false;
    ((line += separator, cut = traceAppendValue(line, values) || cut, separator = ","), ...);
    (void)separator;  // a call without values
    return cut;
}

// The note that follows a line whose text was cut.
std::string traceCutNoteLine(std::int64_t nanoseconds);

// "#ZOR3DOF-TRACE 1 source=S [library="L"] started=YYYY-MM-DDTHH:MM:SS.NNNNNNNNNZ"
// without its LF, started now (UTC) or at the given nanoseconds since 1970.
std::string traceSessionHeader(const char* source, const char* library /* nullptr: none */);
std::string traceSessionHeaderAt(const char* source, const char* library, std::int64_t unixNanoseconds);

// "<t> name(": the caller appends the arguments separated by ',', then ")"
// and, for a call with a result, " -> " and the result.
std::string traceCallLineStart(std::int64_t nanoseconds, const char* entryPoint);
// The same in a line the caller keeps, so that its buffer is reused.
void traceBeginCallLine(std::string& line, std::int64_t nanoseconds, const char* entryPoint);

// Ends a call line as traceComposeCall does: cut to kTraceLineLimit with
// its LF, then the cut note's line when `cut` is set.
void traceEndCallLine(std::string& text, std::int64_t nanoseconds, bool cut);

// For a call without a result.
constexpr const int* kTraceNoResult = nullptr;

// The trace text of one call, each line with its LF, for one write:
// "<t> name(values)", with " -> " and the result unless it is
// kTraceNoResult, then the note when a text in it was cut. `text` is the
// caller's, so that its buffer is reused.
template <typename Result, typename... Values>
void traceComposeCall(std::string& text, std::int64_t nanoseconds, const char* entryPoint, const Result* result,
                      Values... values) {
    traceBeginCallLine(text, nanoseconds, entryPoint);
    bool cut = traceAppendValues(text, values...);
    text += ')';
    if (result != nullptr) {
        text += " -> ";
        cut = traceAppendValue(text, *result) || cut;
    }
    traceEndCallLine(text, nanoseconds, cut);
}

// "<t> # "text"" without its LF.
std::string traceNoteLine(std::int64_t nanoseconds, const char* text);

// Reading.

struct TraceValue {
    enum Kind { Int, Float, Text, Null } kind = Null;
    long long i = 0;  // Int only
    // Int and Float: the number as a float. %.9g writes a whole float such as
    // 1 without a dot, so a float argument may come back as an Int; f holds
    // it exactly either way.
    float f = 0.0f;
    std::string text;  // Text only, unescaped
};

struct TraceRecord {
    enum Kind { Header, Call, Note } kind = Call;
    std::int64_t nanoseconds = 0;          // Call and Note
    std::string entryPoint;                // Call
    std::vector<TraceValue> args;          // Call
    bool hasResult = false;                // Call
    TraceValue result;                     // Call with a result
    std::string source, library, started;  // Header; fields it does not know are skipped
    std::string note;                      // Note
};

// Parses one line without its LF (a CR before it is tolerated). On failure
// returns false with a short reason in *error. The record's strings and
// vector are reused, so parsing many lines into one record is cheap.
bool parseTraceLine(const std::string& line, TraceRecord* record, std::string* error);

#endif
