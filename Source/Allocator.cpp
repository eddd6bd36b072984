#include "Allocator.h"

#include "Platform/Platform.h"

namespace Wavora {

Allocator::~Allocator() {}

void* Allocator::Allocate(unsigned int size)
{
    return Platform::HeapAllocate(size);
}

void Allocator::Free(void* block)
{
    if (block) Platform::HeapFree(block);
}

namespace {

// Holds the default allocator without ever destroying it: it is constant-initialised (no code runs
// to build it, so it is ready before every static constructor) and stays valid through every static
// destructor that returns memory at exit.
union DefaultAllocatorStorage {
    constexpr DefaultAllocatorStorage() : allocator() {}
    ~DefaultAllocatorStorage() {}
    Allocator allocator;
};

DefaultAllocatorStorage g_defaultAllocator;

// A constant initial value: valid before any static constructor runs.
Allocator* g_currentAllocator = &g_defaultAllocator.allocator;

} // namespace

Allocator* GetCurrentAllocator() noexcept
{
    return g_currentAllocator;
}

Allocator* SetCurrentAllocator(Allocator* allocator) noexcept
{
    Allocator* previous = g_currentAllocator;
    g_currentAllocator = allocator ? allocator : &g_defaultAllocator.allocator;
    return previous;
}

Allocator* GetDefaultAllocator() noexcept
{
    return &g_defaultAllocator.allocator;
}

} // namespace Wavora
