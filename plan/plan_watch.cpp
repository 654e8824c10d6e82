/*
 * Makes two listeners look like one to the plan runner. bothListeners returns a listener whose
 * context is the pair; each callback here finds the pair again through pairOf and passes the call
 * on, to first and then to second, with that listener's own context. Both calls run one after the
 * other inside the runner's call, so a slow listener holds up the other and the run.
 */
#include "plan_watch.h"

#include <initializer_list>

namespace {

// Valid only for the context bothListeners sets; the cast checks nothing.
const ListenerPair& pairOf(void* context) { return *static_cast<const ListenerPair*>(context); }

void startFails(void* context, const RunResult& result) {
    for (const RunListener* one : {&pairOf(context).first, &pairOf(context).second}) {
        // A listener may leave out any callback, so each pointer is tested before its call.
        if (one->startFails != nullptr) one->startFails(one->context, result);
    }
}

void stepWaits(void* context, const Plan& plan, int step, double waited, double limit) {
    for (const RunListener* one : {&pairOf(context).first, &pairOf(context).second}) {
        if (one->stepWaits != nullptr) one->stepWaits(one->context, plan, step, waited, limit);
    }
}

void stepEnds(void* context, const Plan& plan, const RunResult& result, int step) {
    for (const RunListener* one : {&pairOf(context).first, &pairOf(context).second}) {
        if (one->stepEnds != nullptr) one->stepEnds(one->context, plan, result, step);
    }
}

void blockGoesOn(void* context, const Plan& plan, int block, int iteration, int failedIterations) {
    for (const RunListener* one : {&pairOf(context).first, &pairOf(context).second}) {
        if (one->blockGoesOn != nullptr) one->blockGoesOn(one->context, plan, block, iteration, failedIterations);
    }
}

void readingTaken(void* context, const Plan& plan, int step, const Reading& reading, const StepResult* result) {
    for (const RunListener* one : {&pairOf(context).first, &pairOf(context).second}) {
        if (one->readingTaken != nullptr) one->readingTaken(one->context, plan, step, reading, result);
    }
}

}  // namespace

// Keeps the pointer, not a copy, so the pair must live as long as the returned listener is used.
RunListener bothListeners(ListenerPair* pair) {
    return {pair, startFails, stepWaits, stepEnds, blockGoesOn, readingTaken};
}
