// The traces panel's file actions with real files: the names and folders it proposes, row and set
// files written and read through it, audio files chosen or dropped, and bad files, each with its message
// and without touching a row.

#include "TracesTestSupport.h"
#include "traces/TraceFiles.h"
#include "traces/TraceText.h"

#include <cstring>
#include <filesystem>

using namespace gvtest;

namespace
{

/** A 16-bit stereo WAV at 44.1 kHz whose header claims `frames` frames; the file is made that long
    without writing its (silent) samples. */
juce::File writeLongWav(const juce::File& file, juce::int64 frames)
{
    juce::WavAudioFormat wav;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> silence(2, 100);
        silence.clear();
        writer->writeFromAudioSampleBuffer(silence, 0, 100);
    }
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    auto* data = static_cast<unsigned char*>(bytes.getData());
    for (size_t pos = 12; pos + 8 <= bytes.getSize();)
    {
        const auto size = juce::ByteOrder::littleEndianInt(data + pos + 4);
        if (std::memcmp(data + pos, "data", 4) == 0)
        {
            const auto claimed = (juce::uint32)(frames * 4);
            for (int b = 0; b < 4; ++b)
            {
                data[pos + 4 + (size_t) b] = (unsigned char) (claimed >> (8 * b));
                data[4 + (size_t) b] = (unsigned char) (((juce::uint32) pos + claimed) >> (8 * b));
            }
            file.replaceWithData(bytes.getData(), bytes.getSize());
            std::filesystem::resize_file(file.getFullPathName().toStdString(),
                                         (std::uintmax_t) pos + 8 + (std::uintmax_t) frames * 4);
            return file;
        }
        pos += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk";
    return file;
}

} // namespace

TEST(TracesFiles, SavingARowProposesALegalNameInTheTraceFolder)
{
    Preferences restore;
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 0, "Mix: v2/final?*"));
    a.store().setTrace(6, flatTrace(-20.0));
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;

    a.dialogs.answer = folder.file("mix");
    choose(panel.rowMenu({0, -1}), utf8("SAVE\xE2\x80\xA6"));
    ASSERT_EQ(a.dialogs.requests.size(), 1u);
    const auto& request = a.dialogs.requests[0];
    EXPECT_EQ(request.title, "Save the trace");
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.wildcard, "*.gvh");
    EXPECT_EQ(request.initial, gv::traceFolder().getChildFile("Mix v2final.gvh"));
    EXPECT_TRUE(gv::traceFolder().isDirectory()) << "made before the dialog opens";
    ASSERT_TRUE(folder.file("mix.gvh").existsAsFile()) << "the extension is added when none was typed";
    EXPECT_EQ(gv::readTraceFile(folder.file("mix.gvh")).front().name, "Mix: v2/final?*");

    ui::setLangEn(false);
    choose(panel.rowMenu({6, -1}), utf8("GUARDAR\xE2\x80\xA6"));
    ui::setLangEn(true);
    ASSERT_EQ(a.dialogs.requests.size(), 2u);
    EXPECT_EQ(a.dialogs.requests[1].title, "Guardar la huella");
    EXPECT_EQ(a.dialogs.requests[1].initial.getFileName(), "HUELLA 7.gvh");

    // A file that cannot be written says so; a cancelled dialog does nothing.
    a.dialogs.answer = juce::File("/proc/grivo/cannot.gvh");
    choose(panel.rowMenu({0, -1}), utf8("SAVE\xE2\x80\xA6"));
    EXPECT_EQ(panel.message(), "Could not save the file");
    panel.say({}, 0, false);
    a.dialogs.answer = juce::File();
    choose(panel.rowMenu({0, -1}), utf8("SAVE\xE2\x80\xA6"));
    EXPECT_TRUE(panel.message().isEmpty());
}

TEST(TracesFiles, SetsSaveEveryRowWithDataAndLoadIntoTheFreeRows)
{
    Preferences restore;
    TracesInstance a;
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;

    choose(panel.setMenu(), utf8("SAVE SET\xE2\x80\xA6"));
    EXPECT_EQ(panel.message(), "No traces to save");
    EXPECT_TRUE(a.dialogs.requests.empty());

    for (int r = 0; r < 5; ++r)
        a.store().setTrace(r * 2, flatTrace(-10.0 - r, r % 2, "Set " + std::to_string(r)));
    a.dialogs.answer = folder.file("five.gvhs");
    choose(panel.setMenu(), utf8("SAVE SET\xE2\x80\xA6"));
    ASSERT_EQ(a.dialogs.requests.size(), 1u);
    EXPECT_EQ(a.dialogs.requests[0].initial,
              gv::traceFolder().getChildFile(juce::Time::getCurrentTime().formatted("%Y-%m-%d") + ".gvhs"));
    const auto saved = gv::readTraceFile(folder.file("five.gvhs"));
    ASSERT_EQ(saved.size(), 5u);
    EXPECT_EQ(saved[4].name, "Set 4");

    // Into an instance with three free rows.
    TracesInstance b;
    for (int r = 0; r < gv::kMaxTraces; ++r)
        if (r != 3 && r != 20 && r != 40)
            b.store().setTrace(r, flatTrace(-50.0));
    b.openWindow();
    const auto before = b.rows();
    b.dialogs.answer = folder.file("five.gvhs");
    choose(b.panel().setMenu(), utf8("LOAD SET\xE2\x80\xA6"));
    EXPECT_EQ(b.dialogs.requests[0].wildcard, "*.gvhs;*.trazas");
    EXPECT_EQ(b.panel().message(), "Loaded 3 of 5: no free rows left");
    const auto after = b.rows();
    EXPECT_EQ(after[3].name, "Set 0");
    EXPECT_EQ(after[20].name, "Set 1");
    EXPECT_EQ(after[40].name, "Set 2");
    EXPECT_EQ(after[20].colour, 20 % 8) << "a receiving row keeps its colour";
    EXPECT_EQ(after[0], before[0]);

    ui::setLangEn(false);
    EXPECT_EQ(b.panel().message(), utf8("Cargadas 3 de 5: no hay m\xC3\xA1s filas libres"));
    ui::setLangEn(true);
}

