/*
 * Measures the input on the audio thread (true peak, loudness, and a ring of short-term loudness
 * values called the radar), copies every block into a FIFO for the analysis thread, and can blend
 * a band-pass "listen" filter into the output. View and warning settings live under
 * `settingsMutex`. Each setter sanitises the value, stores it, and posts it to the analysis. State
 * save and load, undo, redo, A/B and presets all pass through `settingsTree` and `fromTree`, and
 * they keep the current freeze flag. Meter and radar resets are raised as flags from other threads
 * and acted on by the audio thread at the start of its next block.
 */
#include "PluginProcessor.h"

#include "GlobalSettings.h"
#include "PluginEditor.h"
#include "Presets.h"
#include "SettingsTree.h"
#include "StateBlock.h"
#include "UiPrefs.h"
#include "analysis/ScopedFlushDenormals.h"
#include "traces/TraceFiles.h"
#include "traces/TraceFunctions.h"
#include "traces/TraceState.h"

#include <cmath>
#include <limits>

namespace
{
// The listen gain ramps between dry and filtered over this time; at 48 kHz the step is 1/480 per
// sample, so a full fade takes 480 samples.
constexpr double kListenFadeSeconds = 0.01;

/** Non-finite samples count as silence for every measurement; the buffer itself keeps them. */
inline float measurable(float x) noexcept
{
    // The comparison is false for infinity and for NaN (every NaN comparison is false), so both
    // become 0.
    return std::abs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

/** True when every sample of both channels is zero. */
inline bool isSilence(const float* left, const float* right, int n) noexcept
{
    // Negative zero compares equal to 0.0f, so it counts as silence; for mono input both pointers
    // are the same channel.
    for (int i = 0; i < n; ++i)
        if (left[i] != 0.0f || right[i] != 0.0f)
            return false;
    return true;
}

inline float linearToDb(float linear) noexcept
{
    // Zero or negative input gives the -240 dB floor, the same value `resetMeters` publishes for
    // the held peak; 0.5 gives about -6.02 dB.
    return linear > 0.0f ? 20.0f * std::log10(linear) : -240.0f;
}

int samplesPerRadarSlot(int radarMinutes, double sampleRate)
{
    // Spreads the chosen number of minutes evenly over the ring's slots; a zero or non-positive
    // rate or length still yields at least one sample per slot.
    const double samples = radarMinutes * 60.0 * sampleRate / gv::AnalysisThread::kRadarSlots;
    return juce::jmax(1, (int) std::lround(samples));
}
} // namespace

GrivoAudioProcessor::GrivoAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      registry(gvr::Registry::shared())
{
    // These callbacks let the trace store reach the analysis thread without knowing it;
    // `captureRow` reads a fresh snapshot each time to learn which row a capture is writing.
    store.bumpGeneration = [this] { return ++analysis.requestGeneration; };
    store.requestAbandon = [this](int row) { requestTrace({row, -1}, gv::TraceRequest::Abandon, -1, {}); };
    store.takeResults = [this] { return analysis.takeTraceResults(); };
    store.captureRow = [this]
    {
        gv::Snapshot snapshot;
        analysis.readSnapshot(snapshot, -1);
        return (int) snapshot.captureRef.row;
    };
    store.langEn = [] { return ui::langEn(); };
    gv::AudioJob::registerFormats(formats);

    // Saved user defaults are applied before the instance registers, so its first reported
    // settings are already those defaults.
    if (const auto defaults = gv::loadUserDefaults(); defaults.isValid())
        fromTree(defaults);
    // The id returned here is the handle later used for renaming and removal.
    instanceId = registry->add(this);
    starFollow.start();
}

GrivoAudioProcessor::~GrivoAudioProcessor()
{
    // Leaves the registry before stopping the audio-file job.
    registry->remove(instanceId);
    audioJob.stop();
}

juce::AudioProcessorEditor* GrivoAudioProcessor::createEditor()
{
    return new GrivoAudioProcessorEditor(*this);
}

bool GrivoAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output must match, so mono-in with stereo-out is refused.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void GrivoAudioProcessor::prepareToPlay(double newSampleRate, int)
{
    // No processing adds delay; the listen filter works sample by sample in place.
    setLatencySamples(0);

    // At a rate <= 0 the meter stops measuring rather than going on at the old rate.
    loudness.prepare(newSampleRate);
    for (auto& detector : truePeak)
        detector.prepare(newSampleRate);

    truePeakHeld = 0.0f;
    blockTruePeak = 0.0f;
    // A reset requested before preparation is discarded, since the meters were just prepared
    // afresh.
    meterReset.exchange(false);
    sampleRate = newSampleRate;
    radarCounter = 0;
    listenGain = 0.0;
    listenFilter = {};

    const auto v = currentView();
    const auto w = currentWarnings();
    // The slot length depends on the rate, so it is recomputed here as well as whenever the radar
    // minutes change.
    radarSamplesPerSlot.exchange(samplesPerRadarSlot(v.radarMin, newSampleRate));
    analysis.clearRadar();
    // The mailbox is told whether the input has more than one channel.
    analysis.meterMailbox.clear(getTotalNumInputChannels() > 1);

    analysis.postView(v);
    analysis.postWarnings(w);
    // The current settings are posted before the analysis prepares for the new rate.
    analysis.prepareToPlay(newSampleRate);
}

void GrivoAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Denormal flushing lasts for the whole block, including the listen filter.
    const gv::ScopedFlushDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    // Output channels with no matching input are zeroed rather than left holding whatever the host
    // passed in.
    for (int ch = numInputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, numSamples);

