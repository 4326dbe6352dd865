#pragma once

#include <cstdint>
#include <vector>

namespace gv
{

/** One source's curves when several sources are shown at once. All three lie on the points of the
    live curve; second and third are empty unless the second- and third-type lines are asked for. */
struct MultiCurve
{
    int32_t source = 0;
    std::vector<double> main;
    std::vector<double> second;
    std::vector<double> third;
};

} // namespace gv
