// Stand-in for the Windows SDK's pointer-sized integer types, for the Linux builds of the
// Windows-facing code. Written for this project; only what its code uses.
#ifndef WAVORA_STANDIN_BASETSD_H
#define WAVORA_STANDIN_BASETSD_H

#include <cstddef>
#include <cstdint>

typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef std::size_t SIZE_T;
typedef std::ptrdiff_t SSIZE_T;
typedef std::int64_t INT64;
typedef std::uint64_t UINT64;
typedef std::int32_t INT32;
typedef std::uint32_t UINT32;

#endif
