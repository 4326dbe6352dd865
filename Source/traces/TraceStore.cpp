/*
 * Holds up to kMaxTraces rows of traces, each with at most kMaxSections sections, plus the delta
 * pair and view switches, all guarded by traceLock. Each mutator takes the lock, stores normalised
 * data and, once the lock is released, calls abandon for rows whose section list changed and
 * changed() to bump tracesVersion. Rows are abandoned only when a section change or a whole-row
 * replacement makes it needed. Overwritten and removed curves are kept as Replaced records for
 * undo, and the two halves of a mid/side store are linked through partner so they undo together.
 * Generation stamps (sectionStamp per row, clearedStamp for the whole store) let collectOne
 * discard measurement results started before a layout change. followStarLevel moves the star row's
 * offset toward the live level under offsetVersion, not tracesVersion.
 */
#include "TraceStore.h"

#include "../analysis/CurveHelpers.h"
#include "DeltaStrip.h"
#include "SourceTokens.h"
#include "TraceFunctions.h"
#include "TraceSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace gv
{

namespace
{

// Rows that start blank take their colour as index mod 8, so row 11 gets colour 3.
constexpr int kNumColours = 8;
// A pair's base name is clipped to 28 characters before the M or S suffix is appended.
constexpr int kPairBaseChars = 28;
// The star offset follows the live level at 3 dB per second, and dt is capped at 0.1 s, so one
// step moves it by at most 0.3 dB.
constexpr double kFollowDbPerSecond = 3.0;
constexpr double kFollowMaxStep = 0.1;

// A row counts as holding data when its own curve is non-empty or when hasCurve reports one.
bool rowHasData(const Trace& t)
{
    return !t.db.empty() || hasCurve(t);
}

// An empty suffix always matches, and a suffix longer than s never does.
bool endsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

/** Same count and, pair by pair, the same curves; NaN never equals anything, so a curve holding one is
    always taken as changed. */
bool sameSectionCurves(const std::vector<Trace>& a, const std::vector<Trace>& b)
{
    // Only the db curves are compared; names, offsets and meta are ignored, so a rename alone does
    // not count as a section change.
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i].db;
        const auto& y = b[i].db;

        if (x.size() != y.size())
            return false;

        for (size_t j = 0; j < x.size(); ++j)
            if (!(x[j] == y[j]))
                return false;
    }

    return true;
}

// A section can never be a full pass, a star or a holder of sections of its own, and its source
// range stops at 4, while a row's reaches 5.
void normaliseSection(Trace& s)
{
    s.name = clipName(s.name, kMaxNameChars);
    s.fullPass = false;
    s.reference = false;
    s.sections.clear();

    if (s.source < -1 || s.source > 4)
        s.source = -1;
}

// Every row entering the store passes through here: name clipped, colour clamped into 0..7,
// sections cut to kMaxSections and each one normalised.
void normaliseRow(Trace& t)
{
    t.name = clipName(t.name, kMaxNameChars);
    t.colour = std::clamp(t.colour, 0, kNumColours - 1);

    // The star needs the row's own curve, so a row whose only data is in its sections loses the
    // flag.
    if (t.db.empty())
        t.reference = false;

    if (t.sections.size() > static_cast<size_t>(kMaxSections))
        t.sections.resize(static_cast<size_t>(kMaxSections));

    for (auto& s : t.sections)
        normaliseSection(s);

    if (t.source < -1 || t.source > 5)
        t.source = -1;
}

// Counts the digits of a non-negative k: 9 gives 1, 10 gives 2, 64 gives 2.
int decimalDigits(int k)
{
    int n = 1;

    for (; k >= 10; k /= 10)
        ++n;

    return n;
}

} // namespace

//======================================================================================================

void putResult(Trace& u, int section, Trace&& r)
{
    // A result for a section index past the end is appended, so section 7 on a row of 3 sections
    // lands at index 3.
    if (section >= 0)
    {
        const bool exists = section < static_cast<int>(u.sections.size());

        // A row never holds more than 16 sections.
        if (!exists && u.sections.size() >= static_cast<size_t>(kMaxSections))
            return;

        // The row's whole curve was measured before any section had one: it stays as measured.
        if (!u.fullPass && !u.db.empty() && !hasCurve(u))
            u.fullPass = true;

        // The new section takes the result's source only when it lies in the section range 0..4.
        if (!exists)
        {
            Trace fresh;
            fresh.source = r.source >= 0 && r.source <= 4 ? r.source : -1;
            u.sections.push_back(std::move(fresh));
        }

        Trace& s = exists ? u.sections[static_cast<size_t>(section)] : u.sections.back();
        s.db = std::move(r.db);
        s.meta = r.meta;
        s.offset = 0.0;
        refreshParent(u);
        return;
    }

    // A whole-row result replaces the row's curve and meta and resets its offset; its sections
    // replace the row's only when it carries some, otherwise the existing ones stay.
    u.db = std::move(r.db);
    u.meta = r.meta;
    u.offset = 0.0;

    if (!r.sections.empty())
    {
        u.sections = std::move(r.sections);

        if (u.sections.size() > static_cast<size_t>(kMaxSections))
            u.sections.resize(static_cast<size_t>(kMaxSections));
    }

    // After a whole-row result, fullPass is set exactly when the row ends up holding sections.
    u.fullPass = !u.sections.empty();
}

