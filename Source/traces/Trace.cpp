/*
 * Field-by-field equality for trace metadata and traces. Doubles are compared exactly, so any
 * difference counts, however small.
 */
#include "Trace.h"

namespace gv
{

bool operator==(const TraceMeta& a, const TraceMeta& b)
{
    return a.origin == b.origin && a.type == b.type && a.window == b.window && a.channel == b.channel &&
           a.seconds == b.seconds && a.block == b.block && a.samplerate == b.samplerate;
}

bool operator!=(const TraceMeta& a, const TraceMeta& b)
{
    return !(a == b);
}

bool operator==(const Trace& a, const Trace& b)
{
    // Sections compare through this same operator, so nested sections are compared recursively.
    // Curves are compared point by point.
    return a.name == b.name && a.colour == b.colour && a.visible == b.visible && a.opacity == b.opacity &&
           a.offset == b.offset && a.reference == b.reference && a.source == b.source && a.db == b.db &&
           a.meta == b.meta && a.fullPass == b.fullPass && a.sections == b.sections;
}

bool operator!=(const Trace& a, const Trace& b)
{
    return !(a == b);
}

} // namespace gv
