#pragma once

namespace gv
{

/** A user-visible text in both interface languages, UTF-8. */
struct Caption
{
    const char* en;
    const char* es;
};

} // namespace gv