// When the bumpGeneration callback is set, generations come from it; otherwise the store counts on
// its own.
int32_t TraceStore::newGeneration()
{
    return bumpGeneration ? bumpGeneration() : ++ownGeneration;
}

// Negative rows, such as the -1 left by an undo that stamped nothing, are ignored.
void TraceStore::abandon(int r)
{
    if (r >= 0 && requestAbandon)
        requestAbandon(r);
}

// Returns the first row flagged as star, or -1; callers hold traceLock.
int TraceStore::starRow() const
{
    for (size_t i = 0; i < traces.size(); ++i)
        if (traces[i].reference)
            return static_cast<int>(i);

    return -1;
}

// An out-of-range row yields the freshly cleared scratch trace, so anything written through it is
// discarded.
Trace& TraceStore::row(int r)
{
    if (r < 0 || r >= kMaxTraces)
    {
        scratch = Trace{};
        return scratch;
    }

    return rowAt(traces, r);
}

bool TraceStore::blankRow(int r) const
{
    return isBlankRow(traces, r);
}

// Section -1 asks about the row as a whole; any other negative section, or a section past the end,
// has no curve.
bool TraceStore::curveAt(TraceRef ref) const
{
    if (ref.row < 0 || ref.row >= static_cast<int>(traces.size()))
        return false;

    const Trace& u = traces[static_cast<size_t>(ref.row)];

    if (ref.section == -1)
        return rowHasData(u);

    if (ref.section < 0 || ref.section >= static_cast<int>(u.sections.size()))
        return false;

    return !u.sections[static_cast<size_t>(ref.section)].db.empty();
}

// For a row named base plus its own suffix, returns another row with data named base plus the
// other suffix. A name that is only the suffix gives -1, because the base must be non-empty.
int TraceStore::pairedRow(int r, bool isS) const
{
    if (r < 0 || r >= static_cast<int>(traces.size()))
        return -1;

    const std::string& name = traces[static_cast<size_t>(r)].name;
    const char* own = isS ? kSufS : kSufM;
    const size_t ownLength = std::strlen(own);

    if (name.size() <= ownLength || !endsWith(name, own))
        return -1;

    const std::string wanted = name.substr(0, name.size() - ownLength) + (isS ? kSufM : kSufS);

    for (size_t i = 0; i < traces.size(); ++i)
        if (static_cast<int>(i) != r && traces[i].name == wanted && rowHasData(traces[i]))
            return static_cast<int>(i);

    return -1;
}

// After a section is inserted or erased in row r, this shifts every index from `from` on by d in
// the undo records (both ref and partner), lastReplaced and the delta pair, so they keep naming
// the same sections. Row references (section -1) are left unchanged.
void TraceStore::renumberSections(int r, int from, int d)
{
    const auto shift = [r, from, d](TraceRef& x)
    {
        if (x.row == r && x.section >= 0 && x.section >= from)
            x.section += d;
    };

    for (auto& rec : replaced)
    {
        shift(rec.ref);
        shift(rec.partner);
    }

    shift(lastReplaced);
    shift(delta.a);
    shift(delta.b);
}

// Called whenever a row's section list is replaced wholesale. It drops that row's section undo
// records and their partners, clears a delta pair that names one of its sections, and stamps the
// row so older pending section results are discarded. Returns r so callers can queue it for
// abandon.
int TraceStore::sectionsReplaced(int r)
{
    dropReplaced([r](const Replaced& x) { return x.ref.row == r && x.ref.section >= 0; });

    const auto namesSection = [r](TraceRef x) { return x.row == r && x.section >= 0; };

    if (namesSection(delta.a) || namesSection(delta.b))
        delta = DeltaPair{};

    if (r >= 0 && r < kMaxTraces)
        sectionStamp[static_cast<size_t>(r)] = newGeneration();

    return r;
}

