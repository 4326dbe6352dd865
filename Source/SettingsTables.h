#pragma once

#include "Caption.h"

#include <array>
#include <cstdint>

namespace gv
{

/** Wire ids and labels of `Source`, indexed by its value. */
constexpr std::array<const char*, 6> kSourceIds{{"lr", "l", "r", "mid", "side", "ms"}};
constexpr std::array<const char*, 6> kSourceLabels{{"L+R", "L", "R", "MID", "SIDE", "M+S"}};

/** Names of `SpecType` (the main curve) and of `Second` (2nd and 3rd lines), indexed by value. */
constexpr std::array<Caption, 4> kSpecTypeNames{
    {{"REAL TIME", "TIEMPO REAL"}, {"RT AVERAGE", "MEDIA T. REAL"}, {"MAX", "MÁXIMO"}, {"AVERAGE", "MEDIA"}}};
constexpr std::array<Caption, 4> kSecondNames{
    {{"NONE", "NINGUNO"}, {"RT MAX", "MÁX. T. REAL"}, {"MAX", "MÁXIMO"}, {"AVERAGE", "MEDIA"}}};

/** Window names, indexed by the view's `window`. */
constexpr std::array<Caption, 7> kWindowNames{{{"BLACKMAN-HARRIS", "BLACKMAN-HARRIS"},
                                               {"FLAT TOP", "FLAT TOP"},
                                               {"HANN", "HANN"},
                                               {"KAISER 4", "KAISER 4"},
                                               {"KAISER 8", "KAISER 8"},
                                               {"KAISER 12", "KAISER 12"},
                                               {"SMOOTH", "SUAVE"}}};

/** A menu entry: the stored value and its caption. */
struct Choice
{
    int32_t value;
    Caption caption;
};

/** The smoothing choices in menu order. */
constexpr std::array<Choice, 5> kSmoothingChoices{{{0, {"OFF", "APAGADO"}},
                                                   {12, {"1/12 oct", "1/12 oct"}},
                                                   {9, {"1/9 oct", "1/9 oct"}},
                                                   {6, {"1/6 oct", "1/6 oct"}},
                                                   {3, {"1/3 oct", "1/3 oct"}}}};
constexpr std::array<Choice, 4> kTraceSmoothingChoices{{{3, {"1/3 oct", "1/3 oct"}},
                                                        {6, {"1/6 oct", "1/6 oct"}},
                                                        {12, {"1/12 oct", "1/12 oct"}},
                                                        {0, {"AS VIEW", "COMO LA VISTA"}}}};
constexpr std::array<Choice, 4> kRadarChoices{{{1, {"1 min", "1 min"}},
                                               {5, {"5 min", "5 min"}},
                                               {15, {"15 min", "15 min"}},
                                               {60, {"60 min", "60 min"}}}};

/** FFT block size for a `resolution` index 0..5. */
constexpr int fftSizeForResolution(int resolution)
{
    return 1024 << resolution;
}

} // namespace gv
