#include "traces/CurveText.h"
#include "traces/TraceGrid.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool inRange(double v)
{
    return v >= -300.0 && v <= 50.0;
}

} // namespace

/** The first byte chooses whether an empty curve is allowed (a row's curve) or not (a section's); the rest
    is the curve text. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const bool emptyAllowed = (data[0] & 1u) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<double> untouched{1.0, 2.0};
    std::vector<double> db = untouched;

    if (!gv::parseCurveText(text, emptyAllowed, db))
    {
        require(db == untouched);
        return 0;
    }

    if (db.empty())
    {
        require(emptyAllowed);
        return 0;
    }

    require(db.size() == static_cast<size_t>(gv::kGridPoints));

    for (double v : db)
        require(v == gv::kNoData || inRange(v));

    // What was read is written again with two decimals and must read back to within the rounding.
    std::vector<double> again;
    require(gv::parseCurveText(gv::curveText(db), false, again));
    require(again.size() == db.size());

    for (size_t i = 0; i < db.size(); ++i)
    {
        if (db[i] == gv::kNoData)
            require(again[i] == gv::kNoData);
        else
            require(std::abs(again[i] - db[i]) <= 0.005 + 1e-9 && inRange(again[i]));
    }

    return 0;
}