// Records the current content of ref for undo. Without force, nothing is recorded when ref has no
// curve; refRow keeps the star so a row undo can restore it.
void TraceStore::keepReplaced(TraceRef ref, bool removed, bool force)
{
    if (ref.row < 0 || ref.row >= static_cast<int>(traces.size()) || ref.section < -1)
        return;

    const Trace& u = traces[static_cast<size_t>(ref.row)];

    if (ref.section >= static_cast<int>(u.sections.size()))
        return;

    if (!force && !curveAt(ref))
        return;

    Replaced rec;
    rec.ref = ref;
    rec.old = ref.section < 0 ? u : u.sections[static_cast<size_t>(ref.section)];
    rec.refRow = starRow();
    rec.removed = removed;

    // A removal record supersedes every older record for ref, while an overwrite record supersedes
    // only overwrite records, so an older removal stays undoable.
    dropReplaced([ref, removed](const Replaced& x) { return x.ref == ref && (removed || !x.removed); });

    replaced.push_back(std::move(rec));
    lastReplaced = ref;
    ++replacedVersion;
}

// In a first pass, marks the records that match; in a second pass, also marks each matched
// record's linked partner, so both halves of a mid/side pair always leave together. The kept
// records are compacted in order.
void TraceStore::dropReplaced(const std::function<bool(const Replaced&)>& predicate)
{
    const size_t n = replaced.size();
    std::vector<char> matched(n, 0);

    for (size_t i = 0; i < n; ++i)
        matched[i] = predicate(replaced[i]) ? 1 : 0;

    std::vector<char> drop = matched;

    for (size_t i = 0; i < n; ++i)
    {
        if (!matched[i] || replaced[i].partner.row < 0)
            continue;

        for (size_t j = 0; j < n; ++j)
            if (replaced[j].ref == replaced[i].partner && replaced[j].partner == replaced[i].ref)
                drop[j] = 1;
    }

    size_t kept = 0;

    for (size_t i = 0; i < n; ++i)
        if (!drop[i])
        {
            if (kept != i)
                replaced[kept] = std::move(replaced[i]);

            ++kept;
        }

    replaced.resize(kept);
}

// Takes the newest record for ref, further limited to records linked to partner when partner is
// given. stampedRow is set only when the row's section layout changes.
bool TraceStore::undoOne(TraceRef ref, TraceRef partner, int& stampedRow, TraceRef& outPartner)
{
    int found = -1;

    for (int i = static_cast<int>(replaced.size()) - 1; i >= 0 && found < 0; --i)
    {
        const auto& x = replaced[static_cast<size_t>(i)];

        if (x.ref == ref && (partner.row < 0 || x.partner == partner))
            found = i;
    }

    if (found < 0)
        return false;

    // A section that cannot go back into a full row keeps its record for a later UNDO.
    if (ref.isStorage() && ref.section >= 0)
    {
        // The record can be applied when the row has room for one more section, or when it
        // overwrites an index that still exists. For example, a removal record for a row holding
        // 16 sections does not fit, so it stays for later.
        const auto& x = replaced[static_cast<size_t>(found)];
        const size_t r = static_cast<size_t>(ref.row);
        const int n = r < traces.size() ? static_cast<int>(traces[r].sections.size()) : 0;
        const bool fits = n < kMaxSections || (!x.removed && ref.section < n);

        if (!fits)
            return false;
    }

    Replaced rec = std::move(replaced[static_cast<size_t>(found)]);
    replaced.erase(replaced.begin() + found);
    outPartner = rec.partner;

    // A non-storage ref consumes its record without restoring anything.
    if (!ref.isStorage())
        return true;

    Trace& u = row(ref.row);

    if (ref.section < 0)
    {
        // When the restored row brings back different section curves, the row's section records
        // and stamp are invalidated first.
        if (!sameSectionCurves(rec.old.sections, u.sections))
            stampedRow = sectionsReplaced(ref.row);

        const bool hadStar = u.reference;
        u = std::move(rec.old);

        // A value of -2 leaves star flags unchanged. A restored row that was the star becomes the
        // only star. If the row lost the star through the undo, the star goes back to rec.refRow,
        // and all flags clear when that is -1. In both cases, a row keeps the flag only when it
        // has its own curve.
        int star = -2;

        if (u.reference)
            star = ref.row;
        else if (hadStar)
            star = rec.refRow;

        if (star != -2)
            for (size_t i = 0; i < traces.size(); ++i)
                traces[i].reference = static_cast<int>(i) == star && !traces[i].db.empty();

        return true;
    }

    const int n = static_cast<int>(u.sections.size());
    const int s = ref.section;

    // A removed section goes back at its old index after later indices are shifted up by one, and
    // the row is stamped because the indices moved. Past the end, it is appended with no shift.
    if (rec.removed)
    {
        if (n < kMaxSections)
        {
            if (s < n)
            {
                renumberSections(ref.row, s, +1);
                sectionStamp[static_cast<size_t>(ref.row)] = newGeneration();
                stampedRow = ref.row;
                u.sections.insert(u.sections.begin() + s, std::move(rec.old));
            }
            else
            {
                u.sections.push_back(std::move(rec.old));
            }
        }
    }
    else if (s < n)
    {
        u.sections[static_cast<size_t>(s)] = std::move(rec.old);
    }
    else if (n < kMaxSections)
    {
        u.sections.push_back(std::move(rec.old));
    }

    refreshParent(u);
    return true;
}

