// The driver as a typed table of its entry points: one struct of function
// pointers, generated from the one table of entry points, with one instance
// per kind of driver (the linked library, the platform model at a time its
// caller chooses, the state read back from a recorded session). A caller
// that holds a DriverApi never knows which driver it talks to, so a runner
// tested on the model runs unchanged on the vendor's library.
//
// Every entry takes the instance's context first, then the arguments of the
// entry point of the same name in ZOR3DOF_HOSTDRIVER.h, and answers what that
// entry point answers.
#ifndef ZOR3DOF_DRIVER_API_H
#define ZOR3DOF_DRIVER_API_H

#include <utility>

#include "ZOR3DOF_ENTRY_POINTS.h"

// The entry point of a signature, as a DriverApi member: the context first.
template <typename Signature>
struct DriverEntryType;
template <typename Result, typename... Parameters>
struct DriverEntryType<Result(Parameters...)> {
    using type = Result (*)(void* context, Parameters...);
};

struct DriverApi {
    void* context;
#define ZOR3DOF_DRIVER_API_MEMBER(name, Result, parameters, arguments) \
    DriverEntryType<Result parameters>::type name;
    ZOR3DOF_ENTRY_POINTS(ZOR3DOF_DRIVER_API_MEMBER)
#undef ZOR3DOF_DRIVER_API_MEMBER
};

// Calls one entry of the table with the instance's context:
// driverCall(driver, &DriverApi::getStatus_ZOR3DOF, platform).
template <typename Member, typename... Arguments>
auto driverCall(const DriverApi& driver, Member member, Arguments&&... arguments) {
    return (driver.*member)(driver.context, std::forward<Arguments>(arguments)...);
}

#endif
