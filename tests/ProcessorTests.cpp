/*
 * Tests the plugin processor through its public entry points: bus layouts, metering published to
 * the analysis mailbox, the analysis FIFO and its thread, the listen band-pass, the radar ring,
 * setters, saved state and the editor. Most tests build a prepared processor with makeProcessor,
 * drive it with feedSine or noiseBuffer blocks, then read the atomics in analysis.meterMailbox.
 * Tests that count FIFO contents stop the analysis thread first, so nothing drains the FIFO while
 * they inspect it. ReferenceBandPass is a double-precision model that the listen output is checked
 * against sample by sample.
 */
#include "AllocationGuard.h"
#include "PluginProcessor.h"
#include "SettingsTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Puts the same channel set on one input bus and one output bus and prepares the processor with a
// 512-sample maximum block. The layout check is only an expectation, so a refused layout fails the
// calling test but still returns the processor.
std::unique_ptr<GrivoAudioProcessor> makeProcessor(double rate, const juce::AudioChannelSet& set)
{
    auto p = std::make_unique<GrivoAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    EXPECT_TRUE(p->setBusesLayout(layout));
    p->prepareToPlay(rate, 512);
    return p;
}

/** Feeds `seconds` of a sine (same on every channel) through processBlock in blocks of `block`. */
void feedSine(GrivoAudioProcessor& p, double rate, double hz, double dbfs, double seconds, int block = 512)
{
    const int channels = p.getTotalNumInputChannels();
    const double amp = std::pow(10.0, dbfs / 20.0);
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer midi;
    // Only whole blocks are processed, so the loop runs past total whenever total is not a
    // multiple of block. For example, 1.0 s at 48 kHz in 512-sample blocks is 94 blocks, which is
    // 48128 samples.
    const auto total = (int64_t) std::llround(seconds * rate);
    for (int64_t done = 0; done < total; done += block)
    {
        // The phase comes from the absolute index done + i, so the sine runs on without a jump
        // across block boundaries.
        for (int i = 0; i < block; ++i)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample(ch, i,
                                 (float) (amp * std::sin(2.0 * kPi * hz * (double) (done + i) / rate)));
        // The same buffer object is reused, so anything processBlock writes into it is overwritten
        // by the next block's sine.
        p.processBlock(buffer, midi);
    }
}

/** A reference band-pass with the listen filter's published design, run in double. */
struct ReferenceBandPass
{
    // A band-pass with unity peak gain at hz, with b1 = 0 and b2 = -b0, which is why process uses
    // -b0 for the second feed-forward term. At 1 kHz, Q 10 and 48 kHz, w is about 0.1309 and alpha
    // about 0.00653.
    ReferenceBandPass(double hz, double q, double rate)
    {
        const double w = 2.0 * kPi * hz / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        b0 = alpha / (1.0 + alpha);
        a1 = -2.0 * std::cos(w) / (1.0 + alpha);
        a2 = (1.0 - alpha) / (1.0 + alpha);
    }
    // Transposed direct form II: s1 and s2 carry the state between calls, so each instance starts
    // silent and must be given the samples in order.
    double process(double x)
    {
        const double y = b0 * x + s1;
        s1 = -a1 * y + s2;
        s2 = -b0 * x - a2 * y;
        return y;
    }
    double b0, a1, a2, s1 = 0.0, s2 = 0.0;
};

// The generator is seeded, so the same seed always gives the same buffer. Values are uniform in
// [-1, 1).
juce::AudioBuffer<float> noiseBuffer(int channels, int samples, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    juce::AudioBuffer<float> b(channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample(ch, i, dist(rng));
    return b;
}
} // namespace

