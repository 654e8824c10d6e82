/*
 * Builds one run record from fixed literals and derives an older form of it through JSON. Nothing
 * is computed from anything else, so values that belong together, such as a step's verdict, its
 * summary and the run's verdict, must be changed together. The older form starts from the current
 * writer's output, so a change to the sample reaches both.
 */
#include "record_sample.h"

#include <nlohmann/json.hpp>

RunRecord sampleRunRecord(const std::string& runId) {
    RunRecord r;
    r.runId = runId;
    r.program = {"zor3dof-plan", "1.0.0"};
    r.plan = {"/plans/limits.toml", "limits", std::string(64, 'a')};
    r.serial = "SN-0001";
    r.station = "station-4";
    r.operatorName = "Dana";
    r.retest = false;
    r.overrides = {"platform", "sample_ms"};
    r.startTexts = std::array<std::string, 3>{"SIM", "1", "-"};
    r.platform = 2;
    r.sampleMs = 20;
    r.startedUtc = "2026-12-18T20:30:00.123Z";
    r.endedUtc = "2026-12-18T20:31:05.456Z";
    r.verdict = Verdict::Fail;
    r.seconds = 65.25;

    RecordStep level;
    level.index = 1;
    level.name = "level";
    level.verdict = Verdict::Pass;
    level.startS = 0.5;
    level.endS = 2.25;
    level.action = {"motion", {{"x", 0.0}, {"y", 1.5}, {"z", -2.0}}};
    level.actionMade = true;
    level.driverText = "OK";
    // Only this step has an operator's answer and only the next has iterations and a repeat, so a
    // reader meets each of these both set and unset.
    level.operatorAnswer = RecordOperator{"ask", "Is it level?", OperatorAnswer::Yes, 3.5, 0.75, ""};
    RecordMeasurement pitch;
    pitch.measure = "pitch_deg";
    pitch.unit = "deg";
    pitch.value = 0.1;
    pitch.low = -0.5;
    pitch.high = 0.5;
    // The distance to the nearer limit: 0.1 is 0.6 above -0.5 and 0.4 below 0.5, so 0.4.
    pitch.margin = 0.4;
    pitch.lowest = 0.05;
    pitch.highest = 0.15;
    pitch.mean = 0.1;
    pitch.samples = 12;
    pitch.heldAtS = 1.0;
    pitch.marginalLow = -0.3;
    pitch.marginalHigh = 0.3;
    RecordMeasurement status;
    status.measure = "status";
    status.integer = true;
    status.value = 0;
    // Judged by a list of allowed values instead of limits, so low and high stay unset.
    status.allowed = std::vector<long long>{0, 4};
    status.samples = 1;
    // The list takes copies, so a later change to pitch or status would not reach the step; the
    // steps are copied into the record in the same way.
    level.measurements = {pitch, status};

    RecordStep repeat;
    repeat.index = 2;
    repeat.name = "repeat travel";
    repeat.verdict = Verdict::Fail;
    repeat.startS = 2.25;
    repeat.endS = 9.0;
    repeat.summary = "axis1 outside 100..200";
    repeat.details = {"iteration 3: axis1 = 250", "gave up"};
    repeat.action = {"command", {{"code", 3.0}}};
    repeat.actionMade = true;
    repeat.iterations = RecordIterations{5, 2, 3, "axis1 = 250", 6.5};
    repeat.repeat = RecordRepeat{1, "travel"};
    RecordMeasurement axis;
    axis.measure = "axis1";
    axis.unit = "stroke";
    axis.low = 100;
    axis.high = 200;
    repeat.measurements = {axis};

    r.steps = {level, repeat};
    r.end.rumbleOff = true;
    r.end.park = {true, true, 1.25, 0, 9.5, 1.25, ""};
    r.end.closed = true;
    return r;
}

std::string versionOneRecordJson(const std::string& runId) {
    // The ordered type keeps the keys in the order they were written; the plain json type would
    // sort them.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(runRecordJson(sampleRunRecord(runId)));
    document["version"] = 1;
    // A field added to the current format must also be erased here or in the loops below, or the
    // version 1 text would carry it. Erasing an absent key does nothing.
    for (const char* key : {"station_fault", "start_failed", "seconds", "keep_going"}) document.erase(key);
    for (auto& step : document["steps"]) {
        for (const char* key : {"action_made", "repeat", "motion"}) step.erase(key);
        // Erasing a key from a JSON null throws, and a step may have null here, hence the test
        // before each erase.
        if (!step["iterations"].is_null()) step["iterations"].erase("seconds");
        if (!step["operator"].is_null()) {
            step["operator"].erase("asked_at_s");
            step["operator"].erase("given");
        }
        for (auto& m : step["measurements"]) {
            m.erase("marginal_low");
            m.erase("marginal_high");
        }
    }
    for (const char* key : {"sent_at_s", "waited_s", "why"}) document["end"]["park"].erase(key);
    return document.dump(2) + "\n";
}
