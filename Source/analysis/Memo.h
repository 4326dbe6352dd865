#pragma once

#include <cstring>
#include <utility>
#include <vector>

namespace gv
{

/** A result kept with the numbers it was computed from: the same numbers, bit for bit, give it back
    without computing it again. The publications of a standing transport compute the same curves from
    the same band values again and again; kept this way, they cost a comparison.

    Fill key() with every number the result depends on, then call get() with the computation. Allocates
    only while its key and result grow. */
template <typename Result>
class Memo
{
public:
    /** The numbers the next result depends on, emptied for filling. */
    std::vector<double>& key() noexcept
    {
        next.clear();
        return next;
    }

    /** The result for the key just filled: the one kept when the key is the same as last time, otherwise
        compute()'s, which is kept. */
    template <typename Compute>
    const Result& get(Compute&& compute)
    {
        const bool same =
            valid && next.size() == kept.size() &&
            (next.empty() || std::memcmp(next.data(), kept.data(), next.size() * sizeof(double)) == 0);
        if (!same)
        {
            result = compute();
            std::swap(next, kept);
            valid = true;
        }
        return result;
    }

private:
    std::vector<double> next, kept;
    Result result{};
    bool valid = false;
};

} // namespace gv
