#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace gv
{

/** Allocator that places every block on a 64-byte boundary: a whole cache line, so that the four-double
    vectors of the transform never straddle two lines. */
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }

    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const CacheLineAllocator<U>&) const noexcept
    {
        return false;
    }
};

/** A vector whose data starts on a cache line. */
template <typename T>
using AlignedVector = std::vector<T, CacheLineAllocator<T>>;

} // namespace gv
