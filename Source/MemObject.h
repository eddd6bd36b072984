// Base of the library's heap classes: their new and delete go through the current Allocator.
#ifndef WAVORA_MEM_OBJECT_H
#define WAVORA_MEM_OBJECT_H

#include <cstddef>
#include <new>

namespace Wavora {

class MemObject {
public:
    // A block from the current allocator, or null when it is exhausted. Being noexcept, a null
    // result skips the constructor and the new-expression yields null: callers test the pointer.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    // Placement form (the class-level new above hides the global one).
    static void* operator new(std::size_t, void* place) noexcept { return place; }

    // Returns the block to the current allocator.
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
    static void operator delete(void*, void*) noexcept {}
};

} // namespace Wavora

#endif
