// libFuzzer target for the plan reader: any bytes as a plan file. It must
// refuse or accept without a crash, a leak or undefined behaviour, and a
// refusal is always one line that begins with the file's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plan_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Plan plan;
    std::string error;
    if (parsePlan(text, "fuzz.toml", &plan, &error)) {
        if (plan.steps.empty() || plan.sampleMs < 1) std::abort();
        return 0;
    }
    if (error.compare(0, 10, "fuzz.toml:") != 0) std::abort();
    return 0;
}
