/*
 * Gives the editor's theme colours to the remote display as 24-bit RGB, dropping alpha from every
 * result.
 */
#include "RemoteColours.h"

#include "../SectionTone.h"
#include "../Themes.h"

namespace gvr
{

namespace
{
uint32_t rgb(juce::Colour c)
{
    return c.getARGB() & 0xffffffu;
}
} // namespace

uint32_t liveColour(int theme)
{
    return rgb(gv::themeColours(theme).live);
}

uint32_t traceColour(int theme, int32_t colour)
{
    return rgb(gv::themeColours(theme).trace[colour & 7]);
}

uint32_t sectionTone(uint32_t colour, int section, int theme)
{
    // The 24-bit input gets full opacity before it is toned, and loses it again on the way out.
    return rgb(gv::sectionTone(juce::Colour(0xff000000u | colour), section, gv::themeColours(theme)));
}

} // namespace gvr