// Each case puts one input bus and one output bus in the layout. Only mono to mono and stereo to
// stereo are accepted; 5.1 and any disabled side are refused.
TEST(Processor, AcceptsOnlyEqualMonoOrStereoBuses)
{
    GrivoAudioProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    for (const auto& c :
         {Case{Set::stereo(), Set::stereo(), true}, Case{Set::mono(), Set::mono(), true},
          Case{Set::mono(), Set::stereo(), false}, Case{Set::stereo(), Set::mono(), false},
          Case{Set::create5point1(), Set::create5point1(), false},
          Case{Set::stereo(), Set::disabled(), false}, Case{Set::disabled(), Set::stereo(), false},
          Case{Set::disabled(), Set::disabled(), false}})
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// 3.2 s at 512 samples per block is exactly 300 blocks, which is more than the 3 s short-term
// window. By then momentary, short-term and integrated loudness have all settled on the sine's
// level.
TEST(Processor, LoudnessAndTruePeakReachTheMailbox)
{
    auto p = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    feedSine(*p, 48000.0, 997.0, -20.0, 3.2);
    const auto& m = p->analysis.meterMailbox;
    EXPECT_NEAR(m.momentaryLufs.load(), -20.0, 0.1);
    EXPECT_NEAR(m.shortTermLufs.load(), -20.0, 0.1);
    EXPECT_NEAR(m.integratedLufs.load(), -20.0, 0.1);
    EXPECT_NEAR(m.maxPeakDb.load(), -20.0, 0.1);
    EXPECT_NEAR(m.blockPeakDb.load(), -20.0, 0.1);
    EXPECT_TRUE(m.stereoInput.load());
}

TEST(Processor, MonoLayoutMeasuresOneChannelAndFeedsBothFifoChannels)
{
    auto p = makeProcessor(48000.0, juce::AudioChannelSet::mono());
    p->analysis.stopThread(2000); // keep the FIFO content for inspection
    feedSine(*p, 48000.0, 997.0, -20.0, 1.0);
    const auto& m = p->analysis.meterMailbox;
    EXPECT_FALSE(m.stereoInput.load());
    EXPECT_NEAR(m.momentaryLufs.load(), -23.0, 0.1); // one channel of a -20 dBFS sine
    EXPECT_NEAR(m.maxPeakDb.load(), -20.0, 0.1);

    // Because feedSine rounds up to whole blocks, at least the 48000 samples of one second are
    // queued. Every mono sample must appear identically in both FIFO channels.
    const int ready = p->analysis.fifo.getNumReady();
    EXPECT_GE(ready, 48000);
    for (int i = 0; i < ready; ++i)
        ASSERT_EQ(p->analysis.fifoLeft[(size_t) i], p->analysis.fifoRight[(size_t) i]);
}

// One buffer has zero samples and the other has zero channels. After both calls the mailbox still
// holds its floor values (-240 dB peak, -100 LUFS), and nothing is queued or counted as dropped.
TEST(Processor, EmptyBuffersChangeAndPublishNothing)
{
    auto p = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    p->analysis.stopThread(2000);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> noSamples(2, 0), noChannels(0, 64);
    p->processBlock(noSamples, midi);
    p->processBlock(noChannels, midi);
    const auto& m = p->analysis.meterMailbox;
    EXPECT_EQ(m.blockPeakDb.load(), -240.0f);
    EXPECT_EQ(m.momentaryLufs.load(), -100.0f);
    EXPECT_EQ(p->analysis.fifo.getNumReady(), 0);
    EXPECT_EQ(p->analysis.droppedSamples.load(), 0);
}

// Two processors get identical noise, except that at three positions per block the clean copy
// holds 0 and the dirty copy holds NaN, +inf or -inf.
TEST(Processor, NonFiniteSamplesPassUnchangedAndCountAsSilenceForTheMeters)
{
    auto clean = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    auto dirty = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    juce::MidiBuffer midi;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};

    for (int block = 0; block < 100; ++block)
    {
        auto a = noiseBuffer(2, 480, (unsigned) block);
        auto b = a;
        for (int k = 0; k < 3; ++k)
        {
            // Block 0 puts the bad samples at 0 on channel 0, 101 on channel 1 and 202 on channel
            // 0, because k % 2 alternates the channel.
            const int i = (block * 37 + k * 101) % 480;
            a.setSample(k % 2, i, 0.0f);
            b.setSample(k % 2, i, bad[k]);
        }
        // The dirty buffer is copied before processing and compared byte for byte afterwards,
        // because NaN never compares equal with ==.
        const auto expected = b;
        clean->processBlock(a, midi);
        dirty->processBlock(b, midi);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(std::memcmp(b.getReadPointer(ch), expected.getReadPointer(ch), 480 * sizeof(float)), 0);
    }
    const auto& mc = clean->analysis.meterMailbox;
    const auto& md = dirty->analysis.meterMailbox;
    // Exact equality with the clean meters shows that the non-finite samples were measured as
    // zeros.
    EXPECT_EQ(md.momentaryLufs.load(), mc.momentaryLufs.load());
    EXPECT_EQ(md.integratedLufs.load(), mc.integratedLufs.load());
    EXPECT_EQ(md.maxPeakDb.load(), mc.maxPeakDb.load());
    EXPECT_TRUE(std::isfinite(md.maxPeakDb.load()));
}

