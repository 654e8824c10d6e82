#include "plan_record.h"

namespace {

RecordAction recordAction(const StepAction& action) {
    RecordAction recorded;
    if (action.kind < 0) return recorded;
    const ActionRow& row = kActions[action.kind];
    recorded.kind = row.key;
    for (int f = 0; f < row.fieldCount; ++f) recorded.values.emplace_back(row.fields[f].key, action.values[f]);
    return recorded;
}

RecordMeasurement recordMeasurement(const Expectation& e, const Measurement& m, double stepStart) {
    const MeasureRow& row = kMeasures[e.measure];
    RecordMeasurement recorded;
    recorded.measure = std::string(row.key) + (e.still ? "_moved" : "");
    recorded.unit = row.unit;
    recorded.integer = row.integer && !e.still;
    if (recorded.integer) {
        recorded.allowed = std::vector<long long>(e.allowed.begin(), e.allowed.end());
    } else {
        recorded.low = e.low;
        recorded.high = e.high;
    }
    recorded.samples = m.samples;
    if (m.samples > 0) {
        recorded.value = m.value;
        recorded.margin = measurementMargin(e, m.value);
        recorded.lowest = m.lowest;
        recorded.highest = m.highest;
        recorded.mean = m.sum / m.samples;
    }
    if (m.heldAt >= 0.0) recorded.heldAtS = stepStart + m.heldAt;
    return recorded;
}

RecordStep recordStep(const PlanStep& planned, const StepResult& step, int index) {
    RecordStep recorded;
    recorded.index = index + 1;
    recorded.name = planned.name;
    recorded.verdict = verdictName(step.verdict);
    recorded.startS = step.start;
    recorded.endS = step.end;
    recorded.summary = step.summary;
    recorded.details = step.details;
    recorded.action = recordAction(planned.action);
    recorded.driverText = step.actionMade ? step.driverText : "";
    if (step.asked) {
        RecordOperator answer;
        answer.kind = planned.operatorKind == OperatorKind::Ask ? "ask" : "prompt";
        answer.text = planned.operatorText;
        answer.answer = operatorAnswerName(step.answer);
        answer.seconds = step.answerSeconds;
        recorded.operatorAnswer = answer;
    }
    if (step.iterations > 0) {
        RecordIterations iterations;
        iterations.count = step.iterations;
        iterations.passed = step.passedIterations;
        if (step.firstFailedIteration > 0) iterations.firstFailed = step.firstFailedIteration;
        iterations.firstFailure = step.firstFailure;
        recorded.iterations = iterations;
    }
    for (std::size_t k = 0; k < planned.expect.size() && k < step.measurements.size(); ++k) {
        recorded.measurements.push_back(recordMeasurement(planned.expect[k], step.measurements[k], step.start));
    }
    return recorded;
}

}  // namespace

RunRecord runRecordOf(const Plan& plan, const RunResult& result, const ReportContext& context) {
    RunRecord record;
    record.runId = context.runId;
    record.program = {"zor3dof-plan", context.version};
    record.plan = {plan.path, plan.name, plan.sha256};
    record.serial = context.serial;
    record.station = context.hostname;
    record.operatorName = context.operatorName;
    record.retest = context.retest;
    record.overrides = context.overrides;
    if (plan.hasStart) record.startTexts = std::array<std::string, 3>{plan.start[0], plan.start[1], plan.start[2]};
    record.platform = plan.platform;
    record.sampleMs = plan.sampleMs;
    record.startedUtc = context.startedUtc;
    record.endedUtc = context.endedUtc;
    record.verdict = verdictName(runVerdict(result));
    record.startError = result.startError;
    record.stationFault = result.stationFault;
    for (std::size_t i = 0; i < plan.steps.size() && i < result.steps.size(); ++i) {
        record.steps.push_back(recordStep(plan.steps[i], result.steps[i], static_cast<int>(i)));
    }
    record.end.rumbleOff = result.rumbleOff;
    record.end.park.sent = result.park.sent;
    record.end.park.confirmed = result.park.confirmed;
    if (result.park.confirmed) record.end.park.seconds = result.park.seconds;
    if (result.park.sent) record.end.park.status = result.park.status;
    record.end.closed = result.closed;
    return record;
}

std::string runRecordText(const Plan& plan, const RunResult& result, const ReportContext& context) {
    return runRecordJson(runRecordOf(plan, result, context));
}