    const int numChannels = juce::jmin(buffer.getNumChannels(), numInputs);
    // With no input channel or an empty block, nothing is measured or sent to the FIFO.
    if (numChannels < 1 || numSamples < 1)
        return;

    const bool stereo = numChannels >= 2;
    const float* left = buffer.getReadPointer(0);
    // Mono input reads channel 0 as both sides, so the FIFO gets identical left and right samples.
    const float* right = buffer.getReadPointer(stereo ? 1 : 0);
    auto& mailbox = analysis.meterMailbox;
    mailbox.stereoInput.exchange(stereo);

    // Resets are carried out here, on the audio thread, so the loudness and peak state is only
    // ever changed by this thread.
    if (meterReset.exchange(false))
    {
        loudness.reset();
        truePeakHeld = 0.0f;
        analysis.clearRadar();
        radarCounter = 0;
    }
    if (radarReset.exchange(false))
    {
        analysis.clearRadar();
        radarCounter = 0;
    }

    const int32_t slotLength = radarSamplesPerSlot.load(std::memory_order_relaxed);
    // The silence shortcut applies only when the analysis allows it and the whole block is zero.
    const bool silent = analysis.usesSilenceShortcuts() && isSilence(left, right, numSamples);
    const float blockMax = silent ? measureSilence(stereo, numSamples, slotLength)
                                  : measureSamples(left, right, stereo, numSamples, slotLength);
    // The held peak only rises, and falls only when a reset clears it.
    truePeakHeld = juce::jmax(truePeakHeld, blockMax);
    blockTruePeak = blockMax;

    // A RESET that arrived during this block wins over the values measured before it.
    if (!meterReset.load())
    {
        mailbox.blockPeakDb.exchange(linearToDb(blockMax));
        mailbox.maxPeakDb.exchange(linearToDb(truePeakHeld));
        mailbox.momentaryLufs.exchange((float) loudness.momentary());
        mailbox.shortTermLufs.exchange((float) loudness.shortTerm());
        mailbox.integratedLufs.exchange((float) loudness.integrated());
    }

    pushToFifo(left, right, numSamples);

    // The filter keeps running after listening is switched off until the gain has faded to zero.
    if (listening.load(std::memory_order_relaxed) || listenGain > 0.0)
        runListenFilter(buffer, numChannels, numSamples);
}