TEST(Processor, ResetRestartsLoudnessAndMaxPeakFromTheNextBlock)
{
    auto p = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    // 1 kHz in blocks of 480 samples: every call ends on a whole cycle, so the level steps are clean.
    feedSine(*p, 48000.0, 1000.0, -6.0, 1.0, 480);
    // The detector reports with a delay of about 136 samples; let the loud part leave it first.
    feedSine(*p, 48000.0, 1000.0, -30.0, 0.1, 480);
    const auto& m = p->analysis.meterMailbox;
    // 100 ms at -30 dB is 4800 samples, far beyond the detector delay, yet the maximum still holds
    // the -6 dB reached earlier.
    EXPECT_NEAR(m.maxPeakDb.load(), -6.0, 0.1);

    // resetMeters writes the floor values into the mailbox at once, without waiting for another
    // block.
    p->resetMeters();
    EXPECT_EQ(m.integratedLufs.load(), -100.0f);
    EXPECT_EQ(m.momentaryLufs.load(), -100.0f);
    EXPECT_EQ(m.maxPeakDb.load(), -240.0f);

    // 0.3 s is 30 blocks of 480 samples. Short-term loudness already publishes, while momentary
    // does not.
    feedSine(*p, 48000.0, 1000.0, -30.0, 0.3, 480);
    EXPECT_NEAR(m.maxPeakDb.load(), -30.0, 0.1); // the -6 dB peak before the reset is gone
    EXPECT_EQ(m.momentaryLufs.load(), -100.0f);  // 300 ms: fewer than four blocks since the reset
    EXPECT_GT(m.shortTermLufs.load(), -100.0f);
    // Three more seconds at -30 dB, with nothing louder counted since the reset, bring the
    // integrated value to -30.
    feedSine(*p, 48000.0, 1000.0, -30.0, 3.0, 480);
    EXPECT_NEAR(m.integratedLufs.load(), -30.0, 0.1);
}

TEST(Processor, FullFifoCountsDroppedSamplesAndAudioStillPasses)
{
    auto p = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    p->analysis.stopThread(2000);
    juce::MidiBuffer midi;
    // The usable room is one less than kFifoCapacity.
    const int capacity = gv::AnalysisThread::kFifoCapacity - 1;
    int64_t pushed = 0;
    // Whole 4096-sample blocks are pushed while they fit, so pushed ends at the largest multiple
    // of 4096 that is not above capacity.
    for (; pushed + 4096 <= capacity; pushed += 4096)
    {
        auto b = noiseBuffer(2, 4096, 1);
        p->processBlock(b, midi);
    }
    EXPECT_EQ(p->analysis.droppedSamples.load(), 0);

    // This block overflows: part of it fills the FIFO to capacity exactly, and the remaining
    // pushed + 4096 - capacity samples are counted as dropped.
    auto b = noiseBuffer(2, 4096, 2);
    p->processBlock(b, midi);
    EXPECT_EQ(p->analysis.droppedSamples.load(), pushed + 4096 - capacity);
    EXPECT_EQ(p->analysis.fifo.getNumReady(), capacity);

    // With the FIFO full, all 1000 samples of this block are dropped, yet the audio in the buffer
    // comes back unchanged.
    auto whole = noiseBuffer(2, 1000, 3);
    const auto expected = whole;
    p->processBlock(whole, midi);
    EXPECT_EQ(p->analysis.droppedSamples.load(), pushed + 4096 - capacity + 1000);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(whole.getReadPointer(ch), expected.getReadPointer(ch), 1000 * sizeof(float)),
                  0);
}

