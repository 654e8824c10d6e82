#include "library_loader.h"

#include <cstring>
#include <dlfcn.h>

const char* vendorLibraryFileName() { return "libZOR3DOF_HOSTDRIVER_VENDOR.so"; }

const char* optimizationTypeExportName() { return "_Z27getOptimizationType_ZOR3DOFi"; }

bool ownLibraryFolder(std::string* folder, std::string* reason) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ownLibraryFolder), &info) == 0 || info.dli_fname == nullptr) {
        *reason = "the system does not tell which file the recorder was loaded from";
        return false;
    }
    std::string path = info.dli_fname;
    std::size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    return true;
}

void* loadLibrary(const std::string& path, std::string* reason) {
    // Local, so that the vendor's names never take the place of the
    // recorder's own for the program.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        *reason = error != nullptr ? error : "unknown reason";
        // dlerror names the file first; the caller names it already.
        std::string prefix = path + ": ";
        if (reason->compare(0, prefix.size(), prefix) == 0) reason->erase(0, prefix.size());
    }
    return library;
}

bool isThisLibrary(void* library) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&isThisLibrary), &info) == 0 || info.dli_fname == nullptr) return false;
    // Loaded already, so this only finds its handle.
    void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (self == nullptr) return false;
    bool same = self == library;
    dlclose(self);
    return same;
}

EntryAddress findEntryPoint(void* library, const char* name) {
    void* address = dlsym(library, name);
    EntryAddress entry = nullptr;
    // POSIX guarantees that a function's address survives the trip through void*.
    static_assert(sizeof entry == sizeof address, "function and data pointers differ in size");
    std::memcpy(&entry, &address, sizeof entry);
    return entry;
}
