#include "report_plot.h"

#include <algorithm>
#include <cmath>

std::int64_t plotNanoseconds(double seconds) {
    return static_cast<std::int64_t>(std::llround(std::clamp(seconds, 0.0, 1.0e9) * 1.0e9));
}
