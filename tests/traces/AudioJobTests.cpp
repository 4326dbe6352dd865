/*
 * Tests the job that turns an audio file into a long-term average spectrum trace. It builds its
 * inputs in a scratch folder: WAV and FLAC files written with JUCE, WAV headers patched to claim
 * more frames than they hold, sparse half-hour silences, and a scripted reader whose pace and
 * failures a shared probe controls. Some tests call the static steps directly: `open` checks a
 * file and returns a reader or a refusal, and `analyse` runs a reader on the calling thread with a
 * progress callback that can stop it. Other tests go through `load` or `start`, which hand the
 * work to the job's thread, then poll `takeResult`. The checks cover curve levels, refusals and
 * their texts, progress, stopping, replacing a running job, and the time limit a blocked read
 * meets on destruction.
 */
#include "ScratchFolder.h"
#include "traces/AudioJob.h"
#include "traces/TraceGrid.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;

/** Settings of the typical reference analysis: block 8192, 75 % overlap, Blackman-Harris. */
gv::ViewSettings block8192()
{
    gv::ViewSettings v;
    // Resolution 3 is the value the refusal table pairs with block 8192, and resolution 0 the one
    // it pairs with block 1024.
    v.resolution = 3;
    v.overlap = 75.0;
    return v;
}

// Dereferences the result of max_element, so `db` must not be empty.
double maxOf(const std::vector<double>& db)
{
    return *std::max_element(db.begin(), db.end());
}

/** Shared with a ScriptedReader, so that a test still sees it after the job has deleted the reader. */
struct ReaderProbe
{
    // Counts calls to readSamples. It is incremented before any wait, so a read that is still
    // blocked already counts.
    std::atomic<int> reads{0};
    // Set by the reader's destructor. Tests read it to learn whether the job has released its
    // reader.
    std::atomic<bool> destroyed{false};
    // Delay added to each read, which slows the analysis enough for a test to act while it is
    // midway.
    int sleepMs = 0;
    int failAtRead = 0;            // 1-based read that fails, 0 for none
    bool blockUntilOpened = false; // every read waits for `gate`
    // Manual-reset event: once signalled, it lets the current read and every later one through.
    juce::WaitableEvent gate{true};
    // Signalled at the start of every read and never reset. A test that waits on it learns that
    // the job's thread has entered its first read.
    juce::WaitableEvent inRead{true};
};

/** A reader of white noise whose pace and failures the test decides. */
class ScriptedReader : public juce::AudioFormatReader
{
public:
    // There is no input stream; samples come from `random`. Integer data at 32 bits means JUCE's
    // read converts these ints to floats for the analysis.
    ScriptedReader(std::shared_ptr<ReaderProbe> p, int channels, double rate, juce::int64 length)
        : juce::AudioFormatReader(nullptr, "scripted"), probe(std::move(p))
    {
        sampleRate = rate;
        numChannels = (unsigned int) channels;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = false;
    }

    ~ScriptedReader() override { probe->destroyed = true; }

    // The file position argument is ignored: each call yields fresh noise, whatever part of the
    // "file" is asked for.
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64,
                     int numSamples) override
    {
        // Pre-increment makes the first call number 1, matching the 1-based `failAtRead`.
        const int call = ++probe->reads;
        probe->inRead.signal();
        if (probe->blockUntilOpened)
            probe->gate.wait(-1);
        if (probe->sleepMs > 0)
            juce::Thread::sleep(probe->sleepMs);
        // A failing read returns before any samples are written.
        if (call == probe->failAtRead)
            return false;
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                    destChannels[c][startOffsetInDestBuffer + i] = random.nextInt() / 4;
        return true;
    }

private:
    std::shared_ptr<ReaderProbe> probe;
    // A fixed seed gives the same noise on every run.
    juce::Random random{42};
};

/** A scratch folder with the job's formats; removed after each test. */
class AudioJobTest : public ::testing::Test
{
protected:
    // Each test gets a fresh folder and a format manager filled with the formats the job itself
    // registers, so `open` and `load` see the same formats as the application.
    void SetUp() override
    {
        dir = gvtest::makeScratchFolder("grivo_audio_job");
        ASSERT_TRUE(dir.isDirectory());
        gv::AudioJob::registerFormats(formats);
    }

    void TearDown() override { dir.deleteRecursively(); }

