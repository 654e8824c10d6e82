/*
 * Turns a RunRecord into JSON text and reads such text back under strict checks. runRecordJson
 * gathers the parts built by stepJson, motionJson and measurementJson and dumps them with bad
 * UTF-8 and NULs replaced. parseRunRecord parses, refuses a key given twice, and lets readRecord
 * walk the document; the readers check an object's keys, then its fields, and stop at the first
 * failure with the field's path. Version 1 records stay readable: the lists ending in Of1 and Of2
 * say which values and keys a version may have. A field added on one side has to be added on the
 * other.
 */
#include "run_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

const char kRunRecordFormat[] = "zor3dof-run-record";

namespace {

using Json = nlohmann::ordered_json;

// The values a version 1 record may name; Marginal and StationFault are not among them, so such a
// record is refused if it holds one. The lists stand at namespace scope because an
// initializer_list does not own its elements: the copies the readers take by value point into
// arrays that live as long as the program.
const std::initializer_list<Verdict> kRunVerdictsOf1 = {Verdict::Pass, Verdict::Fail, Verdict::Error, Verdict::Aborted};
const std::initializer_list<Verdict> kStepVerdictsOf1 = {Verdict::Pass, Verdict::Fail, Verdict::Error, Verdict::Skipped,
                                                         Verdict::Aborted};
// A run can end in StationFault but not in Skipped, and a step the other way round, hence two
// lists. The order here is the order in which readNamed names the choices in its error.
const std::initializer_list<Verdict> kRunVerdicts = {Verdict::Pass,  Verdict::Marginal, Verdict::Fail,
                                                     Verdict::Error, Verdict::Aborted,  Verdict::StationFault};
const std::initializer_list<Verdict> kStepVerdicts = {Verdict::Pass,  Verdict::Marginal, Verdict::Fail,
                                                      Verdict::Error, Verdict::Skipped,  Verdict::Aborted};
// readOverrides refuses a name that is not here, so a new override needs its entry before a record
// that carries it can be read back.
const std::initializer_list<const char*> kOverrides = {"start", "platform", "keep_going", "sample_ms"};
const std::initializer_list<const char*> kOperatorKinds = {"prompt", "ask"};
const std::initializer_list<OperatorAnswer> kOperatorAnswersOf1 = {OperatorAnswer::Confirmed, OperatorAnswer::Yes,
                                                                   OperatorAnswer::No,        OperatorAnswer::Timeout,
                                                                   OperatorAnswer::Stopped,   OperatorAnswer::Missing};
// Refused, Chosen and Entered are accepted from version 2 on; readOperator picks the list by the
// record's version.
const std::initializer_list<OperatorAnswer> kOperatorAnswers = {
    OperatorAnswer::Confirmed, OperatorAnswer::Yes,     OperatorAnswer::No,
    OperatorAnswer::Timeout,   OperatorAnswer::Stopped, OperatorAnswer::Missing,
    OperatorAnswer::Refused,   OperatorAnswer::Chosen,  OperatorAnswer::Entered};

// ---- Writing ----

// Length of the UTF-8 character at text[at], 0 when the bytes there are not one.
size_t utf8Length(const std::string& text, size_t at) {
    // The top bits of the lead byte give the length: 0xC3 starts with the bits 110, so C3 A9 is a
    // character of 2 bytes. A continuation byte such as 0xA9 standing first fits no pattern and
    // gives 0.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    // This comes before the loop so that a character cut off at the end of the text is not read
    // beyond it.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) >> 6) != 0x2) return 0;
    // For a one-byte character at the end this index equals size(), where std::string yields '\0';
    // the value counts for lengths 3 and 4 only.
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    // C0 and C1 would spell in 2 bytes what fits in 1, as C0 80 does for NUL.
    if (length == 2 && lead < 0xC2) return 0;
    // E0 followed by less than A0 is a longer spelling of a 2-byte character; ED followed by A0 or
    // more is a surrogate, U+D800 to U+DFFF, which UTF-8 does not allow.
    if (length == 3 && ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))) return 0;
    // F0 with a second byte below 90 would fit in 3 bytes, and anything from F4 90 up lies beyond
    // U+10FFFF, the last code point.
    if (length == 4 && ((lead == 0xF0 && second < 0x90) || lead > 0xF4 || (lead == 0xF4 && second >= 0x90))) return 0;
    return length;
}

