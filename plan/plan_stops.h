// Stops and driver-call brackets for the plan runner.
#ifndef ZOR3DOF_PLAN_STOPS_H
#define ZOR3DOF_PLAN_STOPS_H

#include <type_traits>

void planStopsOpen();
bool planStopAsked();
// Waits the time; false when a stop came first.
bool planPause(double seconds);
void planCallBegins();
void planCallEnds();
void planStopsFinish();

template <typename Result, typename... Parameters, typename... Arguments>
Result planCall(Result (*entryPoint)(Parameters...), Arguments... arguments) {
    planCallBegins();
    if constexpr (std::is_void_v<Result>) {
        entryPoint(arguments...);
        planCallEnds();
    } else {
        Result result = entryPoint(arguments...);
        planCallEnds();
        return result;
    }
}

#endif