    // Writes `length` frames, with `sample(channel, frame)` giving each value. The file is
    // returned even when no writer could be made, so the EXPECT failures above show up in the
    // test.
    juce::File writeAudio(juce::AudioFormat& format, const std::string& fileName, int channels, double rate,
                          int length, int bits, const std::function<float(int, int)>& sample)
    {
        const auto file = dir.getChildFile(fileName);
        auto stream = file.createOutputStream();
        EXPECT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        EXPECT_NE(writer, nullptr);
        if (writer == nullptr)
            return file;
        // From here on the writer owns the stream and deletes it, so the unique_ptr gives it up.
        // On the failure path above, the unique_ptr still owns it.
        stream.release();
        // The buffer has at least one frame so that the zero-length "no samples" case still has
        // one. Only `length` frames are written.
        juce::AudioBuffer<float> buffer(channels, std::max(length, 1));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample(c, i, sample(c, i));
        // The header's sizes are completed when the writer is destroyed at the end of this
        // function.
        writer->writeFromAudioSampleBuffer(buffer, 0, length);
        return file;
    }

    juce::File writeWav(const std::string& fileName, int channels, double rate, int length,
                        const std::function<float(int, int)>& sample)
    {
        juce::WavAudioFormat wav;
        // Written as 24-bit, which is 6 bytes a frame in stereo; the truncation test relies on
        // that frame size.
        return writeAudio(wav, fileName, channels, rate, length, 24, sample);
    }

    juce::File writeSilence(const std::string& fileName, int channels, int length)
    {
        return writeWav(fileName, channels, 44100.0, length, [](int, int) { return 0.0f; });
    }

    /** A 16-bit stereo WAV of `frames` frames of silence, whose data the file system stores sparsely,
        so that a half-hour file costs no disk space. */
    juce::File writeLongSilence(const std::string& fileName, juce::int64 frames)
    {
        // Starts from a 100-frame file whose header already claims `frames` frames. It then
        // extends the file to the claimed size, at 4 bytes a 16-bit stereo frame. The added bytes
        // read as zeros, which is silence; 30 minutes is 79,380,000 frames or 317,520,000 bytes of
        // data.
        const auto file = writeClaimedLength(fileName, frames);
        std::filesystem::resize_file(file.getFullPathName().toStdString(),
                                     (std::uintmax_t) dataStart(file) + (std::uintmax_t) frames * 4);
        return file;
    }

    /** Offset of the first byte of a WAV file's audio data. */
    static juce::int64 dataStart(const juce::File& file)
    {
        // The whole file is loaded, then RIFF chunks are walked from offset 12, past "RIFF", its
        // size and "WAVE". Each chunk is an 8-byte header followed by its stated size.
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        auto* data = static_cast<const unsigned char*>(bytes.getData());
        for (size_t pos = 12; pos + 8 <= bytes.getSize();)
        {
            if (std::memcmp(data + pos, "data", 4) == 0)
                return (juce::int64) pos + 8;
            const auto size = juce::ByteOrder::littleEndianInt(data + pos + 4);
            // RIFF pads each chunk with an odd size to an even length, hence the extra byte.
            pos += 8 + size + (size & 1);
        }
        // -1 when no data chunk is found.
        return -1;
    }

    /** A short 16-bit stereo WAV (100 frames) whose header claims `frames` frames: a file cut short. */
    juce::File writeClaimedLength(const std::string& fileName, juce::int64 frames)
    {
        juce::WavAudioFormat wav;
        // 100 real frames of 16-bit stereo silence, 400 bytes of data, before the header is
        // patched.
        const auto file = writeAudio(wav, fileName, 2, 44100.0, 100, 16, [](int, int) { return 0.0f; });
        juce::MemoryBlock bytes;
        EXPECT_TRUE(file.loadFileAsData(bytes));
        auto* data = static_cast<unsigned char*>(bytes.getData());
        for (size_t pos = 12; pos + 8 <= bytes.getSize();)
        {
            const auto size = juce::ByteOrder::littleEndianInt(data + pos + 4);
            if (std::memcmp(data + pos, "data", 4) == 0)
            {
                // The claimed byte count is frames × 4, cut to 32 bits. 31 minutes gives
                // 328,104,000 bytes, and 600,000,000 frames gives 2,400,000,000 bytes: above 2^31
                // but still inside a uint32.
                const auto claimed = (juce::uint32)(frames * 4);
                // The data chunk's size field is little-endian and sits 4 bytes after its id.
                for (int b = 0; b < 4; ++b)
                    data[pos + 4 + (size_t) b] = (unsigned char) (claimed >> (8 * b));
                // The RIFF size counts everything after its own 8 bytes. A file of pos + 8 +
                // claimed bytes therefore gives pos + claimed.
                const auto riff = (juce::uint32) pos + claimed; // file size - 8
                for (int b = 0; b < 4; ++b)
                    data[4 + b] = (unsigned char) (riff >> (8 * b));
                // The patched bytes replace the file; the real audio stays at its 100 frames.
                EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
                return file;
            }
            pos += 8 + size + (size & 1);
        }
        ADD_FAILURE() << "no data chunk";
        return file;
    }

