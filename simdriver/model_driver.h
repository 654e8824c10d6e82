// The platform model as a driver: the vendor's entry points answered as the
// stand-in answers them, with the same problem texts, on a clock its owner
// gives. The stand-in library runs on it with the monotonic clock and adds
// the trace; the viewer's replay runs on it at the recorded times; tests
// run on it with a clock they move.
#ifndef ZOR3DOF_SIM_MODEL_DRIVER_H
#define ZOR3DOF_SIM_MODEL_DRIVER_H

#include <cstdint>
#include <string>

#include "driver_api.h"
#include "platform_model.h"

struct ModelDriver {
    PlatformModel model;
    bool started;
    // The model's time, integer nanoseconds: read once by every call that
    // moves the actuators.
    std::int64_t (*now)(void* context);
    void* clockContext;
    std::string shownProblem;  // the text getLastCommError_ZOR3DOF answered last
    // What became of the last motion target: TargetOutcome bits, and one bit
    // per platform (bit 0: platform 1) that ignored it.
    int targetOutcome;
    unsigned targetRefusedBy;
};

// A driver not started, on the clock.
void modelDriverInit(ModelDriver* driver, std::int64_t (*now)(void* context), void* clockContext);

// The entry points of the driver; the context is the driver. Each answers
// what the stand-in library answers: before a start and after a close
// every entry but the starts and getLastCommError_ZOR3DOF does nothing,
// answers -1 (int) or 0 (float) and reports "<entry point>: driver no
// arrancado"; a start while started answers 0 and reports "el driver ya
// esta arrancado". Every call but getLastCommError_ZOR3DOF first brings
// the actuators up to the clock's time.
DriverApi modelDriverApi(ModelDriver* driver);

// Every platform ready at the clock's time and the driver started, as a
// start that took the count (and the connection's unit profile and seed,
// see unit_profile.h) does: for callers that read the start texts
// themselves.
void modelDriverOpen(ModelDriver* driver, int platformCount, const UnitProfile* profile = nullptr,
                     std::uint64_t noiseSeed = 0);

#endif
