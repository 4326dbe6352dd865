#include "AllocationGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local bool watching = false;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

void count()
{
    if (watching)
        ++allocationCount;
}
} // namespace

// The linker routes the binary's own calls of the C allocator here (see the link options of the
// guard's library): JUCE's AudioBuffer, Array, HeapBlock and Path allocate this way, not with new.
extern "C"
{
    void* __real_malloc(std::size_t size);
    void* __real_calloc(std::size_t count, std::size_t size);
    void* __real_realloc(void* p, std::size_t size);
    void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
    int __real_posix_memalign(void** out, std::size_t alignment, std::size_t size);
    void __real_free(void* p);

    void* __wrap_malloc(std::size_t size)
    {
        count();
        return __real_malloc(size);
    }
    void* __wrap_calloc(std::size_t n, std::size_t size)
    {
        count();
        return __real_calloc(n, size);
    }
    void* __wrap_realloc(void* p, std::size_t size)
    {
        count();
        return __real_realloc(p, size);
    }
    void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size)
    {
        count();
        return __real_aligned_alloc(alignment, size);
    }
    int __wrap_posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        count();
        return __real_posix_memalign(out, alignment, size);
    }
    void __wrap_free(void* p)
    {
        if (p != nullptr)
            count();
        __real_free(p);
    }
}

// ThreadSanitizer keeps its own books on every allocation and lock and must see them all; its builds
// run the threading tests and count nothing, while the other builds check the counts.
#if !defined(__SANITIZE_THREAD__)
namespace
{

// Counted by the wrappers above, as are the frees of operator delete.
void* allocate(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
// The non-throwing forms too: left to the runtime (AddressSanitizer's among them), their memory would be
// handed back to the free() above through another allocator's books.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned(size, alignment);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new(size, alignment, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using LockFunction = int (*)(pthread_mutex_t*);
    static const auto real = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (watching)
        ++lockCount;
    return real(mutex);
}

#endif

namespace gvtest
{

AllocationGuard::AllocationGuard()
{
    allocationCount = 0;
    lockCount = 0;
    watching = true;
}

AllocationGuard::~AllocationGuard()
{
    watching = false;
}

long AllocationGuard::allocations() const
{
    return allocationCount;
}

long AllocationGuard::locks() const
{
    return lockCount;
}

} // namespace gvtest
