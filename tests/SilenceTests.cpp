// Digital silence through the real processor takes shortcuts on the audio thread and in the analysis
// (filters at rest, true-peak detectors and spectra that already hold zeros are not run again). Every
// publication must read exactly as it does with the shortcuts off, through signal, long silence and
// signal again: meters, loudness and its gating, DR, the radar, warnings and their timers, curves and
// holds, the auditory model, captures.

#include "LiveProcessor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace gvtest;

namespace
{

/** Every field of a publication, numbers at full precision: two texts are equal exactly when every field
    compares equal. (A zero's sign is not told: silence may come in as -0, which the shortcuts take for 0.) */
std::string describe(const gv::Snapshot& s)
{
    std::ostringstream out;
    out.precision(17);
    const auto list = [&out](const char* name, const auto& values)
    {
        out << name << ':';
        for (const auto& v : values)
            out << ' ' << v;
        out << '\n';
    };
    list("hz", s.hz);
    list("db", s.db);
    list("db2", s.db2);
    list("second", s.second);
    list("third", s.third);
    list("mask", s.mask);
    for (const auto& r : s.resonances)
        out << "resonance " << r.hz << ' ' << r.db << ' ' << r.audible << '\n';
    for (const auto& p : s.scope)
        out << p.mid + 0.0f << ',' << p.side + 0.0f << ' ';
    out << "\ncorr " << s.corr << " bands " << s.bandCorr[0] << ' ' << s.bandCorr[1] << ' ' << s.bandCorr[2]
        << " loss " << s.monoLoss[0] << ' ' << s.monoLoss[1] << ' ' << s.monoLoss[2] << '\n';
    out << "peak " << s.peakDb << " rms " << s.rmsDb << " crest " << s.crestDb << " tp " << s.truePeakDb
        << " tpmax " << s.maxTruePeakDb << " lufs " << s.momentary << ' ' << s.shortTerm << ' '
        << s.integrated << " stereo " << s.stereo << " dr " << s.dr << '\n';
    for (const auto& w : s.warns)
        out << "warn " << w.active << ' ' << w.band << ' ' << w.lo << ' ' << w.hi << '\n';
    for (const auto& e : s.history)
        out << "event " << e.warning << ' ' << e.time << ' ' << e.value << '\n';
    list("radar", s.radar);
    out << "radarPos " << s.radarPos << " dropped " << s.dropped << " seq " << s.seq << '\n';
    out << "capture " << s.captureRef.row << ' ' << s.captureRef.section << ' ' << s.captureSeconds << '\n';
    list("captured", s.capture);
    for (const auto& t : s.passSections)
        list("section", t.db);
    list("liveAvg", s.liveAvg);
    out << "liveSeconds " << s.liveSeconds << '\n';
    for (const auto& m : s.multi)
    {
        out << "multi " << m.source << '\n';
        list("main", m.main);
        list("second", m.second);
        list("third", m.third);
    }
    return out.str();
}

/** Every number of a publication in one list, for a quick comparison (−0 counted as 0, as == does). */
std::vector<double> numbers(const gv::Snapshot& s)
{
    std::vector<double> out;
    const auto add = [&out](const auto& values)
    {
        out.push_back((double) values.size());
        for (const auto& v : values)
            out.push_back((double) v + 0.0);
    };
    for (const auto* curve : {&s.hz, &s.db, &s.db2, &s.second, &s.third, &s.mask, &s.capture, &s.liveAvg})
        add(*curve);
    for (const auto& r : s.resonances)
        out.insert(out.end(), {r.hz, r.db, (double) r.audible});
    for (const auto& p : s.scope)
        out.insert(out.end(), {p.mid + 0.0, p.side + 0.0});
    out.insert(out.end(), {s.corr,
                           s.bandCorr[0],
                           s.bandCorr[1],
                           s.bandCorr[2],
                           s.monoLoss[0],
                           s.monoLoss[1],
                           s.monoLoss[2],
                           s.peakDb,
                           s.rmsDb,
                           s.crestDb,
                           s.truePeakDb,
                           s.maxTruePeakDb,
                           s.momentary,
                           s.shortTerm,
                           s.integrated,
                           (double) s.stereo,
                           s.dr,
                           (double) s.radarPos,
                           (double) s.dropped,
                           (double) s.seq,
                           s.captureSeconds,
                           s.liveSeconds,
                           (double) s.captureRef.row,
                           (double) s.captureRef.section});
    for (const auto& w : s.warns)
        out.insert(out.end(), {(double) w.active, (double) w.band, w.lo, w.hi});
    for (const auto& e : s.history)
        out.insert(out.end(), {(double) e.warning, e.time, e.value});
    add(s.radar);
    for (const auto& t : s.passSections)
        add(t.db);
    for (const auto& m : s.multi)
    {
        out.push_back((double) m.source);
        add(m.main);
        add(m.second);
        add(m.third);
    }
    return out;
}

/** The first line in which two descriptions differ, both ways, cut short. */
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::istringstream x(a), y(b);
    std::string lineA, lineB;
    while (std::getline(x, lineA) && std::getline(y, lineB))
        if (lineA != lineB)
            return "with:    " + lineA.substr(0, 400) + "\nwithout: " + lineB.substr(0, 400);
    return "lengths differ";
}

