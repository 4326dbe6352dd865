// One curve stroke of the spectrum view, written straight into the pixels of a picture at the view's
// design size: solid, dashed and dotted, at 1x and 2x. The spectrum view draws up to eighteen of them a
// frame, so each should cost a small fraction of the 3 ms a whole paint may take.

#include "BusyEditorData.h"
#include "CurvePixels.h"
#include "SpectrumGeometry.h"
#include "traces/TraceGrid.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kWidth = 972;
constexpr int kHeight = 418;

void stroke(benchmark::State& state, gv::Dashes dashes, float width)
{
    const float scale = static_cast<float>(state.range(0));
    // A pink-noise spectrum across the plot at the display's 1/24-octave grid, 2 px per dB.
    const std::vector<double> db = gvbench::pink(-30.0, 7, static_cast<size_t>(gv::kGridPoints));
    const int n = gv::kGridPoints;
    std::vector<float> x(static_cast<size_t>(n)), y(x.size()), t(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        x[i] = static_cast<float>(i) * kWidth / static_cast<float>(n - 1);
        y[i] = 20.0f - 2.0f * static_cast<float>(db[i]) - 40.0f;
    }
    gv::monotoneTangents(x.data(), y.data(), n, t.data());

    juce::Image image(juce::Image::RGB, juce::roundToInt(kWidth * scale), juce::roundToInt(kHeight * scale),
                      true);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    dashes.on *= scale;
    dashes.off *= scale;
    for (auto _ : state)
    {
        gv::strokeCurve(data, image.getBounds(), x.data(), y.data(), t.data(), n, scale, width,
                        juce::Colour(0xff9ad0c2), dashes);
        benchmark::ClobberMemory();
    }
}

void BM_StrokeSolid(benchmark::State& state)
{
    stroke(state, {}, 1.5f);
}

void BM_StrokeDashed(benchmark::State& state)
{
    stroke(state, {4.0f, 3.0f}, 1.2f);
}

void BM_StrokeDotted(benchmark::State& state)
{
    stroke(state, {1.2f, 3.0f}, 1.2f);
}

} // namespace

BENCHMARK(BM_StrokeSolid)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeDashed)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeDotted)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
