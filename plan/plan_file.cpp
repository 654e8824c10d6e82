// The plan reader: TOML through toml++, with its exceptions off, so every
// fault comes back as a value with its place in the file. Nothing else in
// the program sees the TOML library.
#include "plan_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

// This must be set before the library is included. With exceptions off, toml::parse gives back a
// result that holds either the table or the error, and parsePlan tests it with !parsed.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
// toml++ 3.3 "assumes" some facts about its input that a file can break
// ("[}" as a table header): an assert in a debug build, undefined behaviour
// under clang in a release build. Without the assumption its parser goes on
// to report the fault as an error, as it does for every other.
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
// It has to stand between the two includes: the first defines the macro and the second brings in
// the parser code that uses it. The expression is dropped unevaluated, so nothing is promised to
// the optimiser.
#define TOML_ASSERT_ASSUME(expr) static_cast<void>(0)
#include <toml++/toml.h>

namespace {

// The position in the list is the Measure value: readExpect casts the index it finds to a Measure,
// and measureName indexes the other way. A name moved without its enumerator would make a plan
// check the wrong quantity, and a name too few would leave a null pointer at the end for the key
// comparison to read.
const char* const kMeasureNames[kMeasureCount] = {
    "status", "axis1", "axis2", "axis3", "speed", "curve", "rumble_frequency", "rumble_intensity",
    "motion_type", "optimization", "rumble_mode"};

// Where the reading is and the first fault met.
struct Reader {
    // Put in front of the message, so that a fault reads FILE:LINE:COLUMN.
    std::string path;
    // Empty as long as no fault was met; fail goes by that to tell the first fault from later
    // ones.
    std::string error;
};

bool fail(Reader& reader, const toml::source_region& where, const std::string& what) {
    // The first fault stands: one reported later by a caller further up does not overwrite it.
    if (!reader.error.empty()) return false;
    reader.error = reader.path + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column) +
                   ": " + what;
    return false;
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// Takes TOML integers and nothing else: 5.0 and "5" are refused, not converted. Both limits are
// allowed values, and *out is left alone on a fault.
bool readInt(Reader& reader, const toml::node& node, const std::string& what, long long low, long long high,
             int* out) {
    const toml::value<int64_t>* value = node.as_integer();
    if (value == nullptr) return fail(reader, node.source(), what + " must be an integer");
    int64_t got = value->get();
    // Compared in 64 bits, before the cast. The callers' limits all fit an int, so the cast loses
    // nothing; without this check 4294967297 would arrive as 1.
    if (got < low || got > high) {
        return fail(reader, node.source(),
                    what + " must be from " + std::to_string(low) + " to " + std::to_string(high));
    }
    *out = static_cast<int>(got);
    return true;
}

// A whole number is as good as a float here, so a plan may write speed = 1 for 1.0. TOML's inf and
// nan are floats too and pass; readFiniteNumber is the one that refuses them.
bool readNumber(Reader& reader, const toml::node& node, const std::string& what, double* out) {
    if (const toml::value<int64_t>* whole = node.as_integer()) {
        *out = static_cast<double>(whole->get());
        return true;
    }
    const toml::value<double>* value = node.as_floating_point();
    if (value == nullptr) return fail(reader, node.source(), what + " must be a number");
    *out = value->get();
    return true;
}

// For limits and times, where inf or nan would defeat later comparisons: with a nan end, the test
// for min above max in readRange would be false and the range would pass. *out is already written
// when the finite test fails, so it means something only after true.
bool readFiniteNumber(Reader& reader, const toml::node& node, const std::string& what, double* out) {
    if (!readNumber(reader, node, what, out)) return false;
    if (!std::isfinite(*out)) return fail(reader, node.source(), what + " must be a finite number");
    return true;
}

// The value is narrowed to the nearest float, so 0.1 is stored as about 0.100000001. As it goes
// through readNumber, inf and nan are accepted in action fields.
bool readFloat(Reader& reader, const toml::node& node, const std::string& what, float* out) {
    double value = 0.0;
    if (!readNumber(reader, node, what, &value)) return false;
    *out = static_cast<float>(value);
    return true;
}

// Zero is accepted. The finite test comes first, since nan < 0.0 is false and would slip past the
// sign test.
bool readSeconds(Reader& reader, const toml::node& node, const std::string& what, double* out) {
    if (!readFiniteNumber(reader, node, what, out)) return false;
    if (*out < 0.0) return fail(reader, node.source(), what + " must not be negative");
    return true;
}

bool readBool(Reader& reader, const toml::node& node, const std::string& what, bool* out) {
    const toml::value<bool>* value = node.as_boolean();
    if (value == nullptr) return fail(reader, node.source(), what + " must be true or false");
    *out = value->get();
    return true;
}

bool readText(Reader& reader, const toml::node& node, const std::string& what, std::string* out) {
    const toml::value<std::string>* value = node.as_string();
    if (value == nullptr) return fail(reader, node.source(), what + " must be a string");
    // The driver takes C strings: a NUL would cut the text short unseen.
    if (value->get().find('\0') != std::string::npos) return fail(reader, node.source(), what + " holds a NUL");
    *out = value->get();
    return true;
}

// Null means that the fault is already reported and the caller has just to return. The pointer
// goes into the parsed document, so it is good as long as parsePlan holds that.
const toml::table* tableOf(Reader& reader, const toml::node& node, const std::string& what) {
    const toml::table* table = node.as_table();
    if (table == nullptr) fail(reader, node.source(), what + " must be a table");
    return table;
}

// One field of an inline action table.
struct FloatField {
    // Matched exactly, capitals included, against the key in the file.
    const char* key;
    float* out;
};

// Reads a table whose keys are all floats, some required; unknown keys refused.
bool readFloatTable(Reader& reader, const toml::node& node, const std::string& what,
                    std::initializer_list<FloatField> fields, bool allRequired) {
    const toml::table* table = tableOf(reader, node, what);
    if (table == nullptr) return false;
    // Walking the file's keys, not the known fields, is what brings unknown keys to light. The
    // walk is in the library's sorted order, so of two faults in one action table the one under
    // the alphabetically first key is reported.
    for (auto&& [key, value] : *table) {
        const FloatField* field = nullptr;
        for (const FloatField& f : fields) {
            if (key.str() == f.key) field = &f;
        }
        if (field == nullptr) return fail(reader, key.source(), "unknown key " + quoted(key.str()) + " in " + what);
        if (!readFloat(reader, value, what + "." + field->key, field->out)) return false;
    }
    // Without allRequired a missing key is no fault and its target keeps the value it had, so an
    // empty table passes.
    for (const FloatField& f : fields) {
        if (allRequired && !table->contains(f.key)) {
            return fail(reader, node.source(), what + " needs " + quoted(f.key));
        }
    }
    return true;
}

// Reads an action table of integer and float fields, every one required.
bool readMixedTable(Reader& reader, const toml::node& node, const std::string& what,
                    std::initializer_list<const char*> integerKeys, std::initializer_list<int*> integerOuts,
                    std::initializer_list<FloatField> floats) {
    // integerKeys and integerOuts run in parallel and must have the same length: the key at a
    // position is stored through the pointer at that position. For parameters, "type" is at index
    // 1 and so goes to the second pointer, motionType.
    const toml::table* table = tableOf(reader, node, what);
    if (table == nullptr) return false;
    for (auto&& [key, value] : *table) {
        bool known = false;
        std::size_t index = 0;
        for (const char* integerKey : integerKeys) {
            if (key.str() == integerKey) {
                known = true;
                int* out = integerOuts.begin()[index];
                // The full int range is allowed: the check is that the number fits, not that it
                // means something to the driver.
                if (!readInt(reader, value, what + "." + integerKey, std::numeric_limits<int>::min(),
                             std::numeric_limits<int>::max(), out)) {
                    return false;
                }
            }
            // Counted for each name, matched or not, to stay in step with integerOuts.
            ++index;
        }
        for (const FloatField& f : floats) {
            if (key.str() == f.key) {
                known = true;
                if (!readFloat(reader, value, what + "." + f.key, f.out)) return false;
            }
        }
        if (!known) return fail(reader, key.source(), "unknown key " + quoted(key.str()) + " in " + what);
    }
    // Missing keys are looked for after the present ones are read, in the order of the lists. A
    // missing key has no place of its own, so the fault points at the table.
    for (const char* integerKey : integerKeys) {
        if (!table->contains(integerKey)) return fail(reader, node.source(), what + " needs " + quoted(integerKey));
    }
    for (const FloatField& f : floats) {
        if (!table->contains(f.key)) return fail(reader, node.source(), what + " needs " + quoted(f.key));
    }
    return true;
}

// The key must have passed isActionKey: whatever is not one of the four names tested here is read
// as an effect. The kind is set before the values are read, so after a fault the action is half
// filled and must be dropped.
bool readAction(Reader& reader, const std::string& key, const toml::node& node, StepAction& action) {
    if (key == "command") {
        action.kind = ActionKind::Command;
        // The limits are those of a signed 8-bit integer.
        return readInt(reader, node, "command", -128, 127, &action.command);
    }
    if (key == "motion") {
        action.kind = ActionKind::Motion;
        float* m = action.motion;
        // The one action whose keys may be left out: motion = { x = 0.5 } sets m[2] and leaves the
        // other four as the StepAction had them.
        return readFloatTable(reader, node, "motion",
                              {{"frontal", &m[0]}, {"lateral", &m[1]}, {"x", &m[2]}, {"y", &m[3]}, {"z", &m[4]}},
                              false);
    }
    if (key == "parameters") {
        action.kind = ActionKind::Parameters;
        return readMixedTable(reader, node, "parameters", {"optimization", "type"},
                              {&action.optimization, &action.motionType},
                              {{"speed", &action.speed}, {"curve", &action.curve}});
    }
    if (key == "rumble") {
        action.kind = ActionKind::Rumble;
        return readMixedTable(reader, node, "rumble", {"mode"}, {&action.rumbleMode},
                              {{"frequency", &action.frequency}, {"intensity", &action.intensity}});
    }
    action.kind = ActionKind::Effect;
    return readMixedTable(reader, node, "effect", {"number"}, {&action.effect}, {{"modulation", &action.modulation}});
}

// These names must match what readAction handles. A name added here alone would be read there as
// an effect.
bool isActionKey(std::string_view key) {
    return key == "command" || key == "motion" || key == "parameters" || key == "rumble" || key == "effect";
}

// Reads the limits of a floating measure. Equal ends are allowed, so [0.5, 0.5] asks for exactly
// that value, and whole numbers will do for either end.
bool readRange(Reader& reader, const toml::node& node, const std::string& what, Expectation& expectation) {
    const toml::array* range = node.as_array();
    // The size is tested before the elements are indexed below.
    if (range == nullptr || range->size() != 2) {
        return fail(reader, node.source(), what + " must be an array [min, max]");
    }
    if (!readFiniteNumber(reader, (*range)[0], what + " min", &expectation.low)) return false;
    if (!readFiniteNumber(reader, (*range)[1], what + " max", &expectation.high)) return false;
    if (expectation.low > expectation.high) return fail(reader, node.source(), what + " has its min above its max");
    return true;
}

// Fills expectation.allowed with the values that pass: one for a plain integer, several for a
// list. Repeated values in a list are kept.
bool readAllowed(Reader& reader, const toml::node& node, const std::string& what, Measure measure,
                 Expectation& expectation) {
    const int low = std::numeric_limits<int>::min();
    const int high = std::numeric_limits<int>::max();
    const toml::array* list = node.as_array();
    // Lists are for the status alone. A list given for another integer measure also comes this
    // way, and readInt refuses it as not being an integer.
    if (list == nullptr || measure != kMeasureStatus) {
        int value = 0;
        if (!readInt(reader, node, what, low, high, &value)) return false;
        expectation.allowed.push_back(value);
        return true;
    }
    // An empty list would make an expectation that no reading could meet.
    if (list->empty()) return fail(reader, node.source(), what + " must allow at least one value");
    for (const toml::node& item : *list) {
        int value = 0;
        if (!readInt(reader, item, what + " value", low, high, &value)) return false;
        expectation.allowed.push_back(value);
    }
    return true;
}

// The keys of a table in the order the file gives them (the library keeps them sorted).
std::vector<std::pair<const toml::key*, const toml::node*>> inFileOrder(const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    // These are the addresses of the table's own keys and values, not of copies, so the result
    // must not outlive the table.
    for (auto&& [key, value] : table) entries.emplace_back(&key, &value);
    // Orders by line, then by column: a key at 3:1 comes before one at 3:9, and that before one at
    // 4:1. The reader can then stop at the first fault as a person reading the file would meet it.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position& p = a.first->source().begin;
        const toml::source_position& q = b.first->source().begin;
        return p.line != q.line ? p.line < q.line : p.column < q.column;
    });
    return entries;
}