TEST(Processor, AnalysisThreadDrainsTheFifo)
{
    auto p = makeProcessor(44100.0, juce::AudioChannelSet::stereo());
    // 2 s at 44.1 kHz in 441-sample blocks is exactly 200 blocks, 88200 samples, so no extra
    // samples are fed.
    feedSine(*p, 44100.0, 440.0, -10.0, 2.0, 441);
    // Polls up to 200 times at 10 ms, about two seconds, so the thread can catch up before the
    // exact count is checked.
    for (int i = 0; i < 200 && p->analysis.samplesAnalysed() < 88200; ++i)
        juce::Thread::sleep(10);
    EXPECT_EQ(p->analysis.samplesAnalysed(), 88200);
    EXPECT_EQ(p->analysis.droppedSamples.load(), 0);
}

TEST(Processor, ListenFadesInAndOutOverTenMilliseconds)
{
    const double rate = 48000.0;
    auto p = makeProcessor(rate, juce::AudioChannelSet::stereo());
    juce::MidiBuffer midi;
    // The reference runs alongside the processor so both filters go through the same state from
    // sample 0.
    ReferenceBandPass ref(1000.0, 10.0, rate);
    p->setListen(1000.0, 10.0, true);

    // The fade is linear over 480 samples; the filter runs from the first sample on.
    auto in = noiseBuffer(2, 960, 7);
    auto out = in;
    p->processBlock(out, midi);
    for (int i = 0; i < 960; ++i)
    {
        const double x = in.getSample(0, i);
        const double y = ref.process(x);
        // The output is a mix from dry x towards filtered y. The gain is 1/480 at i = 0, reaches 1
        // at i = 479 (10 ms at 48 kHz), and holds there for the second half of the block.
        const double gain = std::min(1.0, (i + 1) / 480.0);
        ASSERT_NEAR(out.getSample(0, i), x + gain * (y - x), 1e-5) << i;
    }

    // Listen is switched off with a different frequency and Q. The 480-sample tail block covers
    // the whole fade-out.
    p->setListen(2000.0, 50.0, false);
    auto tail = noiseBuffer(2, 480, 8);
    p->processBlock(tail, midi);

    // Faded out: the output is the input bit for bit.
    auto after = noiseBuffer(2, 512, 9);
    const auto expected = after;
    p->processBlock(after, midi);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(after.getReadPointer(ch), expected.getReadPointer(ch), 512 * sizeof(float)), 0);

    // Listening again starts from a silent filter state.
    ReferenceBandPass fresh(1000.0, 10.0, rate);
    // Only channel 1 is checked here. Both the fade and the filter restart from zero, so a new
    // reference must match.
    p->setListen(1000.0, 10.0, true);
    auto again = noiseBuffer(2, 64, 10);
    const auto dry = again;
    p->processBlock(again, midi);
    for (int i = 0; i < 64; ++i)
    {
        const double x = dry.getSample(1, i);
        const double y = fresh.process(x);
        ASSERT_NEAR(again.getSample(1, i), x + (i + 1) / 480.0 * (y - x), 1e-5);
    }
}

