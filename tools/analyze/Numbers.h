#pragma once

#include <string>

namespace gvtool
{

/** `value` with `decimals` digits after the point, as printf's %.*f writes it, except that a value
    that rounds to zero never shows a minus sign. */
std::string fixed(double value, int decimals);

} // namespace gvtool
