/*
 * Tries up to three paths with dlopen, the build's own first, then the executable's directory,
 * then that of the object holding this code, and calls the named entry function of the first file
 * that opens. The handle is not closed here, so what the entry returns stays mapped.
 */
#include "core/util/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

namespace rarure {
namespace {

std::string ProgramDirectory()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    // readlink adds no terminating null, so the string is built from the returned length.
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.find_last_of('/'));
}

// The directory of the shared object this code is linked into (the Python
// module); the program's own directory when it is linked into the program.
std::string ObjectDirectory()
{
    Dl_info info{};
    // Any function compiled into this object would do as the address to look up.
    if (dladdr(reinterpret_cast<void*>(&ProgramDirectory), &info) == 0 || !info.dli_fname)
        return ProgramDirectory();
    const std::string object(info.dli_fname);
    const std::size_t slash = object.find_last_of('/');
    return slash == std::string::npos ? ProgramDirectory() : object.substr(0, slash);
}

}  // namespace

const void* LoadModuleTable(const char* builtPath, const char* fileName, const char* entry, std::string& error)
{
    error.clear();
    void* handle = nullptr;
    for (const std::string& candidate :
         {std::string(builtPath), ProgramDirectory() + "/" + fileName, ObjectDirectory() + "/" + fileName}) {
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        // Only the first failure is kept, so the message concerns builtPath even when the later
        // candidates fail too.
        if (error.empty())
            error = dlerror();
    }
    if (!handle)
        return nullptr;
    using Entry = const void* (*)();
    const auto function = reinterpret_cast<Entry>(dlsym(handle, entry));
    if (!function) {
        error = std::string(fileName) + " has no function " + entry;
        return nullptr;
    }
    error.clear();
    return function();
}

}  // namespace rarure