// "\u0000" in written JSON as U+FFFD; an escaped backslash before "u0000"
// is no escape of a NUL.
void replaceEscapedNuls(std::string* json) {
    for (size_t at = 0; (at = json->find("\\u0000", at)) != std::string::npos;) {
        size_t backslashes = 0;
        while (backslashes < at && (*json)[at - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 1) {
            at += 6;
            continue;
        }
        json->replace(at, 6, "\xEF\xBF\xBD");
        at += 3;
    }
}

// JSON has no NaN or infinity, so both are written as null. readNumber turns that null into NaN,
// so an infinite value comes back as NaN.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// An empty optional and one holding a value that is not finite both become null, and
// readOptionalNumber reads either back as empty.
Json optionalNumber(const std::optional<double>& value) { return value ? number(*value) : Json(nullptr); }

template <typename Integer>
Json optionalInteger(const std::optional<Integer>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Each key is written whether or not its value is there, because readMeasurement demands all of
// the version 1 keys. A key added here must also be made known to the checkKeys call there, or the
// record is refused as holding a stranger.
Json measurementJson(const RecordMeasurement& m) {
    Json out;
    out["measure"] = m.measure;
    out["unit"] = m.unit;
    out["integer"] = m.integer;
    out["value"] = optionalNumber(m.value);
    out["low"] = optionalNumber(m.low);
    out["high"] = optionalNumber(m.high);
    out["allowed"] = m.allowed ? Json(*m.allowed) : Json(nullptr);
    out["margin"] = optionalNumber(m.margin);
    out["lowest"] = optionalNumber(m.lowest);
    out["highest"] = optionalNumber(m.highest);
    out["mean"] = optionalNumber(m.mean);
    out["samples"] = m.samples;
    out["held_at_s"] = optionalNumber(m.heldAtS);
    out["marginal_low"] = optionalNumber(m.marginalLow);
    out["marginal_high"] = optionalNumber(m.marginalHigh);
    return out;
}

Json numbersJson(const std::vector<double>& values) {
    // Starting from an array keeps an empty list as [] rather than null, which readNumbers would
    // refuse.
    Json out = Json::array();
    for (double value : values) out.push_back(number(value));
    return out;
}

// A side that is not finite is a null inside the pair, which differs from no limit at all: (-3,
// NaN) becomes [-3.0,null], an empty limit becomes null.
Json limitJson(const std::optional<std::pair<double, double>>& limit) {
    return limit ? Json::array({number(limit->first), number(limit->second)}) : Json(nullptr);
}

// Covers each kind of motion with one shape: a part that the motion does not have is an empty
// array or null, and readMotion expects the key in either case.
Json motionJson(const RecordMotion& motion) {
    Json out;
    out["test"] = motion.test;
    out["kind"] = motion.kind;
    out["dof"] = motion.dof;
    out["unit"] = motion.unit;
    out["points"] = Json::array();
    for (const RecordResponsePoint& p : motion.points) {
        Json axes = Json::array();
        for (const RecordAxisResponse& a : p.axes) {
            axes.push_back(Json{
                {"gain_db", number(a.gainDb)}, {"phase_deg", number(a.phaseDeg)}, {"residual", number(a.residual)}});
        }
        out["points"].push_back(Json{{"frequency_hz", number(p.hz)},
                                     {"amplitude", number(p.amplitude)},
                                     {"gain_db", number(p.gainDb)},
                                     {"phase_deg", number(p.phaseDeg)},
                                     {"residual", number(p.residual)},
                                     {"gain_limit", limitJson(p.gainLimit)},
                                     {"phase_limit", limitJson(p.phaseLimit)},
                                     {"axes", axes}});
    }
    // All three deviations or none: the optional covers the whole array, while a single one that
    // is not finite becomes null in its place.
    out["deviation_mm_s2"] = motion.deviation
                                 ? Json::array({number((*motion.deviation)[0]), number((*motion.deviation)[1]),
                                                number((*motion.deviation)[2])})
                                 : Json(nullptr);
    if (motion.step) {
        const RecordStepResponse& s = *motion.step;
        // In a nested brace list each pair whose first item is a text becomes a key and its value,
        // so the result is an object. seconds and values must be of one length, or
        // readStepResponse refuses the record.
        out["step"] = Json{{"start", number(s.startValue)},
                           {"target", number(s.targetValue)},
                           {"delay_s", number(s.delayS)},
                           {"rise_s", number(s.riseS)},
                           {"rise_from_s", number(s.riseFromS)},
                           {"overshoot_pct", number(s.overshootPct)},
                           {"settling_s", number(s.settlingS)},
                           {"final_error", number(s.finalError)},
                           {"moved", s.moved},
                           {"settled", s.settled},
                           {"seconds", numbersJson(s.seconds)},
                           {"values", numbersJson(s.values)}};
    } else {
        out["step"] = nullptr;
    }
    if (motion.reference) {
        const RecordReferenceCurve& r = *motion.reference;
        out["reference"] = Json{{"path", r.path},
                                {"frequency_hz", numbersJson(r.hz)},
                                {"gain_db", numbersJson(r.gainDb)},
                                {"phase_deg", numbersJson(r.phaseDeg)}};
    } else {
        out["reference"] = nullptr;
    }
    return out;
}

// readStep is the counterpart: the keys written here and the lists it gives to checkKeys must
// agree. operator, iterations and repeat are written as null when the step has none.
Json stepJson(const RecordStep& step) {
    Json out;
    out["index"] = step.index;
    out["name"] = step.name;
    out["verdict"] = verdictName(step.verdict);
    out["start_s"] = number(step.startS);
    out["end_s"] = number(step.endS);
    out["summary"] = step.summary;
    out["details"] = Json::array();
    for (const std::string& detail : step.details) out["details"].push_back(detail);
    // An action without values gives {} and not null, which readAction would refuse.
    Json values = Json::object();
    // Indexing by name keeps the order of first appearance; two values of one name would leave one
    // key with the later value.
    for (const auto& value : step.action.values) values[value.first] = number(value.second);
    out["action"] = Json{{"kind", step.action.kind}, {"values", values}};
    out["action_made"] = step.actionMade;
    out["driver_text"] = step.driverText;
    if (step.operatorAnswer) {
        const RecordOperator& o = *step.operatorAnswer;
        out["operator"] = Json{{"kind", o.kind},
                               {"text", o.text},
                               {"answer", operatorAnswerName(o.answer)},
                               {"seconds", number(o.seconds)},
                               {"asked_at_s", optionalNumber(o.askedAtS)},
                               {"given", o.given}};
    } else {
        out["operator"] = nullptr;
    }
    if (step.iterations) {
        const RecordIterations& it = *step.iterations;
        out["iterations"] = Json{{"count", it.count},
                                 {"passed", it.passed},
                                 {"first_failed", optionalInteger(it.firstFailed)},
                                 {"first_failure", it.firstFailure},
                                 {"seconds", number(it.seconds)}};
    } else {
        out["iterations"] = nullptr;
    }
    out["repeat"] = step.repeat ? Json{{"block", step.repeat->block}, {"name", step.repeat->name}} : Json(nullptr);
    out["measurements"] = Json::array();
    for (const RecordMeasurement& m : step.measurements) out["measurements"].push_back(measurementJson(m));
    // Left out rather than written as null: readStep hands a motion key that is there to
    // readMotion, which accepts an object only.
    if (step.motion) out["motion"] = motionJson(*step.motion);
    return out;
}

// ---- Reading ----

// Read in the order written (the objects are small): an action's values
// keep the order the reports give them, whether a report is made from the
// run or from its record read back.
using ReadJson = nlohmann::ordered_json;

// One failed check: the field's path and what is wrong with it.
bool fail(std::string* error, const std::string& path, const std::string& what) {
    // Returns false so that a reader can fail and return in one statement. With path
    // "steps[2].verdict" and what "missing" the text is "steps[2].verdict: missing"; the document
    // itself has an empty path and gets no prefix. A null error drops the text but not the
    // failure.
    if (error) *error = path.empty() ? what : path + ": " + what;
    return false;
}

std::string member(const std::string& path, const char* key) {
    // The document's own fields have no dot in front: "run_id", but "plan.sha256".
    return path.empty() ? std::string(key) : path + "." + key;
}

// Counts from 0 as the JSON array does, so steps[0] is the first step, while a step's own index
// field is at least 1.
std::string element(const std::string& path, size_t index) { return path + "[" + std::to_string(index) + "]"; }

bool isOneOf(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (text == name) return true;
    return false;
}

std::string listed(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* name : names) out += std::string(out.empty() ? "" : ", ") + "\"" + name + "\"";
    return out;
}

// The object has these keys, and may have the optional ones: a missing one
// or a stranger is named.
bool checkKeys(const ReadJson& object, const std::string& path, std::initializer_list<const char*> keys,
               std::string* error, std::initializer_list<const char*> optional = {}) {
    // Has to run before the fields of an object are read with at(), which throws for a missing
    // key: the try in parseRunRecord surrounds the parsing alone, so such a throw would leave
    // parseRunRecord.
    if (!object.is_object()) return fail(error, path, "expected an object");
    for (const char* key : keys)
        if (!object.contains(key)) return fail(error, member(path, key), "missing");
    // Every key is there: with no more keys than those, there is no stranger.
    if (object.size() == keys.size()) return true;
    // Reached when the object has more keys than the required ones. With 4 required and 5 given,
    // the loop looks for the one that is not required, which may still be optional. The shortcut
    // above relies on the list naming each required key once.
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* key : keys) known = known || item.key() == key;
        for (const char* key : optional) known = known || item.key() == key;
        // In a version 1 record a key from the Of2 lists is a stranger too, since the callers then
        // pass kNone.
        if (!known) return fail(error, member(path, item.key().c_str()), "not a field of this record version");
    }
    return true;
}

