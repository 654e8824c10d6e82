// What turns the recording driver into the faulty one: one entry point,
// named with its fault in ZOR3DOF_FAULT ("getStatus_ZOR3DOF:hang"), goes
// wrong once its call is logged.
//   hang   never returns until the file ZOR3DOF_REC_RELEASE exists
//   segv, bus, fpe, ill, abort   the crash of that name
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

#include "faulty_driver.h"

namespace {

bool released() {
    const char* release = std::getenv("ZOR3DOF_REC_RELEASE");
    if (release == nullptr) return false;
    return access(release, F_OK) == 0;
}

void hang() {
    while (!released()) {
        timespec step = {0, 5000000};
        nanosleep(&step, nullptr);
    }
}

// Reads a page of a file that has no byte there.
void busError() {
    FILE* file = std::tmpfile();
    if (file == nullptr) return;
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0);
    if (page == MAP_FAILED) return;
    std::printf("%d", *static_cast<volatile char*>(page));
}

// The sanitizers would report these faults themselves rather than let them happen.
__attribute__((no_sanitize("undefined", "address"))) void crash(const char* fault) {
    if (std::strcmp(fault, "segv") == 0) {
        volatile std::uintptr_t nowhere = 0;
        *reinterpret_cast<volatile int*>(nowhere) = 1;
    } else if (std::strcmp(fault, "fpe") == 0) {
        volatile int dividend = 7;
        volatile int zero = 0;
        volatile int quotient = dividend / zero;
        (void)quotient;
    } else if (std::strcmp(fault, "ill") == 0) {
        __builtin_trap();
    } else if (std::strcmp(fault, "bus") == 0) {
        busError();
    } else if (std::strcmp(fault, "abort") == 0) {
        std::abort();
    }
}

}  // namespace

void faultIfAsked(const char* entryPoint) {
    const char* setting = std::getenv("ZOR3DOF_FAULT");
    if (setting == nullptr) return;
    const char* colon = std::strchr(setting, ':');
    std::size_t nameLength = std::strlen(entryPoint);
    if (colon == nullptr || static_cast<std::size_t>(colon - setting) != nameLength ||
        std::strncmp(setting, entryPoint, nameLength) != 0) {
        return;
    }
    const char* fault = colon + 1;
    if (std::strcmp(fault, "hang") == 0) {
        hang();
    } else {
        crash(fault);
    }
}