//======================================================================================================

Trace TraceStore::trace(TraceRef ref) const
{
    // Returns a copy made under the lock. A row past the end gives a blank trace with colour row
    // mod 8, and a section past the end gives an empty trace.
    if (!ref.isStorage())
        return {};

    std::lock_guard<std::mutex> lock(traceLock);

    if (ref.row >= static_cast<int>(traces.size()))
    {
        Trace fresh;

        if (ref.section == -1)
            fresh.colour = ref.row % kNumColours;

        return fresh;
    }

    const Trace& u = traces[static_cast<size_t>(ref.row)];

    if (ref.section == -1)
        return u;

    if (ref.section >= static_cast<int>(u.sections.size()))
        return {};

    return u.sections[static_cast<size_t>(ref.section)];
}

std::vector<Trace> TraceStore::rows() const
{
    std::lock_guard<std::mutex> lock(traceLock);
    return traces;
}

TraceStore::Contents TraceStore::contents() const
{
    std::lock_guard<std::mutex> lock(traceLock);
    // The version is read under the same lock, so it matches the snapshot.
    return {traces, delta, traceView, tracesVersion.load()};
}

// Flattens the offsets, each row followed by its sections: rows with 2 and 0 sections give [row0,
// sec0, sec1, row1].
std::vector<double> TraceStore::offsets() const
{
    std::vector<double> out;
    std::lock_guard<std::mutex> lock(traceLock);

    for (const auto& u : traces)
    {
        out.push_back(u.offset);

        for (const auto& s : u.sections)
            out.push_back(s.offset);
    }

    return out;
}

std::optional<TraceStore::StarLevel> TraceStore::starLevel() const
{
    std::lock_guard<std::mutex> lock(traceLock);
    const int star = starRow();

    if (star < 0)
        return std::nullopt;

    return StarLevel{star, traces[static_cast<size_t>(star)].offset};
}

bool TraceStore::holds(TraceRef ref) const
{
    if (!ref.isStorage())
        return false;

    std::lock_guard<std::mutex> lock(traceLock);

    if (ref.row >= static_cast<int>(traces.size()))
        return false;

    // A row reference (section -1) holds whenever the row exists, and a section reference holds
    // when its index exists.
    return ref.section < static_cast<int>(traces[static_cast<size_t>(ref.row)].sections.size());
}

bool TraceStore::hasBlankRow() const
{
    std::lock_guard<std::mutex> lock(traceLock);

    for (int r = 0; r < kMaxTraces; ++r)
        if (blankRow(r))
            return true;

    return false;
}

// The removed flag comes from the newest record for lastReplaced, and the name from that row as it
// is now.
TraceStore::Replacement TraceStore::lastReplacement() const
{
    std::lock_guard<std::mutex> lock(traceLock);
    Replacement out;
    out.ref = lastReplaced;

    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it)
        if (it->ref == lastReplaced)
        {
            out.removed = it->removed;
            break;
        }

    if (lastReplaced.row >= 0 && lastReplaced.row < static_cast<int>(traces.size()))
        out.name = traces[static_cast<size_t>(lastReplaced.row)].name;

    return out;
}

// Every trace mutator ends here: a delta pair that no longer passes deltaRefOk is cleared, and the
// version is bumped after the lock is released.
void TraceStore::changed()
{
    {
        std::lock_guard<std::mutex> lock(traceLock);

        if (!deltaRefOk(traces, delta.a) || !deltaRefOk(traces, delta.b))
            delta = DeltaPair{};
    }

    ++tracesVersion;
}

// Caller holds traceLock. Sections count as changed when their curves differ or when the row loses
// all its data; the returned flag tells the caller to abandon the row after unlocking.
bool TraceStore::storeRow(int r, Trace t)
{
    if (t.reference)
        for (auto& x : traces)
            x.reference = false;

    Trace& u = row(r);
    // An incoming star has already cleared every other flag, so at most one row carries it.
    const bool sectionsChanged =
        !sameSectionCurves(u.sections, t.sections) || (rowHasData(u) && !rowHasData(t));

    if (sectionsChanged)
        sectionsReplaced(r);

    u = std::move(t);
    return sectionsChanged;
}