// Adds one expectation to the step for each key, in file order. An empty table passes and adds
// none.
bool readExpect(Reader& reader, const toml::node& node, PlanStep& step) {
    const toml::table* table = tableOf(reader, node, "expect");
    if (table == nullptr) return false;
    for (auto [keyAt, valueAt] : inFileOrder(*table)) {
        const toml::key& key = *keyAt;
        const toml::node& value = *valueAt;
        int found = -1;
        for (int m = 0; m < kMeasureCount; ++m) {
            // The names differ from one another, so at most one matches; found stays -1 when none
            // does.
            if (key.str() == kMeasureNames[m]) found = m;
        }
        if (found < 0) return fail(reader, key.source(), "unknown key " + quoted(key.str()) + " in expect");
        Measure measure = static_cast<Measure>(found);
        // Starts with no allowed values and a range of 0 to 0. Only one half is then filled:
        // allowed by readAllowed, or low and high by readRange.
        Expectation expectation = {measure, {}, 0.0, 0.0};
        std::string what = "expect." + std::string(key.str());
        bool read = measureIsInteger(measure) ? readAllowed(reader, value, what, measure, expectation)
                                              : readRange(reader, value, what, expectation);
        if (!read) return false;
        step.expect.push_back(expectation);
    }
    return true;
}

