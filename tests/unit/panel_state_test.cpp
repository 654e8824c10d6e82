// The panel's state in process: its JSON, whatever bytes the plan, the
// driver or a serial hold, and the handing of serials, answers and stops
// to the station, which takes each once and only when it waits for it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "panel_site.h"
#include "panel_state.h"
#include "termbase.h"

namespace {

// Each text goes through jsonString and back through a real JSON parser, so the test fixes what a
// reader gets and leaves the choice of escapes open.
TEST(PanelJson, EveryTextBecomesAValidJsonStringOfItsCharacters) {
    struct Case {
        std::string text;
        std::string read;  // what a JSON reader gets back
    };
    const Case cases[] = {
        {"SN-0001", "SN-0001"},
        {"a \"quoted\" \\ text", "a \"quoted\" \\ text"},
        {"two\nlines\ttab\x01\x7f", "two\nlines\ttab\x01\x7f"},
        {"grados \xc2\xb0 y \xe2\x82\xac", "grados \xc2\xb0 y \xe2\x82\xac"},
        {"cut \xe2\x82", "cut ??"},
        {"stray \x80\xff", "stray ??"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {"</script><b>", "</script><b>"},
    };
    for (const Case& c : cases) {
        // With exceptions turned off, bad JSON yields a discarded value, so the assertion below
        // can report the offending text.
        nlohmann::json read = nlohmann::json::parse(jsonString(c.text), nullptr, false);
        ASSERT_FALSE(read.is_discarded()) << jsonString(c.text);
        EXPECT_EQ(read.get<std::string>(), c.read) << c.text;
    }
}

// The name mixes quotes, a newline and the byte ff, which is never valid UTF-8. The single step
// has no choices and takes no number, so its question accepts only yes or no, which the handing
// test relies on.
Plan hostilePlan() {
    Plan plan;
    plan.name = "plan \"one\"\n\xff";
    plan.sha256 = "ab";
    PlanStep step;
    step.name = "step <b>1</b>";
    step.operatorKind = OperatorKind::Ask;
    step.operatorText = "Did it \"run\"?";
    plan.steps.push_back(step);
    return plan;
}

TEST(PanelJson, TheWholeStateReadsBackAndKeepsTheNewestSamples) {
    termbaseOpen();
    PanelState state;
    Plan plan = hostilePlan();
    panelSetStation(&state, plan, "bench\t1", {"sample_ms"});
    panelUnitStarts(&state, plan, "SN\x1b[2J", false);
    Reading reading = {};
    for (int i = 1; i <= 1300; ++i) {
        reading.seconds = i * 0.01;
        reading.read[1] = true;
        // The value equals the sample's number counted from 1, so the checks below can tell which
        // samples were kept.
        reading.value[1] = i;
        panelReadingTaken(&state, plan, -1, reading, nullptr);
    }
    std::uint64_t version = 0;
    std::uint64_t last = 0;
    nlohmann::json all = nlohmann::json::parse(panelStateJson(&state, 0, &version, &last), nullptr, false);
    ASSERT_FALSE(all.is_discarded());
    EXPECT_EQ(all["plan"], "plan \"one\"\n?");
    EXPECT_EQ(all["station"], "bench\t1");
    EXPECT_EQ(all["serial"], "SN\x1b[2J");
    EXPECT_EQ(all["steps"][0]["name"], "step <b>1</b>");
    EXPECT_EQ(all["samples"].size(), kPanelSamplesKept);
    // Counts the samples dropped before the first one sent: of 1300, the newest 1200 stay, so 100
    // are gone and the oldest kept holds 101.
    EXPECT_EQ(all["sampleFrom"], 100);
    EXPECT_EQ(all["samples"][0][1], 101);  // axis1 of the oldest kept
    EXPECT_EQ(last, 1300u);
    // A reader passes the count it already has and gets only what follows: 1300 - 1250 leaves 50
    // samples, starting with number 1251.
    nlohmann::json newer = nlohmann::json::parse(panelStateJson(&state, 1250, &version, &last), nullptr, false);
    EXPECT_EQ(newer["sampleFrom"], 1250);
    ASSERT_EQ(newer["samples"].size(), 50u);
    EXPECT_EQ(newer["samples"][0][1], 1251);
}

TEST(PanelHanding, EachIsTakenOnceAndOnlyWhenTheStationWaitsForIt) {
    termbaseOpen();
    PanelState state;
    Plan plan = hostilePlan();
    panelSetStation(&state, plan, "bench", {});
    std::string why;
    std::string line;
    EXPECT_EQ(panelHandStop(&state, &why), 409) << "no unit runs";
    EXPECT_EQ(panelHandAnswer(&state, 1, "yes", &why), 409) << "no question is open";
    // These get 400 although the station is not waiting yet, while the well-formed serial after
    // them gets 409: the text is checked before the state.
    for (const char* bad : {"", "q", " SN", "SN\r", "S\nq"}) EXPECT_EQ(panelHandSerial(&state, bad, &why), 400) << bad;
    EXPECT_EQ(panelHandSerial(&state, "SN-1", &why), 409) << "the station does not ask for one yet";
    panelWaitsForSerial(&state);
    EXPECT_EQ(panelHandSerial(&state, "SN-1", &why), 200);
    EXPECT_EQ(panelHandSerial(&state, "SN-2", &why), 409) << "the first serial waits to be taken";
    // Taking the line shows that the refused second serial did not replace the first, and the next
    // call shows that taking empties the slot.
    ASSERT_TRUE(panelTakeLine(&state, &line));
    EXPECT_EQ(line, "SN-1");
    EXPECT_FALSE(panelTakeLine(&state, &line));
    panelUnitStarts(&state, plan, "SN-1", false);
    EXPECT_EQ(panelHandSerial(&state, "SN-2", &why), 409) << "a unit runs";
    panelDialogOpens(&state, plan.steps[0]);
    // Dialogs are numbered from 1 within a state, and an answer must name the open one, so a late
    // answer cannot land on another question.
    EXPECT_EQ(panelHandAnswer(&state, 2, "yes", &why), 409) << "another dialog";
    // A refused answer leaves the dialog open, as the valid one that follows is still accepted.
    EXPECT_EQ(panelHandAnswer(&state, 1, "confirmed", &why), 400) << "a question takes yes or no";
    EXPECT_EQ(panelHandAnswer(&state, 1, "no", &why), 200);
    EXPECT_EQ(panelHandAnswer(&state, 1, "yes", &why), 409) << "the first answer wins";
    // Answers reach the station through the same call as serials.
    ASSERT_TRUE(panelTakeLine(&state, &line));
    EXPECT_EQ(line, "no");
    panelDialogCloses(&state, OperatorAnswer::No, "");
    EXPECT_EQ(panelHandAnswer(&state, 1, "yes", &why), 409) << "answered";
    // A stop needs only a running unit, not an open dialog, and is read through its own query
    // instead of as a line.
    EXPECT_EQ(panelHandStop(&state, &why), 200);
    EXPECT_TRUE(panelStopHanded(&state));
    RunResult result;
    panelUnitEnds(&state, result, "", "2027-01-01T00:00:00");
    EXPECT_FALSE(panelStopHanded(&state)) << "a stop ends with its unit";
}

// A choice goes to the station as the line the terminal reads as that
// choice; a number as itself.
TEST(PanelHanding, ChoicesAndNumbersAreHandedAsTheTerminalReadsThem) {
    termbaseOpen();
    struct Case {
        std::vector<std::string> choices;
        bool number;
        const char* answer;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {{"none", "hum", "rattle"}, false, "hum", 200, "hum"},
        {{"none", "hum"}, false, "buzz", 400, ""},
        {{"none", "hum"}, false, "2", 400, ""},  // a number is not a choice's name here
        {{"a", "1"}, false, "1", 200, "2"},      // "1" would be read as the first
        {{"2", "x"}, false, "x", 200, "x"},      // "2" would be read as the first
        {{}, true, "1.25", 200, "1.25"},
        {{}, true, "-3e2", 200, "-3e2"},
        {{}, true, "1,5", 400, ""},
        {{}, true, "nan", 400, ""},
        {{}, true, "", 400, ""},
    };
    for (const Case& c : cases) {
        // A fresh state for each case makes its dialog number 1 again, which the answer below
        // names.
        PanelState state;
        Plan plan;
        PlanStep step;
        step.name = "s";
        step.operatorKind = OperatorKind::Ask;
        step.choices = c.choices;
        step.entersNumber = c.number;
        plan.steps.push_back(step);
        panelUnitStarts(&state, plan, "SN", false);
        panelDialogOpens(&state, step);
        std::string why;
        EXPECT_EQ(panelHandAnswer(&state, 1, c.answer, &why), c.status) << c.answer;
        std::string line;
        // Only an accepted answer leaves a line to take; after a refusal the string stays empty,
        // as the table expects.
        EXPECT_EQ(panelTakeLine(&state, &line), c.status == 200) << c.answer;
        EXPECT_EQ(line, c.line) << c.answer;
    }
}

TEST(PanelForm, FieldsAreDecodedAndMalformedOnesRefused) {
    std::map<std::string, std::string> fields;
    // Covers an escaped hyphen, a plus sign read as a space, an empty value, and a name without an
    // equals sign, which still counts as present.
    ASSERT_TRUE(panelFormFields("serial=SN%2D1+a&dialog=3&empty=&flag", &fields));
    EXPECT_EQ(fields["serial"], "SN-1 a");
    EXPECT_EQ(fields["dialog"], "3");
    EXPECT_EQ(fields["empty"], "");
    EXPECT_EQ(fields.count("flag"), 1u);
    // An escape needs two hex digits: these have wrong digits, one digit and none, and each makes
    // the whole form fail.
    for (const char* bad : {"serial=%zz", "serial=%4", "a=%"}) {
        std::map<std::string, std::string> none;
        EXPECT_FALSE(panelFormFields(bad, &none)) << bad;
    }
}

}  // namespace
