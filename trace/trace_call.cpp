/*
 * Checks a parsed trace call against the entry point it names and makes it as a typed call on a
 * driver. The table of entry points is expanded into checks, name lengths and switch cases, so a
 * new entry in it needs no change here. traceCallEntry must accept a call before traceCallInvoke
 * may convert its arguments, since the conversion checks nothing; traceCallDecode does both in
 * that order.
 */
#include "trace_call.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace {

template <typename Type>
bool fits(const TraceValue& value) {
    if constexpr (std::is_same<Type, float>::value) {
        // A whole number also serves as a float, because the line parser fills f for both kinds.
        return value.kind == TraceValue::Int || value.kind == TraceValue::Float;
    } else if constexpr (std::is_same<Type, const char*>::value) {
        return value.kind == TraceValue::Text || value.kind == TraceValue::Null;
    } else {
        static_assert(std::is_integral<Type>::value, "an entry point's parameter of a type the trace cannot carry");
        // The range is checked before the cast in argument, which would otherwise change the
        // value: 200 is refused for a signed char, whose largest is 127.
        return value.kind == TraceValue::Int && value.i >= std::numeric_limits<Type>::min() &&
               value.i <= std::numeric_limits<Type>::max();
    }
}

// The value as its parameter's type; it fits (fits<Type>).
template <typename Type>
Type argument(const TraceValue& value) {
    if constexpr (std::is_same<Type, float>::value) {
        return value.f;
    } else if constexpr (std::is_same<Type, const char*>::value) {
        // The pointer leads into the record's own string, so it holds only while the record lives
        // unchanged.
        return value.kind == TraceValue::Text ? value.text.c_str() : nullptr;
    } else {
        return static_cast<Type>(value.i);
    }
}

template <typename Signature>
struct EntryDecoder;

template <typename Result, typename... Parameters>
struct EntryDecoder<Result(Parameters...)> {
    static constexpr std::size_t kCount = sizeof...(Parameters);

    // The position of the first argument that does not fit, or kCount.
    static std::size_t firstMisfit(const TraceRecord& call) {
        // The fold stops at the first argument that does not fit, and at has then counted those
        // before it. For parameters (int, float) and the values 5 and "x" it returns 1, reported
        // as argument 2. The argument count must have been checked already, or args[at] could run
        // past the end.
        std::size_t at = 0;
        (void)((fits<Parameters>(call.args[at]) && (++at, true)) && ...);
        return at;
    }

    static bool resultFits(const TraceRecord& call) {
        if constexpr (std::is_void<Result>::value) {
            return !call.hasResult;
        } else {
            // A recording driver may have no result to give when the entry point is missing.
            return !call.hasResult || fits<Result>(call.result);
        }
    }

    // The index sequence pairs each parameter type with the argument at its position.
    template <std::size_t... At>
    static void invoke(typename DriverEntryType<Result(Parameters...)>::type entry, void* context,
                       const TraceRecord& call, std::index_sequence<At...>) {
        entry(context, argument<Parameters>(call.args[At])...);
    }

    static void call(typename DriverEntryType<Result(Parameters...)>::type entry, void* context,
                     const TraceRecord& call) {
        invoke(entry, context, call, std::index_sequence_for<Parameters...>());
    }
};

// One row of plain data and function pointers per entry point, so that a run-time index reaches
// the code made for that signature.
struct EntryCheck {
    std::size_t argumentCount;
    std::size_t (*firstMisfit)(const TraceRecord& call);
    bool (*resultFits)(const TraceRecord& call);
};

#define ZOR3DOF_TRACE_CALL_CHECK(name, Result, parameters, arguments) \
    {EntryDecoder<Result parameters>::kCount, EntryDecoder<Result parameters>::firstMisfit, \
     EntryDecoder<Result parameters>::resultFits},
constexpr EntryCheck kEntryChecks[kEntryPointCount] = {ZOR3DOF_ENTRY_POINTS(ZOR3DOF_TRACE_CALL_CHECK)};
#undef ZOR3DOF_TRACE_CALL_CHECK

#define ZOR3DOF_TRACE_CALL_NAME_LENGTH(name, Result, parameters, arguments) sizeof #name - 1,
constexpr std::size_t kNameLengths[kEntryPointCount] = {ZOR3DOF_ENTRY_POINTS(ZOR3DOF_TRACE_CALL_NAME_LENGTH)};
#undef ZOR3DOF_TRACE_CALL_NAME_LENGTH

}  // namespace

EntryPoint traceEntryPoint(const std::string& name) {
    for (int entry = 0; entry < kEntryPointCount; ++entry) {
        // Lengths are compared first, so memcmp reads no further than either name and a mere
        // prefix does not match.
        if (kNameLengths[entry] == name.size() && std::memcmp(kEntryPointNames[entry], name.data(), name.size()) == 0) {
            return static_cast<EntryPoint>(entry);
        }
    }
    return kEntryPointCount;
}

EntryPoint traceCallEntry(const TraceRecord& call, std::string* error) {
    EntryPoint entry = traceEntryPoint(call.entryPoint);
    if (entry == kEntryPointCount) {
        *error = "unknown entry point " + call.entryPoint;
        return kEntryPointCount;
    }
    const EntryCheck& check = kEntryChecks[entry];
    // The count comes before the types, because firstMisfit reads as many arguments as the entry
    // point has parameters.
    if (call.args.size() != check.argumentCount) {
        *error = call.entryPoint + " takes " + std::to_string(check.argumentCount) + " arguments";
        return kEntryPointCount;
    }
    std::size_t misfit = check.firstMisfit(call);
    if (misfit < check.argumentCount) {
        *error = "argument " + std::to_string(misfit + 1) + " of " + call.entryPoint + " has the wrong type";
        return kEntryPointCount;
    }
    if (!check.resultFits(call)) {
        *error = "the result of " + call.entryPoint + " does not fit it";
        return kEntryPointCount;
    }
    return entry;
}

// Does nothing for kEntryPointCount, which falls to the default case.
void traceCallInvoke(const DriverApi& driver, EntryPoint entry, const TraceRecord& call) {
    switch (entry) {
#define ZOR3DOF_TRACE_CALL_INVOKE(name, Result, parameters, arguments) \
    case kEntry_##name: EntryDecoder<Result parameters>::call(driver.name, driver.context, call); break;
        ZOR3DOF_ENTRY_POINTS(ZOR3DOF_TRACE_CALL_INVOKE)
#undef ZOR3DOF_TRACE_CALL_INVOKE
        default: break;
    }
}

bool traceCallDecode(const DriverApi& driver, const TraceRecord& call, std::string* error) {
    EntryPoint entry = traceCallEntry(call, error);
    if (entry == kEntryPointCount) return false;
    traceCallInvoke(driver, entry, call);
    return true;
}