// Caller holds traceLock. An index past the end appends, so the section may land at a lower index
// than asked.
void TraceStore::storeSection(TraceRef ref, Trace t)
{
    Trace& u = row(ref.row);

    if (ref.section < static_cast<int>(u.sections.size()))
        u.sections[static_cast<size_t>(ref.section)] = std::move(t);
    else
        u.sections.push_back(std::move(t));

    refreshParent(u);
}

// Keeps no undo record; normalising happens before the lock is taken.
void TraceStore::setTrace(int r, Trace t)
{
    if (r < 0 || r >= kMaxTraces)
        return;

    normaliseRow(t);
    bool sectionsChanged = false;

    {
        std::lock_guard<std::mutex> lock(traceLock);
        sectionsChanged = storeRow(r, std::move(t));
    }

    if (sectionsChanged)
        abandon(r);

    changed();
}

void TraceStore::setSection(TraceRef ref, Trace t)
{
    if (!ref.isStorage() || ref.section < 0)
        return;

    normaliseSection(t);

    {
        std::lock_guard<std::mutex> lock(traceLock);
        storeSection(ref, std::move(t));
    }

    changed();
}

// The change callback runs on a copy while traceLock is held, so it must not call store methods
// that take the lock, since std::mutex is not recursive. If the callback returns false, the store
// is untouched and changed() is skipped. A row past the end starts blank with colour row mod 8.
bool TraceStore::updateTrace(TraceRef ref, const std::function<bool(Trace&)>& change)
{
    if (!ref.isStorage())
        return false;

    bool sectionsChanged = false;

    {
        std::lock_guard<std::mutex> lock(traceLock);
        const bool exists = ref.row < static_cast<int>(traces.size());

        if (ref.section < 0)
        {
            Trace t;

            if (exists)
                t = traces[static_cast<size_t>(ref.row)];
            else
                t.colour = ref.row % kNumColours;

            if (!change(t))
                return false;

            normaliseRow(t);
            sectionsChanged = storeRow(ref.row, std::move(t));
        }
        else
        {
            if (!exists ||
                ref.section >= static_cast<int>(traces[static_cast<size_t>(ref.row)].sections.size()))
                return false;

            Trace t = traces[static_cast<size_t>(ref.row)].sections[static_cast<size_t>(ref.section)];

            if (!change(t))
                return false;

            normaliseSection(t);
            storeSection(ref, std::move(t));
        }
    }

    if (sectionsChanged)
        abandon(ref.row);

    changed();
    return true;
}

// Goes through setTrace, so the cleared content keeps no undo record.
void TraceStore::clearTrace(int r)
{
    if (r < 0 || r >= kMaxTraces)
        return;

    Trace empty;
    empty.colour = r % kNumColours;
    setTrace(r, std::move(empty));
}

// Unlike setTrace, keeps an undo record of the old row, always stamps and abandons it, and keeps
// the row's existing colour.
void TraceStore::replaceRow(int r, Trace t)
{
    if (r < 0 || r >= kMaxTraces)
        return;

    normaliseRow(t);

    {
        std::lock_guard<std::mutex> lock(traceLock);
        keepReplaced({r, -1}, false, false);
        sectionsReplaced(r);

        if (t.reference)
            for (auto& x : traces)
                x.reference = false;

        Trace& u = row(r);
        t.colour = u.colour;
        u = std::move(t);
    }

    abandon(r);
    changed();
}

bool TraceStore::deleteSection(TraceRef ref)
{
    if (!ref.isStorage() || ref.section < 0)
        return false;

    {
        std::lock_guard<std::mutex> lock(traceLock);

        if (ref.row >= static_cast<int>(traces.size()) ||
            ref.section >= static_cast<int>(traces[static_cast<size_t>(ref.row)].sections.size()))
            return false;

        // Overwrite records of this index would otherwise outlive the section (when it holds no curve
        // no removal record supersedes them) and, after the shift, write over its successor.
        dropReplaced([ref](const Replaced& x) { return x.ref == ref && !x.removed; });
        // A removal record is kept only when the section had a curve.
        keepReplaced(ref, true, false);

        if (delta.a == ref || delta.b == ref)
            delta = DeltaPair{};

        // Later indices shift down before the erase, so records and the delta pair keep following
        // their sections.
        renumberSections(ref.row, ref.section + 1, -1);

        Trace& u = traces[static_cast<size_t>(ref.row)];
        u.sections.erase(u.sections.begin() + ref.section);
        refreshParent(u);
        sectionStamp[static_cast<size_t>(ref.row)] = newGeneration();
    }

    abandon(ref.row);
    changed();
    return true;
}

