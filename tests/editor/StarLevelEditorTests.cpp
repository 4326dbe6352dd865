// The star's level follow with editors open: they show the level the processor's follow leaves and
// never step it themselves, however many of them are open.

#include "GuiTestSupport.h"
#include "LiveProcessor.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace gvtest;

namespace
{
std::unique_ptr<GrivoAudioProcessorEditor> openEditor(GrivoAudioProcessor& p)
{
    return std::unique_ptr<GrivoAudioProcessorEditor>(
        static_cast<GrivoAudioProcessorEditor*>(p.createEditor()));
}

/** Whether two pictures differ anywhere in an area. */
bool differ(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return true;
    return false;
}
} // namespace

TEST(StarLevelEditor, TwoOpenEditorsShowTheFollowWithoutSteppingItTwice)
{
    // On the audio clock the analysis publishes only for the audio fed here; the message loop runs
    // the editors' refresh and the processor's follow as a host runs them.
    LiveProcessor live;
    auto& p = *live.processor;
    const gv::Snapshot quiet = live.feed(3.5, {kPink, -26.0}, {kPink, -26.0});
    gv::Trace star;
    star.name = "Master";
    star.reference = true;
    star.db = quiet.liveAvg;
    p.traces().setTrace(0, star);

    auto first = openEditor(p);
    auto second = openEditor(p);
    pumpMessages(200);

    // 6 dB louder: the live average ends 4.7 dB above the star (as without an editor).
    live.feed(6.5, {kPink, -20.0}, {kPink, -20.0});
    const double start = juce::Time::getMillisecondCounterHiRes();
    std::vector<std::pair<double, double>> path; // seconds since start, offset
    double changedAt = start;
    while (juce::Time::getMillisecondCounterHiRes() - start < 20000.0)
    {
        pumpMessages(20);
        const double now = juce::Time::getMillisecondCounterHiRes();
        const double offset = p.traces().trace({0, -1}).offset;
        if (path.empty() || offset != path.back().second)
            changedAt = now;
        path.emplace_back((now - start) / 1000.0, offset);
        if (offset > 1.0 && now - changedAt > 1000.0)
            break;
    }

    const double target = path.back().second;
    EXPECT_NEAR(target, 4.7, 0.5);
    for (const auto& [t, offset] : path)
        if (offset > 0.35 + 3.0 * t)
        {
            ADD_FAILURE() << offset << " dB after " << t << " s: stepped by more than the processor";
            break;
        }

    // Both editors draw the star where an editor opened now, which copies the rows afresh, draws it.
    auto fresh = openEditor(p);
    pumpMessages(200);
    const auto want = render(fresh->getContent().spectrum);
    for (auto* editor : {first.get(), second.get()})
    {
        auto& spectrum = editor->getContent().spectrum;
        EXPECT_FALSE(differ(render(spectrum), want, spectrum.getLocalBounds()));
    }
    saveRender(want, "star-followed-in-the-editor");
}
