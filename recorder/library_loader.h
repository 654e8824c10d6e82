// Loading a shared library by its path and finding its entry points, with
// one implementation per system (dlopen on POSIX, LoadLibrary on Windows).
#ifndef ZOR3DOF_LIBRARY_LOADER_H
#define ZOR3DOF_LIBRARY_LOADER_H

#include <string>

// An entry point's address, to be cast to its real type before the call.
using EntryAddress = void (*)(void);

// The file name the vendor's library takes beside the recorder.
const char* vendorLibraryFileName();

// The name under which a library exports getOptimizationType_ZOR3DOF: the
// MSVC decorated name on Windows, the C++ mangled name elsewhere.
const char* optimizationTypeExportName();

// The folder of the library that holds this code, with its trailing
// separator; false with the reason in *reason when the system cannot tell.
bool ownLibraryFolder(std::string* folder, std::string* reason);

// Loads the library at the path (UTF-8); nullptr with the system's reason
// in *reason when it cannot be loaded.
void* loadLibrary(const std::string& path, std::string* reason);

// Whether the loaded library is the one that holds this code, as when a
// copy of the recorder takes the vendor's file name.
bool isThisLibrary(void* library);

// The exported entry point, or nullptr when the library has none of that name.
EntryAddress findEntryPoint(void* library, const char* name);

#endif