// Called for each key of one step with the same actionAt, which is how a second action is noticed.
// It is null until an action key has been met, and no more than that is read from it.
bool readStepKey(Reader& reader, const toml::key& key, const toml::node& value, PlanStep& step,
                 const toml::source_region** actionAt) {
    std::string_view name = key.str();
    if (name == "name") return readText(reader, value, "step name", &step.name);
    if (name == "expect") return readExpect(reader, value, step);
    if (name == "within_s") return readSeconds(reader, value, "within_s", &step.withinSeconds);
    if (name == "hold_s") return readSeconds(reader, value, "hold_s", &step.holdSeconds);
    if (name == "wait_s") return readSeconds(reader, value, "wait_s", &step.waitSeconds);
    // The plain keys have returned by now, so a name that is not an action is unknown, and what
    // gets past this line is an action.
    if (!isActionKey(name)) return fail(reader, key.source(), "unknown key " + quoted(name) + " in a step");
    // TOML itself refuses the same key twice in a table, so this catches two different actions,
    // such as command and motion in one step.
    if (*actionAt != nullptr) {
        return fail(reader, key.source(), "a step has one action at most: " + quoted(name) + " comes after another");
    }
    *actionAt = &key.source();
    return readAction(reader, std::string(name), value, step.action);
}