TEST(Processor, ListenFrequencyIsKeptInsideTheAudibleRange)
{
    const double rate = 48000.0;
    struct Case
    {
        double asked, used, q;
    };
    // Cases: 10 Hz is raised to 20 Hz and Q 0.5 is used as 1; 30000 Hz is lowered to 21600 Hz at
    // this 48 kHz rate and Q 200 is used as 100; 5000 Hz with Q 30 is used as given.
    for (const auto& c : {Case{10.0, 20.0, 0.5}, Case{30000.0, 21600.0, 200.0}, Case{5000.0, 5000.0, 30.0}})
    {
        auto p = makeProcessor(rate, juce::AudioChannelSet::mono());
        juce::MidiBuffer midi;
        p->setListen(c.asked, c.q, true);
        ReferenceBandPass ref(c.used, juce::jlimit(1.0, 100.0, c.q), rate);
        auto buffer = noiseBuffer(1, 2048, 11);
        const auto dry = buffer;
        p->processBlock(buffer, midi);
        double maxError = 0.0;
        for (int i = 0; i < 2048; ++i)
        {
            const double y = ref.process(dry.getSample(0, i));
            // Only samples from 480 on are compared, once the fade-in has reached full gain. The
            // reference still runs from sample 0 so that its state matches.
            if (i >= 480)
                maxError = std::max(maxError, std::abs(buffer.getSample(0, i) - y));
        }
        EXPECT_LT(maxError, 1e-5) << c.asked;
    }
}

// Runs 200 blocks of 4096 samples at 96 kHz for both stereo and mono, with listen active.
TEST(Processor, ProcessBlockNeitherAllocatesNorLocks)
{
    for (const auto& set : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
    {
        auto p = makeProcessor(96000.0, set);
        juce::MidiBuffer midi;
        auto buffer = noiseBuffer(set.size(), 4096, 12);
        p->setListen(3000.0, 20.0, true);
        p->resetMeters();
        {
            const gvtest::AllocationGuard guard;
            for (int i = 0; i < 200; ++i)
            {
                p->processBlock(buffer, midi);
                // This setListen call is inside the guard, so the fade-out path and the call
                // itself are counted as well.
                if (i == 100)
                    p->setListen(3000.0, 20.0, false);
            }
            EXPECT_EQ(guard.allocations(), 0);
            EXPECT_EQ(guard.locks(), 0);
        }
    }
}

TEST(Processor, RadarSlotsFollowShortTermLoudness)
{
    auto p = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    auto v = p->currentView();
    v.radarMin = 1; // 720 slots per minute: one slot every 1/12 s = 4000 samples
    p->setView(v);
    // 3.5 s in 500-sample blocks is 336 blocks, 168000 samples. At 4000 samples per slot that
    // fills exactly 42 slots.
    feedSine(*p, 48000.0, 997.0, -20.0, 3.5, 500);
    const int written = p->analysis.radarWrite.load();
    EXPECT_EQ(written, 42);
    // The last written slot holds the sine's short-term loudness, and the next slot still holds
    // the empty value of -100.
    EXPECT_NEAR(p->analysis.radarRing[(size_t) written - 1].load(), -20.0, 0.1);
    EXPECT_EQ(p->analysis.radarRing[(size_t) written].load(), -100.0f);

    // Changing the radar length clears the ring and restarts writing at slot 0.
    v.radarMin = 15;
    p->setView(v);
    EXPECT_EQ(p->analysis.radarWrite.load(), 0);
    EXPECT_EQ(p->analysis.radarRing[0].load(), -100.0f);
}

// setView and setWarnings store sanitised copies. A 1000 to 1500 Hz axis is widened to 2000 Hz to
// span an octave, a NaN rangeHi becomes 0.8, and 7 radar minutes, which is not a choice, becomes
// 5. The warning thresholds are clamped to 40 Hz, 0 dB and -24 LUFS.
TEST(Processor, SettersSanitiseAndReachTheStoredRecords)
{
    GrivoAudioProcessor p;
    auto v = p.currentView();
    v.freqLo = 1000.0;
    v.freqHi = 1500.0;
    v.rangeHi = std::numeric_limits<double>::quiet_NaN();
    v.radarMin = 7;
    p.setView(v);
    EXPECT_EQ(p.currentView().freqHi, 2000.0);
    EXPECT_EQ(p.currentView().rangeHi, 0.8);
    EXPECT_EQ(p.currentView().radarMin, 5);

    auto w = p.currentWarnings();
    w.bassCutHz = 20.0;
    w.tpCeilingDb = 1.0;
    w.lufsTarget = -30.0;
    p.setWarnings(w);
    EXPECT_EQ(p.currentWarnings().bassCutHz, 40.0);
    EXPECT_EQ(p.currentWarnings().tpCeilingDb, 0.0);
    EXPECT_EQ(p.currentWarnings().lufsTarget, -24.0);
}

TEST(Processor, StateRoundTripsAndMalformedBlocksAreIgnored)
{
    GrivoAudioProcessor a;
    auto v = a.currentView();
    v.source = 3;
    v.resolution = 5;
    v.slope = 4.5;
    v.freeze = true;
    a.setView(v);
    auto w = a.currentWarnings();
    w.minPlrDb = 12.0;
    a.setWarnings(w);

    // The saved block is longer than 9 bytes and starts with 0x21324356 read as a little-endian
    // 32-bit word.
    juce::MemoryBlock block;
    a.getStateInformation(block);
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(block.getData()), 0x21324356u);

    GrivoAudioProcessor b;
    b.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_EQ(b.currentView().source, 3);
    EXPECT_EQ(b.currentView().resolution, 5);
    EXPECT_EQ(b.currentView().slope, 4.5);
    EXPECT_FALSE(b.currentView().freeze); // a run-time flag, never stored
    EXPECT_EQ(b.currentWarnings().minPlrDb, 12.0);

    // A snapshot of b's tree, so the test can show that none of the malformed blocks below changes
    // it.
    const auto before = b.toTree().toXmlString();
    auto bad = [&](juce::MemoryBlock m) { b.setStateInformation(m.getData(), (int) m.getSize()); };
    juce::MemoryBlock wrongMagic = block;
    static_cast<char*>(wrongMagic.getData())[0] ^= 1;
    bad(wrongMagic);
    // Only the 8 header bytes, with no text after them.
    juce::MemoryBlock shortBlock(block.getData(), 8);
    bad(shortBlock);
    juce::MemoryBlock broken = block;
    // The text is cut off halfway.
    broken.setSize(block.getSize() / 2);
    bad(broken);
    juce::MemoryBlock otherRoot;
    // A valid block in JUCE's own binary XML format, but with a root other than the settings tree.
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("OTHER"), otherRoot);
    bad(otherRoot);
    // A null pointer with size 0.
    b.setStateInformation(nullptr, 0);
    EXPECT_EQ(b.toTree().toXmlString(), before);
}

