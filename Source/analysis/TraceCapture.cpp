// The analysis thread's side of making traces from live audio: TAKE, TAKE 2ND and CAPTURE with its
// section passes. Requests arrive through a small queue, results leave through another; everything
// else here is touched by the analysis thread alone (and by prepareToPlay while it is stopped).

#include "../traces/SourceTokens.h"
#include "../traces/TraceGrid.h"
#include "AnalysisThread.h"
#include "CurveHelpers.h"
#include "MetaTokens.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace gv
{

namespace
{
// Clamps the source into the token table's range, so a value below 0 gets the first token and one
// at or past kNumSources gets the last, instead of indexing outside kSourceTokens.
const char* sourceToken(int source)
{
    return kSourceTokens[(size_t) juce::jlimit(0, kNumSources - 1, source)];
}

/** One accumulator of a spectrum as a curve on the trace grid: the mean power per analysis. */
std::vector<double> accumulatorCurve(const Spectrum& s, bool useB)
{
    // Grid points past the spectrum's band count stay kNoData, and bands past the grid are
    // dropped.
    std::vector<double> curve((size_t) kGridPoints, kNoData);
    const double seconds = useB ? s.accSecondsB : s.accSecondsA;
    const int count = useB ? s.accCountB : s.accCountA;
    const size_t bands = std::min(s.bands.size(), curve.size());
    for (size_t j = 0; j < bands; ++j)
    {
        const double sum = useB ? s.bands[j].accB : s.bands[j].accA;
        // The three cases differ: no accumulated time at all gives -200 for every band, time but
        // no analyses gives kNoData, otherwise the mean power in dB floored at -200. Example: sum
        // 0.02 over count 2 gives mean 0.01, so -20 dB.
        if (seconds <= 0.0)
            curve[j] = -200.0;
        else if (count == 0)
            curve[j] = kNoData;
        else
            curve[j] = sum > 0.0 ? std::max(-200.0, 10.0 * std::log10(sum / count)) : -200.0;
    }
    return curve;
}

/** A band curve of a spectrum on the trace grid. */
std::vector<double> gridCurve(const Spectrum& s, SpecType type)
{
    // Same sizing as accumulatorCurve: bands beyond the grid are dropped, grid points beyond the
    // bands stay kNoData.
    std::vector<double> curve((size_t) kGridPoints, kNoData);
    const size_t bands = std::min(s.bands.size(), curve.size());
    for (size_t j = 0; j < bands; ++j)
        curve[j] = s.value(type, (int) j);
    return curve;
}

std::vector<double> onGrid(const std::vector<double>& values)
{
    // Pads with kNoData or truncates, so every curve handed out has exactly kGridPoints values
    // whatever the spectrum size.
    std::vector<double> curve((size_t) kGridPoints, kNoData);
    std::copy_n(values.begin(), std::min(values.size(), curve.size()), curve.begin());
    return curve;
}

std::vector<double> largerOf(std::vector<double> a, const std::vector<double>& b)
{
    // Pointwise maximum over the common length only; any tail of a longer `a` is kept as it was.
    for (size_t j = 0; j < std::min(a.size(), b.size()); ++j)
        a[j] = std::max(a[j], b[j]);
    return a;
}

void zeroAccumulators(Spectrum& s)
{
    // Clears sums, counts and seconds of both accumulators but leaves MAX, AVG and the
    // accumulating flag alone; callers set the flag themselves.
    for (auto& band : s.bands)
        band.accA = band.accB = 0.0;
    s.accCountA = s.accCountB = 0;
    s.accSecondsA = s.accSecondsB = 0.0;
}

void zeroAccumulatorB(Spectrum& s)
{
    // Only the B accumulator, which avgTrace reads for a section (sectionAccumulator true); A
    // keeps running for the whole capture.
    for (auto& band : s.bands)
        band.accB = 0.0;
    s.accCountB = 0;
    s.accSecondsB = 0.0;
}

/** A new measurement starts: MAX, AVG and both accumulators from zero, accumulating from now on. */
void startAccumulating(Spectrum& s)
{
    for (auto& band : s.bands)
    {
        // MAX restarts at the -200 floor so the first analysis sets it.
        band.max = -200.0;
        band.avgSum = 0.0;
    }
    s.avgFrames = 0;
    s.totalSeconds = 0.0;
    zeroAccumulators(s);
    s.accumulating = true;
}

bool twoSpectraSource(int source)
{
    // Sources 0 and 5 fill both spectra a and b: partnerSignalFor feeds b from chunkRight for 0
    // and from chunkSide for 5, and 5 is split into token 3 and token 4 halves.
    return source == 0 || source == 5;
}
} // namespace

//======================================================================================================
void AnalysisThread::requestTrace(TraceRef ref, TraceRequest request, int source, const SectionPlan& plan)
{
    TraceMsg msg;
    msg.ref = ref;
    msg.request = request;
    // Anything outside 0..kNumSources-1 becomes -1, which serve() reads as the analysed source.
    msg.source = source >= 0 && source < kNumSources ? source : -1;
    for (int k = 0; k < kMaxSections; ++k)
        msg.plan.setSource(k, plan.sourceAt(k));

    const juce::SpinLock::ScopedLockType lock(queueLock);
    // Abort empties the queue before the size check, so it always fits and nothing queued before
    // it is served.
    if (request == TraceRequest::Abort)
        requests.clear();
    // A full queue drops the request without any answer.
    if ((int) requests.size() < kMaxQueued)
    {
        // The generation is read under the queue lock at push time; results carry it back so the
        // store can tell stale ones.
        msg.generation = requestGeneration.load();
        requests.push_back(std::move(msg));
    }
}

std::vector<TraceResult> AnalysisThread::takeTraceResults()
{
    // Called on every refresh of the editor, nearly always with nothing waiting: the queue the analysis
    // keeps pushing into is handed over, and a reserved one made, only when it holds results.
    std::vector<TraceResult> out;
    {
        const juce::SpinLock::ScopedLockType lock(resultLock);
        // Emptiness is checked first so the common case neither allocates nor holds the lock long.
        if (results.empty())
            return out;
    }
    // The reservation happens outside the spin lock; after the swap `results` is this reserved
    // empty vector, and since pushResult never lets it exceed kMaxQueued entries the pushing side
    // does not allocate.
    out.reserve((size_t) kMaxQueued + 1);
    const juce::SpinLock::ScopedLockType lock(resultLock);
    out.swap(results);
    return out;
}

void AnalysisThread::pushResult(TraceRef ref, Trace first, int32_t generation, Trace second)
{
    TraceResult result;
    result.ref = ref;
    result.first = std::move(first);
    result.generation = generation;
    result.second = std::move(second);

    const juce::SpinLock::ScopedLockType lock(resultLock);
    // When full the oldest result is dropped, so the newest kMaxQueued survive.
    if ((int) results.size() >= kMaxQueued)
        results.erase(results.begin());
    results.push_back(std::move(result));
}

void AnalysisThread::handleTraceRequests()
{
    {
        // Two vectors trade places, so neither side allocates while the spin lock is held.
        const juce::SpinLock::ScopedLockType lock(queueLock);
        if (requests.empty())
            return;
        serving.swap(requests);
    }
    // serve() may re-queue a take into `requests`, which is now the emptied vector, so it is
    // handled on the next call rather than in this loop.
    for (const auto& msg : serving)
        serve(msg);
    // clear() keeps the capacity, so the next swap again trades two vectors without allocating.
    serving.clear();
}

void AnalysisThread::serve(const TraceMsg& msg)
{
    const auto& v = activeView;
    // c is the source actually measured: -1 (VIEW) resolves to the analysed source as it is now.
    const int c = msg.source < 0 ? mainSource : msg.source;
    const int section = msg.ref.section;
    // -1 when the reference is not a section of the plan, so the trace carries no plan entry.
    const int planByte = section >= 0 && section < kMaxSections ? msg.plan.sourceAt(section) : -1;

    switch (msg.request)
    {
        case TraceRequest::Take:
        case TraceRequest::Take2:
        {
            const bool second = msg.request == TraceRequest::Take2;
            // TAKE 2ND with no second curve selected gives no result at all.
            if (second && v.type2 == (int32_t) Second::None)
                return;

            // The analysed source already has live spectra, so the take is answered at once.
            if (c == mainSource)
            {
                Trace trace, side;
                // With the display frozen the stored previews are used, so the take matches what
                // is shown rather than the live spectra.
                if (v.freeze && frozen.valid && previewsValid)
                {
                    trace = second ? previewTake2 : previewTake;
                    side = second ? previewTake2Side : previewTakeSide;
                }
                else
                {
                    trace = makeTake(second, &side);
                }
                trace.source = planByte;
                if (!side.db.empty())
                    side.source = planByte;
                // A trace without data is not delivered; the side half is tagged only when it has
                // data.
                if (!trace.db.empty())
                    pushResult(msg.ref, std::move(trace), msg.generation, std::move(side));
            }
            else if (take.pending)
            {
                // One take of another source at a time: this one waits for the pending one.
                const juce::SpinLock::ScopedLockType lock(queueLock);
                // The request is re-queued only while there is room; otherwise it is lost.
                if ((int) requests.size() < kMaxQueued)
                    requests.push_back(msg);
            }
            else
            {
                startExtra(takePair, c);
                // Order matters: the take pair starts warming up on c, and completePendingTake
                // delivers once it has accumulated long enough.
                take = {true, msg.ref, msg.generation, second, c, planByte};
            }
            return;
        }

        case TraceRequest::Capture:
        {
            // Any running capture is finished, and its result delivered, before the new one takes
            // over the capture state.
            finishCapture();
            // A VIEW capture follows the analysed source; adjustCaptureToSettings ends it when
            // that source changes.
            capture.view = msg.source < 0;
            capture.ms = c == 5;
            capture.two = twoSpectraSource(c);
            capture.inMain = c == mainSource;
            // Capturing the analysed source uses the main spectra directly with no warm-up; any
            // other source goes through capturePair, which accumulates only after warmUp has seen
            // a whole block.
            if (capture.inMain)
            {
                captureA = &mainA;
                captureB = &mainB;
                for (auto* s : {&mainA, &mainB})
                {
                    // Unlike startAccumulating, MAX and AVG of the main spectra are left as they
                    // are.
                    zeroAccumulators(*s);
                    s->accumulating = true;
                }
            }
            else
            {
                startExtra(capturePair, c);
                captureA = &capturePair.a;
                captureB = &capturePair.b;
            }
            capture.meta = liveMeta(TraceOrigin::Capture);
            capture.meta.channel = sourceToken(c);
            capture.meta.type = kSpecTypeTokens[(size_t) SpecType::Avg];
            capture.source = c;
            capture.resolution = v.resolution;
            capture.window = v.window;
            capture.passMain.clear();
            capture.passSide.clear();
            capture.passesActive = false;
            capture.generation = msg.generation;
            capture.ref = msg.ref;
            capture.targetPlanByte = planByte;
            capture.plan = {};
            capture.position = 0;
            capture.currentSection = -1;
            // Only a whole-row capture gets section passes, and an M+S capture keeps the default
            // plan.
            if (section < 0)
            {
                if (!capture.ms)
                    capture.plan = msg.plan;
                startPassSection();
            }
            return;
        }

        case TraceRequest::Stop:
            // Stop acts only on the exact reference being captured.
            if (capturing() && msg.ref == capture.ref)
                finishCapture();
            return;

        case TraceRequest::Abandon:
            // Only a capture into a section of that row is abandoned: accumulation stops and the
            // reference is cleared, and no result is pushed.
            if (capturing() && msg.ref.row == capture.ref.row && capture.ref.section >= 0)
            {
                captureA->accumulating = false;
                captureB->accumulating = false;
                capturePair.active = false;
                capture.ref = {-1, -1};
            }
            return;

        case TraceRequest::PassSection:
            // At most kMaxSections - 1 passes are stored, so with the live current pass
            // passSections returns at most kMaxSections.
            if (capturing() && msg.ref == capture.ref && capture.ref.section < 0 &&
                (int) capture.passMain.size() < kMaxSections - 1)
            {
                capture.passesActive = true;
                auto main = passSection(false);
                if (!main.db.empty())
                    capture.passMain.push_back(std::move(main));
                if (capture.ms)
                {
                    auto side = passSection(true);
                    if (!side.db.empty())
                        capture.passSide.push_back(std::move(side));
                }
                // The position follows the stored count, so a pass that measured nothing is not
                // stored and startPassSection restarts the same position.
                capture.position = (int) capture.passMain.size();
                startPassSection();
            }
            return;

        case TraceRequest::Abort:
            abortTraceWork();
            return;
    }
}

//======================================================================================================
TraceMeta AnalysisThread::liveMeta(TraceOrigin origin) const
{
    TraceMeta meta;
    meta.origin = origin;
    // Window and resolution are clamped into their token tables; seconds stays 0 unless a caller
    // fills it for AVG.
    meta.window = kWindowTokens[(size_t) juce::jlimit(0, kNumWindows - 1, (int) activeView.window)];
    meta.channel = sourceToken(mainSource);
    meta.seconds = 0.0;
    meta.block = Spectrum::kSizes[(size_t) juce::jlimit(0, kNumResolutions - 1, (int) activeView.resolution)];
    meta.samplerate = getSampleRate();
    return meta;
}

Trace AnalysisThread::makeTake(bool second, Trace* side) const
{
    const auto& v = activeView;
    const int S = mainSource;
    Trace trace;
    if (side != nullptr)
        *side = Trace{};

    // Relabels the trace as token 3 and makes the side a full copy of it, meta included, with
    // token 4 and the side curve; it must run after trace.meta and trace.db are set.
    const auto splitMidSide = [&](const std::vector<double>& sideCurve)
    {
        trace.meta.channel = kSourceTokens[3];
        if (side != nullptr)
        {
            *side = trace;
            side->meta.channel = kSourceTokens[4];
            side->db = sideCurve;
        }
    };
    // For source 5 the longer of the two accumulation times, otherwise that of spectrum A.
    const double averageSeconds =
        S == 5 ? std::max(mainA.totalSeconds, mainB.totalSeconds) : mainA.totalSeconds;

    if (!second)
    {
        const auto type = (SpecType) juce::jlimit(0, 3, (int) v.type);
        trace.meta = liveMeta(TraceOrigin::Take);
        trace.meta.type = kSpecTypeTokens[(size_t) type];
        if (type == SpecType::Avg)
            trace.meta.seconds = averageSeconds;
        trace.db = onGrid(valuesOf(mainA, type));
        // Source 0 merges both spectra through combined() into one curve.
        if (S == 0)
            trace.db = combined(memos.takeMean, trace.db, onGrid(valuesOf(mainB, type)));
        // No bands means no analysis yet: the empty curve makes callers deliver nothing.
        if (mainA.bands.empty())
            trace.db.clear();
        if (S == 5 && !trace.db.empty())
            splitMidSide(onGrid(valuesOf(mainB, type)));
        return trace;
    }

    const auto type2 = (Second) juce::jlimit(0, 3, (int) v.type2);
    if (type2 == Second::None || mainA.bands.empty())
        return trace;

    trace.meta = liveMeta(TraceOrigin::Take2);
    if (type2 == Second::RtMax)
    {
        trace.meta.type = "RTMAX";
        // RTMAX is given only when the raw hold matches the band count; otherwise the trace stays
        // empty.
        if (rawHoldA.size() == mainA.bands.size())
        {
            trace.db = onGrid(rawHoldA);
            if (S == 5 && rawHoldB.size() == mainB.bands.size())
                splitMidSide(onGrid(rawHoldB));
        }
        return trace;
    }

    const auto valueType = type2 == Second::Max ? SpecType::Max : SpecType::Avg;
    trace.meta.type = kSpecTypeTokens[(size_t) valueType];
    if (valueType == SpecType::Avg)
        trace.meta.seconds = averageSeconds;
    trace.db = onGrid(valuesOf(mainA, valueType));
    // For source 0 the second curve, MAX or AVG, is the pointwise larger of the two spectra.
    if (S == 0)
        trace.db = largerOf(trace.db, onGrid(valuesOf(mainB, valueType)));
    if (S == 5)
        splitMidSide(onGrid(valuesOf(mainB, valueType)));
    return trace;
}

Trace AnalysisThread::avgTrace(const Spectrum& a, const Spectrum& b, const TraceMeta& meta, bool two, bool ms,
                               bool sectionAccumulator, bool side) const
{
    Trace trace;
    trace.meta = meta;
    // sectionAccumulator selects B (the current section) instead of A (the whole capture).
    double seconds = sectionAccumulator ? a.accSecondsB : a.accSecondsA;
    if (two)
        seconds = std::max(seconds, sectionAccumulator ? b.accSecondsB : b.accSecondsA);
    trace.meta.seconds = seconds;
    // Returns with empty db and zero seconds when nothing was accumulated; callers treat that as
    // no result.
    if (seconds <= 0.0)
        return trace;

    if (ms)
    {
        trace.meta.channel = side ? kSourceTokens[4] : kSourceTokens[3];
        // M+S takes the mid half from a and the side half from b, without combining them.
        trace.db = accumulatorCurve(side ? b : a, sectionAccumulator);
    }
    else if (two)
    {
        trace.db =
            combineEnergy(accumulatorCurve(a, sectionAccumulator), accumulatorCurve(b, sectionAccumulator));
    }
    else
    {
        trace.db = accumulatorCurve(a, sectionAccumulator);
    }
    return trace;
}

//======================================================================================================
void AnalysisThread::startExtra(Extra& record, int source)
{
    record.active = true;
    record.source = source;
    record.samples = 0;
    for (auto* s : {&record.a, &record.b})
    {
        // Accumulation stays off here; warmUp turns it on once a whole analysis window has
        // arrived.
        configure(*s, false);
        s->clear();
        zeroAccumulators(*s);
        s->accumulating = false;
    }
}

const float* AnalysisThread::partnerSignalFor(int source) const noexcept
{
    return source == 0 ? chunkRight.data() : (source == 5 ? chunkSide.data() : nullptr);
}

void AnalysisThread::warmUp(Extra& record, int n)
{
    feed(record.a, signalFor(record.source), n);
    if (const float* partner = partnerSignalFor(record.source))
        feed(record.b, partner, n);
    record.samples += n;

    // Accumulation starts once a whole analysis window of the new source has arrived.
    const int block =
        Spectrum::kSizes[(size_t) juce::jlimit(0, kNumResolutions - 1, (int) activeView.resolution)];
    if (!record.a.accumulating && record.samples >= block)
    {
        startAccumulating(record.a);
        if (twoSpectraSource(record.source))
            startAccumulating(record.b);
        // From here `samples` counts accumulated samples, which completePendingTake compares with
        // half a second. Example: with a 4096-sample block and 1024-sample chunks, accumulation
        // begins after the fourth chunk.
        record.samples = 0;
    }
}

void AnalysisThread::completePendingTake()
{
    // The take completes after half a second of accumulation: at 48000 Hz, floor(24000) = 24000
    // samples.
    if (!take.pending || !takePair.a.accumulating ||
        takePair.samples < (int64_t) std::floor(0.5 * getSampleRate()))
        return;

    take.pending = false;
    const int P = take.source;
    auto meta = liveMeta(take.second ? TraceOrigin::Take2 : TraceOrigin::Take);
    meta.channel = sourceToken(P);
    meta.type = kSpecTypeTokens[(size_t) SpecType::Avg];

    auto first = avgTrace(takePair.a, takePair.b, meta, twoSpectraSource(P), P == 5, false, false);
    first.source = take.planByte;
    Trace second;
    if (P == 5)
    {
        second = avgTrace(takePair.a, takePair.b, meta, true, true, false, true);
        second.source = take.planByte;
    }

    bool deliver = !first.db.empty();
    // The second type is read at completion, not at request; any type other than AVG replaces the
    // average with MAX curves, which carry no seconds.
    if (take.second && activeView.type2 != (int32_t) Second::Avg && deliver)
    {
        auto maxCurve = gridCurve(takePair.a, SpecType::Max);
        if (P == 0)
            maxCurve = largerOf(maxCurve, gridCurve(takePair.b, SpecType::Max));
        first.db = std::move(maxCurve);
        first.meta.type = kSpecTypeTokens[(size_t) SpecType::Max];
        first.meta.seconds = 0.0;
        if (P == 5)
        {
            second.db = gridCurve(takePair.b, SpecType::Max);
            second.meta.type = kSpecTypeTokens[(size_t) SpecType::Max];
            second.meta.seconds = 0.0;
        }
    }

    // The pair is released whether or not anything is delivered.
    takePair.a.accumulating = false;
    takePair.b.accumulating = false;
    takePair.active = false;
    if (deliver)
        pushResult(take.ref, std::move(first), take.generation, std::move(second));
    take.ref = {-1, -1};
}

//======================================================================================================
void AnalysisThread::startPassSection()
{
    const auto planAt = [this](int index)
    {
        // -1 means no other source: past the last slot, or a plan entry equal to the captured
        // source, which is then measured from the capture's own B accumulator.
        if (index > kMaxSections - 1)
            return -1;
        const int b = capture.plan.sourceAt(index);
        return b == capture.source ? -1 : b;
    };
    const int cur = planAt(capture.position);
    const int next = planAt(capture.position + 1);

    for (int k = 0; k < (int) sectionPairs.size(); ++k)
    {
        auto& pair = sectionPairs[(size_t) k];
        // Pairs that are neither current nor next stop; the next one starts one section early so
        // it is warm when its turn comes, and a current pair already accumulating restarts its
        // section from zero.
        if (k != cur && k != next)
            pair.active = false;
        else if (!pair.active)
            startExtra(pair, k); // the next section's source warms up one section early
        else if (k == cur && pair.a.accumulating)
        {
            zeroAccumulators(pair.a);
            if (k == 0)
                zeroAccumulators(pair.b);
        }
    }
    if (cur == -1)
    {
        // Only when the section is measured from the capture's own spectra are their B
        // accumulators restarted.
        zeroAccumulatorB(*captureA);
        zeroAccumulatorB(*captureB);
    }
    capture.currentSection = cur;
}

Trace AnalysisThread::passSection(bool side) const
{
    Trace trace;
    const int k = capture.currentSection;
    if (k < 0)
    {
        // The capture's own source: its section accumulator with the capture's meta, split into
        // MID and SIDE for M+S.
        trace = avgTrace(*captureA, *captureB, capture.meta, capture.two, capture.ms, true, side);
    }
    else
    {
        auto meta = capture.meta;
        meta.channel = sourceToken(k);
        const auto& pair = sectionPairs[(size_t) k];
        // Another source: its pair's section accumulator, labelled with that source and never
        // split into MID and SIDE.
        trace = avgTrace(pair.a, pair.b, meta, twoSpectraSource(k), false, true, false);
    }
    trace.source = capture.position <= kMaxSections - 1 ? capture.plan.sourceAt(capture.position) : -1;
    return trace;
}

std::vector<Trace> AnalysisThread::passSections(bool side) const
{
    if (!capture.passesActive)
        return {};
    // A copy of the stored passes plus the running pass when it has data; empty until the first
    // NEXT SECTION.
    auto list = side ? capture.passSide : capture.passMain;
    auto current = passSection(side);
    if (!current.db.empty())
        list.push_back(std::move(current));
    return list;
}

void AnalysisThread::finishCapture()
{
    if (!capturing())
        return;

    // Accumulation stops before the final read so the delivered average is the last one.
    captureA->accumulating = false;
    captureB->accumulating = false;

    auto first = avgTrace(*captureA, *captureB, capture.meta, capture.two, capture.ms, false, false);
    if (capture.ref.section >= 0)
        first.source = capture.targetPlanByte;
    first.sections = passSections(false);
    Trace second;
    if (capture.ms)
    {
        second = avgTrace(*captureA, *captureB, capture.meta, capture.two, capture.ms, false, true);
        second.sections = passSections(true);
    }
    // Only a capture that measured something is delivered; resetCapture runs either way.
    if (!first.db.empty())
        pushResult(capture.ref, std::move(first), capture.generation, std::move(second));

    resetCapture();
}

void AnalysisThread::resetCapture()
{
    // Leaves captureA, captureB and their accumulating flags alone; callers stop those first.
    capture.passMain.clear();
    capture.passSide.clear();
    capture.passesActive = false;
    capture.ref = {-1, -1};
    capturePair.active = false;
    for (auto& pair : sectionPairs)
        pair.active = false;
    capture.position = 0;
    capture.currentSection = -1;
    capture.plan = {};
    capture.targetPlanByte = -1;
}

void AnalysisThread::abortTraceWork()
{
    captureA->accumulating = false;
    captureB->accumulating = false;
    resetCapture();
    takePair.a.accumulating = false;
    takePair.b.accumulating = false;
    takePair.active = false;
    take.pending = false;
    take.ref = {-1, -1};
}

void AnalysisThread::adjustCaptureToSettings()
{
    const auto& v = activeView;
    if (capturing())
    {
        // A new resolution or window would mix analyses, so the capture ends with what it has.
        if (v.resolution != capture.resolution || v.window != capture.window)
        {
            finishCapture();
        }
        else if (mainSource != capture.source && capture.view)
        {
            finishCapture();
        }
        else if (mainSource != capture.source && capture.inMain)
        {
            // The capture keeps measuring its own source: its spectra move to the capture pair and the
            // main spectra start over for the new analysed source.
            std::swap(mainA, capturePair.a);
            // Swapping moves the accumulated spectra without copying them; the main spectra then
            // start over empty.
            std::swap(mainB, capturePair.b);
            capturePair.active = true;
            capturePair.source = capture.source;
            capturePair.samples = 0;
            captureA = &capturePair.a;
            captureB = &capturePair.b;
            capture.inMain = false;
            for (auto* s : {&mainA, &mainB})
            {
                s->clear();
                zeroAccumulators(*s);
                s->accumulating = false;
            }
        }
    }

    if (take.pending && !forceApply &&
        (v.resolution != lastApplied.resolution || v.window != lastApplied.window))
    {
        // A pending take restarts its warm-up under the new settings, since accumulation waits for
        // a whole new block.
        takePair.samples = 0;
        takePair.a.accumulating = false;
        takePair.b.accumulating = false;
    }
}

void AnalysisThread::fillCaptureFields(Snapshot& s) const
{
    if (capturing())
    {
        // A preview of the running capture, built as finishCapture would deliver it, without
        // stopping it.
        auto preview = avgTrace(*captureA, *captureB, capture.meta, capture.two, capture.ms, false, false);
        s.captureRef = capture.ref;
        s.captureGeneration = capture.generation;
        s.captureSeconds = preview.meta.seconds;
        s.capture = std::move(preview.db);
        s.captureMeta = preview.meta;
        s.captureMS = capture.ms;
        if (capture.ref.section >= 0)
            s.captureSource = capture.targetPlanByte;
        // Pass counts and passes exist only for a whole-row capture.
        if (capture.ref.section < 0)
        {
            s.passCount = (int32_t) capture.passMain.size();
            s.passSections = passSections(false);
        }
    }
    s.takeRef = take.pending ? take.ref : TraceRef{-1, -1};
}

} // namespace gv
