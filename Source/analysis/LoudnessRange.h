#pragma once

#include <vector>

namespace gv
{

/** Loudness range (LRA) after EBU Tech 3342: the spread of the short-term loudness of full 3 s windows
    taken every 100 ms, gated at -70 LUFS absolute and 20 LU below their power mean, measured as the
    95th minus the 10th percentile. Grows by one value per 100 ms of audio; not for the audio thread. */
class LoudnessRange
{
public:
    /** Adds the short-term loudness of one full 3 s window, LUFS (-100 or below: silence). */
    void add(double shortTermLufs);

    /** The range in LU; -100 while no window passes the gates. */
    double value() const;

    void reset() { windows.clear(); }

private:
    std::vector<double> windows;
};

} // namespace gv
