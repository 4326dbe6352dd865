// A project's Grivo state carried between the two formats: a user who changes hosts or formats keeps the
// analysis settings and the stored traces.

#include "HostChecks.h"

#include <gtest/gtest.h>

TEST(CrossFormatState, Vst3StateLoadsIntoLv2AndBack)
{
    const auto vst3 = gvtest::vst3();
    const auto lv2 = gvtest::lv2();

    // A VST3 project with settings, traces and a delta pair, as the VST3 build saves it.
    auto source = vst3.loadPlugin();
    ASSERT_NE(source, nullptr);
    juce::MemoryBlock vst3State;
    source->getStateInformation(vst3State);
    auto grivo = vst3.grivoOf(vst3State);
    ASSERT_NE(grivo, nullptr);
    gvtest::addSampleProject(*grivo);
    const auto project = vst3.withGrivo(vst3State, *grivo);
    source->setStateInformation(project.getData(), (int) project.getSize());
    source->getStateInformation(vst3State);
    const auto vst3Block = vst3.grivoBlock(vst3State);

    // Its block, as it stands, in an LV2 host's state: the LV2 build saves exactly the same block.
    auto target = lv2.loadPlugin();
    ASSERT_NE(target, nullptr);
    juce::MemoryBlock lv2State;
    target->getStateInformation(lv2State);
    const auto intoLv2 = lv2.withGrivoBlock(lv2State, vst3Block);
    target->setStateInformation(intoLv2.getData(), (int) intoLv2.getSize());
    target->getStateInformation(lv2State);
    const auto lv2Block = lv2.grivoBlock(lv2State);
    EXPECT_EQ(lv2Block, vst3Block);
    gvtest::expectSampleProject(*lv2.grivoOf(lv2State));

    // And back into a fresh VST3 instance.
    auto back = vst3.loadPlugin();
    ASSERT_NE(back, nullptr);
    juce::MemoryBlock backState;
    back->getStateInformation(backState);
    const auto intoVst3 = vst3.withGrivoBlock(backState, lv2Block);
    back->setStateInformation(intoVst3.getData(), (int) intoVst3.getSize());
    back->getStateInformation(backState);
    EXPECT_EQ(vst3.grivoBlock(backState), vst3Block);
    gvtest::expectSampleProject(*vst3.grivoOf(backState));
}
