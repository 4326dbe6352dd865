#include "AudioJob.h"

#include "../analysis/CurveHelpers.h"
#include "../analysis/MetaTokens.h"
#include "../analysis/Spectrum.h"
#include "TraceFunctions.h"
#include "TraceGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace gv
{

namespace
{
constexpr double kIntScale = 1.0 / 2147483648.0; // 2^-31

int sizeIndexOf(const ViewSettings& settings)
{
    return std::clamp(settings.resolution, 0, (int) Spectrum::kSizes.size() - 1);
}

/** The long-term average of one analyser on the grid; points above its last band have no data. */
std::vector<double> averageCurve(const Spectrum& spectrum)
{
    std::vector<double> curve((size_t) kGridPoints, kNoData);
    const int bands = std::min((int) spectrum.bands.size(), kGridPoints);
    for (int j = 0; j < bands; ++j)
        curve[(size_t) j] = spectrum.value(SpecType::Avg, j);
    return curve;
}
} // namespace

const AudioJobText& refusalText(AudioRefusal refusal)
{
    switch (refusal)
    {
        case AudioRefusal::None:
            return kAnalyzingText;
        case AudioRefusal::MonoOrStereo:
            return kMonoOrStereoText;
        case AudioRefusal::TooShort:
            return kAudioTooShortText;
        case AudioRefusal::TooLong:
            return kAudioTooLongText;
        case AudioRefusal::NoFreeRows:
            return kNoFreeRowsText;
        case AudioRefusal::StillAnalyzing:
            return kStillAnalyzingText;
        case AudioRefusal::CouldNotRead:
            break;
    }
    return kCouldNotReadAudioText;
}

namespace
{
/** Workers whose read did not stop in time. Reachable from here until a later destructor finds them
    finished and frees them; one that never finishes stays for the life of the process. The list exists
    only while it holds one: a host may unload the plug-in and load it again, and a list made for every
    load would be left behind by each. */
std::mutex orphansLock;
std::vector<juce::Thread*>* orphans = nullptr;

void freeFinishedOrphans()
{
    std::vector<juce::Thread*> finished;
    {
        const std::lock_guard<std::mutex> lock(orphansLock);
        if (orphans == nullptr)
            return;
        auto running = std::partition(orphans->begin(), orphans->end(),
                                      [](juce::Thread* t) { return t->isThreadRunning(); });
        finished.assign(running, orphans->end());
        orphans->erase(running, orphans->end());
        if (orphans->empty())
        {
            delete orphans;
            orphans = nullptr;
        }
    }
    for (auto* t : finished)
        delete t;
}
} // namespace

AudioJob::AudioJob() : worker(std::make_unique<Worker>()) {}

AudioJob::~AudioJob()
{
    worker->signalThreadShouldExit();
    if (!worker->waitForThreadToExit(kStopTimeoutMs))
    {
        const std::lock_guard<std::mutex> lock(orphansLock);
        if (orphans == nullptr)
            orphans = new std::vector<juce::Thread*>();
        orphans->push_back(worker.release());
    }
    freeFinishedOrphans();
}

void AudioJob::registerFormats(juce::AudioFormatManager& formats)
{
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    formats.registerFormat(new juce::FlacAudioFormat(), false);
}

AudioJob::Opened AudioJob::open(const juce::AudioFormatManager& formats, const juce::File& file,
                                const ViewSettings& settings)
{
    Opened opened;
    auto reader = openAudioFile(formats, file).reader;
    if (reader == nullptr)
        return opened;

    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    if (!(rate > 0.0) || !std::isfinite(rate) || reader->numChannels < 1 || length <= 0)
        return opened;
    if (reader->numChannels > 2)
        opened.refusal = AudioRefusal::MonoOrStereo;
    else if (length < Spectrum::kSizes[(size_t) sizeIndexOf(settings)])
        opened.refusal = AudioRefusal::TooShort;
    else if ((double) length / rate > kMaxSeconds)
        opened.refusal = AudioRefusal::TooLong;
    else
    {
        opened.refusal = AudioRefusal::None;
        opened.reader = std::move(reader);
    }
    return opened;
}

std::string AudioJob::nameFor(const juce::File& file)
{
    return clipName(file.getFileNameWithoutExtension().toStdString(), kMaxNameChars);
}

std::optional<Trace> AudioJob::analyse(juce::AudioFormatReader& reader, const ViewSettings& settings,
                                       const std::function<bool(double)>& carryOn)
{
    const bool stereo = reader.numChannels > 1;
    const int channels = stereo ? 2 : 1;
    const int sizeIndex = sizeIndexOf(settings);
    const int window = std::clamp(settings.window, 0, kNumWindows - 1);

    std::array<Spectrum, 2> spectra;
    for (int c = 0; c < channels; ++c)
    {
        auto& s = spectra[(size_t) c];
        s.sizeIndex = sizeIndex;
        s.window = window;
        s.overlap = std::isfinite(settings.overlap) ? std::clamp(settings.overlap, 0.0, 95.0) : 75.0;
        s.prepare(reader.sampleRate);
    }

    Trace trace;
    trace.meta.origin = TraceOrigin::Audio;
    trace.meta.type = kSpecTypeTokens[(size_t) SpecType::Avg];
    trace.meta.window = kWindowTokens[(size_t) window];
    trace.meta.channel = stereo ? "L+R" : "MONO";
    trace.meta.block = Spectrum::kSizes[(size_t) sizeIndex];
    trace.meta.samplerate = reader.sampleRate;

    std::array<std::vector<int>, 2> raw;
    std::array<std::vector<float>, 2> samples;
    for (int c = 0; c < channels; ++c)
    {
        raw[(size_t) c].resize((size_t) kChunkSamples);
        samples[(size_t) c].resize((size_t) kChunkSamples);
    }
    int* destinations[2] = {raw[0].data(), raw[1].data()};

    const juce::int64 total = reader.lengthInSamples;
    bool failed = false;
    for (juce::int64 position = 0; position < total;)
    {
        const int count = (int) std::min<juce::int64>(kChunkSamples, total - position);
        if (!reader.read(destinations, channels, position, count, false))
        {
            failed = true;
            break;
        }
        for (int c = 0; c < channels; ++c)
        {
            const int* in = raw[(size_t) c].data();
            float* out = samples[(size_t) c].data();
            if (reader.usesFloatingPointData)
                std::memcpy(out, in, (size_t) count * sizeof(float));
            else
                for (int i = 0; i < count; ++i)
                    out[i] = (float) (in[i] * kIntScale);
            for (int i = 0; i < count; ++i)
                if (!std::isfinite(out[i]))
                    out[i] = 0.0f;
            spectra[(size_t) c].push(out, count);
        }
        position += count;
        if (!carryOn((double) position / (double) total))
            return std::nullopt;
    }

    const double seconds =
        stereo ? std::max(spectra[0].totalSeconds, spectra[1].totalSeconds) : spectra[0].totalSeconds;
    if (!failed && seconds > 0.0)
    {
        trace.meta.seconds = seconds;
        trace.db = stereo ? combineEnergy(averageCurve(spectra[0]), averageCurve(spectra[1]))
                          : averageCurve(spectra[0]);
    }
    return trace;
}

AudioRefusal AudioJob::load(const juce::AudioFormatManager& formats, const juce::File& file, int row,
                            const ViewSettings& viewSettings, bool blankRowFree)
{
    auto opened = open(formats, file, viewSettings);
    if (opened.refusal != AudioRefusal::None)
        return opened.refusal;

    const bool firstBlank = row < 0 || row >= kMaxTraces;
    if (firstBlank && !blankRowFree)
        return AudioRefusal::NoFreeRows;

    if (!start(std::move(opened.reader), viewSettings, row, nameFor(file)))
        return AudioRefusal::StillAnalyzing;
    return AudioRefusal::None;
}

bool AudioJob::start(std::unique_ptr<juce::AudioFormatReader> newReader, const ViewSettings& viewSettings,
                     int row, const std::string& newName)
{
    if (newReader == nullptr || !stop())
        return false;

    auto& w = *worker;
    w.reader = std::move(newReader);
    w.settings = viewSettings;
    w.targetRow = row >= 0 && row < kMaxTraces ? row : -1;
    w.name = newName;
    w.progressValue = 0.0;
    if (w.startThread(juce::Thread::Priority::low))
        return true;

    w.reader.reset();
    w.progressValue = -1.0;
    return false;
}

bool AudioJob::stop(int timeoutMs)
{
    auto& w = *worker;
    w.signalThreadShouldExit();
    if (!w.waitForThreadToExit(timeoutMs))
        return false;

    w.reader.reset();
    w.progressValue = -1.0;
    const juce::SpinLock::ScopedLockType lock(w.resultLock);
    w.ready = false;
    w.result = Result();
    return true;
}

bool AudioJob::takeResult(Result& out)
{
    auto& w = *worker;
    const juce::SpinLock::ScopedLockType lock(w.resultLock);
    if (!w.ready)
        return false;
    out = std::move(w.result);
    w.result = Result();
    w.ready = false;
    return true;
}

void AudioJob::Worker::run()
{
    if (reader == nullptr)
        return;

    auto trace = analyse(*reader, settings,
                         [this](double fraction)
                         {
                             progressValue = fraction;
                             return !threadShouldExit();
                         });
    reader.reset();
    if (!trace.has_value() || threadShouldExit())
        return;

    trace->name = name;
    {
        const juce::SpinLock::ScopedLockType lock(resultLock);
        result.trace = std::move(*trace);
        result.row = targetRow;
        ready = true;
    }
    progressValue = -1.0;
}

} // namespace gv