/** Two processors fed the same audio in lockstep, one with the silence shortcuts off. */
struct Twins
{
    Twins(bool stereo, const std::function<void(gv::ViewSettings&, gv::WarningSettings&)>& settings)
        : fast(kRate, stereo), full(kRate, stereo)
    {
        full.processor->analysis.useSilenceShortcuts(false);
        for (auto* live : {&fast, &full})
        {
            auto v = live->processor->currentView();
            auto w = live->processor->currentWarnings();
            settings(v, w);
            live->processor->setView(v);
            live->processor->setWarnings(w);
        }
    }

    /** Feeds both, one publication interval at a time, and expects every publication to match. */
    void feed(double seconds, Channel left, Channel right, const char* stage)
    {
        const double interval = (double) fast.processor->analysis.audioClockInterval() / kRate;
        for (double t = 0.0; t < seconds; t += interval)
        {
            const auto& a = fast.feed(interval, left, right);
            const auto& b = full.feed(interval, left, right);
            ASSERT_TRUE(numbers(a) == numbers(b)) << stage << ", " << t << " s in:\n"
                                                  << firstDifference(describe(a), describe(b));
        }
    }

    void request(gv::TraceRef ref, gv::TraceRequest request)
    {
        fast.request(ref, request);
        full.request(ref, request);
    }

    LiveProcessor fast, full;
};

} // namespace

TEST(Silence, EveryPublicationReadsAsWithoutTheShortcuts)
{
    struct Case
    {
        const char* what;
        bool stereo;
        std::function<void(gv::ViewSettings&, gv::WarningSettings&)> settings;
    };
    const Case cases[] = {
        {"factory settings, mono", false, [](gv::ViewSettings&, gv::WarningSettings&) {}},
        {"MULTI with every line, the auditory model and warnings that fire", true,
         [](gv::ViewSettings& v, gv::WarningSettings& w)
         {
             v.multi = true;
             v.multiSrc = 31;
             v.multiTypes = true;
             v.type = 0;  // RT: falls through the silence
             v.type2 = 1; // RT MAX: holds expire on silence
             v.type3 = 3; // AVERAGE
             v.earModel = true;
             v.radarMin = 1;
             w.tpCeilingDb = -12.0;
             w.lufsTarget = -30.0;
             w.minPlrDb = 30.0;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Twins twins(c.stereo, c.settings);
        const Channel left{kPink, -14.0}, right{0.0, -20.0}, none{};
        twins.request({2, -1}, gv::TraceRequest::Capture);
        ASSERT_NO_FATAL_FAILURE(twins.feed(2.0, left, right, "signal"));
        // Long enough for every filter to ring out and every warning, hold and loudness block to run out.
        ASSERT_NO_FATAL_FAILURE(twins.feed(6.0, none, none, "silence"));
        ASSERT_NO_FATAL_FAILURE(twins.feed(1.0, {1000.0, -6.0}, {1000.0, -6.0, -1.0}, "signal again"));
        ASSERT_NO_FATAL_FAILURE(twins.feed(3.0, none, none, "silence again"));
        twins.request({2, -1}, gv::TraceRequest::Stop);
        const auto a = twins.fast.processor->analysis.takeTraceResults();
        const auto b = twins.full.processor->analysis.takeTraceResults();
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].first.db, b[i].first.db) << "the capture taken through the silence";
    }
}
