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
#define ZOR3DOF_DRIVER_API_MEMBER(name, Result, parameters, arguments) DriverEntryType<Result parameters>::type name;
    ZOR3DOF_ENTRY_POINTS(ZOR3DOF_DRIVER_API_MEMBER)
#undef ZOR3DOF_DRIVER_API_MEMBER
};

// The one way an instance is filled: every entry from the member of the
// same name of Entries, a struct that names each entry point and what
// answers it,
//     struct ModelEntries { static constexpr auto close_ZOR3DOF = close; ... };
// so that an entry left out or of another type does not build.
template <typename Entries>
DriverApi driverApiOf(void* context) {
    DriverApi api = {};
    api.context = context;
#define ZOR3DOF_DRIVER_API_ENTRY(name, Result, parameters, arguments) api.name = Entries::name;
    ZOR3DOF_ENTRY_POINTS(ZOR3DOF_DRIVER_API_ENTRY)
#undef ZOR3DOF_DRIVER_API_ENTRY
    return api;
}

// Entries that are all Entry<&DriverApi::name>::call, for a struct of
// Entries that gives a few of its own and takes the rest from one template.
template <template <auto> class Entry>
struct EveryEntryOf {
#define ZOR3DOF_DRIVER_API_EVERY(name, Result, parameters, arguments) \
    static constexpr auto name = Entry<&DriverApi::name>::call;
    ZOR3DOF_ENTRY_POINTS(ZOR3DOF_DRIVER_API_EVERY)
#undef ZOR3DOF_DRIVER_API_EVERY
};

// Calls one entry of the table with the instance's context:
// driverCall(driver, &DriverApi::getStatus_ZOR3DOF, platform).
template <typename Member, typename... Arguments>
auto driverCall(const DriverApi& driver, Member member, Arguments&&... arguments) {
    return (driver.*member)(driver.context, std::forward<Arguments>(arguments)...);
}

#endif