// The number counts from 1 and serves the messages. The step joins the plan only after all its
// checks have passed.
bool readStep(Reader& reader, const toml::node& node, int number, Plan& plan) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return fail(reader, node.source(), "each step must be a table");
    PlanStep step;
    step.line = static_cast<int>(node.source().begin.line);
    const toml::source_region* actionAt = nullptr;
    for (auto [key, value] : inFileOrder(*table)) {
        if (!readStepKey(reader, *key, *value, step, &actionAt)) return false;
    }
    std::string which = "step " + std::to_string(number);
    if (!table->contains("name")) return fail(reader, node.source(), which + " has no name");
    // The presence of the key counts, not its value, so wait_s = 0 is a pause too. An action
    // beside wait_s is allowed.
    bool waits = table->contains("wait_s");
    if (waits && (table->contains("expect") || table->contains("within_s") || table->contains("hold_s"))) {
        return fail(reader, node.source(), which + ": wait_s is a pause and takes no expect, within_s or hold_s");
    }
    plan.steps.push_back(step);
    return true;
}

// All three texts are needed, though a text may be empty. hasStart is set last, once all three are
// read.
bool readStart(Reader& reader, const toml::node& node, Plan& plan) {
    const toml::array* texts = node.as_array();
    if (texts == nullptr || texts->size() != 3) {
        return fail(reader, node.source(), "start must be an array of three strings");
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!readText(reader, (*texts)[i], "start text " + std::to_string(i + 1), &plan.start[i])) return false;
    }
    plan.hasStart = true;
    return true;
}

