// Arbitrary bytes handed to the plug-in as a host state block: the reader either refuses them or
// yields a GRIVO document, and everything read from that document obeys the limits of the records.

#include "SettingsTree.h"
#include "StateBlock.h"
#include "traces/TraceState.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto xml = gv::readStateBlock(data, (int) size);
    if (xml == nullptr)
        return 0;
    require(xml->getTagName().equalsIgnoreCase("GRIVO"));

    const auto tree = juce::ValueTree::fromXml(*xml);
    const auto view = gv::viewFromTree(tree);
    require(view.source >= 0 && view.source <= 5 && view.resolution >= 0 && view.resolution <= 5);
    require(std::isfinite(view.overlap) && view.overlap >= 0.0 && view.overlap <= 95.0);
    require(view.multiSrc >= 1 && view.multiSrc <= 31);
    const auto warnings = gv::warningsFromTree(tree);
    require(warnings.lufsPreset >= 0 && warnings.lufsPreset <= 4 && std::isfinite(warnings.minPlrDb));

    const auto traces = gv::tracesFromTree(tree.getChildWithName(gv::kTracesTreeType));
    require(traces.rows.size() <= 64);
    for (const auto& row : traces.rows)
    {
        require(row.db.empty() || row.db.size() == 294);
        require(row.sections.size() <= 16);
        require(row.opacity >= 0.1 && row.opacity <= 1.0 && row.offset >= -24.0 && row.offset <= 24.0);
    }
    return 0;
}