// All flags clear, then r gets the star only if it was not already the star and has its own curve.
// Toggling the current star therefore removes the star, and an invalid r clears every flag.
void TraceStore::toggleStar(int r)
{
    {
        std::lock_guard<std::mutex> lock(traceLock);
        const bool exists = r >= 0 && r < static_cast<int>(traces.size());
        const bool had = exists && traces[static_cast<size_t>(r)].reference;

        for (auto& x : traces)
            x.reference = false;

        if (!had && exists && !traces[static_cast<size_t>(r)].db.empty())
            traces[static_cast<size_t>(r)].reference = true;
    }

    changed();
}

// Flips the switch named by a pointer to a bool member of TraceView.
void TraceStore::toggleView(bool TraceView::*field)
{
    {
        std::lock_guard<std::mutex> lock(traceLock);
        traceView.*field = !(traceView.*field);
    }

    changed();
}

void TraceStore::setDelta(DeltaPair pair)
{
    {
        std::lock_guard<std::mutex> lock(traceLock);
        // The pair (kRefLive, kRefStar) is always accepted as the reset pair. Any other pair is
        // kept only when both ends pass deltaRefOk, and changed() runs either way.
        const bool reset = pair.a == kRefLive && pair.b == kRefStar;

        if (reset || (deltaRefOk(traces, pair.a) && deltaRefOk(traces, pair.b)))
            delta = pair;
    }

    changed();
}

// Non-finite values are ignored and the offset is clamped to ±kMaxLevelMatchDb. Only offsetVersion
// is bumped; changed() is not called.
void TraceStore::moveOffset(TraceRef ref, double db)
{
    if (!ref.isStorage() || !std::isfinite(db))
        return;

    {
        std::lock_guard<std::mutex> lock(traceLock);

        if (ref.row >= static_cast<int>(traces.size()))
            return;

        Trace& u = traces[static_cast<size_t>(ref.row)];

        if (ref.section >= static_cast<int>(u.sections.size()))
            return;

        Trace& target = ref.section < 0 ? u : u.sections[static_cast<size_t>(ref.section)];
        target.offset = std::clamp(db, -kMaxLevelMatchDb, kMaxLevelMatchDb);
    }

    ++offsetVersion;
}

bool TraceStore::undoLast()
{
    bool done = false;
    int stampedFirst = -1;
    int stampedSecond = -1;

    {
        std::lock_guard<std::mutex> lock(traceLock);
        const TraceRef r = lastReplaced;
        TraceRef partner;
        // The partner's undo must find the record linked back to r, so a pair undoes as the same
        // pair that was stored.
        done = undoOne(r, TraceRef{}, stampedFirst, partner);

        if (done && partner.row >= 0)
        {
            TraceRef ignored;
            undoOne(partner, r, stampedSecond, ignored);
        }
    }

    abandon(stampedFirst);

    // A row stamped by both halves is abandoned once.
    if (stampedSecond != stampedFirst)
        abandon(stampedSecond);

    changed();
    return done;
}

//======================================================================================================

void TraceStore::collectTraceResults()
{
    if (!takeResults)
        return;

    for (auto& result : takeResults())
        collectOne(std::move(result));
}

// Strips an M or S suffix; an empty base becomes "TRACE n" or "HUELLA n", with English used when
// no language callback is set. When another row with data, other than r and partner, already uses
// base M or base S, the method tries "base 2", "base 3" and so on, clipping the base to leave
// room. For k = 2 the base is clipped to 26 characters, and " 2" brings the name to 28.
std::string TraceStore::pairBaseName(int r, int partner)
{
    std::string base = row(r).name;

    if (endsWith(base, kSufM))
        base.erase(base.size() - std::strlen(kSufM));
    else if (endsWith(base, kSufS))
        base.erase(base.size() - std::strlen(kSufS));

    if (base.empty())
        base = std::string((!langEn || langEn()) ? "TRACE " : "HUELLA ") + std::to_string(r + 1);

    base = clipName(base, kPairBaseChars);

    const auto clashes = [this, r, partner](const std::string& b)
    {
        const std::string m = b + kSufM;
        const std::string s = b + kSufS;

        for (size_t i = 0; i < traces.size(); ++i)
        {
            const int index = static_cast<int>(i);

            if (index != r && index != partner && rowHasData(traces[i]) &&
                (traces[i].name == m || traces[i].name == s))
                return true;
        }

        return false;
    };

    if (!clashes(base))
        return base;

    std::string candidate;

    for (int k = 2; k <= kMaxTraces; ++k)
    {
        candidate = clipName(base, kPairBaseChars - 1 - decimalDigits(k)) + " " + std::to_string(k);

        if (!clashes(candidate))
            break;
    }

    return candidate;
}

