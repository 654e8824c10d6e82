// A parsed trace call as a typed call on a driver: the one decoder of trace
// lines, generated from the table of entry points. Each text argument
// becomes its parameter's type (a whole number for int and signed char,
// within the type's range; any number for float; a text or null for
// const char*), so a driver given a trace's calls never sees a position.
#ifndef ZOR3DOF_TRACE_CALL_H
#define ZOR3DOF_TRACE_CALL_H

#include <string>

#include "driver_api.h"
#include "trace_format.h"

// The entry point of that name, or kEntryPointCount.
EntryPoint traceEntryPoint(const std::string& name);

// The entry point the call names when its arguments, and its result if it
// has one, fit that entry point; kEntryPointCount, with the reason, when
// the name is unknown or a value does not fit.
EntryPoint traceCallEntry(const TraceRecord& call, std::string* error);

// Calls the entry on the driver with the call's arguments, converted; the
// call must fit the entry (traceCallEntry). The driver's answer is dropped:
// a driver that wants the recorded result finds the call through its
// context.
void traceCallInvoke(const DriverApi& driver, EntryPoint entry, const TraceRecord& call);

// Both: false, with the reason, and the driver not called, when the call
// does not fit its entry point.
bool traceCallDecode(const DriverApi& driver, const TraceRecord& call, std::string* error);

#endif
