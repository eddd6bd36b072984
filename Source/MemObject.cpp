#include "MemObject.h"

#include <climits>

#include "Allocator.h"

namespace Wavora {

void* MemObject::operator new(std::size_t size) noexcept
{
    // The allocator takes an unsigned size; a larger request cannot be satisfied.
    if (size > UINT_MAX) return nullptr;
    return GetCurrentAllocator()->Allocate(static_cast<unsigned int>(size));
}

void* MemObject::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return MemObject::operator new(size);
}

void MemObject::operator delete(void* block) noexcept
{
    if (block) GetCurrentAllocator()->Free(block);
}

void MemObject::operator delete(void* block, const std::nothrow_t&) noexcept
{
    MemObject::operator delete(block);
}

} // namespace Wavora
