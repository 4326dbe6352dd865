#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define GRIVO_HAS_MXCSR 1
#else
#define GRIVO_HAS_MXCSR 0
#endif

namespace gv
{

/** Flushes denormal results to zero and treats denormal inputs as zero (MXCSR bits FTZ and DAZ) for
    its lifetime, then restores the previous mode. Denormals in the filter tails would otherwise cost
    tens of times the normal arithmetic once a signal fades out. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if GRIVO_HAS_MXCSR
        previous = _mm_getcsr();
        _mm_setcsr(previous | kFlushBits);
#endif
    }

    ~ScopedFlushDenormals() noexcept
    {
#if GRIVO_HAS_MXCSR
        _mm_setcsr(previous);
#endif
    }

    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

    static constexpr unsigned int kFlushBits = 0x8040;

private:
    unsigned int previous = 0;
};

} // namespace gv