float GrivoAudioProcessor::measureSamples(const float* left, const float* right, bool stereo, int numSamples,
                                          int32_t slotLength) noexcept
{
    float blockMax = 0.0f;
    // `radarCounter` persists across blocks, so a slot can span block boundaries; with a slot
    // length of 1000 and the counter at 998, the slot is written on the block's second sample.
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = measurable(left[i]);
        // Mono feeds zero as the right side to the loudness meter and skips the second true-peak
        // detector.
        const float r = stereo ? measurable(right[i]) : 0.0f;

        float p = truePeak[0].push(l);
        if (stereo)
            p = juce::jmax(p, truePeak[1].push(r));
        blockMax = juce::jmax(blockMax, p);

        loudness.push(l, r);
        if (++radarCounter >= slotLength)
            writeRadarSlot();
    }
    return blockMax;
}

float GrivoAudioProcessor::measureSilence(bool stereo, int numSamples, int32_t slotLength) noexcept
{
    // The same measurements as sample by sample, each taking its shortcut for zeros; the loudness
    // advances from radar slot to radar slot, so that every slot gets the short-term value of its sample.
    float blockMax = truePeak[0].pushSilence(numSamples);
    if (stereo)
        blockMax = juce::jmax(blockMax, truePeak[1].pushSilence(numSamples));
    for (int i = 0; i < numSamples;)
    {
        // Advances to the next slot boundary or the end of the block: with a slot length of 1000,
        // the counter at 700 and 512 samples, it takes 300 (writing a slot), then 212. The
        // `jmax(1, …)` keeps the loop moving when the counter is already at or past the slot
        // length.
        const int take = juce::jmin(numSamples - i, juce::jmax(1, slotLength - radarCounter));
        loudness.pushSilence(take);
        radarCounter += take;
        i += take;
        if (radarCounter >= slotLength)
            writeRadarSlot();
    }
    return blockMax;
}

void GrivoAudioProcessor::writeRadarSlot() noexcept
{
    // The slot value is stored before the write index is advanced, so a reader that sees the new
    // index also finds the value behind it.
    radarCounter = 0;
    const int32_t slot = analysis.radarWrite.load(std::memory_order_relaxed);
    analysis.radarRing[(size_t) slot].store((float) loudness.shortTerm(), std::memory_order_relaxed);
    analysis.radarWrite.exchange((slot + 1) % gv::AnalysisThread::kRadarSlots);
}

void GrivoAudioProcessor::pushToFifo(const float* left, const float* right, int numSamples) noexcept
{
    auto& fifo = analysis.fifo;
    // Only what fits is copied; when the FIFO is short of space, the tail of the block is dropped
    // and counted below.
    const int copied = juce::jmin(numSamples, fifo.getFreeSpace());

    int start1, size1, start2, size2;
    // The free region may wrap past the end of the buffer, hence the two copies for each channel.
    fifo.prepareToWrite(copied, start1, size1, start2, size2);
    std::copy(left, left + size1, analysis.fifoLeft.begin() + start1);
    std::copy(right, right + size1, analysis.fifoRight.begin() + start1);
    std::copy(left + size1, left + size1 + size2, analysis.fifoLeft.begin() + start2);
    std::copy(right + size1, right + size1 + size2, analysis.fifoRight.begin() + start2);
    fifo.finishedWrite(size1 + size2);

    if (numSamples > copied)
        analysis.droppedSamples.fetch_add(numSamples - copied);
}

