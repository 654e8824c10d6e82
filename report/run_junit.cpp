// The JUnit XML file: one test suite, a test case per step, and one for the
// start when it failed and one for the park at the end.
#include "run_phrases.h"
#include "run_report.h"
#include "text_escape.h"

namespace {

// Only the value is escaped, so the name has to be a literal that is already valid XML. The
// leading space lets calls be chained straight after an element name.
std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + markupText(value) + "\"";
}

// The default indent fits the suite's own properties; a test case passes eight spaces because its
// block sits one level deeper.
std::string property(const std::string& name, const std::string& value, const char* indent = "      ") {
    return indent + std::string("<property") + attribute("name", name) + attribute("value", value) + "/>\n";
}

// The message of a step that did not pass: why, then each expectation missed.
std::string stepMessage(const RecordStep& step) {
    // A summary "a" with details "b" and "c" gives "a; b; c".
    std::string message = step.summary;
    for (const std::string& detail : step.details) message += "; " + detail;
    return message;
}

// The element a verdict other than a pass is reported in.
const char* outcomeElement(Verdict verdict) {
    // A null result tells testcase to write no outcome element. Fail and Skipped are picked out
    // first, and whatever else verdictPasses rejects becomes an error.
    if (verdict == Verdict::Fail) return "failure";
    if (verdict == Verdict::Skipped) return "skipped";
    return verdictPasses(verdict) ? nullptr : "error";
}

// The measurement lines are built once and used twice: first as properties, then, with the
// operator's and the motion lines added, as the case's output text.
std::string testcase(const std::string& suite, const RecordStep& step) {
    std::string operatorLine = step.operatorAnswer ? answerText(*step.operatorAnswer) : "";
    std::string xml = "    <testcase" + attribute("name", step.name) + attribute("classname", suite) +
                      attribute("time", secondsFixed(stepSeconds(step))) + ">\n";
    xml += "      <properties>\n";
    xml += property("action", step.motion ? step.motion->test : actionText(step.action), "        ");
    if (step.actionMade) xml += property("driver_text", step.driverText, "        ");
    if (step.operatorAnswer) xml += property("operator", operatorLine, "        ");
    if (step.iterations) xml += property("iterations", iterationsText(*step.iterations), "        ");
    if (step.verdict == Verdict::Marginal) xml += property("marginal", stepMessage(step), "        ");
    std::vector<std::string> lines = measurementLines(step);
    // measurementLines gives one line per measurement in the same order, or none for a motion
    // step, so k is a valid index into both lists. Leaving out or reordering a line there would
    // put texts under the wrong measures.
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const RecordMeasurement& m = step.measurements[k];
        // measureKey strips the suffix of a movement, so ".moved" keeps the two names apart: x
        // becomes measurement.x and x_moved becomes measurement.x.moved.
        xml += property("measurement." + measureKey(m) + (measuresMovement(m) ? ".moved" : ""), lines[k], "        ");
    }
    // The loop above has written nothing for a motion step, so its figures are written here and no
    // measurement appears twice.
    if (step.motion) {
        for (const RecordMeasurement& f : step.measurements) {
            xml += property("measurement." + f.measure, figureText(f), "        ");
        }
    }
    xml += "      </properties>\n";
    if (const char* element = outcomeElement(step.verdict)) {
        std::string message = stepMessage(step);
        xml += "      <" + std::string(element) + attribute("message", message);
        // A skipped element carries only its message.
        if (step.verdict != Verdict::Skipped) xml += attribute("type", verdictName(step.verdict));
        xml += ">" + markupText(message);
        for (const std::string& detail : step.details) xml += "\n" + markupText(detail);
        xml += "</" + std::string(element) + ">\n";
    }
    // This has to wait until the properties are written: a line put in front any earlier would
    // shift the list against step.measurements.
    if (step.operatorAnswer) lines.insert(lines.begin(), operatorLine);
    for (const std::string& line : motionLines(step)) lines.push_back(line);
    if (!lines.empty()) {
        xml += "      <system-out>";
        for (const std::string& line : lines) xml += markupText(line + "\n");
        xml += "</system-out>\n";
    }
    return xml + "    </testcase>\n";
}