// An empty array passes here; parsePlan refuses a plan without steps when all keys are read.
bool readSteps(Reader& reader, const toml::node& node, Plan& plan) {
    const toml::array* steps = node.as_array();
    if (steps == nullptr) return fail(reader, node.source(), "step must be an array of tables ([[step]])");
    int number = 0;
    for (const toml::node& step : *steps) {
        if (!readStep(reader, step, ++number, plan)) return false;
    }
    return true;
}

// A key the file leaves out keeps the default in Plan. An unknown one is refused, not passed over:
// otherwise a misspelt keep_going would leave the default in force without a word.
bool readTopKey(Reader& reader, const toml::key& key, const toml::node& value, Plan& plan) {
    std::string_view name = key.str();
    if (name == "name") return readText(reader, value, "name", &plan.name);
    if (name == "start") return readStart(reader, value, plan);
    if (name == "platform") {
        return readInt(reader, value, "platform", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                       &plan.platform);
    }
    // Zero is refused, so the interval between samples is at least one millisecond.
    if (name == "sample_ms") return readInt(reader, value, "sample_ms", 1, 60000, &plan.sampleMs);
    if (name == "keep_going") return readBool(reader, value, "keep_going", &plan.keepGoing);
    if (name == "park_at_end") return readBool(reader, value, "park_at_end", &plan.parkAtEnd);
    if (name == "step") return readSteps(reader, value, plan);
    return fail(reader, key.source(), "unknown key " + quoted(name));
}

// The offset of the first byte the TOML reader must not be given, or npos:
// a NUL anywhere, or a byte outside ASCII outside strings and comments,
// where TOML has none. toml++ 3.3 reaches code it marks unreachable when it
// asks whether such a character (Greek, Cyrillic, most accented Latin) is
// white space, undefined behaviour in a release build.
std::size_t strayByte(const std::string& text) {
    // The scan knows just enough TOML to tell strings and comments from the rest. Basic strings
    // have backslash escapes and literal ones do not, and the single-line and triple-quoted forms
    // end differently, hence four string states.
    enum { kPlain, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral } state = kPlain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (c == '\0') return at;
        // Near the end of the text compare sees fewer than three bytes and finds them unequal, so
        // nothing is read past the end.
        bool triple = text.compare(at, 3, std::string(3, c)) == 0;
        switch (state) {
            case kPlain:
                // The cast matters where char is signed: there 0xCE is negative and would not
                // compare as 0x80 or above.
                if (static_cast<unsigned char>(c) >= 0x80) return at;
                if (c == '#') state = kComment;
                if (c == '"' || c == '\'') {
                    state = triple ? (c == '"' ? kMultiBasic : kMultiLiteral) : (c == '"' ? kBasic : kLiteral);
                    // With the loop's own step this moves past all three quotes. An empty string
                    // "" is not triple: its first quote opens kBasic and its second closes it.
                    if (triple) at += 2;
                }
                break;
            case kComment: if (c == '\n') state = kPlain; break;
            case kBasic:
                // Skips the escaped character, so that the quote in \" does not end the string. A
                // line end does end it: an unclosed string is left for the parser to report, and
                // the next line is scanned as plain text again.
                if (c == '\\') ++at;
                else if (c == '"' || c == '\n') state = kPlain;
                break;
            case kLiteral: if (c == '\'' || c == '\n') state = kPlain; break;
            case kMultiBasic:
                if (c == '\\') ++at;
                else if (c == '"' && triple) { state = kPlain; at += 2; }
                break;
            case kMultiLiteral:
                if (c == '\'' && triple) { state = kPlain; at += 2; }
                break;
        }
    }
    return std::string::npos;
}

