#pragma once

#include <array>
#include <cstdint>

namespace gv
{

/** The analysed signal. MID = (L + R) / 2, SIDE = (L - R) / 2. */
enum class Source : int32_t
{
    LR = 0,
    L = 1,
    R = 2,
    Mid = 3,
    Side = 4,
    MS = 5
};

/** Value type of a spectrum band and of the main curve. */
enum class SpecType : int32_t
{
    RT = 0,
    RTAvg = 1,
    Max = 2,
    Avg = 3
};

/** Type of the optional second and third lines. */
enum class Second : int32_t
{
    None = 0,
    RtMax = 1,
    Max = 2,
    Avg = 3
};

enum class SmoothShape : int32_t
{
    True = 0,
    Calm = 1
};

constexpr int kNumSources = 6;
constexpr int kNumWindows = 7;
constexpr int kNumResolutions = 6;

/** Every user choice that shapes the analysis and its display. A default-constructed record holds the
    factory settings. */
struct ViewSettings
{
    int32_t source = 0;
    int32_t type = 1;
    int32_t type2 = 2;
    int32_t type3 = 0;
    int32_t resolution = 3;
    double overlap = 77.1;
    int32_t window = 0;
    double avgSec = 0.538;
    double fall = 12.0;
    double peakHold = 1.0;
    double slope = 1.0;
    double freqLo = 6.1;
    double freqHi = 20000.0;
    double rangeLo = -80.0;
    double rangeHi = 0.8;
    int32_t smoothing = 9;
    int32_t smoothShape = 0;
    int32_t traceSmoothing = 3;
    bool filled = true;
    int32_t radarMin = 5;
    bool earModel = false;
    double earSpl = 83.0;
    bool freeze = false;
    bool multi = false;
    int32_t multiSrc = 25;
    bool multiTypes = false;
    std::array<int32_t, 5> multiColours{{-1, -1, -1, -1, -1}};
    int32_t deltaRange = 12;
};

/** Applies the rules every stored view obeys: non-finite doubles fall back to their defaults, the
    frequency axis spans at least one octave and at most 24 kHz, and the radar period is one of the
    offered choices. Finite values are otherwise left as they are. */
ViewSettings sanitised(const ViewSettings& v);

/** True for the radar periods offered to the user: 1, 5, 15 and 60 minutes. */
bool isRadarMinutes(int32_t minutes);

} // namespace gv