// The fields version 2 added, each optional with its default.
const std::initializer_list<const char*> kRunFieldsOf2 = {"station_fault", "start_failed", "seconds", "keep_going"};
const std::initializer_list<const char*> kMeasurementFieldsOf2 = {"marginal_low", "marginal_high"};
const std::initializer_list<const char*> kStepFieldsOf2 = {"motion", "action_made", "repeat"};
const std::initializer_list<const char*> kIterationsFieldsOf2 = {"seconds"};
const std::initializer_list<const char*> kParkFieldsOf2 = {"sent_at_s", "waited_s", "why"};
const std::initializer_list<const char*> kOperatorFieldsOf2 = {"asked_at_s", "given"};
// A named empty list, because a bare {} cannot stand as one side of the ?: by which the readers
// choose.
const std::initializer_list<const char*> kNone = {};

bool readText(const ReadJson& object, const char* key, const std::string& path, std::string* out, std::string* error) {
    // The key must be there already, which checkKeys or a contains() in the caller has made sure
    // of.
    const ReadJson& value = object.at(key);
    if (!value.is_string()) return fail(error, member(path, key), "expected a text");
    *out = value.get<std::string>();
    return true;
}

bool readNonEmptyText(const ReadJson& object, const char* key, const std::string& path, std::string* out,
                      std::string* error) {
    if (!readText(object, key, path, out, error)) return false;
    if (out->empty()) return fail(error, member(path, key), "must not be empty");
    return true;
}

bool readChoice(const ReadJson& object, const char* key, const std::string& path,
                std::initializer_list<const char*> names, std::string* out, std::string* error) {
    if (!readText(object, key, path, out, error)) return false;
    if (!isOneOf(*out, names)) return fail(error, member(path, key), "\"" + *out + "\" is not one of " + listed(names));
    return true;
}

// One of the values of an enum, by its name.
template <typename Value>
bool readNamed(const ReadJson& object, const char* key, const std::string& path, std::initializer_list<Value> values,
               const char* (*nameOf)(Value), Value* out, std::string* error) {
    std::string text;
    if (!readText(object, key, path, &text, error)) return false;
    std::string names;
    // Goes by the names nameOf gives, the same functions the writer calls, so both sides agree on
    // the spelling. The names tried so far are collected along the way and appear in the error
    // when none fits.
    for (Value value : values) {
        if (text == nameOf(value)) {
            *out = value;
            return true;
        }
        names += std::string(names.empty() ? "" : ", ") + "\"" + nameOf(value) + "\"";
    }
    return fail(error, member(path, key), "\"" + text + "\" is not one of " + names);
}

bool readBool(const ReadJson& object, const char* key, const std::string& path, bool* out, std::string* error) {
    const ReadJson& value = object.at(key);
    if (!value.is_boolean()) return fail(error, member(path, key), "expected true or false");
    *out = value.get<bool>();
    return true;
}

bool integerValue(const ReadJson& value, long long low, long long high, long long* out) {
    // Unsigned goes first because is_number_integer() is true for unsigned numbers as well. The
    // comparison is made unsigned so that 9223372036854775808, one above the largest long long, is
    // refused rather than turned negative; high must therefore not be negative.
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(high)) return false;
        *out = static_cast<long long>(number);
    } else if (value.is_number_integer()) {
        *out = value.get<long long>();
    } else {
        // A number written with a point or an exponent is a float to the parser, so 3.0 is refused
        // where a whole number is wanted.
        return false;
    }
    // *out may hold a number out of range when this returns false.
    return *out >= low && *out <= high;
}

bool readLong(const ReadJson& value, const std::string& path, long long low, long long high, long long* out,
              std::string* error) {
    if (!integerValue(value, low, high, out))
        return fail(error, path, "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return true;
}

bool readInt(const ReadJson& object, const char* key, const std::string& path, int low, int* out, std::string* error) {
    // The upper bound is the largest int and low is an int itself, so the cast below loses
    // nothing.
    long long number = 0;
    if (!readLong(object.at(key), member(path, key), low, std::numeric_limits<int>::max(), &number, error))
        return false;
    *out = static_cast<int>(number);
    return true;
}

bool readOptionalInt(const ReadJson& object, const char* key, const std::string& path, int low, std::optional<int>* out,
                     std::string* error) {
    // null stands for no number; any other value has to pass readInt in full, so a text is an
    // error and not an empty optional.
    if (object.at(key).is_null()) {
        out->reset();
        return true;
    }
    int number = 0;
    if (!readInt(object, key, path, low, &number, error)) return false;
    *out = number;
    return true;
}

// A figure the writer had no finite value for is null: it reads as NaN
// where the field is always there.
bool readNumber(const ReadJson& object, const char* key, const std::string& path, double* out, std::string* error) {
    const ReadJson& value = object.at(key);
    if (value.is_null()) {
        *out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (!value.is_number()) return fail(error, member(path, key), "expected a number");
    *out = value.get<double>();
    return true;
}

bool readOptionalNumber(const ReadJson& object, const char* key, const std::string& path, std::optional<double>* out,
                        std::string* error) {
    const ReadJson& value = object.at(key);
    if (value.is_null()) {
        out->reset();
        return true;
    }
    if (!value.is_number()) return fail(error, member(path, key), "expected a number or null");
    *out = value.get<double>();
    return true;
}

bool readTextArray(const ReadJson& object, const char* key, const std::string& path, std::vector<std::string>* out,
                   std::string* error) {
    const ReadJson& value = object.at(key);
    const std::string here = member(path, key);
    if (!value.is_array()) return fail(error, here, "expected an array of texts");
    out->clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) return fail(error, element(here, i), "expected a text");
        out->push_back(value[i].get<std::string>());
    }
    return true;
}