// Turns a byte offset into a line and column, both from 1, the column counted in bytes. In "a =
// 1\nb" followed by a stray byte, that byte is at offset 7, the line starts at 6, and the place is
// 2:2.
toml::source_region placeOf(const std::string& text, std::size_t offset) {
    std::size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    // Offset 0 is set apart because there is no byte before it to search from; its line starts at
    // 0.
    lineStart = lineStart == std::string::npos || offset == 0 ? 0 : lineStart + 1;
    auto lines = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    toml::source_region at;
    at.begin = {static_cast<toml::source_index>(1 + lines), static_cast<toml::source_index>(offset - lineStart + 1)};
    at.end = at.begin;
    return at;
}

}  // namespace

// The index is not checked: kMeasureCount itself would read past the list.
const char* measureName(Measure measure) { return kMeasureNames[measure]; }

// Decides how readExpect reads a limit: exact allowed values for these four, a [min, max] range
// for the others.
bool measureIsInteger(Measure measure) {
    return measure == kMeasureStatus || measure == kMeasureMotionType || measure == kMeasureOptimization ||
           measure == kMeasureRumbleMode;
}

// *plan is written on success alone and *error on failure alone, so a caller's earlier plan
// survives a bad file.
bool parsePlan(const std::string& text, const std::string& path, Plan* plan, std::string* error) {
    Reader reader = {path, ""};
    // The place given for what the plan lacks altogether, which has no line of its own.
    toml::source_region top;
    top.begin = {1, 1};
    top.end = {1, 1};
    // Has to come before toml::parse, which must not be given such a byte.
    std::size_t stray = strayByte(text);
    if (stray != std::string::npos) {
        fail(reader, placeOf(text, stray),
             text[stray] == '\0' ? "not a TOML file: a NUL byte" : "not a TOML file: a byte outside ASCII outside a string or comment");
        *error = reader.error;
        return false;
    }
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        const toml::parse_error& problem = parsed.error();
        fail(reader, problem.source(), "not a TOML file: " + std::string(problem.description()));
        *error = reader.error;
        return false;
    }
    // Filled aside and moved to *plan at the end, so that a fault halfway leaves no partial plan
    // behind.
    Plan read;
    read.path = path;
    // A reference into parsed, as are the entries inFileOrder makes from it, so parsed has to stay
    // alive through the loop.
    const toml::table& table = parsed.table();
    bool ok = true;
    for (auto [key, value] : inFileOrder(table)) {
        if (!(ok = readTopKey(reader, *key, *value, read))) break;
    }
    if (ok && !table.contains("name")) ok = fail(reader, top, "the plan has no name");
    // Covers both a file with no step key and one with step = [].
    if (ok && read.steps.empty()) ok = fail(reader, top, "the plan has no steps ([[step]])");
    if (!ok) {
        *error = reader.error;
        return false;
    }
    *plan = std::move(read);
    return true;
}

bool readPlan(const std::string& path, Plan* plan, std::string* error) {
    // Binary, so that the text is the file's bytes with no line ends translated.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    if (file) bytes << file.rdbuf();
    // An empty file is no fault here: copying nothing marks the output stream as failed, not the
    // file, and parsePlan then refuses the empty text for its missing name.
    if (!file || file.bad()) {
        *error = path + ":1:1: cannot be read";
        return false;
    }
    return parsePlan(bytes.str(), path, plan, error);
}
