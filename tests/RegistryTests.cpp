/*
 * Tests the instance registry that numbers and names plugin instances. Most tests use a private
 * Registry with null or placeholder owners; the last uses the process-wide shared registry, which
 * processors join on construction and leave on destruction. names collects entry names in the
 * registry's order, which every expectation relies on.
 */
#include "PluginProcessor.h"
#include "remote/Registry.h"

#include <gtest/gtest.h>

namespace
{
std::vector<std::string> names(const gvr::Registry& r)
{
    std::vector<std::string> out;
    for (const auto& e : r.entries())
        out.push_back(e.name);
    return out;
}
} // namespace

TEST(Registry, NewInstancesTakeTheSmallestFreeNumberAndIdsAreNeverReused)
{
    gvr::Registry r;
    const auto a = r.add(nullptr);
    const auto b = r.add(nullptr);
    const auto c = r.add(nullptr);
    EXPECT_EQ(names(r), (std::vector<std::string>{"Grivo 1", "Grivo 2", "Grivo 3"}));

    // Removing b frees number 2. The next add takes "Grivo 2" but is listed last, and its id d is
    // larger than any earlier id.
    r.remove(b);
    const auto d = r.add(nullptr);
    EXPECT_EQ(names(r), (std::vector<std::string>{"Grivo 1", "Grivo 3", "Grivo 2"}));
    EXPECT_GT(d, c);
    EXPECT_NE(a, d);
}

TEST(Registry, TrackNamesAreTrimmedAndMadeUnique)
{
    gvr::Registry r;
    const auto a = r.add(nullptr);
    const auto b = r.add(nullptr);
    const auto c = r.add(nullptr);
    // Surrounding whitespace is trimmed, and a name already taken gets " (2)", then " (3)", in
    // rename order.
    r.rename(a, "  Drums\t");
    r.rename(b, "Drums");
    r.rename(c, "Drums");
    EXPECT_EQ(names(r), (std::vector<std::string>{"Drums", "Drums (2)", "Drums (3)"}));

    r.rename(b, "   "); // an empty name changes nothing
    // Renaming a to the name it already has keeps it without a suffix.
    r.rename(a, "Drums");
    EXPECT_EQ(names(r), (std::vector<std::string>{"Drums", "Drums (2)", "Drums (3)"}));
}

TEST(Registry, RemovingAnInstanceDetachesItsSlot)
{
    gvr::Registry r;
    int owner = 0;
    // The int only supplies a non-null owner pointer.
    const auto id = r.add(reinterpret_cast<GrivoAudioProcessor*>(&owner));
    // The slot is taken before remove and stays reachable afterwards, with its processor cleared.
    const auto slot = r.entries().front().slot;
    EXPECT_NE(slot->processor, nullptr);
    r.remove(id);
    EXPECT_EQ(slot->processor, nullptr);
    EXPECT_TRUE(r.entries().empty());
}

TEST(Registry, ProcessorsRegisterAndLeaveTheProcessWideRegistry)
{
    auto registry = gvr::Registry::shared();
    // The count is compared with this starting value because the shared registry lives for the
    // whole process.
    const auto before = registry->entries().size();
    {
        GrivoAudioProcessor first, second;
        EXPECT_EQ(registry->entries().size(), before + 2);
        juce::AudioProcessor::TrackProperties props;
        // Both processors get the same padded track name; trimming and de-duplication give "Bass"
        // and "Bass (2)".
        props.name = " Bass ";
        first.updateTrackProperties(props);
        second.updateTrackProperties(props);
        std::vector<std::string> got;
        for (const auto& e : registry->entries())
            if (e.id == first.registryId() || e.id == second.registryId())
                got.push_back(e.name);
        EXPECT_EQ(got, (std::vector<std::string>{"Bass", "Bass (2)"}));
    }
    EXPECT_EQ(registry->entries().size(), before);
}
