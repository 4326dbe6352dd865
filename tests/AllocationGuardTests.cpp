/*
 * Checks that an AllocationGuard sees each kind of heap call. Every C allocator entry point, array
 * new and several allocating JUCE containers must each raise allocations() to at least one. A lone
 * free must count exactly one, and plain stack work must count none.
 */
#include "AllocationGuard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
// Stores through here keep the compiler from pairing an allocation with its free and dropping both.
void* volatile sink = nullptr;

// Frees p after storing it, and a null p from a failed allocation makes the free a no-op.
void keepAndFree(void* p)
{
    sink = p;
    std::free(sink);
}
} // namespace

TEST(AllocationGuard, CountsEveryHeapCallOfTheCAllocatorAndJucesContainers)
{
    const struct
    {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"malloc", [] { keepAndFree(std::malloc(64)); }},
        {"calloc", [] { keepAndFree(std::calloc(8, 8)); }},
        {"realloc", [] { keepAndFree(std::realloc(nullptr, 64)); }},
        {"aligned_alloc", [] { keepAndFree(std::aligned_alloc(64, 128)); }},
        {"posix_memalign",
         []
         {
             void* p = nullptr;
             // A nonzero return means no block was made, so null goes to keepAndFree instead of
             // whatever p holds.
             keepAndFree(::posix_memalign(&p, 64, 128) == 0 ? p : nullptr);
         }},
#if !defined(__SANITIZE_THREAD__) // ThreadSanitizer's builds keep the runtime's operator new
        {"new",
         []
         {
             sink = new int[16];
             delete[] static_cast<int*>(sink);
         }},
#endif
        {"juce::AudioBuffer",
         []
         {
             juce::AudioBuffer<float> buffer(2, 512);
             sink = buffer.getWritePointer(0);
         }},
        {"juce::Array",
         []
         {
             juce::Array<int> a;
             for (int i = 0; i < 100; ++i)
                 a.add(i);
             sink = a.data();
         }},
        {"juce::HeapBlock",
         []
         {
             juce::HeapBlock<float> block(1024);
             sink = block.get();
         }},
        {"juce::MemoryBlock",
         []
         {
             juce::MemoryBlock block(4096);
             sink = block.getData();
         }},
    };
    // Each case builds its own guard, so counts never carry over from one case to the next. The
    // check is at least one because a container may make several calls.
    for (const auto& c : cases)
    {
        const gvtest::AllocationGuard guard;
        c.run();
        EXPECT_GE(guard.allocations(), 1) << c.what;
    }

    // The block is allocated before the guard exists, so only the free falls under it.
    sink = std::malloc(64);
    long counted = 0;
    {
        const gvtest::AllocationGuard guard;
        std::free(sink);
        counted = guard.allocations();
    }
    EXPECT_EQ(counted, 1) << "free";

    // Filling a stack array must count zero heap calls, and streaming buffer[255] into the message
    // keeps the loop's result in use.
    const gvtest::AllocationGuard quiet;
    float buffer[256] = {};
    for (int i = 0; i < 256; ++i)
        buffer[i] = (float) i * 0.5f;
    EXPECT_EQ(quiet.allocations(), 0) << buffer[255];
}
