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

RecordStep recordStep(const Plan& plan, const StepResult& step, int index) {
    const PlanStep& planned = plan.steps[static_cast<std::size_t>(index)];
    RecordStep recorded;
    recorded.index = index + 1;
    recorded.name = planned.name;
    recorded.verdict = step.verdict;
    recorded.startS = step.start;
    recorded.endS = step.end;
    recorded.summary = step.summary;
    recorded.details = step.details;
    recorded.action = recordAction(planned.action);
    recorded.actionMade = step.actionMade;
    recorded.driverText = step.actionMade ? step.driverText : "";
    if (step.asked) {
        RecordOperator answer;
        answer.kind = planned.operatorKind == OperatorKind::Ask ? "ask" : "prompt";
        answer.text = planned.operatorText;
        answer.answer = step.answer;
        answer.seconds = step.answerSeconds;
        recorded.operatorAnswer = answer;
    }
    if (step.iterations > 0) {
        RecordIterations iterations;
        iterations.count = step.iterations;
        iterations.passed = step.passedIterations;
        if (step.firstFailedIteration > 0) iterations.firstFailed = step.firstFailedIteration;
        iterations.firstFailure = step.firstFailure;
        iterations.seconds = step.iterationSeconds;
        recorded.iterations = iterations;
    }
    if (planned.block >= 0) {
        recorded.repeat = RecordRepeat{planned.block + 1, plan.blocks[static_cast<std::size_t>(planned.block)].name};
    }
    for (std::size_t k = 0; k < planned.expect.size() && k < step.measurements.size(); ++k) {
        recorded.measurements.push_back(recordMeasurement(planned.expect[k], step.measurements[k], step.start));
    }
    return recorded;
}

}  // namespace

RecordStep recordStepOf(const Plan& plan, const RunResult& result, int step) {
    return recordStep(plan, result.steps[static_cast<std::size_t>(step)], step);
}

void recordRun(const Plan& plan, const RunResult& result, RunRecord* record) {
    record->plan = {plan.path, plan.name, plan.sha256};
    if (plan.hasStart) record->startTexts = std::array<std::string, 3>{plan.start[0], plan.start[1], plan.start[2]};
    record->platform = plan.platform;
    record->sampleMs = plan.sampleMs;
    record->verdict = runVerdict(result);
    record->startFailed = result.startFailed;
    record->startError = result.startError;
    record->seconds = result.seconds;
    record->steps.clear();
    for (std::size_t i = 0; i < plan.steps.size() && i < result.steps.size(); ++i) {
        record->steps.push_back(recordStep(plan, result.steps[i], static_cast<int>(i)));
    }
    RecordEnd& end = record->end;
    end.rumbleOff = result.rumbleOff;
    end.park.sent = result.park.sent;
    end.park.confirmed = result.park.confirmed;
    if (result.park.confirmed) end.park.seconds = result.park.seconds;
    if (result.park.sent) end.park.status = result.park.status;
    end.park.sentAtS = result.park.sentAt;
    end.park.waitedS = result.park.seconds;
    end.park.why = result.park.why;
    end.closed = result.closed;
}