// "2026-12-18T20:30:00.123Z": one width, so that the texts sort by time.
bool isUtcText(const std::string& text) {
    const char pattern[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    // sizeof counts the closing NUL, so the width asked for is 24 characters.
    if (text.size() != sizeof pattern - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Each d stands for a digit and any other character for itself, so a time with an offset
        // in place of the Z, or without milliseconds, is refused.
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

bool readUtc(const ReadJson& object, const char* key, const std::string& path, std::string* out, std::string* error) {
    if (!readText(object, key, path, out, error)) return false;
    if (!isUtcText(*out)) return fail(error, member(path, key), "expected a UTC time as \"2026-12-18T20:30:00.123Z\"");
    return true;
}

bool readProgram(const ReadJson& object, const std::string& path, RecordProgram* out, std::string* error) {
    // An empty version is accepted, an empty name is not.
    return checkKeys(object, path, {"name", "version"}, error) &&
           readNonEmptyText(object, "name", path, &out->name, error) &&
           readText(object, "version", path, &out->version, error);
}

bool isSha256Text(const std::string& text) {
    // 64 digits of 4 bits are the 256 bits of the hash. Upper case is refused, so one hash has one
    // spelling and can be compared as text.
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool readPlan(const ReadJson& object, const std::string& path, RecordPlan* out, std::string* error) {
    if (!checkKeys(object, path, {"path", "name", "sha256"}, error) ||
        !readText(object, "path", path, &out->path, error) || !readText(object, "name", path, &out->name, error) ||
        !readText(object, "sha256", path, &out->sha256, error))
        return false;
    if (!isSha256Text(out->sha256)) return fail(error, member(path, "sha256"), "expected 64 lower-case hex digits");
    return true;
}

bool readOverrides(const ReadJson& object, const std::string& path, std::vector<std::string>* out, std::string* error) {
    if (!readTextArray(object, "overrides", path, out, error)) return false;
    for (size_t i = 0; i < out->size(); ++i) {
        const std::string here = element(member(path, "overrides"), i);
        if (!isOneOf((*out)[i], kOverrides))
            return fail(error, here, "\"" + (*out)[i] + "\" is not one of " + listed(kOverrides));
        // The entries before i are known names and differ from each other, so with four known
        // names the reading ends at the fifth entry at the latest, and comparing each pair stays
        // cheap.
        for (size_t j = 0; j < i; ++j)
            if ((*out)[j] == (*out)[i]) return fail(error, here, "\"" + (*out)[i] + "\" is named twice");
    }
    return true;
}

bool readStartTexts(const ReadJson& object, const std::string& path, std::optional<std::array<std::string, 3>>* out,
                    std::string* error) {
    const ReadJson& value = object.at("start_texts");
    const std::string here = member(path, "start_texts");
    if (value.is_null()) {
        out->reset();
        return true;
    }
    if (!value.is_array() || value.size() != 3) return fail(error, here, "expected an array of 3 texts or null");
    // Filled apart from *out, so that a third element of the wrong type does not leave a half-read
    // set behind.
    std::array<std::string, 3> texts;
    for (size_t i = 0; i < 3; ++i) {
        if (!value[i].is_string()) return fail(error, element(here, i), "expected a text");
        texts[i] = value[i].get<std::string>();
    }
    *out = texts;
    return true;
}

bool readAction(const ReadJson& object, const std::string& path, RecordAction* out, std::string* error) {
    if (!checkKeys(object, path, {"kind", "values"}, error) ||
        !readNonEmptyText(object, "kind", path, &out->kind, error))
        return false;
    const ReadJson& values = object.at("values");
    const std::string here = member(path, "values");
    if (!values.is_object()) return fail(error, here, "expected an object of numbers");
    out->values.clear();
    // Names are free here: a key is accepted whatever it is called, as long as its value is a
    // number or null, which reads as NaN.
    for (const auto& item : values.items()) {
        double number = 0;
        if (!readNumber(values, item.key().c_str(), here, &number, error)) return false;
        out->values.emplace_back(item.key(), number);
    }
    return true;
}

// A field version 2 added: its default when the record leaves it out.
bool readAddedNumber(const ReadJson& object, const char* key, const std::string& path, std::optional<double>* out,
                     std::string* error) {
    if (!object.contains(key)) {
        out->reset();
        return true;
    }
    // An absent key and a null both end as an empty optional, so the caller cannot tell a record
    // without the field from one without a value.
    return readOptionalNumber(object, key, path, out, error);
}

bool readOperator(const ReadJson& object, const std::string& path, int version, std::optional<RecordOperator>* out,
                  std::string* error) {
    // A step that asked nothing has null here. Otherwise the fields go into a local object, so
    // *out is set once all of them have passed.
    if (object.is_null()) {
        out->reset();
        return true;
    }
    RecordOperator o;
    // In a version 1 record asked_at_s and given have been refused by checkKeys by the time they
    // are looked for, so the reads after it need no version check of their own.
    if (!checkKeys(object, path, {"kind", "text", "answer", "seconds"}, error,
                   version >= 2 ? kOperatorFieldsOf2 : kNone) ||
        !readAddedNumber(object, "asked_at_s", path, &o.askedAtS, error) ||
        (object.contains("given") && !readText(object, "given", path, &o.given, error)) ||
        !readChoice(object, "kind", path, kOperatorKinds, &o.kind, error) ||
        !readText(object, "text", path, &o.text, error) ||
        !readNamed(object, "answer", path, version >= 2 ? kOperatorAnswers : kOperatorAnswersOf1, operatorAnswerName,
                   &o.answer, error) ||
        !readNumber(object, "seconds", path, &o.seconds, error))
        return false;
    *out = o;
    return true;
}

// Fields version 2 added, each read where the record has it and else left
// at the default the caller gave.
bool readAddedBool(const ReadJson& object, const char* key, const std::string& path, bool* out, std::string* error) {
    // True when the key is absent: the caller must have set *out beforehand, since it is then left
    // untouched.
    return !object.contains(key) || readBool(object, key, path, out, error);
}

bool readAddedText(const ReadJson& object, const char* key, const std::string& path, std::string* out,
                   std::string* error) {
    return !object.contains(key) || readText(object, key, path, out, error);
}

bool readAddedFigure(const ReadJson& object, const char* key, const std::string& path, double* out,
                     std::string* error) {
    return !object.contains(key) || readNumber(object, key, path, out, error);
}

// Before version 2 a repeated step's time was not kept: its span stands in.
bool readIterations(const ReadJson& object, const std::string& path, int version, double span,
                    std::optional<RecordIterations>* out, std::string* error) {
    if (object.is_null()) {
        out->reset();
        return true;
    }
    RecordIterations it;
    // Set before readAddedFigure, which overwrites it if the record has the field. A step from
    // 12.5 to 20 without the field gets 7.5; a null in the field gives NaN and not the span.
    it.seconds = span;
    if (!checkKeys(object, path, {"count", "passed", "first_failed", "first_failure"}, error,
                   version >= 2 ? kIterationsFieldsOf2 : kNone) ||
        !readAddedFigure(object, "seconds", path, &it.seconds, error) ||
        !readInt(object, "count", path, 0, &it.count, error) ||
        !readInt(object, "passed", path, 0, &it.passed, error) ||
        !readOptionalInt(object, "first_failed", path, 1, &it.firstFailed, error) ||
        !readText(object, "first_failure", path, &it.firstFailure, error))
        return false;
    // Both counts are at least 0 by now, so after this check passed lies between 0 and count.
    if (it.passed > it.count) return fail(error, member(path, "passed"), "more than count");
    *out = it;
    return true;
}

bool readAllowed(const ReadJson& object, const std::string& path, std::optional<std::vector<long long>>* out,
                 std::string* error) {
    const ReadJson& value = object.at("allowed");
    const std::string here = member(path, "allowed");
    // null and [] differ: the first leaves the optional empty, the second gives a list with
    // nothing in it.
    if (value.is_null()) {
        out->reset();
        return true;
    }
    if (!value.is_array()) return fail(error, here, "expected an array of whole numbers or null");
    std::vector<long long> numbers;
    for (size_t i = 0; i < value.size(); ++i) {
        long long number = 0;
        if (!readLong(value[i], element(here, i), std::numeric_limits<long long>::min(),
                      std::numeric_limits<long long>::max(), &number, error))
            return false;
        numbers.push_back(number);
    }
    *out = numbers;
    return true;
}

bool readMeasurement(const ReadJson& object, const std::string& path, int version, RecordMeasurement* out,
                     std::string* error) {
    long long samples = 0;
    // The keys are checked before the chain goes on to any read. || stops at the first failure, so
    // *error tells of the first field at fault in the order of the calls, not in the order of the
    // text.
    if (!checkKeys(object, path,
                   {"measure", "unit", "integer", "value", "low", "high", "allowed", "margin", "lowest", "highest",
                    "mean", "samples", "held_at_s"},
                   error, version >= 2 ? kMeasurementFieldsOf2 : kNone) ||
        !readAddedNumber(object, "marginal_low", path, &out->marginalLow, error) ||
        !readAddedNumber(object, "marginal_high", path, &out->marginalHigh, error) ||
        !readNonEmptyText(object, "measure", path, &out->measure, error) ||
        !readText(object, "unit", path, &out->unit, error) ||
        !readBool(object, "integer", path, &out->integer, error) ||
        !readOptionalNumber(object, "value", path, &out->value, error) ||
        !readOptionalNumber(object, "low", path, &out->low, error) ||
        !readOptionalNumber(object, "high", path, &out->high, error) ||
        !readAllowed(object, path, &out->allowed, error) ||
        !readOptionalNumber(object, "margin", path, &out->margin, error) ||
        !readOptionalNumber(object, "lowest", path, &out->lowest, error) ||
        !readOptionalNumber(object, "highest", path, &out->highest, error) ||
        !readOptionalNumber(object, "mean", path, &out->mean, error) ||
        !readLong(object.at("samples"), member(path, "samples"), 0, std::numeric_limits<long long>::max(), &samples,
                  error) ||
        !readOptionalNumber(object, "held_at_s", path, &out->heldAtS, error))
        return false;
    out->samples = samples;
    // The optional itself is tested, so an empty list on a measure that is not an integer is
    // refused as well. The check has to follow the reads of both fields.
    if (out->allowed && !out->integer)
        return fail(error, member(path, "allowed"), "only an integer measure has allowed values");
    return true;
}

bool readNumbers(const ReadJson& object, const char* key, const std::string& path, std::vector<double>* out,
                 std::string* error) {
    const ReadJson& value = object.at(key);
    const std::string here = member(path, key);
    if (!value.is_array()) return fail(error, here, "expected an array of numbers");
    out->clear();
    for (size_t i = 0; i < value.size(); ++i) {
        // A null keeps its place as NaN instead of being dropped, so that arrays read in parallel,
        // such as seconds and values, still match index by index.
        if (value[i].is_null()) {
            out->push_back(std::numeric_limits<double>::quiet_NaN());
        } else if (value[i].is_number()) {
            out->push_back(value[i].get<double>());
        } else {
            return fail(error, element(here, i), "expected a number or null");
        }
    }
    return true;
}

bool readLimitPair(const ReadJson& object, const char* key, const std::string& path,
                   std::optional<std::pair<double, double>>* out, std::string* error) {
    if (object.at(key).is_null()) {
        out->reset();
        return true;
    }
    std::vector<double> pair;
    if (!readNumbers(object, key, path, &pair, error)) return false;
    // [-3, null] passes with NaN as its upper side; one number or three are refused.
    if (pair.size() != 2) return fail(error, member(path, key), "expected [low, high] or null");
    *out = std::make_pair(pair[0], pair[1]);
    return true;
}

bool readResponsePoint(const ReadJson& object, const std::string& path, RecordResponsePoint* out, std::string* error) {
    // No version is passed down: points are part of a motion, which a version 1 record cannot
    // have.
    if (!checkKeys(
            object, path,
            {"frequency_hz", "amplitude", "gain_db", "phase_deg", "residual", "gain_limit", "phase_limit", "axes"},
            error) ||
        !readNumber(object, "frequency_hz", path, &out->hz, error) ||
        !readNumber(object, "amplitude", path, &out->amplitude, error) ||
        !readNumber(object, "gain_db", path, &out->gainDb, error) ||
        !readNumber(object, "phase_deg", path, &out->phaseDeg, error) ||
        !readNumber(object, "residual", path, &out->residual, error) ||
        !readLimitPair(object, "gain_limit", path, &out->gainLimit, error) ||
        !readLimitPair(object, "phase_limit", path, &out->phaseLimit, error))
        return false;
    const ReadJson& axes = object.at("axes");
    const std::string here = member(path, "axes");
    // The size is checked before the loop, which indexes 0 to 2 in both the JSON and out->axes.
    if (!axes.is_array() || axes.size() != 3) return fail(error, here, "expected an array of 3 actuators");
    for (size_t i = 0; i < 3; ++i) {
        const std::string at = element(here, i);
        RecordAxisResponse& a = out->axes[i];
        if (!checkKeys(axes[i], at, {"gain_db", "phase_deg", "residual"}, error) ||
            !readNumber(axes[i], "gain_db", at, &a.gainDb, error) ||
            !readNumber(axes[i], "phase_deg", at, &a.phaseDeg, error) ||
            !readNumber(axes[i], "residual", at, &a.residual, error))
            return false;
    }
    return true;
}

bool readStepResponse(const ReadJson& object, const std::string& path, RecordStepResponse* s, std::string* error) {
    // A chain of && in which each reader reports its own error. In the last term fail() runs when
    // the lengths differ and gives the false that ends the chain.
    return checkKeys(object, path,
                     {"start", "target", "delay_s", "rise_s", "rise_from_s", "overshoot_pct", "settling_s",
                      "final_error", "moved", "settled", "seconds", "values"},
                     error) &&
           readNumber(object, "start", path, &s->startValue, error) &&
           readNumber(object, "target", path, &s->targetValue, error) &&
           readNumber(object, "delay_s", path, &s->delayS, error) &&
           readNumber(object, "rise_s", path, &s->riseS, error) &&
           readNumber(object, "rise_from_s", path, &s->riseFromS, error) &&
           readNumber(object, "overshoot_pct", path, &s->overshootPct, error) &&
           readNumber(object, "settling_s", path, &s->settlingS, error) &&
           readNumber(object, "final_error", path, &s->finalError, error) &&
           readBool(object, "moved", path, &s->moved, error) && readBool(object, "settled", path, &s->settled, error) &&
           readNumbers(object, "seconds", path, &s->seconds, error) &&
           readNumbers(object, "values", path, &s->values, error) &&
           (s->seconds.size() == s->values.size() || fail(error, member(path, "values"), "not as many as seconds"));
}

bool readMotion(const ReadJson& object, const std::string& path, RecordMotion* out, std::string* error) {
    // test is optional whatever the version: a motion without it is accepted and leaves out->test
    // as it was, while the seven other keys are required.
    if (!checkKeys(object, path, {"kind", "dof", "unit", "points", "deviation_mm_s2", "step", "reference"}, error,
                   {"test"}) ||
        !readAddedText(object, "test", path, &out->test, error) ||
        !readChoice(object, "kind", path, {"sweep", "turnaround", "step_response"}, &out->kind, error) ||
        !readChoice(object, "dof", path, {"heave", "pitch", "roll"}, &out->dof, error) ||
        !readText(object, "unit", path, &out->unit, error))
        return false;
    const ReadJson& points = object.at("points");
    if (!points.is_array()) return fail(error, member(path, "points"), "expected an array");
    // Sized first and then filled in place; readResponsePoint gets a pointer into the vector,
    // which does not grow again during the loop.
    out->points.assign(points.size(), RecordResponsePoint());
    for (size_t i = 0; i < points.size(); ++i)
        if (!readResponsePoint(points[i], element(member(path, "points"), i), &out->points[i], error)) return false;
    // This part, the step and the reference are left untouched when null, not reset, so *out has
    // to be fresh, as it is in readStep.
    if (!object.at("deviation_mm_s2").is_null()) {
        std::vector<double> deviation;
        if (!readNumbers(object, "deviation_mm_s2", path, &deviation, error)) return false;
        if (deviation.size() != 3) return fail(error, member(path, "deviation_mm_s2"), "expected 3 numbers or null");
        out->deviation = std::array<double, 3>{deviation[0], deviation[1], deviation[2]};
    }
    if (!object.at("step").is_null()) {
        RecordStepResponse s;
        if (!readStepResponse(object.at("step"), member(path, "step"), &s, error)) return false;
        out->step = s;
    }
    if (!object.at("reference").is_null()) {
        const ReadJson& r = object.at("reference");
        const std::string here = member(path, "reference");
        RecordReferenceCurve curve;
        if (!checkKeys(r, here, {"path", "frequency_hz", "gain_db", "phase_deg"}, error) ||
            !readText(r, "path", here, &curve.path, error) || !readNumbers(r, "frequency_hz", here, &curve.hz, error) ||
            !readNumbers(r, "gain_db", here, &curve.gainDb, error) ||
            !readNumbers(r, "phase_deg", here, &curve.phaseDeg, error))
            return false;
        // The three arrays are one curve, index by index, so a point needs its entry in each;
        // three empty arrays pass.
        if (curve.gainDb.size() != curve.hz.size() || curve.phaseDeg.size() != curve.hz.size())
            return fail(error, here, "frequency_hz, gain_db and phase_deg differ in length");
        out->reference = curve;
    }
    return true;
}

bool readStep(const ReadJson& object, const std::string& path, int version, RecordStep* out, std::string* error) {
    // The order of this chain matters at one place: start_s and end_s are read before
    // readIterations gets their difference as its default time. If either is null the span is NaN.
    if (!checkKeys(object, path,
                   {"index", "name", "verdict", "start_s", "end_s", "summary", "details", "action", "driver_text",
                    "operator", "iterations", "measurements"},
                   error, version >= 2 ? kStepFieldsOf2 : kNone) ||
        !readInt(object, "index", path, 1, &out->index, error) || !readText(object, "name", path, &out->name, error) ||
        !readNamed(object, "verdict", path, version >= 2 ? kStepVerdicts : kStepVerdictsOf1, verdictName, &out->verdict,
                   error) ||
        !readNumber(object, "start_s", path, &out->startS, error) ||
        !readNumber(object, "end_s", path, &out->endS, error) ||
        !readText(object, "summary", path, &out->summary, error) ||
        !readTextArray(object, "details", path, &out->details, error) ||
        !readAction(object.at("action"), member(path, "action"), &out->action, error) ||
        !readText(object, "driver_text", path, &out->driverText, error) ||
        !readOperator(object.at("operator"), member(path, "operator"), version, &out->operatorAnswer, error) ||
        !readIterations(object.at("iterations"), member(path, "iterations"), version, out->endS - out->startS,
                        &out->iterations, error))
        return false;
    // Before version 2, a driver's text was kept for an action made only.
    out->actionMade = !out->driverText.empty();
    // Replaces the default just taken from the driver text when the key is there. The default must
    // therefore follow the read of driver_text and come before this call.
    if (!readAddedBool(object, "action_made", path, &out->actionMade, error)) return false;
    // Absent, as in a version 1 record, and null, as stepJson writes for none, both leave
    // out->repeat as it was.
    if (object.contains("repeat") && !object.at("repeat").is_null()) {
        const ReadJson& repeat = object.at("repeat");
        const std::string here = member(path, "repeat");
        RecordRepeat read;
        if (!checkKeys(repeat, here, {"block", "name"}, error) ||
            !readInt(repeat, "block", here, 1, &read.block, error) ||
            !readText(repeat, "name", here, &read.name, error))
            return false;
        out->repeat = read;
    }
    const ReadJson& measurements = object.at("measurements");
    const std::string here = member(path, "measurements");
    if (!measurements.is_array()) return fail(error, here, "expected an array");
    // Elements start from their defaults and are filled in place; readMeasurement sets the
    // optional figures to empty itself when they are null or absent.
    out->measurements.assign(measurements.size(), RecordMeasurement());
    for (size_t i = 0; i < measurements.size(); ++i)
        if (!readMeasurement(measurements[i], element(here, i), version, &out->measurements[i], error)) return false;
    if (object.contains("motion")) {
        RecordMotion read;
        if (!readMotion(object.at("motion"), member(path, "motion"), &read, error)) return false;
        out->motion = read;
    }
    return true;
}

bool readEnd(const ReadJson& object, const std::string& path, int version, RecordEnd* out, std::string* error) {
    if (!checkKeys(object, path, {"rumble_off", "park", "closed"}, error) ||
        !readBool(object, "rumble_off", path, &out->rumbleOff, error) ||
        !readBool(object, "closed", path, &out->closed, error))
        return false;
    const ReadJson& park = object.at("park");
    const std::string here = member(path, "park");
    if (!checkKeys(park, here, {"sent", "confirmed", "seconds", "status"}, error,
                   version >= 2 ? kParkFieldsOf2 : kNone) ||
        !readBool(park, "sent", here, &out->park.sent, error) ||
        !readBool(park, "confirmed", here, &out->park.confirmed, error) ||
        !readOptionalNumber(park, "seconds", here, &out->park.seconds, error) ||
        !readOptionalInt(park, "status", here, std::numeric_limits<int>::min(), &out->park.status, error))
        return false;
    // Before version 2 the wait was kept for a confirmed park only.
    out->park.waitedS = out->park.seconds.value_or(0);
    // The wait set above holds when waited_s is absent: a version 1 park with seconds of 3.2 gets
    // a wait of 3.2, one with null gets 0. sent_at_s and why have no such default worked out here,
    // so without them the members keep what they held.
    return readAddedFigure(park, "sent_at_s", here, &out->park.sentAtS, error) &&
           readAddedFigure(park, "waited_s", here, &out->park.waitedS, error) &&
           readAddedText(park, "why", here, &out->park.why, error);
}

// The format and the version first, so that a newer record is named as
// such rather than for a field it has and this program does not know.
bool readHeader(const ReadJson& document, RunRecord* out, std::string* error) {
    if (!document.is_object()) return fail(error, "", "a run record is a JSON object");
    // contains() is asked before each read, as checkKeys has not run yet.
    if (!document.contains("format")) return fail(error, "format", "missing");
    if (!readText(document, "format", "", &out->format, error)) return false;
    if (out->format != kRunRecordFormat)
        return fail(error, "format", "\"" + out->format + "\" is not \"" + kRunRecordFormat + "\"");
    if (!document.contains("version")) return fail(error, "version", "missing");
    long long version = 0;
    // The lower bound of 1 refuses 0 and negative versions; the upper one makes the cast to int
    // below exact.
    if (!readLong(document.at("version"), "version", 1, std::numeric_limits<int>::max(), &version, error)) return false;
    if (version > kRunRecordVersion)
        return fail(error, "",
                    "record version " + std::to_string(version) + " is newer than this program reads (" +
                        std::to_string(kRunRecordVersion) + ")");
    out->version = static_cast<int>(version);
    return true;
}

bool readRecord(const ReadJson& document, RunRecord* out, std::string* error) {
    // readHeader has to come first: it sets out->version, which chooses the keys for the next call
    // and the verdicts further down. Once the header passes, a missing or strange key of the
    // document is named before any other value is looked at.
    if (!readHeader(document, out, error) ||
        !checkKeys(document, "",
                   {"format", "version", "run_id", "program", "plan", "serial", "station", "operator", "retest",
                    "overrides", "start_texts", "platform", "sample_ms", "started_utc", "ended_utc", "verdict",
                    "start_error", "steps", "end"},
                   error, out->version >= 2 ? kRunFieldsOf2 : kNone) ||
        !readNonEmptyText(document, "run_id", "", &out->runId, error) ||
        !readProgram(document.at("program"), "program", &out->program, error) ||
        !readPlan(document.at("plan"), "plan", &out->plan, error) ||
        !readText(document, "serial", "", &out->serial, error) ||
        !readText(document, "station", "", &out->station, error) ||
        !readText(document, "operator", "", &out->operatorName, error) ||
        !readBool(document, "retest", "", &out->retest, error) ||
        !readOverrides(document, "", &out->overrides, error) ||
        !readStartTexts(document, "", &out->startTexts, error) ||
        !readInt(document, "platform", "", std::numeric_limits<int>::min(), &out->platform, error) ||
        !readInt(document, "sample_ms", "", 0, &out->sampleMs, error) ||
        !readUtc(document, "started_utc", "", &out->startedUtc, error) ||
        !readUtc(document, "ended_utc", "", &out->endedUtc, error) ||
        !readNamed(document, "verdict", "", out->version >= 2 ? kRunVerdicts : kRunVerdictsOf1, verdictName,
                   &out->verdict, error) ||
        !readText(document, "start_error", "", &out->startError, error) ||
        !readAddedText(document, "station_fault", "", &out->stationFault, error))
        return false;
    // Before version 2 a failed start was told by its error alone.
    out->startFailed = !out->startError.empty();
    // The same pattern as in readStep: a default from a field already read, then replaced by
    // start_failed if the record has it. A version 1 record with an empty start_error thus reads
    // with startFailed false.
    if (!readAddedBool(document, "start_failed", "", &out->startFailed, error) ||
        !readAddedBool(document, "keep_going", "", &out->keepGoing, error) ||
        !readAddedFigure(document, "seconds", "", &out->seconds, error))
        return false;
    const ReadJson& steps = document.at("steps");
    if (!steps.is_array()) return fail(error, "steps", "expected an array");
    out->steps.assign(steps.size(), RecordStep());
    for (size_t i = 0; i < steps.size(); ++i)
        if (!readStep(steps[i], element("steps", i), out->version, &out->steps[i], error)) return false;
    return readEnd(document.at("end"), "end", out->version, &out->end, error);
}

// The first key an object of the text is given twice, read again key by
// key once a count has shown there is one.
std::string duplicatedKey(const std::string& text) {
    // One list of keys for each object still open, the innermost last, so that the same key in a
    // nested object is no repeat.
    std::vector<std::vector<std::string>> openKeys;
    std::string twice;
    const ReadJson::parser_callback_t keys = [&](int, nlohmann::json::parse_event_t event, ReadJson& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            openKeys.emplace_back();
        } else if (event == Event::object_end) {
            if (!openKeys.empty()) openKeys.pop_back();
        } else if (event == Event::key && !openKeys.empty()) {
            std::vector<std::string>& seen = openKeys.back();
            // At a key event the parser passes the key itself as a text value, so it can be taken
            // by reference.
            const std::string& key = parsed.get_ref<const std::string&>();
            // The first repeat is kept. The list is searched from its start for each key, a cost
            // parseRunRecord avoids for other records by counting alone.
            if (twice.empty() && std::find(seen.begin(), seen.end(), key) != seen.end()) twice = key;
            seen.push_back(key);
        }
        return true;
    };
    const ReadJson reread = ReadJson::parse(text, keys, false);
    // The "?" is not empty, so parseRunRecord still refuses the text, and does not call this
    // function again, even if no name was found.
    return twice.empty() || reread.is_discarded() ? "?" : twice;
}

}  // namespace

std::string runRecordJson(const RunRecord& record, bool pretty) {
    Json out;
    out["format"] = kRunRecordFormat;
    // Written as kRunRecordVersion whatever record.version holds: a version 1 record that is read
    // and written again comes out in the newer form, its added fields filled from the readers'
    // defaults.
    out["version"] = kRunRecordVersion;
    // Nothing is checked on the way out. The run id and the program's name must not be empty, the
    // two times must have the form isUtcText asks for and the sha256 its 64 lower-case digits, or
    // parseRunRecord will not take the text back.
    out["run_id"] = record.runId;
    out["program"] = Json{{"name", record.program.name}, {"version", record.program.version}};
    out["plan"] = Json{{"path", record.plan.path}, {"name", record.plan.name}, {"sha256", record.plan.sha256}};
    out["serial"] = record.serial;
    out["station"] = record.station;
    out["operator"] = record.operatorName;
    out["retest"] = record.retest;
    out["overrides"] = Json::array();
    for (const std::string& name : record.overrides) out["overrides"].push_back(name);
    out["start_texts"] = record.startTexts ? Json(*record.startTexts) : Json(nullptr);
    out["platform"] = record.platform;
    out["sample_ms"] = record.sampleMs;
    out["keep_going"] = record.keepGoing;
    out["started_utc"] = record.startedUtc;
    out["ended_utc"] = record.endedUtc;
    out["verdict"] = verdictName(record.verdict);
    out["start_failed"] = record.startFailed;
    out["start_error"] = record.startError;
    out["station_fault"] = record.stationFault;
    out["seconds"] = number(record.seconds);
    out["steps"] = Json::array();
    for (const RecordStep& step : record.steps) out["steps"].push_back(stepJson(step));
    const RecordPark& park = record.end.park;
    out["end"] = Json{{"rumble_off", record.end.rumbleOff},
                      {"park", Json{{"sent", park.sent},
                                    {"confirmed", park.confirmed},
                                    {"seconds", optionalNumber(park.seconds)},
                                    {"status", optionalInteger(park.status)},
                                    {"sent_at_s", number(park.sentAtS)},
                                    {"waited_s", number(park.waitedS)},
                                    {"why", park.why}}},
                      {"closed", record.end.closed}};
    // Driver texts come from a device: a byte that is not UTF-8 is replaced
    // rather than losing the record, and so is a NUL, which no database
    // keeps.
    std::string text = out.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
    replaceEscapedNuls(&text);
    // A pretty record ends with a newline as a text file does; the compact one is a single line
    // without one.
    if (pretty) text += "\n";
    return text;
}

bool isStorableText(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text, at);
        // A NUL is valid UTF-8 of length 1, so it needs its own test. An empty text does not enter
        // the loop and is storable.
        if (length == 0 || text[at] == '\0') return false;
        at += length;
    }
    return true;
}