TEST(Processor, EditorOpensAndPaints)
{
    // Creating components and taking snapshots needs the JUCE GUI subsystem to be initialised in
    // the test process.
    const juce::ScopedJuceInitialiser_GUI gui;
    auto p = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    feedSine(*p, 48000.0, 997.0, -20.0, 0.5);
    std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    // The editor opens at 1000 x 640 pixels.
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 640);
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    ASSERT_TRUE(image.isValid());
    // Left beside the test binary for a person to look at.
    juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile("editor.png");
    out.deleteFile();
    if (auto stream = out.createOutputStream())
        juce::PNGImageFormat().writeImageToStream(image, *stream);
}

TEST(Processor, ANonPositiveRateStopsTheLoudnessMeter)
{
    auto p = makeProcessor(48000.0, juce::AudioChannelSet::stereo());
    feedSine(*p, 48000.0, 997.0, -20.0, 1.0);
    ASSERT_NEAR(p->analysis.meterMailbox.momentaryLufs.load(), -20.0, 0.1);

    // Preparing with rate 0 stops the loudness meter. Another second of the same sine, still
    // generated at 48 kHz, leaves momentary and integrated loudness at -100 instead of -20.
    p->prepareToPlay(0.0, 512);
    feedSine(*p, 48000.0, 997.0, -20.0, 1.0);
    EXPECT_EQ(p->analysis.meterMailbox.momentaryLufs.load(), -100.0f);
    EXPECT_EQ(p->analysis.meterMailbox.integratedLufs.load(), -100.0f);
}
