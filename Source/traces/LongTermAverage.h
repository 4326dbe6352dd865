#pragma once

#include "../ViewSettings.h"
#include "../analysis/Spectrum.h"
#include "Trace.h"

#include <array>
#include <cstdint>
#include <vector>

namespace gv
{

/** The long-term average spectrum of a whole programme, as LOAD AUDIO turns an audio file into a
    reference: one analyser per channel with the settings' block size, window and overlap, every hop of
    the programme averaged in power, left and right combined at the end. Fed in pieces of any length,
    all channels at once from one thread, or each channel from a thread of its own; the result depends
    on the samples alone, never on how they were cut. */
class LongTermAverage
{
public:
    /** For `channels` (1 or 2) at `sampleRate`, which must be positive. Allocates. */
    LongTermAverage(const ViewSettings& settings, double sampleRate, int channels);

    /** Analyses the next n frames of each channel; a non-finite sample counts as 0. Never allocates. */
    void push(const float* const* channels, int n);

    /** Analyses the next n frames of one channel, as push() does. The channels are independent until
        trace(), so two threads may feed one channel each at the same time. */
    void pushChannel(int channel, const float* samples, int n);

    /** The average so far as a trace with origin Audio, type "AVG", the block size, window, sample rate
        and the seconds it covers, channel "L+R" or "MONO", and no name. Until one whole block has been
        pushed the trace has no curve: the analyses so far would hold mostly the silence before the
        programme. */
    Trace trace() const;

private:
    static constexpr int kScratchFrames = 4096;

    int channelCount;
    std::array<int64_t, 2> frames{};
    std::array<Spectrum, 2> spectra;
    std::array<std::vector<float>, 2> scratch;
    Trace header; // everything but the curve and its seconds
};

} // namespace gv