void GrivoAudioProcessor::runListenFilter(juce::AudioBuffer<float>& buffer, int numChannels,
                                          int numSamples) noexcept
{
    auto& f = listenFilter;
    const double hz = listenHz.load(std::memory_order_relaxed);
    // The centre frequency is held between 20 Hz and 0.45 of the rate, keeping it below Nyquist;
    // at 48 kHz a request for 30 kHz becomes 21.6 kHz.
    const double freq = hz < 20.0 ? 20.0 : juce::jmin(hz, 0.45 * sampleRate);
    const double q = listenQ.load(std::memory_order_relaxed);

    // Coefficients are recomputed only when the frequency or Q has changed since the last block.
    if (freq != f.cachedHz || q != f.cachedQ)
    {
        const double w = juce::MathConstants<double>::twoPi * freq / sampleRate;
        const double alpha = std::sin(w) / (2.0 * q);
        f.b0 = alpha / (1.0 + alpha);
        f.a1 = -2.0 * std::cos(w) / (1.0 + alpha);
        f.a2 = (1.0 - alpha) / (1.0 + alpha);
        f.cachedHz = freq;
        f.cachedQ = q;
    }

    const double fadeStep = 1.0 / (kListenFadeSeconds * sampleRate);
    const double step = listening.load(std::memory_order_relaxed) ? fadeStep : -fadeStep;
    const int channels = juce::jmin(numChannels, 2);
    // With mono, `channels` is 1 and only the first pointer is used.
    std::array<float*, 2> data{{buffer.getWritePointer(0), buffer.getWritePointer(channels - 1)}};

    for (int i = 0; i < numSamples; ++i)
    {
        listenGain = juce::jlimit(0.0, 1.0, listenGain + step);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& s = f.state[(size_t) ch];
            const double x = measurable(data[(size_t) ch][i]);
            // This is a transposed direct-form biquad with b1 = 0 and b2 = -b0: a band-pass whose
            // gain at the centre frequency is 1.
            const double y = f.b0 * x + s[0];
            s[0] = -f.a1 * y + s[1];
            s[1] = -f.b0 * x - f.a2 * y;
            // A crossfade from the dry sample x to the filtered y, driven by the per-sample gain.
            data[(size_t) ch][i] = (float) (x + listenGain * (y - x));
        }
    }

    // Once the output is fully dry, the filter memory is cleared, so the next listen starts
    // without ringing left over from the last one.
    if (listenGain <= 0.0)
        f.state = {};
}

void GrivoAudioProcessor::setListen(double hz, double q, bool on)
{
    listenHz.exchange(hz);
    // Q is kept within 1 to 100 here, while the frequency is limited only where it is used.
    listenQ.exchange(juce::jlimit(1.0, 100.0, q));
    listening.exchange(on);
}

void GrivoAudioProcessor::resetMeters()
{
    // The flag makes the audio thread skip publishing the current block, and publishing the reset
    // values at once lets the display show them before the audio thread acts; the block peak is
    // not reset here.
    meterReset.exchange(true);
    auto& mailbox = analysis.meterMailbox;
    mailbox.momentaryLufs.exchange(-100.0f);
    mailbox.shortTermLufs.exchange(-100.0f);
    mailbox.integratedLufs.exchange(-100.0f);
    mailbox.maxPeakDb.exchange(-240.0f);
    analysis.clearRadar();
    analysis.resetRequest.exchange(true);
}

//======================================================================================================
void GrivoAudioProcessor::setView(const gv::ViewSettings& newView)
{
    // The radar is restarted outside the lock, and only when its minutes actually changed, so
    // other view edits keep the history.
    const auto v = gv::sanitised(newView);
    int oldRadarMin;
    {
        const std::lock_guard<std::mutex> lock(settingsMutex);
        oldRadarMin = view.radarMin;
        view = v;
    }
    if (v.radarMin != oldRadarMin)
        restartRadar(v.radarMin);

    analysis.postView(v);
}

void GrivoAudioProcessor::restartRadar(int radarMinutes) noexcept
{
    radarSamplesPerSlot.exchange(samplesPerRadarSlot(radarMinutes, sampleRate));
    analysis.clearRadar();
    // The audio thread zeroes its slot counter when it sees this flag.
    radarReset.exchange(true);
}

void GrivoAudioProcessor::setWarnings(const gv::WarningSettings& newWarnings)
{
    const auto w = gv::clamped(newWarnings);
    {
        const std::lock_guard<std::mutex> lock(settingsMutex);
        warnings = w;
    }
    analysis.postWarnings(w);
}

gv::ViewSettings GrivoAudioProcessor::currentView() const
{
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return view;
}

gv::WarningSettings GrivoAudioProcessor::currentWarnings() const
{
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return warnings;
}

juce::ValueTree GrivoAudioProcessor::settingsTree() const
{
    return gv::settingsToTree(currentView(), currentWarnings());
}

juce::ValueTree GrivoAudioProcessor::toTree() const
{
    // `toTree` adds the window scale and size; undo, A/B and presets use `settingsTree`, so they
    // never carry the window geometry.
    auto tree = settingsTree();
    tree.setProperty("uiScale", uiScale.load(), nullptr);
    tree.setProperty("uiW", uiW.load(), nullptr);
    tree.setProperty("uiH", uiH.load(), nullptr);
    return tree;
}

