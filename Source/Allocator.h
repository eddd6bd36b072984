// The library's replaceable memory source.
//
// Every heap block of the library (MemObject classes, raw buffers, container storage) and of the
// FFT plug-ins comes from the current Allocator. The default one sits on the process heap. A host
// may install its own allocator with SetCurrentAllocator before it creates any library object; the
// plug-in factories receive the current one so that they allocate from it as well.
#ifndef WAVORA_ALLOCATOR_H
#define WAVORA_ALLOCATOR_H

namespace Wavora {

class Allocator {
public:
    constexpr Allocator() noexcept {}
    virtual ~Allocator();

    // A block of at least size bytes, or null when memory is exhausted. Nothing is logged.
    virtual void* Allocate(unsigned int size);
    // Returns a block obtained from Allocate of this same allocator. Null is ignored.
    virtual void Free(void* block);

protected:
    Allocator(const Allocator&) = default;
    Allocator& operator=(const Allocator&) = default;
};

// The process-wide current allocator. Valid before any static constructor runs (it is a constant
// initial value pointing at the default allocator), and never null.
Allocator* GetCurrentAllocator() noexcept;

// Installs an allocator of the host's (or a test's) and returns the previous one. Null restores the
// default allocator. Blocks must be returned to the allocator that made them, so install it before
// anything allocates and restore the previous one only after those blocks are freed.
Allocator* SetCurrentAllocator(Allocator* allocator) noexcept;

// The library's default allocator on the process heap. It is never destroyed, so it stays usable
// from every static destructor.
Allocator* GetDefaultAllocator() noexcept;

} // namespace Wavora

#endif