std::string storableText(const std::string& text) {
    if (isStorableText(text)) return text;
    // The writer's own replacement, so that a database holds what the
    // record does.
    std::string json = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    replaceEscapedNuls(&json);
    // Reading the dumped text back undoes its quotes and escapes. A byte FF between A and B comes
    // back as A, U+FFFD, B.
    return Json::parse(json).get<std::string>();
}

bool parseRunRecord(const std::string& text, RunRecord* record, std::string* error) {
    ReadJson document;
    // A key given twice would keep one value unseen: each open object
    // counts the keys it is given, and has as many once it is read.
    std::vector<size_t> keysGiven;
    std::string twice;
    const ReadJson::parser_callback_t keys = [&](int, nlohmann::json::parse_event_t event, ReadJson& parsed) {
        using Event = nlohmann::json::parse_event_t;
        // Pushed at the start of an object and popped at its end, so back() is the innermost open
        // object. For {"a":1,"a":2} it counts 2 keys while parsed.size() is 1.
        if (event == Event::object_start) {
            keysGiven.push_back(0);
        } else if (event == Event::key && !keysGiven.empty()) {
            ++keysGiven.back();
        } else if (event == Event::object_end && !keysGiven.empty()) {
            // Once twice is set no later object is compared, so the second parse in duplicatedKey
            // runs at most once per text.
            if (twice.empty() && parsed.size() != keysGiven.back()) twice = duplicatedKey(text);
            keysGiven.pop_back();
        }
        // Returning true keeps the value. A false would drop it from its object, and the sizes
        // compared above would no longer tell of repeats alone.
        return true;
    };
    // The JSON library reports a syntax error, and a number beyond a
    // double's range, by throwing; it stays here.
    try {
        document = ReadJson::parse(text, keys);
    } catch (const ReadJson::parse_error& e) {
        // The byte counts from 1, and when the input runs out it is at or past the size of the
        // text, which is how a cut-off record is told from one with a wrong character inside.
        const bool ended = e.byte >= text.size();
        return fail(error, "",
                    std::string(ended ? "the JSON ends early (a truncated record?)" : "not valid JSON") + " at byte " +
                        std::to_string(e.byte));
    } catch (const ReadJson::out_of_range&) {
        return fail(error, "", "a number is beyond the range of a double");
    } catch (const ReadJson::exception& e) {
        return fail(error, "", std::string("not valid JSON: ") + e.what());
    }
    if (!twice.empty()) return fail(error, "", "the key \"" + twice + "\" is given twice in one object");
    // Read into a fresh object and moved out at the end, so on a failure *record is as it was, and
    // readers that skip an absent field leave the member at its default.
    RunRecord parsed;
    if (!readRecord(document, &parsed, error)) return false;
    *record = std::move(parsed);
    return true;
}