    // Polls every 5 ms, up to 6000 times, which is about 30 seconds. If no result arrives, a
    // default Result comes back, so the test's checks fail instead of hanging.
    gv::AudioJob::Result waitForResult(gv::AudioJob& job)
    {
        gv::AudioJob::Result result;
        for (int i = 0; i < 6000 && !job.takeResult(result); ++i)
            juce::Thread::sleep(5);
        return result;
    }

    // A stereo 44.1 kHz scripted reader that is `seconds` long, truncated to whole samples.
    std::unique_ptr<juce::AudioFormatReader> scripted(std::shared_ptr<ReaderProbe> probe, double seconds)
    {
        return std::make_unique<ScriptedReader>(std::move(probe), 2, 44100.0,
                                                (juce::int64)(seconds * 44100.0));
    }

    juce::File dir;
    juce::AudioFormatManager formats;
};

TEST_F(AudioJobTest, StereoWavBecomesItsLongTermAverageSpectrum)
{
    // Left: a full-scale 1 kHz sine; right: silence. The combined curve is the power mean of the two.
    const auto file = writeWav(
        "Mix bounce v3.wav", 2, 44100.0, 441000,
        [](int c, int i) { return c == 0 ? (float) std::sin(2.0 * kPi * 1000.0 * i / 44100.0) : 0.0f; });

    gv::AudioJob job;
    EXPECT_EQ(job.getThreadName(), "Grivo audio");
    // With no analysis running, progress reads -1.
    EXPECT_EQ(job.progress(), -1.0);
    ASSERT_EQ(job.load(formats, file, -1, block8192(), true), gv::AudioRefusal::None);
    const auto result = waitForResult(job);

    const auto& t = result.trace;
    EXPECT_EQ(result.row, -1);
    // The trace takes the file name without its extension.
    EXPECT_EQ(t.name, "Mix bounce v3");
    EXPECT_EQ(t.meta.origin, gv::TraceOrigin::Audio);
    EXPECT_EQ(t.meta.type, "AVG");
    EXPECT_EQ(t.meta.window, "Blackman-Harris");
    EXPECT_EQ(t.meta.channel, "L+R");
    EXPECT_EQ(t.meta.block, 8192);
    EXPECT_EQ(t.meta.samplerate, 44100.0);
    // 441,000 frames at 44,100 Hz is 10 seconds.
    EXPECT_NEAR(t.meta.seconds, 10.0, 0.05);
    EXPECT_FALSE(t.reference);

    ASSERT_EQ(t.db.size(), (size_t) gv::kGridPoints);
    // Half the power of a full-scale sine is 10·log10(0.5), about -3.01 dB.
    EXPECT_NEAR(maxOf(t.db), 10.0 * std::log10(0.5), 0.15);
    // The grid starts at 5 Hz with 24 points an octave: 24 · log2(1000 / 5) = 24 · 7.64 ≈ 183.5,
    // which rounds to point 183.
    const int sinePoint = (int) std::lround(24.0 * std::log2(1000.0 / 5.0));
    EXPECT_EQ(std::max_element(t.db.begin(), t.db.end()) - t.db.begin(), sinePoint);
    // 44.1 kHz has 290 bands: the grid points above them have no data, the ones below all do.
    for (int j = 0; j < gv::kGridPoints; ++j)
        EXPECT_EQ(gv::hasData(t.db[(size_t) j]), j < 290) << j;

    // Once the result is taken, progress returns to -1 and a second take finds nothing: each
    // result is handed out once.
    EXPECT_EQ(job.progress(), -1.0);
    gv::AudioJob::Result again;
    EXPECT_FALSE(job.takeResult(again));
}