// A result with two curves is mid/side: the first curve always ends in the row named with kSufM
// and the second in the row named with kSufS. Results with no first curve, or started before the
// last replaceAll, are discarded.
void TraceStore::collectOne(TraceResult result)
{
    const TraceRef ref = result.ref;

    if (!ref.isStorage() || result.first.db.empty())
        return;

    const bool ms = !result.second.db.empty();
    const int busy = ms && captureRow ? captureRow() : -1;
    const bool rowResult = ref.section < 0;
    std::vector<int> abandonRows;
    bool noRow = false;

    {
        std::lock_guard<std::mutex> lock(traceLock);

        if (result.generation < clearedStamp)
            return;

        TraceRef pair;

        if (rowResult)
        {
            if (ms)
            {
                // The partner is the existing S row if it is not the capture row; otherwise the
                // first blank row searching forward from ref.row + 1, wrapping round. When none is
                // found, noRowForS is counted.
                const int s = pairedRow(ref.row, false);

                if (s >= 0 && s != busy)
                    pair = {s, -1};

                for (int k = 1; k < kMaxTraces && pair.row < 0; ++k)
                {
                    const int c = (ref.row + k) % kMaxTraces;

                    if (c != busy && blankRow(c))
                        pair = {c, -1};
                }

                noRow = pair.row < 0;
            }
        }
        else
        {
            // A section result started before the row's last layout change is stale.
            if (result.generation < sectionStamp[static_cast<size_t>(ref.row)])
                return;

            if (ms)
            {
                const bool isS = ref.row < static_cast<int>(traces.size()) &&
                                 endsWith(traces[static_cast<size_t>(ref.row)].name, kSufS);

                // When the measured row is the S row, the curves are swapped so it receives the
                // side curve and its partner the mid curve.
                if (isS)
                    std::swap(result.first, result.second);

                const int p = pairedRow(ref.row, isS);

                if (p >= 0 &&
                    ref.section < static_cast<int>(traces[static_cast<size_t>(ref.row)].sections.size()) &&
                    ref.section < static_cast<int>(traces[static_cast<size_t>(p)].sections.size()) &&
                    result.generation >= sectionStamp[static_cast<size_t>(p)])
                    pair = {p, ref.section};
            }
        }

        // An unpaired result keeps an ordinary overwrite record. A pair that would overwrite
        // something records both rows with force and links the two records, so undoLast restores
        // them together.
        if (pair.row < 0)
        {
            keepReplaced(ref, false, false);
        }
        else if (curveAt(ref) || curveAt(pair) || (rowResult && !blankRow(pair.row)))
        {
            // row() is called for both rows before traces is indexed directly below.
            row(ref.row);
            row(pair.row);
            keepReplaced(pair, false, true);
            keepReplaced(ref, false, true);

            const size_t n = replaced.size();

            if (n >= 2 && replaced[n - 2].ref == pair && replaced[n - 1].ref == ref)
            {
                replaced[n - 2].partner = ref;
                replaced[n - 1].partner = pair;
            }
        }

        row(ref.row);

        if (pair.row >= 0)
            row(pair.row);

        if (rowResult)
        {
            // A whole-row result that brings sections replaces the row's section list, so the row
            // is stamped.
            if (!result.first.sections.empty())
                abandonRows.push_back(sectionsReplaced(ref.row));

            if (ms)
            {
                const std::string base = pairBaseName(ref.row, pair.row);
                traces[static_cast<size_t>(ref.row)].name = base + kSufM;

                if (pair.row >= 0)
                {
                    Trace& side = traces[static_cast<size_t>(pair.row)];

                    if (!side.sections.empty() || !result.second.sections.empty())
                        abandonRows.push_back(sectionsReplaced(pair.row));

                    // The side row is rebuilt from scratch, keeping only its colour, and renamed
                    // base plus kSufS.
                    Trace fresh;
                    fresh.colour = side.colour;
                    fresh.name = base + kSufS;
                    side = std::move(fresh);
                    putResult(side, -1, std::move(result.second));
                }
            }
        }
        else if (pair.row >= 0)
        {
            // The side curve of a section result goes into the same section index of the partner
            // row.
            putResult(traces[static_cast<size_t>(pair.row)], pair.section, std::move(result.second));
        }

        putResult(traces[static_cast<size_t>(ref.row)], ref.section, std::move(result.first));
    }

    for (const int r : abandonRows)
        abandon(r);

    if (noRow)
        ++noRowForS;

    changed();
}

