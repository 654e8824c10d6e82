/*
 * Builds the driver table for the linked library: each slot gets a LinkedEntry instance whose call
 * ignores the context and hands its entry point and arguments to termbaseCallDriver.
 */
#include "linked_driver.h"

#include "termbase.h"

namespace {

template <auto entryPoint>
struct LinkedEntry;

template <typename Result, typename... Parameters, Result (*entryPoint)(Parameters...)>
struct LinkedEntry<entryPoint> {
    static Result call(void*, Parameters... arguments) { return termbaseCallDriver(entryPoint, arguments...); }
};

}  // namespace

DriverApi linkedDriver() {
    DriverApi driver = {};
    driver.context = nullptr;
#define ZOR3DOF_LINKED_ENTRY(name, Result, parameters, arguments) driver.name = &LinkedEntry<&name>::call;
    ZOR3DOF_ENTRY_POINTS(ZOR3DOF_LINKED_ENTRY)
#undef ZOR3DOF_LINKED_ENTRY
    return driver;
}