TEST_F(AudioJobTest, MonoFlacAveragesPowerOverEveryFrame)
{
    // Five seconds of a sine at 0 dBFS then five of silence: the mean power is half, -3 dB, not the
    // mean of the dB values.
    juce::FlacAudioFormat flac;
    const auto file = writeAudio(
        flac, "half.flac", 1, 48000.0, 480000, 16,
        [](int, int i)
        { return i < 240000 ? (float) (0.999 * std::sin(2.0 * kPi * 1000.0 * i / 48000.0)) : 0.0f; });

    gv::AudioJob job;
    // Default ViewSettings give block 8192 here as well, as the check on meta.block below shows.
    ASSERT_EQ(job.load(formats, file, 4, gv::ViewSettings(), false), gv::AudioRefusal::None);
    const auto result = waitForResult(job);

    const auto& t = result.trace;
    EXPECT_EQ(result.row, 4);
    EXPECT_EQ(t.name, "half");
    EXPECT_EQ(t.meta.channel, "MONO");
    EXPECT_EQ(t.meta.block, 8192);
    EXPECT_EQ(t.meta.samplerate, 48000.0);
    EXPECT_NEAR(t.meta.seconds, 10.0, 0.05);
    ASSERT_EQ(t.db.size(), (size_t) gv::kGridPoints);
    // The 0.999 amplitude costs about 0.009 dB on top of the -3.01 dB from the half-silent file.
    EXPECT_NEAR(maxOf(t.db), 20.0 * std::log10(0.999) + 10.0 * std::log10(0.5), 0.2);
    // At 48 kHz the last point with data is 292, about 23 kHz, just below the 24 kHz Nyquist
    // limit. At 44.1 kHz it was point 289.
    EXPECT_TRUE(gv::hasData(t.db[292]));
    EXPECT_FALSE(gv::hasData(t.db[293]));
}

TEST_F(AudioJobTest, NonFiniteSamplesCountAsSilence)
{
    juce::WavAudioFormat wav;
    // 32-bit WAV is written as floats, so NaN and infinity are stored as they are.
    const auto file = writeAudio(wav, "dirty.wav", 1, 44100.0, 88200, 32,
                                 [](int, int i)
                                 {
                                     // One sample in a thousand, at offsets 7, 1007, 2007 and so
                                     // on, is made non-finite. Offsets of the form 2000·k + 7 get
                                     // NaN and the rest get +infinity.
                                     if (i % 1000 == 7)
                                         return i % 2000 == 7 ? std::numeric_limits<float>::quiet_NaN()
                                                              : std::numeric_limits<float>::infinity();
                                     return (float) std::sin(2.0 * kPi * 1000.0 * i / 44100.0);
                                 });

    auto opened = gv::AudioJob::open(formats, file, block8192());
    ASSERT_EQ(opened.refusal, gv::AudioRefusal::None);
    ASSERT_TRUE(opened.reader->usesFloatingPointData);
    juce::AudioBuffer<float> stored(1, 8);
    // Reading the first 8 frames confirms that sample 7 really is non-finite in the file the
    // analysis will see.
    opened.reader->read(&stored, 0, 8, 0, true, false);
    ASSERT_FALSE(std::isfinite(stored.getSample(0, 7)));

    // A callback that keeps returning true lets the analysis run to the end.
    const auto t = gv::AudioJob::analyse(*opened.reader, block8192(), [](double) { return true; });
    ASSERT_TRUE(t.has_value());
    ASSERT_EQ(t->db.size(), (size_t) gv::kGridPoints);
    // One sample in a thousand is lost: the sine still reads about 0 dB.
    EXPECT_NEAR(maxOf(t->db), 0.0, 0.2);
}

