// The open editor on a real processor repaints only what changes on screen: with the transport standing
// (digital silence arriving, or no audio and only the analysis' idle publications) its views ask for no
// repaint at all, but for a new radar slot; a warning that runs out still repaints its chip. What each
// view asks to repaint is read from the views themselves, as the window's peer would collect it.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor/GuiTestSupport.h"
#include "editor/RepaintedArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kTick = 1584; // 33 ms

/** A processor with its analysis thread running as in a host, and its editor. */
struct Session
{
    Session()
    {
        auto w = processor.currentWarnings();
        w.tpCeilingDb = -12.0; // the bursts below go over it
        processor.setWarnings(w);
        processor.prepareToPlay(kRate, kTick);
        editor.reset(static_cast<GrivoAudioProcessorEditor*>(processor.createEditor()));
        editor->setVisible(true);
    }

    ~Session() { editor = nullptr; }

    /** Paints the whole window once, as its peer does when it first shows. */
    void show()
    {
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
    }

    GrivoContent& content() { return editor->getContent(); }

    /** Feeds `seconds` of audio made by `sample` (stereo, time in seconds), waiting for the analysis to
        take each block, and refreshes the editor after every 33 ms of it; or, settling, feeds as fast as
        the analysis takes it and refreshes at the end. */
    template <typename Sample>
    void play(double seconds, Sample&& sample, bool settling = false)
    {
        juce::AudioBuffer<float> buffer(2, kTick);
        juce::MidiBuffer midi;
        for (int block = 0; block < (int) std::lround(seconds * kRate / kTick); ++block)
        {
            for (int i = 0; i < kTick; ++i, ++position)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i, sample((double) position / kRate, ch));
            const auto target = processor.analysis.samplesAnalysed() + kTick;
            waitFor([&] { return processor.analysis.fifo.getFreeSpace() >= kTick; });
            processor.processBlock(buffer, midi);
            if (settling)
                continue;
            waitFor([&] { return processor.analysis.samplesAnalysed() >= target; });
            refresh();
        }
        if (settling)
        {
            const auto fed = processor.analysis.samplesAnalysed() + processor.analysis.fifo.getNumReady();
            waitFor([&] { return processor.analysis.samplesAnalysed() >= fed; });
            for (int i = 0; i < 3; ++i)
                refresh();
        }
    }

    void silence(double seconds, bool settling = false)
    {
        play(
            seconds, [](double, int) { return 0.0f; }, settling);
    }

    /** The editor's tick, after waiting briefly for a publication the analysis may have in hand. */
    void refresh()
    {
        gv::Snapshot s;
        const int seq = content().snapshot().seq;
        waitFor([&] { return processor.analysis.readSnapshot(s, seq); }, 200);
        content().refresh();
    }

    static void waitFor(const std::function<bool()>& done, int ms = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    GrivoAudioProcessor processor;
    std::unique_ptr<GrivoAudioProcessorEditor> editor;
    int64_t position = 0;
};

/** Loud, partly correlated noise with a burst over the true-peak ceiling every half second. */
float busy(double t, int channel)
{
    static std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    const float burst = std::fmod(t, 0.5) < 0.005 ? 0.9f : 0.0f;
    return noise(random) * (channel == 0 ? 1.0f : 0.8f) + burst;
}

} // namespace

TEST(EditorRepaint, NothingWhileTheTransportStands)
{
    Session session;
    auto& content = session.content();
    session.play(3.0, busy, true);
    // Long enough for every curve to fall out of the plot, every reading to go to its floor and every
    // warning to run out.
    session.silence(15.0, true);
    // Once no audio arrives the warnings' timers go on on wall time.
    Session::waitFor(
        [&]
        {
            session.refresh();
            return content.chips.chips.empty();
        },
        10000);
    ASSERT_TRUE(content.chips.chips.empty()) << "the warnings ran out";

    auto& radar = content.meterStrip.radar;
    struct View
    {
        const char* name;
        juce::Component& component;
    };
    const View views[] = {{"spectrum", content.spectrum},
                          {"scope", content.scope},
                          {"meter strip", content.meterStrip},
                          {"radar", radar},
                          {"warnings", content.chips}};
    const auto counting = [&]
    {
        std::vector<gvtest::RepaintedArea*> counters;
        for (const auto& v : views)
            counters.push_back(&gvtest::RepaintedArea::watch(v.component));
        // Watching a view repaints it, through its parent's counter too.
        for (auto* c : counters)
            c->region.clear();
        return counters;
    };
    session.show();

    // Digital silence goes on arriving: only the radar's sweep moves, one slot at a time.
    {
        const auto counters = counting();
        const int seq = content.snapshot().seq;
        const int slot = content.snapshot().radarPos;
        session.silence(2.0);
        ASSERT_GT(content.snapshot().seq, seq + 10) << "the analysis published while silence arrived";
        for (size_t i = 0; i < counters.size(); ++i)
        {
            auto region = counters[i]->region;
            if (&views[i].component == &content.meterStrip)
                region.subtract(radar.getBoundsInParent()); // the radar's own repaints pass through
            if (&views[i].component == &radar)
                EXPECT_EQ(region.isEmpty(), content.snapshot().radarPos == slot) << "the radar moved on";
            else
                EXPECT_TRUE(region.isEmpty()) << views[i].name << " repainted over silence";
        }
    }

    // No audio at all: the analysis publishes on wall time, with nothing new to show.
    {
        const auto counters = counting();
        const int seq = content.snapshot().seq;
        const auto end = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
            session.refresh();
        }
        ASSERT_GT(content.snapshot().seq, seq) << "the analysis published without audio";
        for (size_t i = 0; i < counters.size(); ++i)
            EXPECT_TRUE(counters[i]->region.isEmpty())
                << views[i].name
                << " repainted without audio: " << counters[i]->region.getBounds().toString();
    }
}

