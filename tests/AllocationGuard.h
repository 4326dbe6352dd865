#pragma once

namespace gvtest
{

/** Counts heap allocations and mutex locks made by the current thread while it exists. The counting
    operator new and pthread_mutex_lock of the test binary report to it, so any allocation or lock
    inside code run under the guard is seen, whichever library makes it. */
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
