#pragma once

namespace gvtest
{

/** Counts heap calls (allocations, reallocations and frees) and mutex locks made by the current thread
    while it exists. The counting operator new, the wrapped C allocator and pthread_mutex_lock of the
    test binary report to it, so any of them inside code run under the guard is seen, in the binary's
    own code and JUCE's alike. */
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();

    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;

    long allocations() const;
    long locks() const;
};

} // namespace gvtest
