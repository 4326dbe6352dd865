#include "analysis/LevelWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

/** Feeds seconds of a sine of the given amplitudes on each channel, continuing from position. */
void feedSine(gv::LevelWindow& window, double rate, double seconds, double left, double right, long& position)
{
    const long count = std::lround(seconds * rate);
    std::vector<float> l((size_t) count), r((size_t) count);
    for (long i = 0; i < count; ++i)
    {
        const double s = std::sin(2.0 * kPi * 1000.0 * (double) (position + i) / rate);
        l[(size_t) i] = (float) (left * s);
        r[(size_t) i] = (float) (right * s);
    }
    window.process(l.data(), r.data(), (int) count);
    position += count;
}
} // namespace

// A 1 kHz sine reaching its sample peak: peak at the amplitude, RMS 3.01 dB below it, crest 3.01 dB. With
// the right channel silent the mean power halves (RMS 3.01 dB lower, crest 6.02 dB) while the peak stays.
TEST(LevelWindow, SineReadsPeakRmsAndCrest)
{
    struct Case
    {
        double rate, left, right, peakDb, rmsDb, crestDb;
    };
    const double halfDb = 20.0 * std::log10(0.5);
    const Case cases[] = {
        {48000.0, 1.0, 1.0, 0.0, -3.0103, 3.0103},
        {48000.0, 0.5, 0.5, halfDb, halfDb - 3.0103, 3.0103},
        {96000.0, 0.5, 0.5, halfDb, halfDb - 3.0103, 3.0103},
        {48000.0, 1.0, 0.0, 0.0, -6.0206, 6.0206},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string((int) c.rate) + " L " + std::to_string(c.left) + " R " +
                     std::to_string(c.right));
        gv::LevelWindow window;
        window.prepare(c.rate);
        long position = 0;
        feedSine(window, c.rate, 0.5, c.left, c.right, position);

        const auto reading = window.read();
        EXPECT_NEAR(reading.peakDb, c.peakDb, 1e-4);
        EXPECT_NEAR(reading.rmsDb, c.rmsDb, 1e-4);
        EXPECT_NEAR(reading.crestDb, c.crestDb, 1e-4);
    }
}

// Only completed 10 ms blocks count, and only the last thirty of them: a loud 100 ms passage still
// decides the peak 290 ms later and has left the window 300 ms later.
TEST(LevelWindow, ReadsTheLast300Ms)
{
    const double rate = 48000.0;
    gv::LevelWindow window;
    window.prepare(rate);

    const auto empty = window.read();
    EXPECT_EQ(empty.peakDb, gv::LevelWindow::kNoSignalDb);
    EXPECT_EQ(empty.rmsDb, gv::LevelWindow::kNoSignalDb);
    EXPECT_EQ(empty.crestDb, 0.0);

    long position = 0;
    feedSine(window, rate, 0.0099, 1.0, 1.0, position);
    EXPECT_EQ(window.read().peakDb, gv::LevelWindow::kNoSignalDb);

    feedSine(window, rate, 0.1 - 0.0099, 1.0, 1.0, position);
    feedSine(window, rate, 0.29, 0.1, 0.1, position);
    EXPECT_NEAR(window.read().peakDb, 0.0, 1e-6);

    feedSine(window, rate, 0.01, 0.1, 0.1, position);
    const auto quiet = window.read();
    EXPECT_NEAR(quiet.peakDb, -20.0, 1e-4);
    EXPECT_NEAR(quiet.rmsDb, -23.0103, 1e-4);
}

// Silence after a signal ends as no signal, not as the log of 0; an unusable rate leaves the window inert.
TEST(LevelWindow, SilenceAndUnusableRatesReadNoSignal)
{
    gv::LevelWindow window;
    window.prepare(48000.0);
    long position = 0;
    feedSine(window, 48000.0, 0.1, 1.0, 1.0, position);
    feedSine(window, 48000.0, 0.3, 0.0, 0.0, position);
    const auto silent = window.read();
    EXPECT_EQ(silent.peakDb, gv::LevelWindow::kNoSignalDb);
    EXPECT_EQ(silent.rmsDb, gv::LevelWindow::kNoSignalDb);
    EXPECT_EQ(silent.crestDb, 0.0);

    for (double rate : {0.0, -1.0, std::nan("")})
    {
        gv::LevelWindow inert;
        inert.prepare(rate);
        feedSine(inert, 48000.0, 0.1, 1.0, 1.0, position);
        EXPECT_EQ(inert.read().peakDb, gv::LevelWindow::kNoSignalDb);
    }
}

// The block energy and peak carry over between calls: however the samples are cut into calls, one at a
// time, in odd pieces ending inside and on block edges, or all at once, the reading is bit for bit the
// same.
TEST(LevelWindow, ChunkingNeverChangesTheReading)
{
    const double rate = 48000.0; // 480-sample blocks
    const int total = 48000 + 77;
    std::vector<float> left((size_t) total), right((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        const double envelope = 0.1 + 0.8 * std::abs(std::sin(0.0001 * i));
        left[(size_t) i] = (float) (envelope * std::sin(0.37 * i));
        right[(size_t) i] = (float) (0.5 * envelope * std::sin(0.11 * i + 1.0));
    }

    gv::LevelWindow::Reading reference;
    for (int piece : {total, 1, 7, 479, 480, 481, 1024})
    {
        gv::LevelWindow window;
        window.prepare(rate);
        for (int done = 0; done < total; done += piece)
            window.process(left.data() + done, right.data() + done, std::min(piece, total - done));
        const auto reading = window.read();
        if (piece == total)
            reference = reading;
        EXPECT_EQ(reading.peakDb, reference.peakDb) << "pieces of " << piece;
        EXPECT_EQ(reading.rmsDb, reference.rmsDb) << "pieces of " << piece;
        EXPECT_EQ(reading.crestDb, reference.crestDb) << "pieces of " << piece;
    }
    EXPECT_GT(reference.rmsDb, -30.0);
}
