// POSIX branch of the Wavora portability layer (Linux and other Unix systems).
#include "Platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Wavora {
namespace Platform {

// --------------------------------------------------------------------------------------------- heap

void* HeapAllocate(std::size_t bytes)
{
    return std::malloc(bytes ? bytes : 1);
}

void HeapFree(void* block)
{
    std::free(block);
}

// -------------------------------------------------------------------------------------------- mutex

RecursiveMutex::RecursiveMutex() : impl_(new std::recursive_mutex) {}

RecursiveMutex::~RecursiveMutex()
{
    delete static_cast<std::recursive_mutex*>(impl_);
}

void RecursiveMutex::Lock()
{
    static_cast<std::recursive_mutex*>(impl_)->lock();
}

bool RecursiveMutex::TryLock()
{
    return static_cast<std::recursive_mutex*>(impl_)->try_lock();
}

void RecursiveMutex::Unlock()
{
    static_cast<std::recursive_mutex*>(impl_)->unlock();
}

// ------------------------------------------------------------------------------------------ modules

namespace {

thread_local std::string t_moduleError;

std::mutex& SearchDirectoryMutex()
{
    static std::mutex m;
    return m;
}

std::string& SearchDirectory()
{
    static std::string directory;
    return directory;
}

void CaptureLoaderError(const char* fallback)
{
    const char* text = dlerror();
    t_moduleError = text ? text : fallback;
}

} // namespace

ModuleHandle LoadModule(const char* path)
{
    t_moduleError.clear();
    if (!path || !*path) {
        t_moduleError = "empty module path";
        return nullptr;
    }
    dlerror();
    void* handle = nullptr;
    const bool bareName = std::strchr(path, '/') == nullptr;
    if (bareName) {
        // A runtime probe: try the recorded search directory first, then the system's search path.
        std::string directory = GetModuleSearchDirectory();
        if (!directory.empty()) {
            if (directory.back() != '/') directory += '/';
            handle = dlopen((directory + path).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) dlerror();
        }
    }
    if (!handle) handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) CaptureLoaderError("the module could not be loaded");
    return handle;
}

void* GetModuleSymbol(ModuleHandle module, const char* name)
{
    t_moduleError.clear();
    if (!module || !name) {
        t_moduleError = "no module or no symbol name";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, name);
    if (!symbol) CaptureLoaderError("the symbol was not found");
    return symbol;
}

void FreeModule(ModuleHandle module)
{
    if (module) dlclose(module);
}

std::string LastModuleError()
{
    return t_moduleError;
}

void SetModuleSearchDirectory(const char* directory)
{
    std::lock_guard<std::mutex> lock(SearchDirectoryMutex());
    SearchDirectory() = directory ? NormalizePath(directory) : std::string();
}

std::string GetModuleSearchDirectory()
{
    std::lock_guard<std::mutex> lock(SearchDirectoryMutex());
    return SearchDirectory();
}

const char* ModuleFolder()
{
    return "linux/";
}

const char* ModuleArchitectureFolder()
{
    static const std::string folder = [] {
        struct utsname names;
        std::string machine = "x86_64";
        if (uname(&names) == 0 && names.machine[0]) machine = names.machine;
        return machine + "/";
    }();
    return folder.c_str();
}

const char* ModulePrefix()
{
    return "lib";
}

const char* ModuleExtension()
{
    return ".so";
}

// ---------------------------------------------------------------------------------- debug output

namespace {

void WriteWhole(int fd, const char* text, std::size_t length)
{
    // One write for the whole line, so lines from several threads do not interleave mid-line.
    while (length > 0) {
        ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// The system output is stderr; alerts are marked and never block.
void WriteSystemDebugOutput(const char* text, bool alert)
{
    if (alert) {
        std::string line = "ALERT: ";
        line += text;
        if (line.empty() || line.back() != '\n') line += '\n';
        WriteWhole(2, line.data(), line.size());
    } else {
        WriteWhole(2, text, std::strlen(text));
    }
}

} // namespace

#include "PlatformDebugOutput.h"

// ------------------------------------------------------------------------------------------- clock

namespace {

double MonotonicSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const double g_clockStart = MonotonicSeconds();

} // namespace

std::uint32_t Milliseconds()
{
    const double elapsed = MonotonicSeconds() - g_clockStart;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed * 1000.0) & 0xFFFFFFFFu);
}

double Seconds()
{
    return MonotonicSeconds() - g_clockStart;
}

// ------------------------------------------------------------------------------------------- paths

char PathSeparator()
{
    return '/';
}

std::string NormalizePath(const char* path)
{
    std::string out = path ? path : "";
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string FullPath(const char* path)
{
    std::string normalized = NormalizePath(path);
    if (!normalized.empty() && normalized[0] == '/') return normalized;
    char buffer[4096];
    if (!getcwd(buffer, sizeof(buffer))) return std::string();
    std::string full = buffer;
    if (full.empty() || full.back() != '/') full += '/';
    full += normalized;
    return full;
}

FileKind GetFileKind(const char* path)
{
    struct stat info;
    if (!path || stat(path, &info) != 0) return FILE_MISSING;
    if (S_ISREG(info.st_mode)) return FILE_REGULAR;
    if (S_ISDIR(info.st_mode)) return FILE_DIRECTORY;
    return FILE_OTHER;
}

} // namespace Platform
} // namespace Wavora