TEST(EditorRepaint, TheSpectrumRepaintsAllThatChangedInAFewRectangles)
{
    Session session;
    auto& content = session.content();
    auto v = session.processor.currentView();
    v.multi = true;
    v.multiSrc = 31;
    v.filled = true;
    session.processor.setView(v);
    session.play(1.0, busy, true);
    session.show();

    auto& spectrum = content.spectrum;
    auto screen = render(spectrum);
    auto& area = gvtest::RepaintedArea::watch(spectrum);
    size_t most = 0;
    int moved = 0;
    for (int tick = 0; tick < 16; ++tick)
    {
        area.requests.clear();
        session.play((double) kTick / kRate, busy);
        // A tick shorter than the spectrum's hop may bring no new analysis.
        moved += area.requests.empty() ? 0 : 1;
        most = std::max(most, area.requests.size());
        {
            // What the window's peer does with the requests: it clears each, and the view paints under a
            // clip of them all.
            juce::RectangleList<int> clip;
            for (const auto& r : area.requests)
            {
                screen.clear(r);
                clip.add(r);
            }
            juce::Graphics g(screen);
            g.reduceClipRegion(clip);
            spectrum.paintEntireComponent(g, true);
        }
        const auto whole = render(spectrum);
        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += screen.getPixelAt(x, y) != whole.getPixelAt(x, y);
        ASSERT_EQ(differing, 0) << "pixels left as they were at tick " << tick;
    }
    EXPECT_GE(moved, 4) << "the curves moved";
    // Runs of changed tiles joined across short gaps and down the rows: a dozen or two a frame, not one
    // per run of tiles in each row.
    EXPECT_LE(most, 24u);
}

TEST(EditorRepaint, APaintReachingTheSpectrumsEdgesOrCornersDrawsWhatAWholeOneDoes)
{
    Session session;
    auto& content = session.content();
    auto v = session.processor.currentView();
    v.filled = true;
    session.processor.setView(v);
    session.play(1.0, busy, true);
    session.show();

    // The view clips its picture to its rounded outline only where a paint reaches the outline's corners
    // or its right edge: a repaint of any strip along its sides or of its inside leaves the same pixels
    // as painting it whole. A repaint of a corner does too, but in the last column of its clip, which the
    // renderer's clip to a path leaves a shade short of opaque (a level or two, as every partial repaint
    // did before the outline was left out elsewhere).
    auto& spectrum = content.spectrum;
    const auto b = spectrum.getLocalBounds();
    struct Clip
    {
        juce::Rectangle<int> area;
        int tolerance;
    };
    const std::vector<Clip> clips{
        {b.reduced(40), 0},
        {b.withWidth(1).reduced(0, 40), 0},
        {b.withHeight(1).reduced(40, 0), 0},
        {b.withTrimmedLeft(b.getWidth() - 1).reduced(0, 40), 0},
        {b.withTrimmedLeft(b.getWidth() - 2).reduced(0, 40), 0},
        {b.withTrimmedTop(b.getHeight() - 1).reduced(40, 0), 0},
        {b.withSize(20, 20), 3},
        {b.withTrimmedLeft(b.getWidth() - 20).withHeight(20), 3},
        {b.withTrimmedTop(b.getHeight() - 20).withWidth(20), 3},
        {b.withTrimmedLeft(b.getWidth() - 20).withTrimmedTop(b.getHeight() - 20), 3},
    };
    const auto apart = [](juce::Colour x, juce::Colour y)
    {
        return std::max({std::abs(x.getAlpha() - y.getAlpha()), std::abs(x.getRed() - y.getRed()),
                         std::abs(x.getGreen() - y.getGreen()), std::abs(x.getBlue() - y.getBlue())});
    };
    for (const float scale : {1.0f, 2.0f})
    {
        const auto whole = render(spectrum, scale);
        for (const auto& clip : clips)
        {
            auto screen = whole.createCopy();
            const auto device = (clip.area.toFloat() * scale).getSmallestIntegerContainer();
            screen.clear(device);
            {
                juce::Graphics g(screen);
                g.addTransform(juce::AffineTransform::scale(scale));
                g.reduceClipRegion(clip.area);
                spectrum.paintEntireComponent(g, true);
            }
            int differing = 0;
            for (int y = device.getY(); y < device.getBottom(); ++y)
                for (int x = device.getX(); x < device.getRight(); ++x)
                    differing += apart(screen.getPixelAt(x, y), whole.getPixelAt(x, y)) > clip.tolerance;
            EXPECT_EQ(differing, 0) << "a paint of " << clip.area.toString() << " at scale " << scale;
        }
    }
}

TEST(EditorRepaint, AWarningRunningOutRepaintsItsChip)
{
    Session session;
    auto& content = session.content();
    session.play(1.0, busy, true);
    ASSERT_TRUE(content.snapshot().warns[(size_t) gv::Warn::TruePeak].active);
    ASSERT_FALSE(content.chips.chips.empty());

    // The true-peak warning clears 2 s after the peaks stop: the tick that sees it go repaints the chips.
    session.show();
    auto& chips = gvtest::RepaintedArea::watch(content.chips);
    bool repaintedThen = false;
    for (int tick = 0; tick < 150 && content.snapshot().warns[(size_t) gv::Warn::TruePeak].active; ++tick)
    {
        chips.region.clear();
        session.silence((double) kTick / kRate);
        repaintedThen = !chips.region.isEmpty();
    }
    EXPECT_FALSE(content.snapshot().warns[(size_t) gv::Warn::TruePeak].active);
    EXPECT_TRUE(content.chips.chips.empty());
    EXPECT_TRUE(repaintedThen) << "the chip that went was not repainted";
}