void GrivoAudioProcessor::fromTree(const juce::ValueTree& tree)
{
    const juce::Identifier scaleKey{"uiScale"};
    // A missing or non-finite scale keeps the current one, and others are limited to 0.75 to 2
    // (3.0 becomes 2.0); the stored width and height are read only when a scale is present, and
    // default to 0 if absent.
    const double scale = tree.hasProperty(scaleKey) ? (double) tree.getProperty(scaleKey) : uiScale.load();
    uiScale.store(std::isfinite(scale) ? juce::jlimit(0.75, 2.0, scale) : uiScale.load());
    if (tree.hasProperty(scaleKey))
    {
        uiW.store(tree.getProperty("uiW", 0));
        uiH.store(tree.getProperty("uiH", 0));
    }

    auto v = gv::viewFromTree(tree);
    // Freeze is a live action, not a stored setting, so it keeps its current state.
    v.freeze = currentView().freeze;
    setView(v);
    setWarnings(gv::warningsFromTree(tree));
}

void GrivoAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto tree = toTree();

    gv::Snapshot snapshot;
    analysis.readSnapshot(snapshot, -1);
    collectTraceResults();

    auto saved = store.contents();
    auto& rows = saved.rows;

    // A capture in progress is saved with what it has gathered, written into its row exactly as the
    // store will write its result when it is stopped now.
    const auto ref = snapshot.captureRef;
    // A partial capture is included only for a row and section in range and only when it has
    // gathered data; a negative section means a whole pass, which also carries its section layout.
    if (ref.row >= 0 && ref.row < gv::kMaxTraces && ref.section < gv::kMaxSections &&
        !snapshot.capture.empty())
    {
        gv::Trace partial;
        partial.db = snapshot.capture;
        partial.meta = snapshot.captureMeta;
        partial.source = snapshot.captureSource;
        if (ref.section < 0)
            partial.sections = snapshot.passSections;
        gv::putResult(gv::rowAt(rows, ref.row), ref.section, std::move(partial));
    }

    tree.appendChild(gv::tracesToTree(rows, saved.delta, saved.view), nullptr);
    if (const auto xml = tree.createXml())
        copyXmlToBinary(*xml, destData);
}

void GrivoAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // An unreadable block returns early and changes nothing.
    const auto xml = gv::readStateBlock(data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto root = juce::ValueTree::fromXml(*xml);
    fromTree(root);
    auto restored = gv::tracesFromTree(root.getChildWithName(gv::kTracesTreeType));
    store.replaceAll(std::move(restored.rows), restored.delta, restored.view);
    // After the rows are replaced, any running trace work is aborted so it cannot write into the
    // restored rows.
    requestTrace({-1, -1}, gv::TraceRequest::Abort, -1, {});
}

//======================================================================================================
void GrivoAudioProcessor::pushUndo()
{
    // The tree is taken before locking because `settingsTree` locks `settingsMutex` itself, and a
    // `std::mutex` cannot be locked twice by one thread.
    const auto current = settingsTree();
    const std::lock_guard<std::mutex> lock(settingsMutex);
    history.pushUndo(current, gv::SettingsHistory::nowMs());
}

bool GrivoAudioProcessor::undo()
{
    const auto current = settingsTree();
    juce::ValueTree target;
    {
        const std::lock_guard<std::mutex> lock(settingsMutex);
        target = history.undo(current);
    }
    // The new state is applied outside the lock for the same reason: `setView` and `setWarnings`
    // take the mutex.
    if (target.isValid())
        fromTree(target);
    return target.isValid();
}

bool GrivoAudioProcessor::redo()
{
    const auto current = settingsTree();
    juce::ValueTree target;
    {
        const std::lock_guard<std::mutex> lock(settingsMutex);
        target = history.redo(current);
    }
    if (target.isValid())
        fromTree(target);
    return target.isValid();
}

void GrivoAudioProcessor::selectAB(int slot)
{
    const auto current = settingsTree();
    juce::ValueTree target;
    {
        const std::lock_guard<std::mutex> lock(settingsMutex);
        target = history.selectAB(slot, current);
    }
    if (target.isValid())
        fromTree(target);
}