// Uses target if it is valid, otherwise the first blank row that is neither busy row. The old
// content is kept for undo, the colour is kept, and the new row unconditionally becomes the only
// star; it has a curve, since an empty result was refused.
TraceStore::AudioOutcome TraceStore::storeAudioResult(int target, Trace result, int busyA, int busyB)
{
    if (result.db.empty())
        return AudioOutcome::NoCurve;

    normaliseRow(result);
    int r = target >= 0 && target < kMaxTraces ? target : -1;

    {
        std::lock_guard<std::mutex> lock(traceLock);

        for (int c = 0; c < kMaxTraces && r < 0; ++c)
            if (c != busyA && c != busyB && blankRow(c))
                r = c;

        if (r < 0)
            return AudioOutcome::NoFreeRow;

        keepReplaced({r, -1}, false, false);
        sectionsReplaced(r);

        Trace& u = row(r);
        result.colour = u.colour;
        u = std::move(result);

        for (size_t i = 0; i < traces.size(); ++i)
            traces[i].reference = static_cast<int>(i) == r;
    }

    abandon(r);
    changed();
    return AudioOutcome::Stored;
}

std::vector<int> TraceStore::loadSet(std::vector<Trace> set, int busyA, int busyB)
{
    std::vector<int> placed;

    {
        std::lock_guard<std::mutex> lock(traceLock);
        // placeTraceSet decides the rows; each placed row is stamped and later abandoned, and
        // changed() runs only when something was placed.
        placed = placeTraceSet(traces, std::move(set), busyA, busyB);

        for (const int r : placed)
            sectionsReplaced(r);
    }

    for (const int r : placed)
        abandon(r);

    if (!placed.empty())
        changed();

    return placed;
}

// Rows are taken as given, without normaliseRow. Undo history is dropped, and clearedStamp makes
// in-flight results from before this call be discarded.
void TraceStore::replaceAll(std::vector<Trace> rows, DeltaPair newDelta, TraceView view)
{
    if (rows.size() > static_cast<size_t>(kMaxTraces))
        rows.resize(static_cast<size_t>(kMaxTraces));

    {
        std::lock_guard<std::mutex> lock(traceLock);
        traces = std::move(rows);
        delta = newDelta;
        traceView = view;
        replaced.clear();
        lastReplaced = TraceRef{};
        clearedStamp = newGeneration();
    }

    changed();
}

std::optional<TraceStore::StarLevel> TraceStore::followStarLevel(const std::vector<double>& liveAvg,
                                                                 double liveSeconds, double dt)
{
    // A NaN liveSeconds fails the test and gives no step.
    if (!(liveSeconds >= kLevelMatchMinSeconds) || liveAvg.empty())
        return std::nullopt;

    int star = -1;
    std::vector<double> starCurve;
    double old = 0.0;

    {
        std::lock_guard<std::mutex> lock(traceLock);
        star = starRow();

        if (star < 0)
            return std::nullopt;

        starCurve = traces[static_cast<size_t>(star)].db;
        old = traces[static_cast<size_t>(star)].offset;
    }

    // Smoothing and comparison run with the lock released, on a copy of the star curve.
    const auto mean = meanLevelDifference(smoothRuns(liveAvg, kLevelMatchSmoothing),
                                          smoothRuns(std::move(starCurve), kLevelMatchSmoothing));
    if (!mean)
        return std::nullopt;

    const double target = std::clamp(*mean, -kMaxLevelMatchDb, kMaxLevelMatchDb);
    // Example: with an old offset of 0, a target of 2 and dt = 0.05, step is 0.15 and next is
    // 0.15. With dt = 1, dt is capped at 0.1, giving a step of 0.3. A non-finite old offset starts
    // from 0.
    const double step = kFollowDbPerSecond * (std::isfinite(dt) ? std::clamp(dt, 0.0, kFollowMaxStep) : 0.0);
    const double from = std::isfinite(old) ? old : 0.0;
    const double next =
        std::clamp(from + std::clamp(target - from, -step, step), -kMaxLevelMatchDb, kMaxLevelMatchDb);

    // When nothing moves, no version is bumped.
    if (next == old)
        return std::nullopt;

    std::lock_guard<std::mutex> lock(traceLock);

    // The star may have moved while the lock was released; the step belongs to the row it was made for.
    if (starRow() != star)
        return std::nullopt;

    traces[static_cast<size_t>(star)].offset = next;
    ++offsetVersion;
    return StarLevel{star, next};
}

} // namespace gv
