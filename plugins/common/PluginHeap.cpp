// The plug-in's own process heap, behind its own copy of the default allocator (Allocator.cpp and
// MemObject.cpp of the library are compiled into every plug-in with hidden visibility, so each
// plug-in has its own current-allocator pointer and its own default allocator).
#include "Platform/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace Wavora {
namespace Platform {

void* HeapAllocate(std::size_t bytes)
{
#if defined(_WIN32)
    return ::HeapAlloc(::GetProcessHeap(), 0, bytes ? bytes : 1);
#else
    return std::malloc(bytes ? bytes : 1);
#endif
}

void HeapFree(void* block)
{
    if (!block) return;
#if defined(_WIN32)
    ::HeapFree(::GetProcessHeap(), 0, block);
#else
    std::free(block);
#endif
}

} // namespace Platform
} // namespace Wavora