bool GrivoAudioProcessor::savePreset(const juce::String& name)
{
    return gv::savePreset(name, settingsTree());
}

bool GrivoAudioProcessor::loadPreset(const juce::File& file)
{
    const auto tree = gv::loadPreset(file);
    if (!tree.isValid())
        return false;
    // An unreadable preset returns false before an undo step is recorded; a valid one records the
    // current state first, then restores freeze after applying the preset.
    pushUndo();
    const bool frozen = currentView().freeze;
    fromTree(tree);
    auto v = currentView();
    v.freeze = frozen;
    setView(v);
    return true;
}

void GrivoAudioProcessor::factoryPreset()
{
    // Unlike `factory`, this keeps saved user defaults and records an undo step.
    pushUndo();
    gv::ViewSettings v;
    v.freeze = currentView().freeze;
    setView(v);
    setWarnings({});
}

bool GrivoAudioProcessor::canUndo() const
{
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return history.canUndo();
}

bool GrivoAudioProcessor::canRedo() const
{
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return history.canRedo();
}

int GrivoAudioProcessor::activeSlot() const
{
    const std::lock_guard<std::mutex> lock(settingsMutex);
    return history.activeSlot();
}

void GrivoAudioProcessor::saveUserDefaults()
{
    gv::saveUserDefaults(settingsTree());
}

void GrivoAudioProcessor::factory()
{
    gv::clearUserDefaults();
    gv::ViewSettings v;
    v.freeze = currentView().freeze;
    setView(v);
    setWarnings({});
}

//======================================================================================================
void GrivoAudioProcessor::requestTrace(gv::TraceRef ref, gv::TraceRequest request, int source,
                                       const gv::SectionPlan& plan)
{
    analysis.requestTrace(ref, request, source, plan);
}

void GrivoAudioProcessor::collectTraceResults()
{
    // At most one finished audio-file job is taken per call.
    store.collectTraceResults();

    gv::AudioJob::Result result;
    if (!audioJob.takeResult(result))
        return;

    gv::Snapshot snapshot;
    analysis.readSnapshot(snapshot, -1);
    const auto outcome = store.storeAudioResult(result.row, std::move(result.trace), snapshot.captureRef.row,
                                                snapshot.takeRef.row);
    if (outcome != gv::TraceStore::AudioOutcome::Stored)
    {
        // Status 1 means the file gave no curve and 3 covers every other refusal; the counter
        // rises each time, so a repeated status can still be noticed.
        audioStatus.store(outcome == gv::TraceStore::AudioOutcome::NoCurve ? 1 : 3);
        ++audioStatusCount;
    }
}

gv::AudioRefusal GrivoAudioProcessor::loadAudio(const juce::File& file, int row)
{
    const auto v = currentView();
    // A load can proceed when it names a valid row or when the store has a blank row to fill.
    const bool blankRowFree = (row >= 0 && row < gv::kMaxTraces) || store.hasBlankRow();
    return audioJob.load(formats, file, row, v, blankRowFree);
}

bool GrivoAudioProcessor::saveTrace(int row, const juce::File& file) const
{
    // A row that holds nothing, or none at all, writes nothing.
    return gv::saveTrace(store.trace({row, -1}), file);
}

gv::SetLoadCount GrivoAudioProcessor::loadTraceSet(const juce::File& file)
{
    auto found = gv::readTraceFile(file);
    gv::SetLoadCount count;
    count.found = (int32_t) found.size();

    // The rows a running capture or a take of another source will write to stay out of the set.
    gv::Snapshot snapshot;
    analysis.readSnapshot(snapshot, -1);

    // Only the number of traces actually placed is reported, alongside how many the file held.
    count.loaded =
        (int32_t) store.loadSet(std::move(found), snapshot.captureRef.row, snapshot.takeRef.row).size();
    return count;
}

bool GrivoAudioProcessor::cancelAudio()
{
    return audioJob.stop();
}

void GrivoAudioProcessor::updateTrackProperties(const TrackProperties& properties)
{
    registry->rename(instanceId, properties.name.toStdString());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GrivoAudioProcessor();
}