TEST(TracesFiles, BadFilesSayWhyAndChangeNoRow)
{
    TracesInstance a;
    a.store().setTrace(0, flatTrace(-20.0, 1, "Keep"));
    a.openWindow();
    auto& panel = a.panel();
    TestFolder folder;

    // A set cut off before its first data line.
    const auto set = folder.file("cut.gvhs");
    const auto whole = gv::setText({flatTrace(-10.0, 0, "A"), flatTrace(-11.0, 0, "B")});
    set.replaceWithText(whole.substr(0, whole.find("# hz dB")));
    // Bytes that are not text.
    const auto binary = folder.file("noise.gvh");
    juce::MemoryBlock bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append("\x00\xff\x13\x80", 4);
    binary.replaceWithData(bytes.getData(), bytes.getSize());
    // A text file named as audio, and a file whose header claims 31 minutes.
    const auto notAudio = folder.file("notes.wav");
    notAudio.replaceWithText("1 2 3\nnot audio\n");
    const auto longWav = writeLongWav(folder.file("long.wav"), (juce::int64) 31 * 60 * 44100);

    const auto before = a.rows();
    const struct
    {
        const char* what;
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {"truncated set",
         [&]
         {
             a.dialogs.answer = set;
             choose(panel.setMenu(), utf8("LOAD SET\xE2\x80\xA6"));
         },
         "Not a trace file"},
        {"binary row file",
         [&]
         {
             a.dialogs.answer = binary;
             choose(panel.rowMenu({0, -1}), utf8("LOAD\xE2\x80\xA6"));
         },
         "Not a trace file"},
        {"text dropped on a row",
         [&]
         {
             const auto at = panel.getLocalPoint(&a.row({0, -1}), juce::Point<int>(300, 20));
             ASSERT_TRUE(panel.isInterestedInFileDrag({notAudio.getFullPathName()}));
             panel.filesDropped({notAudio.getFullPathName()}, at.x, at.y);
         },
         "Could not read the audio"},
        {"31 minutes",
         [&]
         {
             a.dialogs.answer = longWav;
             panel.chooseAudio();
             pumpMessages(20);
         },
         "The audio is longer than 30 min: not loaded"},
    };
    for (const auto& c : cases)
    {
        panel.say({}, 0, false);
        c.action();
        EXPECT_EQ(panel.message(), c.message) << c.what;
        EXPECT_EQ(a.processor().audioProgress(), -1.0) << c.what;
        EXPECT_EQ(a.rows(), before) << c.what;
    }
    EXPECT_FALSE(panel.isInterestedInFileDrag({folder.file("notes.txt").getFullPathName()}))
        << "only audio files are taken by a drop";
    EXPECT_EQ(a.dialogs.requests.back().wildcard, "*.wav;*.bwf;*.aiff;*.aif;*.flac");
    EXPECT_EQ(a.dialogs.requests.back().initial,
              juce::File::getSpecialLocation(juce::File::userMusicDirectory));
}

TEST(TracesFiles, AForeignFileOfAnyLengthIsResampledOntoTheGrid)
{
    // 300 points are no fault of a trace file: any list of frequency-level pairs reads as a curve.
    TracesInstance a;
    a.openWindow();
    TestFolder folder;
    const auto file = folder.file("300 points.gvh");
    juce::String text;
    for (int i = 0; i < 300; ++i)
    {
        const double hz = 20.0 * std::pow(1000.0, i / 299.0);
        text << juce::String(hz, 3) << " " << juce::String(-20.0 - 10.0 * std::log10(hz / 20.0), 2) << "\n";
    }
    file.replaceWithText(text);

    a.dialogs.answer = file;
    choose(a.panel().rowMenu({2, -1}), utf8("LOAD\xE2\x80\xA6"));
    const auto row = a.rows()[2];
    ASSERT_EQ(row.db.size(), (size_t) gv::kGridPoints);
    EXPECT_EQ(row.name, "300 points");
    EXPECT_EQ(row.meta.origin, gv::TraceOrigin::File);
    for (int j = 0; j < gv::kGridPoints; ++j)
    {
        const double hz = gv::gridFrequency(j);
        if (hz < 20.5 || hz > 19500.0)
            continue;
        EXPECT_NEAR(row.db[(size_t) j], -20.0 - 10.0 * std::log10(hz / 20.0), 0.02) << hz;
    }
    EXPECT_TRUE(a.panel().message().isEmpty());
}