// The case is reported as an error, matching the one junitReport adds to its error count when the
// start failed.
std::string startTestcase(const std::string& suite, const std::string& error) {
    std::string message = "the driver did not start: " + error;
    return "    <testcase" + attribute("name", "start") + attribute("classname", suite) + attribute("time", "0.000") +
           ">\n      <error" + attribute("message", message) + attribute("type", verdictName(Verdict::Error)) + ">" +
           markupText(message) + "</error>\n    </testcase>\n";
}

// A confirmed park has no outcome element and so reads as passed; an unconfirmed one is a failure,
// which junitReport counts in parkFailed.
std::string parkTestcase(const std::string& suite, const RecordPark& park) {
    std::string xml = "    <testcase" + attribute("name", "park at the end") + attribute("classname", suite) +
                      attribute("time", secondsFixed(park.waitedS)) + ">\n";
    xml += "      <properties>\n" + property("park", parkText(park), "        ") + "      </properties>\n";
    if (!park.confirmed) {
        xml += "      <failure" + attribute("message", parkText(park)) + attribute("type", verdictName(Verdict::Fail)) +
               ">" + markupText(parkText(park)) + "</failure>\n";
    }
    return xml + "    </testcase>\n";
}

}  // namespace

// The counts are worked out before any case is written, so they have to follow the same conditions
// as the cases appended at the end.
std::string junitReport(const RunRecord& record) {
    VerdictCounts c = verdictCounts(record);
    const std::string& suite = record.plan.name;
    bool parkCase = parkEndsTheRun(record);
    int parkFailed = parkCase && !record.end.park.confirmed ? 1 : 0;
    // With five steps, one of them failed, and a park that was sent but not confirmed, this gives
    // 6 tests, and the failures come to 2.
    int tests = static_cast<int>(record.steps.size()) + (record.startFailed ? 1 : 0) + (parkCase ? 1 : 0);
    // Aborted steps are counted with the erred ones, as outcomeElement has no element of its own
    // for them.
    int errors = c.erred + c.aborted + (record.startFailed ? 1 : 0);
    std::string counts = attribute("tests", std::to_string(tests)) +
                         attribute("failures", std::to_string(c.failed + parkFailed)) +
                         attribute("errors", std::to_string(errors)) + attribute("skipped", std::to_string(c.skipped)) +
                         attribute("time", secondsFixed(record.seconds));
    // The suite's time stamp is to the second, without a zone (UTC).
    std::string timestamp = record.startedUtc.substr(0, 19);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + attribute("name", suite) + counts +
                      ">\n  <testsuite" + attribute("name", suite) + counts + attribute("timestamp", timestamp) +
                      attribute("hostname", record.station) + ">\n";
    xml += "    <properties>\n" + property("serial", record.serial) + property("plan", record.plan.path) +
           property("plan.sha256", record.plan.sha256) +
           property("program", record.program.name + " " + record.program.version) +
           property("operator", record.operatorName);
    // The start texts are numbered from 1; without them a single property names the plain start
    // call.
    if (record.startTexts) {
        for (std::size_t i = 0; i < 3; ++i) xml += property("start." + std::to_string(i + 1), (*record.startTexts)[i]);
    } else {
        xml += property("start", "start_ZOR3DOF()");
    }
    if (!record.overrides.empty()) xml += property("overrides", overridesText(record));
    xml += property("park", parkText(record.end.park));
    xml += "    </properties>\n";
    if (record.startFailed) xml += startTestcase(suite, record.startError);
    for (const RecordStep& step : record.steps) xml += testcase(suite, step);
    // parkEndsTheRun is false after a failed start, so the start case and the park case never
    // appear together.
    if (parkCase) xml += parkTestcase(suite, record.end.park);
    return xml + "  </testsuite>\n</testsuites>\n";
}