TEST_F(AudioJobTest, FilesThatCannotBeAnalysedAreRefused)
{
    using R = gv::AudioRefusal;
    // 1800 seconds at 44,100 Hz is 79,380,000 frames: the longest length still accepted.
    const juce::int64 halfHour = 1800 * 44100;
    const struct
    {
        const char* label;
        std::function<juce::File()> make;
        int resolution;
        R expected;
    } cases[]{
        {"no file", [] { return juce::File(); }, 3, R::CouldNotRead},
        {"missing", [this] { return dir.getChildFile("gone.wav"); }, 3, R::CouldNotRead},
        {"text named .wav",
         [this]
         {
             const auto f = dir.getChildFile("notes.wav");
             f.replaceWithText("not audio at all");
             return f;
         },
         3, R::CouldNotRead},
        {"wav named .txt",
         [this]
         {
             const auto f = writeSilence("real.wav", 2, 20000);
             // A real WAV with a .txt extension is refused, so the format is chosen by extension
             // rather than by content.
             const auto renamed = f.withFileExtension("txt");
             f.moveFileTo(renamed);
             return renamed;
         },
         3, R::CouldNotRead},
        {"no samples", [this] { return writeSilence("empty.wav", 2, 0); }, 3, R::CouldNotRead},
        {"five channels", [this] { return writeSilence("surround.wav", 5, 20000); }, 3, R::MonoOrStereo},
        {"1000 samples, block 8192", [this] { return writeSilence("short.wav", 2, 1000); }, 3, R::TooShort},
        {"8191 samples, block 8192", [this] { return writeSilence("8191.wav", 2, 8191); }, 3, R::TooShort},
        {"8192 samples, block 8192", [this] { return writeSilence("8192.wav", 2, 8192); }, 3, R::None},
        {"1000 samples, block 1024", [this] { return writeSilence("1000.wav", 1, 1000); }, 0, R::TooShort},
        {"31 minutes", [this] { return writeLongSilence("31min.wav", 31 * 60 * 44100); }, 3, R::TooLong},
        {"30 minutes and one sample",
         [this, halfHour] { return writeLongSilence("30min1.wav", halfHour + 1); }, 3, R::TooLong},
        {"exactly 30 minutes", [this, halfHour] { return writeLongSilence("30min.wav", halfHour); }, 3,
         R::None},
        {"header claims 31 minutes, holds 100 frames",
         [this] { return writeClaimedLength("cut.wav", 31 * 60 * 44100); }, 3, R::TooShort},
    };

    for (const auto& c : cases)
    {
        auto settings = gv::ViewSettings();
        settings.resolution = c.resolution;
        const auto file = c.make();
        const auto opened = gv::AudioJob::open(formats, file, settings);
        EXPECT_EQ(opened.refusal, c.expected) << c.label;
        // A reader comes back only with no refusal.
        EXPECT_EQ(opened.reader != nullptr, c.expected == R::None) << c.label;

        // For each refused file, `load` gives the same refusal without starting the thread or
        // showing progress.
        if (c.expected != R::None)
        {
            gv::AudioJob job;
            EXPECT_EQ(job.load(formats, file, -1, settings, true), c.expected) << c.label;
            EXPECT_FALSE(job.isThreadRunning()) << c.label;
            EXPECT_EQ(job.progress(), -1.0) << c.label;
        }
    }
}

TEST_F(AudioJobTest, RefusalsHaveTheirMessagesInBothLanguages)
{
    using R = gv::AudioRefusal;
    const struct
    {
        R refusal;
        std::string en, es;
    } texts[]{
        {R::CouldNotRead, "Could not read the audio", "No se pudo leer el audio"},
        {R::MonoOrStereo, "Mono or stereo audio only", "Solo audio mono o est\u00e9reo"},
        {R::TooShort, "Audio too short", "Audio demasiado corto"},
        {R::TooLong, "The audio is longer than 30 min: not loaded",
         "El audio dura m\u00e1s de 30 min: no se carga"},
        {R::NoFreeRows, "No free rows", "No hay filas libres"},
        {R::StillAnalyzing, "Still analyzing another audio", "A\u00fan se est\u00e1 analizando otro audio"},
        {R::None, "Analyzing\u2026 ", "Analizando\u2026 "},
    };
    for (const auto& t : texts)
    {
        // The text for None is the prefix of the progress message and ends with a space.
        EXPECT_EQ(gv::refusalText(t.refusal).en, t.en);
        EXPECT_EQ(gv::refusalText(t.refusal).es, t.es);
    }
}

TEST_F(AudioJobTest, NoBlankRowRefusesOnlyWhenTheFirstBlankRowIsWanted)
{
    const auto file = writeSilence("fine.wav", 2, 20000);
    gv::AudioJob job;
    // With the last argument false, row -1 and row 64 are refused. Row 63 is accepted, and with
    // the argument true even row 70 is accepted, and the result carries row -1.
    EXPECT_EQ(job.load(formats, file, -1, gv::ViewSettings(), false), gv::AudioRefusal::NoFreeRows);
    EXPECT_EQ(job.load(formats, file, 64, gv::ViewSettings(), false), gv::AudioRefusal::NoFreeRows);
    EXPECT_EQ(job.progress(), -1.0);

    ASSERT_EQ(job.load(formats, file, 63, gv::ViewSettings(), false), gv::AudioRefusal::None);
    EXPECT_EQ(waitForResult(job).row, 63);
    ASSERT_EQ(job.load(formats, file, 70, gv::ViewSettings(), true), gv::AudioRefusal::None);
    const auto result = waitForResult(job);
    EXPECT_EQ(result.row, -1);
    // Digital silence is still a measurement: every band reads -200 dB.
    ASSERT_EQ(result.trace.db.size(), (size_t) gv::kGridPoints);
    // Silence gets a real value rather than the no-data marker.
    EXPECT_EQ(result.trace.db[100], -200.0);
}

