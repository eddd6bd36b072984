// Standard-container allocator over the library's current Allocator.
//
// Every vector, list, deque, string and hash map of the library uses it. Its maximum size is
// 100,000,000 bytes divided by the element size; the containers raise std::length_error beyond it.
// An allocation the current allocator cannot satisfy raises std::bad_alloc.
#ifndef WAVORA_WAVORA_ALLOCATOR_H
#define WAVORA_WAVORA_ALLOCATOR_H

#include <cstddef>
#include <new>
#include <type_traits>

#include "Allocator.h"

template <class T>
class WavoraAllocator {
public:
    typedef T value_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    typedef std::size_t size_type;
    typedef std::ptrdiff_t difference_type;
    typedef std::true_type propagate_on_container_move_assignment;
    typedef std::true_type is_always_equal;

    template <class U>
    struct rebind {
        typedef WavoraAllocator<U> other;
    };

    WavoraAllocator() noexcept {}
    WavoraAllocator(const WavoraAllocator&) noexcept {}
    template <class U>
    WavoraAllocator(const WavoraAllocator<U>&) noexcept {}
    WavoraAllocator& operator=(const WavoraAllocator&) noexcept { return *this; }

    T* allocate(size_type n)
    {
        // The limit also keeps n * sizeof(T) within the allocator's unsigned size.
        if (n > max_size()) throw std::bad_alloc();
        void* block = Wavora::GetCurrentAllocator()->Allocate(static_cast<unsigned int>(n * sizeof(T)));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* block, size_type) noexcept
    {
        if (block) Wavora::GetCurrentAllocator()->Free(block);
    }

    size_type max_size() const noexcept { return static_cast<size_type>(100000000) / sizeof(T); }
};

template <class T, class U>
inline bool operator==(const WavoraAllocator<T>&, const WavoraAllocator<U>&) noexcept
{
    return true;
}

template <class T, class U>
inline bool operator!=(const WavoraAllocator<T>&, const WavoraAllocator<U>&) noexcept
{
    return false;
}

#endif
