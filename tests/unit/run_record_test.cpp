// The run record: what it writes reads back the same, and every way a
// record can break the format is refused with the field's name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "record_sample.h"
#include "run_record.h"

namespace {

using Json = nlohmann::ordered_json;

// Compares the records through their written text and not field by field, so a field that
// runRecordJson does not write cannot show as a difference here. Both checks are non-fatal: the
// caller goes on with its own checks after a mismatch.
void expectSameRecords(const RunRecord& a, const RunRecord& b) {
    // Writing is deterministic, so equal documents mean equal records.
    EXPECT_EQ(runRecordJson(a), runRecordJson(b));
    EXPECT_EQ(a.steps.size(), b.steps.size());
}

// Goes round in both layouts, pretty and compact. The spot checks on known sample values are
// needed because comparing two written texts cannot reveal a field that both sides have lost.
TEST(RunRecordTest, AWrittenRecordReadsBackTheSame) {
    const RunRecord sample = sampleRunRecord();
    for (bool pretty : {true, false}) {
        RunRecord read;
        std::string error;
        ASSERT_TRUE(parseRunRecord(runRecordJson(sample, pretty), &read, &error)) << error;
        expectSameRecords(sample, read);
        EXPECT_EQ(read.operatorName, "Dana");
        ASSERT_TRUE(read.steps[0].operatorAnswer);
        EXPECT_EQ(read.steps[0].operatorAnswer->answer, OperatorAnswer::Yes);
        EXPECT_EQ(read.steps[0].action.values[2].first, "z");
        EXPECT_EQ(*read.steps[1].iterations->firstFailed, 3);
        // A measure that was not read has no value. It must come back empty and not as 0, which
        // would pass for a real reading.
        EXPECT_FALSE(read.steps[1].measurements[0].value);
        EXPECT_EQ((*read.steps[0].measurements[1].allowed)[1], 4);
    }
    // The empty ends of the format: no start texts, and an array with no steps. Both still make a
    // valid record.
    RunRecord builtIn = sample;
    builtIn.startTexts.reset();
    builtIn.steps.clear();
    RunRecord read;
    std::string error;
    ASSERT_TRUE(parseRunRecord(runRecordJson(builtIn), &read, &error)) << error;
    EXPECT_FALSE(read.startTexts);
}

// JSON has no spelling for NaN or infinity, so each is written as null. What null reads back as
// depends on the field: an optional figure such as mean becomes empty, while startS, a plain
// number, becomes NaN. The kind of figure is lost on the way: the -infinity put into startS
// returns as NaN.
TEST(RunRecordTest, FiguresThatAreNotFiniteAreWrittenAsNull) {
    RunRecord sample = sampleRunRecord();
    sample.steps[0].measurements[0].mean = std::numeric_limits<double>::quiet_NaN();
    sample.steps[0].measurements[0].margin = std::numeric_limits<double>::infinity();
    sample.steps[0].startS = -std::numeric_limits<double>::infinity();
    const std::string text = runRecordJson(sample, false);
    // Both searches cover the whole document, texts included, so no text in the sample may hold
    // "NaN" or "inf".
    EXPECT_EQ(text.find("NaN"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    const Json document = Json::parse(text);
    EXPECT_TRUE(document["steps"][0]["measurements"][0]["mean"].is_null());
    EXPECT_TRUE(document["steps"][0]["measurements"][0]["margin"].is_null());
    RunRecord read;
    std::string error;
    ASSERT_TRUE(parseRunRecord(text, &read, &error)) << error;
    EXPECT_FALSE(read.steps[0].measurements[0].mean);
    EXPECT_TRUE(std::isnan(read.steps[0].startS));
}

// By default the JSON library throws when it is asked to write a string that is not UTF-8. The
// writer has to deal with bad bytes first, or one stray byte in a driver's text would cost the
// whole record.
TEST(RunRecordTest, TextsThatAreNotUtf8StillMakeARecord) {
    RunRecord sample = sampleRunRecord();
    sample.steps[0].driverText = "bad \xff\xfe byte";
    RunRecord read;
    std::string error;
    ASSERT_TRUE(parseRunRecord(runRecordJson(sample), &read, &error)) << error;
    EXPECT_EQ(read.steps[0].driverText.substr(0, 4), "bad ");
}

// A database's text holds no NUL and PostgreSQL takes only UTF-8: the
// record holds the text every store can keep, and storableText makes it.
TEST(RunRecordTest, ANulOrABadByteIsWrittenAsTheTextEveryStoreKeeps) {
    RunRecord sample = sampleRunRecord();
    // The length of 3 keeps the NUL, since a string made from the bare literal would stop after
    // SN. The last part is a backslash followed by u0000, six ordinary characters that look like
    // an escape and must come through unchanged.
    sample.serial = std::string("SN\0", 3) + "7 \xff end \\u0000";
    RunRecord read;
    std::string error;
    ASSERT_TRUE(parseRunRecord(runRecordJson(sample), &read, &error)) << error;
    // The NUL and the byte ff each become one U+FFFD, three bytes in UTF-8. The literal is split
    // before the 7 because a hex escape takes in every hex digit that follows it, and 7 is one.
    EXPECT_EQ(read.serial, "SN\xEF\xBF\xBD" "7 \xEF\xBF\xBD end \\u0000");
    EXPECT_EQ(storableText(sample.serial), read.serial);
    EXPECT_TRUE(isStorableText(read.serial));
    EXPECT_FALSE(isStorableText(sample.serial));
    EXPECT_EQ(storableText("plain \xC3\xA9"), "plain \xC3\xA9");
}

TEST(RunRecordTest, RunIdsDifferAndTimesHaveOneWidth) {
    // A set drops duplicates, so a size of 100 means that no two ids were equal, though they were
    // made one right after the other.
    std::set<std::string> ids;
    for (int i = 0; i < 100; ++i) ids.insert(newRunId());
    EXPECT_EQ(ids.size(), 100u);
    // The count is in milliseconds, so its last three digits, 123, become the fraction. The epoch
    // below still gets .000: the width does not depend on the fraction, and such texts sort in
    // time order.
    EXPECT_EQ(recordUtcText(std::chrono::system_clock::time_point(std::chrono::milliseconds(1797625800123LL))),
              "2026-12-18T20:30:00.123Z");
    EXPECT_EQ(recordUtcText(std::chrono::system_clock::time_point()), "1970-01-01T00:00:00.000Z");
}

// One change to a valid record, and the text the refusal must hold.
struct BadRecord {
    const char* pointer;  // JSON pointer of the field
    // Holds JSON source, so a text needs quotes of its own inside the literal; without them 0 is a
    // number and false a boolean.
    const char* value;    // JSON to put there; nullptr removes the field
    const char* error;
};

// The entries lean on what the sample holds. A second "platform" override is named twice because
// the first one already is platform; 9 passed iterations are too many because the sample counts 5;
// allowed is refused on measurement 0, which is not an integer measure, while measurement 1 is
// one. A change to sampleRunRecord can therefore change which rule an entry meets. An entry may
// also add a field: /extra and colour show that unknown names are refused at the top and deep
// inside.
const BadRecord kBadRecords[] = {
    {"/format", nullptr, "format: missing"},
    {"/format", "\"zor3dof-trace\"", "format: \"zor3dof-trace\" is not"},
    {"/version", nullptr, "version: missing"},
    {"/version", "\"1\"", "version: expected a whole number"},
    {"/version", "1.5", "version: expected a whole number"},
    {"/version", "0", "version: expected a whole number"},
    {"/version", "3", "record version 3 is newer than this program reads (2)"},
    {"/verdict", "\"MARGINAL \"", "verdict: \"MARGINAL \" is not one of"},
    {"/station_fault", "false", "station_fault: expected a text"},
    {"/steps/0/measurements/0/marginal_low", "\"0.1\"", "steps[0].measurements[0].marginal_low: expected a number"},
    {"/run_id", nullptr, "run_id: missing"},
    {"/run_id", "\"\"", "run_id: must not be empty"},
    {"/program/name", "7", "program.name: expected a text"},
    {"/program/version", nullptr, "program.version: missing"},
    {"/plan", "\"limits\"", "plan: expected an object"},
    {"/plan/sha256", "\"abc\"", "plan.sha256: expected 64 lower-case hex digits"},
    {"/serial", nullptr, "serial: missing"},
    {"/station", "null", "station: expected a text"},
    {"/operator", "false", "operator: expected a text"},
    {"/retest", "\"no\"", "retest: expected true or false"},
    {"/overrides", "\"start\"", "overrides: expected an array of texts"},
    {"/overrides/0", "\"speed\"", "overrides[0]: \"speed\" is not one of"},
    {"/overrides/1", "\"platform\"", "overrides[1]: \"platform\" is named twice"},
    {"/start_texts", "[\"SIM\", \"1\"]", "start_texts: expected an array of 3 texts or null"},
    {"/start_texts/2", "3", "start_texts[2]: expected a text"},
    {"/platform", "2.5", "platform: expected a whole number"},
    {"/platform", "99999999999", "platform: expected a whole number"},
    {"/sample_ms", "-1", "sample_ms: expected a whole number from 0"},
    {"/started_utc", "\"2026-12-18 20:30:00\"", "started_utc: expected a UTC time"},
    {"/ended_utc", nullptr, "ended_utc: missing"},
    {"/verdict", "\"SKIPPED\"", "verdict: \"SKIPPED\" is not one of"},
    {"/start_error", nullptr, "start_error: missing"},
    {"/start_failed", "\"no\"", "start_failed: expected true or false"},
    {"/seconds", "\"65\"", "seconds: expected a number"},
    {"/steps", "{}", "steps: expected an array"},
    {"/steps/0/index", "0", "steps[0].index: expected a whole number from 1"},
    {"/steps/0/name", nullptr, "steps[0].name: missing"},
    {"/steps/1/verdict", "\"pass\"", "steps[1].verdict: \"pass\" is not one of"},
    {"/steps/0/start_s", "\"0.5\"", "steps[0].start_s: expected a number"},
    {"/steps/0/end_s", nullptr, "steps[0].end_s: missing"},
    {"/steps/0/summary", "[]", "steps[0].summary: expected a text"},
    {"/steps/1/details/0", "1", "steps[1].details[0]: expected a text"},
    {"/steps/0/action/kind", "\"\"", "steps[0].action.kind: must not be empty"},
    {"/steps/0/action/values/x", "\"fast\"", "steps[0].action.values.x: expected a number"},
    {"/steps/0/action/values", "[]", "steps[0].action.values: expected an object of numbers"},
    {"/steps/0/driver_text", nullptr, "steps[0].driver_text: missing"},
    {"/steps/0/action_made", "\"yes\"", "steps[0].action_made: expected true or false"},
    {"/steps/1/repeat/block", "0", "steps[1].repeat.block: expected a whole number from 1"},
    {"/steps/1/repeat/name", nullptr, "steps[1].repeat.name: missing"},
    {"/steps/1/iterations/seconds", "\"6\"", "steps[1].iterations.seconds: expected a number"},
    {"/steps/0/operator/answer", "\"maybe\"", "steps[0].operator.answer: \"maybe\" is not one of"},
    {"/steps/0/operator/kind", "\"shout\"", "steps[0].operator.kind: \"shout\" is not one of"},
    {"/steps/0/operator/seconds", nullptr, "steps[0].operator.seconds: missing"},
    {"/steps/1/iterations/count", "-2", "steps[1].iterations.count: expected a whole number"},
    {"/steps/1/iterations/passed", "9", "steps[1].iterations.passed: more than count"},
    {"/steps/1/iterations/first_failed", "0", "steps[1].iterations.first_failed: expected a whole number from 1"},
    {"/steps/0/measurements", "null", "steps[0].measurements: expected an array"},
    {"/steps/0/measurements/0/measure", nullptr, "steps[0].measurements[0].measure: missing"},
    {"/steps/0/measurements/0/integer", "0", "steps[0].measurements[0].integer: expected true or false"},
    {"/steps/0/measurements/0/value", "\"0.1\"", "steps[0].measurements[0].value: expected a number or null"},
    {"/steps/0/measurements/0/low", "true", "steps[0].measurements[0].low: expected a number or null"},
    {"/steps/0/measurements/0/allowed", "[1]", "steps[0].measurements[0].allowed: only an integer measure"},
    {"/steps/0/measurements/1/allowed/0", "0.5", "steps[0].measurements[1].allowed[0]: expected a whole number"},
    {"/steps/0/measurements/1/samples", "-1", "steps[0].measurements[1].samples: expected a whole number"},
    {"/steps/0/measurements/0/held_at_s", nullptr, "steps[0].measurements[0].held_at_s: missing"},
    {"/steps/0/measurements/0/colour", "\"red\"", "steps[0].measurements[0].colour: not a field of this record version"},
    {"/end", nullptr, "end: missing"},
    {"/end/rumble_off", "1", "end.rumble_off: expected true or false"},
    {"/end/park/confirmed", nullptr, "end.park.confirmed: missing"},
    {"/end/park/status", "1.5", "end.park.status: expected a whole number"},
    {"/end/park/seconds", "\"1\"", "end.park.seconds: expected a number or null"},
    {"/end/park/why", "false", "end.park.why: expected a text"},
    {"/extra", "1", "extra: not a field of this record version"},
};

TEST(RunRecordTest, EachBrokenFieldIsRefusedByName) {
    const Json valid = Json::parse(runRecordJson(sampleRunRecord()));
    for (const BadRecord& bad : kBadRecords) {
        // Each entry starts from a fresh copy; otherwise an earlier broken field would hide the
        // later ones.
        Json document = valid;
        const Json::json_pointer pointer(bad.pointer);
        // Assigning through a pointer replaces the field or, for a new name, adds it. Removal has
        // to go through the parent: /steps/0/name is erased as the key name of /steps/0, and for
        // /format the parent is the whole document.
        if (bad.value)
            document[pointer] = Json::parse(bad.value);
        else
            document[pointer.parent_pointer()].erase(pointer.back());
        RunRecord read;
        std::string error;
        EXPECT_FALSE(parseRunRecord(document.dump(), &read, &error)) << bad.pointer;
        // A refusal alone proves little, since a record refused for some other reason would
        // satisfy the check above.
        EXPECT_NE(error.find(bad.error), std::string::npos) << bad.pointer << ": " << error;
    }
}

// The document breaks three rules at once: its version, an unknown field and the missing steps.
// Getting the version's message shows that the version is judged first, so a newer record is
// reported as newer and not as damaged.
TEST(RunRecordTest, ANewerVersionIsRefusedBeforeItsFields) {
    Json document = Json::parse(runRecordJson(sampleRunRecord()));
    document["version"] = 3;
    document["new_field"] = "something version 3 has";
    document.erase("steps");
    RunRecord read;
    std::string error;
    EXPECT_FALSE(parseRunRecord(document.dump(), &read, &error));
    EXPECT_EQ(error, "record version 3 is newer than this program reads (2)");
}

// A version 1 record has none of the fields version 2 added, and none of
// its verdicts; version 2's added fields may be left out for their defaults.
TEST(RunRecordTest, VersionOneStillReadsAndVersionTwosAddedFieldsAreOptional) {
    Json document = Json::parse(versionOneRecordJson());
    // Makes the two steps differ in the text that actionMade is worked out from: the first step
    // keeps its driver text and reads true, the second has an empty one and reads false.
    document["steps"][1]["driver_text"] = "";
    // The same fields are read under both numbers, so a field left out of a version 2 record must
    // get the value that version 1 gives it.
    for (int version : {1, 2}) {
        document["version"] = version;
        RunRecord read;
        std::string error;
        ASSERT_TRUE(parseRunRecord(document.dump(), &read, &error)) << version << ": " << error;
        EXPECT_EQ(read.version, version);
        EXPECT_EQ(read.stationFault, "");
        EXPECT_FALSE(read.steps[0].measurements[0].marginalLow);
        // What version 2 says outright, version 1 told by a text kept or not.
        EXPECT_TRUE(read.steps[0].actionMade);
        EXPECT_FALSE(read.steps[1].actionMade);
        EXPECT_FALSE(read.startFailed);
        EXPECT_DOUBLE_EQ(read.end.park.waitedS, 1.25);
        EXPECT_DOUBLE_EQ(read.steps[1].iterations->seconds, 9.0 - 2.25);
        EXPECT_FALSE(read.steps[1].repeat);
    }
    // The loop left the version at 2, where these fields are allowed. It must go back to 1 before
    // the copies below are made, for the added fields and for the verdict alike.
    document["version"] = 1;
    // One field from each level: the record, a measurement, a step and the park. The repeat is
    // null, which shows that the field is refused for being there, whatever its value.
    for (const auto& added : {std::make_pair("/station_fault", Json("no bench")),
                              std::make_pair("/steps/0/measurements/0/marginal_low", Json(0.5)),
                              std::make_pair("/steps/0/repeat", Json(nullptr)),
                              std::make_pair("/end/park/why", Json("late"))}) {
        Json withField = document;
        withField[Json::json_pointer(added.first)] = added.second;
        RunRecord read;
        std::string error;
        EXPECT_FALSE(parseRunRecord(withField.dump(), &read, &error)) << added.first;
        EXPECT_NE(error.find("not a field of this record version"), std::string::npos) << error;
    }
    Json marginal = document;
    marginal["verdict"] = "MARGINAL";
    RunRecord read;
    std::string error;
    EXPECT_FALSE(parseRunRecord(marginal.dump(), &read, &error));
    EXPECT_NE(error.find("verdict: \"MARGINAL\" is not one of"), std::string::npos) << error;
}

// The text with its first `from` as `to`; the test fails when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Without a match the text would stay a valid record and the caller would fail with no hint
    // why. The search text must follow the written layout, down to the space after a colon.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The broken texts are cut or edited by hand, since a Json object cannot hold one key twice.
// Taking 3 bytes off the end removes the closing brace even if a newline follows it. The largest
// double is about 1.8e308, so 1e400 is beyond it, and the message is about the range and not about
// the field's whole number. A repeated key is tried at the top level and inside a measurement.
TEST(RunRecordTest, JsonThatIsCutOffOrBrokenIsRefused) {
    const std::string text = runRecordJson(sampleRunRecord());
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {text.substr(0, text.size() / 2), "the JSON ends early"},
        {text.substr(0, text.size() - 3), "the JSON ends early"},
        {"", "the JSON ends early"},
        {"{\"format\": zor3dof}", "not valid JSON at byte"},
        {text + "{}", "not valid JSON at byte"},
        {"[1, 2]", "a run record is a JSON object"},
        {replaced(text, "\"platform\": 2", "\"platform\": 1e400"), "a number is beyond the range of a double"},
        {replaced(text, "\"sample_ms\": 20", "\"sample_ms\": -1e400"), "a number is beyond the range of a double"},
        {replaced(text, "\"retest\": false", "\"retest\": false, \"retest\": true"),
         "the key \"retest\" is given twice"},
        {replaced(text, "\"unit\": \"deg\"", "\"unit\": \"deg\", \"unit\": \"mm\""), "the key \"unit\" is given twice"},
    };
    for (const auto& c : cases) {
        RunRecord read;
        std::string error;
        EXPECT_FALSE(parseRunRecord(c.text, &read, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