TEST_F(AudioJobTest, ProgressRisesToOneAndTheCallerCanStop)
{
    auto probe = std::make_shared<ReaderProbe>();
    auto reader = scripted(probe, 5.0);
    // 5 s is 220,500 samples.
    const auto total = reader->lengthInSamples;
    std::vector<double> seen;
    const auto done = gv::AudioJob::analyse(*reader, block8192(),
                                            [&](double p)
                                            {
                                                seen.push_back(p);
                                                return true;
                                            });
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->db.size(), (size_t) gv::kGridPoints);
    // One progress call per chunk of kChunkSamples, with the last partial chunk counted: the
    // number of calls is the total divided by the chunk size, rounded up.
    ASSERT_EQ((juce::int64) seen.size(),
              (total + gv::AudioJob::kChunkSamples - 1) / gv::AudioJob::kChunkSamples);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.front(), 0.0);
    // The final report is exactly 1.0 and the first is already above zero, so each report follows
    // a chunk rather than coming before it.
    EXPECT_EQ(seen.back(), 1.0);

    // The same reader is reused; only the counter is reset.
    probe->reads = 0;
    int calls = 0;
    const auto stopped = gv::AudioJob::analyse(*reader, block8192(), [&](double) { return ++calls < 2; });
    EXPECT_FALSE(stopped.has_value());
    // The callback returns false on its second call, after exactly two reads: one read per chunk,
    // with the callback checked after each.
    EXPECT_EQ(probe->reads, 2);
}

TEST_F(AudioJobTest, AReadErrorGivesAResultWithoutCurve)
{
    auto probe = std::make_shared<ReaderProbe>();
    // The second read fails, so the analysis fails after its first chunk.
    probe->failAtRead = 2;
    gv::AudioJob job;
    ASSERT_TRUE(job.start(scripted(probe, 5.0), block8192(), 2, "broken"));
    const auto result = waitForResult(job);
    EXPECT_EQ(result.trace.name, "broken");
    EXPECT_EQ(result.row, 2);
    // A failed read still gives a result with the name and row, but with an empty curve.
    EXPECT_TRUE(result.trace.db.empty());
    EXPECT_TRUE(probe->destroyed);
    EXPECT_EQ(job.progress(), -1.0);
}

TEST_F(AudioJobTest, StopEndsTheAnalysisBetweenChunksWithoutAResult)
{
    auto probe = std::make_shared<ReaderProbe>();
    probe->sleepMs = 20;
    gv::AudioJob job;
    ASSERT_TRUE(job.start(scripted(probe, 600.0), block8192(), -1, "long"));
    // Waits for the first progress report, so the thread is inside the analysis when stop is
    // called.
    while (job.progress() <= 0.0)
        juce::Thread::sleep(2);

    ASSERT_TRUE(job.stop());
    const int readsAtStop = probe->reads;
    // Of 404 chunks of 20 ms each: it stops long before the end, however late this thread got to stop it.
    EXPECT_LT(readsAtStop, 404);
    EXPECT_TRUE(probe->destroyed);
    EXPECT_FALSE(job.isThreadRunning());
    EXPECT_EQ(job.progress(), -1.0);
    gv::AudioJob::Result result;
    EXPECT_FALSE(job.takeResult(result));
    // After another 50 ms the read count has not moved, so the thread really has finished.
    juce::Thread::sleep(50);
    EXPECT_EQ(probe->reads, readsAtStop);
}

TEST_F(AudioJobTest, ASecondFileAbandonsTheFirst)
{
    auto probe = std::make_shared<ReaderProbe>();
    probe->sleepMs = 10;
    gv::AudioJob job;
    // The first job targets row 5; the result checked below must carry the second file's row -1
    // instead.
    ASSERT_TRUE(job.start(scripted(probe, 600.0), block8192(), 5, "first"));
    while (job.progress() <= 0.0)
        juce::Thread::sleep(2);

    const auto second = writeSilence("second.wav", 2, 44100);
    ASSERT_EQ(job.load(formats, second, -1, block8192(), true), gv::AudioRefusal::None);
    // By the time `load` returns, the first analysis has already released its reader.
    EXPECT_TRUE(probe->destroyed);
    const auto result = waitForResult(job);
    EXPECT_EQ(result.trace.name, "second");
    EXPECT_EQ(result.row, -1);
    // Gives any late result from the first analysis time to show up before checking that none
    // exists.
    juce::Thread::sleep(100);
    gv::AudioJob::Result more;
    EXPECT_FALSE(job.takeResult(more));
}

