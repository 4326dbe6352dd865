/*
 * Computes a programme's long-term average spectrum from samples pushed in arbitrary pieces, using
 * one Spectrum analyser per channel configured from the view settings. Each push cleans non-finite
 * samples through a fixed scratch buffer and feeds them to that channel's analyser while counting
 * frames. trace() copies the header prepared by the constructor and adds the averaged curve,
 * energy-combining left and right for stereo, once a whole block has arrived.
 */
#include "LongTermAverage.h"

#include "../analysis/CurveHelpers.h"
#include "../analysis/MetaTokens.h"
#include "TraceGrid.h"

#include <algorithm>
#include <cmath>

namespace gv
{

namespace
{
/** The long-term average of one analyser on the grid; points above its last band have no data. */
std::vector<double> averageCurve(const Spectrum& spectrum)
{
    std::vector<double> curve((size_t) kGridPoints, kNoData);
    // Bands beyond the grid are ignored, and grid points past the last band keep kNoData.
    const int bands = std::min((int) spectrum.bands.size(), kGridPoints);
    for (int j = 0; j < bands; ++j)
        curve[(size_t) j] = spectrum.value(SpecType::Avg, j);
    return curve;
}
} // namespace

LongTermAverage::LongTermAverage(const ViewSettings& settings, double sampleRate, int channels)
    : channelCount(std::clamp(channels, 1, 2))
{
    const int sizeIndex = std::clamp(settings.resolution, 0, (int) Spectrum::kSizes.size() - 1);
    const int window = std::clamp(settings.window, 0, kNumWindows - 1);
    for (int c = 0; c < channelCount; ++c)
    {
        auto& s = spectra[(size_t) c];
        s.sizeIndex = sizeIndex;
        s.window = window;
        // A non-finite overlap falls back to 75 %, and any other value is held within 0-95 %.
        s.overlap = std::isfinite(settings.overlap) ? std::clamp(settings.overlap, 0.0, 95.0) : 75.0;
        s.prepare(sampleRate);
        // The scratch is sized once here, so pushChannel never allocates.
        scratch[(size_t) c].resize((size_t) kScratchFrames);
    }

    auto& m = header.meta;
    m.origin = TraceOrigin::Audio;
    m.type = kSpecTypeTokens[(size_t) SpecType::Avg];
    m.window = kWindowTokens[(size_t) window];
    m.channel = channelCount > 1 ? "L+R" : "MONO";
    m.block = Spectrum::kSizes[(size_t) sizeIndex];
    m.samplerate = sampleRate;
}

void LongTermAverage::push(const float* const* channels, int n)
{
    for (int c = 0; c < channelCount; ++c)
        pushChannel(c, channels[c], n);
}

void LongTermAverage::pushChannel(int channel, const float* samples, int n)
{
    const auto c = (size_t) channel;
    frames[c] += n;
    auto& clean = scratch[c];
    // Samples pass through the scratch in slices of at most 4096, so a push of 10000 frames is
    // analysed as 4096, 4096 and 1808.
    for (int start = 0; start < n; start += kScratchFrames)
    {
        const int count = std::min(kScratchFrames, n - start);
        const float* in = samples + start;
        for (int i = 0; i < count; ++i)
            clean[(size_t) i] = std::isfinite(in[i]) ? in[i] : 0.0f;
        spectra[c].push(clean.data(), count);
    }
}

Trace LongTermAverage::trace() const
{
    Trace t = header;
    const bool stereo = channelCount > 1;
    const double seconds =
        stereo ? std::max(spectra[0].totalSeconds, spectra[1].totalSeconds) : spectra[0].totalSeconds;
    // The gate uses the first channel's frame count. With a 4096 block, 3000 pushed frames give a
    // trace without a curve.
    if (seconds > 0.0 && frames[0] >= header.meta.block)
    {
        t.meta.seconds = seconds;
        t.db = stereo ? combineEnergy(averageCurve(spectra[0]), averageCurve(spectra[1]))
                      : averageCurve(spectra[0]);
    }
    return t;
}

} // namespace gv
