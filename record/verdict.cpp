#include "verdict.h"

namespace {

struct VerdictRow {
    Verdict verdict;
    const char* name;
};

const VerdictRow kVerdicts[] = {
    {Verdict::Pass, "PASS"},
    {Verdict::Fail, "FAIL"},
    {Verdict::Error, "ERROR"},
    {Verdict::Skipped, "SKIPPED"},
    {Verdict::Aborted, "ABORTED"},
    {Verdict::Marginal, "MARGINAL"},
    {Verdict::StationFault, "STATION FAULT"},
};

struct AnswerRow {
    OperatorAnswer answer;
    const char* name;
};

const AnswerRow kAnswers[] = {
    {OperatorAnswer::Confirmed, "confirmed"},
    {OperatorAnswer::Yes, "yes"},
    {OperatorAnswer::No, "no"},
    {OperatorAnswer::Timeout, "timeout"},
    {OperatorAnswer::Stopped, "stopped"},
    {OperatorAnswer::Missing, "missing"},
    {OperatorAnswer::Refused, "refused"},
    {OperatorAnswer::Chosen, "chosen"},
    {OperatorAnswer::Entered, "entered"},
};

}  // namespace

const char* verdictName(Verdict verdict) {
    for (const VerdictRow& row : kVerdicts)
        if (row.verdict == verdict) return row.name;
    return "ABORTED";
}

bool verdictPasses(Verdict verdict) { return verdict == Verdict::Pass || verdict == Verdict::Marginal; }

bool verdictOfName(const std::string& name, Verdict* verdict) {
    for (const VerdictRow& row : kVerdicts) {
        if (name == row.name) {
            *verdict = row.verdict;
            return true;
        }
    }
    return false;
}

const char* operatorAnswerName(OperatorAnswer answer) {
    for (const AnswerRow& row : kAnswers)
        if (row.answer == answer) return row.name;
    return "missing";
}

bool operatorAnswerOfName(const std::string& name, OperatorAnswer* answer) {
    for (const AnswerRow& row : kAnswers) {
        if (name == row.name) {
            *answer = row.answer;
            return true;
        }
    }
    return false;
}