TEST_F(AudioJobTest, AJobThatDoesNotStopInTimeKeepsItsFileAndRefusesTheNext)
{
    auto probe = std::make_shared<ReaderProbe>();
    probe->blockUntilOpened = true;
    gv::AudioJob job;
    ASSERT_TRUE(job.start(scripted(probe, 60.0), block8192(), -1, "stuck"));
    // Waits up to 5 seconds for the thread to be blocked inside its first read.
    ASSERT_TRUE(probe->inRead.wait(5000));

    const auto next = writeSilence("next.wav", 2, 44100);
    // The blocked read outlasts the job's stop limit, so the new file is refused and the old
    // reader stays alive.
    EXPECT_EQ(job.load(formats, next, -1, block8192(), true), gv::AudioRefusal::StillAnalyzing);
    EXPECT_TRUE(job.isThreadRunning());
    EXPECT_FALSE(probe->destroyed);

    // Once the read returns, the abandoned analysis ends without a result and the next file goes in.
    probe->gate.signal();
    // A single read shows that the abandoned analysis read nothing more once its blocked read
    // returned.
    ASSERT_EQ(job.load(formats, next, -1, block8192(), true), gv::AudioRefusal::None);
    EXPECT_TRUE(probe->destroyed);
    EXPECT_EQ(probe->reads, 1);
    EXPECT_EQ(waitForResult(job).trace.name, "next");
}

