// A driver that does nothing, so that the benchmark times the console alone.
#include <type_traits>

#include "ZOR3DOF_ENTRY_POINTS.h"

namespace {

// Started, ready and without problems; every other answer is 0.
template <EntryPoint entryPoint, typename Result, typename... Arguments>
Result nothing(Arguments... arguments) {
    ((void)arguments, ...);
    if constexpr (std::is_same<Result, const char*>::value) {
        return ZOR3DOF_NO_ERROR_TEXT;
    } else if constexpr (std::is_same<Result, int>::value) {
        return entryPoint == kEntry_start_ZOR3DOF || entryPoint == kEntry_start_ZOR3DOF2 ||
                       entryPoint == kEntry_getStatus_ZOR3DOF
                   ? 1
                   : 0;
    } else if constexpr (std::is_same<Result, float>::value) {
        return 0.0f;
    }
}

}  // namespace

#define ZOR3DOF_NULL_ENTRY(name, Result, parameters, arguments) \
    Result name parameters { return nothing<kEntry_##name, Result> arguments; }
ZOR3DOF_ENTRY_POINTS(ZOR3DOF_NULL_ENTRY)
