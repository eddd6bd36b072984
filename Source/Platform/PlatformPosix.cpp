// POSIX branch of the Wavora portability layer (Linux and other Unix systems).
#include "Platform.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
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

RecursiveMutex::RecursiveMutex() : impl(new std::recursive_mutex) {}

RecursiveMutex::~RecursiveMutex()
{
    delete static_cast<std::recursive_mutex*>(impl);
}

void RecursiveMutex::Lock()
{
    static_cast<std::recursive_mutex*>(impl)->lock();
}

bool RecursiveMutex::TryLock()
{
    return static_cast<std::recursive_mutex*>(impl)->try_lock();
}

void RecursiveMutex::Unlock()
{
    static_cast<std::recursive_mutex*>(impl)->unlock();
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

// The ELF machine this program was built for.
#if defined(__x86_64__)
const unsigned kHostMachine = EM_X86_64;
#elif defined(__i386__)
const unsigned kHostMachine = EM_386;
#elif defined(__aarch64__)
const unsigned kHostMachine = EM_AARCH64;
#elif defined(__arm__)
const unsigned kHostMachine = EM_ARM;
#elif defined(__powerpc64__)
const unsigned kHostMachine = EM_PPC64;
#elif defined(__riscv)
const unsigned kHostMachine = EM_RISCV;
#else
const unsigned kHostMachine = EM_NONE; // unknown: the machine is not compared
#endif

std::string MachineName(unsigned machine)
{
    switch (machine) {
    case EM_386: return "x86 (ELF machine 3)";
    case EM_X86_64: return "x86-64 (ELF machine 62)";
    case EM_ARM: return "ARM (ELF machine 40)";
    case EM_AARCH64: return "AArch64 (ELF machine 183)";
    case EM_PPC: return "PowerPC (ELF machine 20)";
    case EM_PPC64: return "PowerPC 64 (ELF machine 21)";
    case EM_RISCV: return "RISC-V (ELF machine 243)";
    default: {
        // snprintf, not std::to_string: the latter's digit table is a unique global symbol, which
        // would keep every plug-in that carries this file from ever being unloaded.
        char text[32];
        std::snprintf(text, sizeof text, "ELF machine %u", machine);
        return text;
    }
    }
}

// For a file that the loader refused: when its ELF header names another word size, byte order or
// machine than this program's, a text saying so. The loader reports some of these (a module for
// another machine) as "No such file or directory", which sends the reader looking for a file that
// is there. Empty when the file is not ELF or matches this program.
std::string DescribeForeignModule(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return std::string();
    unsigned char header[20];
    const bool complete = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!complete || std::memcmp(header, ELFMAG, SELFMAG) != 0) return std::string();

    const int hostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const int fileClass = header[EI_CLASS];
    if (fileClass != hostClass) {
        const char* bits = fileClass == ELFCLASS32 ? "32-bit (ELFCLASS32)"
                           : fileClass == ELFCLASS64 ? "64-bit (ELFCLASS64)"
                                                     : "of an unknown ELF class";
        return std::string(path) + ": wrong ELF class: the module is " + bits + ", this program " +
               (hostClass == ELFCLASS64 ? "64-bit (ELFCLASS64)" : "32-bit (ELFCLASS32)");
    }

    const unsigned char one[2] = {1, 0};
    unsigned short probe = 0;
    std::memcpy(&probe, one, sizeof probe);
    const int hostData = probe == 1 ? ELFDATA2LSB : ELFDATA2MSB;
    const int fileData = header[EI_DATA];
    if (fileData != hostData) {
        return std::string(path) + ": wrong ELF byte order: the module is " +
               (fileData == ELFDATA2MSB ? "big-endian" : "little-endian") + ", this program " +
               (hostData == ELFDATA2MSB ? "big-endian" : "little-endian");
    }

    // e_machine follows the 16 identification bytes and the 2-byte type, in both classes.
    const unsigned machine = fileData == ELFDATA2LSB ? (header[18] | (header[19] << 8))
                                                     : ((header[18] << 8) | header[19]);
    if (kHostMachine != EM_NONE && machine != kHostMachine) {
        return std::string(path) + ": wrong ELF machine: the module is built for " + MachineName(machine) +
               ", this program for " + MachineName(kHostMachine);
    }
    return std::string();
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
    if (!handle) {
        CaptureLoaderError("the module could not be loaded");
        // A module built for another architecture: say so instead of the loader's text.
        if (!bareName) {
            const std::string foreign = DescribeForeignModule(path);
            if (!foreign.empty()) t_moduleError = foreign;
        }
    }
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

void ReleaseModule(ModuleHandle module)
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