TEST_F(AudioJobTest, ADestructorWaitsAtMostItsLimitAndLeavesABlockedReadToFinish)
{
    auto probe = std::make_shared<ReaderProbe>();
    probe->blockUntilOpened = true;
    auto job = std::make_unique<gv::AudioJob>();
    ASSERT_TRUE(job->start(scripted(probe, 60.0), block8192(), -1, "stalled mount"));
    ASSERT_TRUE(probe->inRead.wait(5000));

    const auto start = std::chrono::steady_clock::now();
    // Destroying the job is what is timed.
    job.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Its limit, and not the read's whole time: a loaded machine may wake this thread late, never early.
    EXPECT_GE(waited, std::chrono::milliseconds(gv::AudioJob::kStopTimeoutMs - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(2 * gv::AudioJob::kStopTimeoutMs));
    EXPECT_FALSE(probe->destroyed); // still in use by the blocked read

    // The read returns: the orphaned analysis ends by itself and releases its reader.
    probe->gate.signal();
    // Polls for up to 20 seconds for the orphaned analysis to release its reader.
    for (int i = 0; i < 4000 && !probe->destroyed; ++i)
        juce::Thread::sleep(5);
    EXPECT_TRUE(probe->destroyed);
    EXPECT_EQ(probe->reads, 1);
    gv::AudioJob later; // frees the finished orphan when it goes
}

/** Keeps the first `bytes` bytes of a file: a file that was half copied. */
void cutFile(const juce::File& file, juce::int64 bytes)
{
    // Shrinks the file in place to its first `bytes` bytes.
    std::filesystem::resize_file(file.getFullPathName().toStdString(), (std::uintmax_t) bytes);
}

TEST_F(AudioJobTest, TruncatedFilesAreReadOnlyAsFarAsTheyHoldAudio)
{
    // Ten seconds: 441,000 frames.
    const int frames = 10 * 44100;
    const auto tone = [](int, int i) { return (float) (0.1 * std::sin(2.0 * kPi * 1000.0 * i / 44100.0)); };
    const struct
    {
        const char* label;
        std::function<juce::File()> make;
        juce::int64 claimed, present;
    } cases[]{
        {"cut in the middle of its data",
         [&]
         {
             const auto f = writeWav("cut.wav", 2, 44100.0, frames, tone); // 24-bit stereo: 6 bytes a frame
             // 264,600 bytes of data are 44,100 whole 6-byte frames. The 5 extra bytes are less
             // than one frame, so exactly 44,100 frames are present.
             cutFile(f, dataStart(f) + 44100 * 6 + 5);                     // one second and a part frame
             return f;
         },
         frames, 44100},
        {"header only",
         [&]
         {
             const auto f = writeWav("header.wav", 2, 44100.0, frames, tone);
             cutFile(f, dataStart(f));
             return f;
         },
         frames, 0},
        {"data chunk claiming more than 2^31 bytes",
         [&] { return writeClaimedLength("huge.wav", (juce::int64) 600000000); }, 600000000, 100},
        {"whole file", [&] { return writeWav("whole.wav", 2, 44100.0, 44100, tone); }, 44100, 44100},
    };

    for (const auto& c : cases)
    {
        // The reader's length counts the frames actually present, while claimedLength keeps what
        // the header said.
        const auto opened = gv::openAudioFile(formats, c.make());
        ASSERT_NE(opened.reader, nullptr) << c.label;
        EXPECT_EQ(opened.claimedLength, c.claimed) << c.label;
        EXPECT_EQ(opened.reader->lengthInSamples, c.present) << c.label;
        // A file counts as truncated exactly when fewer frames are present than claimed.
        EXPECT_EQ(opened.truncated(), c.present < c.claimed) << c.label;
    }

    // LOAD AUDIO measures the second that is there at its true level, not diluted by made-up silence.
    const auto whole = gv::AudioJob::open(formats, dir.getChildFile("whole.wav"), block8192());
    const auto cut = gv::AudioJob::open(formats, dir.getChildFile("cut.wav"), block8192());
    ASSERT_EQ(cut.refusal, gv::AudioRefusal::None);
    const auto a = gv::AudioJob::analyse(*whole.reader, block8192(), [](double) { return true; });
    const auto b = gv::AudioJob::analyse(*cut.reader, block8192(), [](double) { return true; });
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NEAR(b->meta.seconds, 1.0, 0.1);
    EXPECT_NEAR(maxOf(b->db), maxOf(a->db), 0.1);
    // A header with no frames present is refused like a file with no samples.
    EXPECT_EQ(gv::AudioJob::open(formats, dir.getChildFile("header.wav"), block8192()).refusal,
              gv::AudioRefusal::CouldNotRead);
}

TEST_F(AudioJobTest, AFlacCutInTheMiddleIsReadOnlyAsFarAsItsWholeFrames)
{
    // A steady tone packs into frames of about equal size, so half the bytes hold about half the audio.
    const int frames = 10 * 44100;
    const auto tone = [](int, int i) { return (float) (0.1 * std::sin(2.0 * kPi * 1000.0 * i / 44100.0)); };
    juce::FlacAudioFormat flac;
    const auto whole = writeAudio(flac, "whole.flac", 2, 44100.0, frames, 16, tone);
    const auto cut = writeAudio(flac, "cut.flac", 2, 44100.0, frames, 16, tone);
    // Half the bytes are kept, which cuts through the middle of a FLAC frame.
    cutFile(cut, cut.getSize() / 2);

    const auto wholeOpened = gv::openAudioFile(formats, whole);
    ASSERT_NE(wholeOpened.reader, nullptr);
    EXPECT_EQ(wholeOpened.reader->lengthInSamples, frames);
    EXPECT_FALSE(wholeOpened.truncated());

    const auto cutOpened = gv::openAudioFile(formats, cut);
    ASSERT_NE(cutOpened.reader, nullptr);
    // The claimed length comes from the FLAC stream's stated frame count.
    EXPECT_EQ(cutOpened.claimedLength, frames);
    EXPECT_TRUE(cutOpened.truncated());
    const auto present = cutOpened.reader->lengthInSamples;
    // Half the bytes should hold between 40 % and 60 % of the frames.
    EXPECT_GT(present, frames * 4 / 10);
    EXPECT_LT(present, frames * 6 / 10);

    // LOAD AUDIO measures the audio that is there at its true level.
    const auto a = gv::AudioJob::open(formats, whole, block8192());
    const auto b = gv::AudioJob::open(formats, cut, block8192());
    ASSERT_EQ(b.refusal, gv::AudioRefusal::None);
    const auto full = gv::AudioJob::analyse(*a.reader, block8192(), [](double) { return true; });
    const auto part = gv::AudioJob::analyse(*b.reader, block8192(), [](double) { return true; });
    ASSERT_TRUE(full.has_value() && part.has_value());
    // The analysed duration follows the frames present, not the claimed length.
    EXPECT_NEAR(part->meta.seconds, (double) present / 44100.0, 0.05);
    EXPECT_NEAR(maxOf(part->db), maxOf(full->db), 0.1);
}

} // namespace
