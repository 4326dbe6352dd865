#pragma once

#include "../analysis/TraceMessages.h"
#include "Trace.h"
#include "TraceGrid.h"
#include "TraceRef.h"
#include "TraceView.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gv
{

/** Writes a capture or take result into row u (section -1) or into one of its sections, as the store
    writes every collected result: a section result keeps the section's name, flags and source (a new
    section takes the result's source), marks a row whose own curve was measured before any section as
    fullPass, and never makes more than 16 sections; a row result takes the curve, meta and sections (if
    it has any) and keeps the row's name, colour, visibility, opacity, source and star. */
void putResult(Trace& u, int section, Trace&& r);

/** The trace rows of one plug-in instance, the delta pair, the trace-view switches and the undo list of
    replaced curves, with the bookkeeping that keeps late capture results off rows that changed since
    they were asked for.

    The store alone takes its lock: every operation below takes it for as long as it needs and must be
    called without it, so the rows, the delta pair, the switches, the undo records and the stamps keep
    their rules whoever calls. The analysis thread never calls the store: it is reached only through the
    hooks, which the owner sets once before use. Pollers compare tracesVersion, offsetVersion,
    replacedVersion and noRowForS without the lock; only the store changes them. */
class TraceStore
{
public:
    /** One undo record: what `ref` held before it was overwritten or, when `removed`, deleted. */
    struct Replaced
    {
        TraceRef ref;
        Trace old;
        int32_t refRow = -1;
        bool removed = false;
        TraceRef partner;
    };

    /** The star row and its offset. */
    struct StarLevel
    {
        int row = -1;
        double offset = 0.0;
    };

    /** What a viewer shows of the store, copied in one go: the rows, the delta pair, the switches, and
        the tracesVersion they belong to (a change announced after the copy has a higher version). */
    struct Contents
    {
        std::vector<Trace> rows;
        DeltaPair delta;
        TraceView view;
        int32_t version = 0;
    };

    /** What UNDO would bring back: the reference last replaced (row -1 before anything was), whether its
        newest record is a removal, and the current name of its row. */
    struct Replacement
    {
        TraceRef ref;
        bool removed = false;
        std::string name;
    };

    /** How storeAudioResult() ended. */
    enum class AudioOutcome
    {
        Stored,
        NoCurve,
        NoFreeRow
    };

    //==================================================================================================
    // Hooks set by the owner. Unset hooks behave as documented for each.

    /** Increments the analysis thread's request generation and returns the new value. Unset: a
        counter of the store's own. */
    std::function<int32_t()> bumpGeneration;

    /** Sends the abandon request for a row to the analysis thread. Never called with the lock held.
        Unset: nothing is sent. */
    std::function<void(int row)> requestAbandon;

    /** Moves every finished result out of the analysis thread's result queue, oldest first. Unset: no
        results. */
    std::function<std::vector<TraceResult>()> takeResults;

    /** The row of the capture running now (the latest snapshot's captureRef), -1 when none. Asked only
        for M+S results, without the lock held. Unset: -1. */
    std::function<int()> captureRow;

    /** True when the interface speaks English; names the pair of an unnamed M+S row. Unset: true. */
    std::function<bool()> langEn;

    //==================================================================================================
    // Counters for pollers, read without the lock.

    /** Incremented after every announced change of the rows, the delta pair or the switches. */
    std::atomic<int32_t> tracesVersion{0};
    /** Incremented whenever an offset moves without an announced change: a step of the star level
        follow, a legend being dragged. */
    std::atomic<int32_t> offsetVersion{0};
    /** Incremented with every new undo record. */
    std::atomic<int32_t> replacedVersion{0};
    /** Incremented when an M+S result found no row for its S half. */
    std::atomic<int32_t> noRowForS{0};

    //==================================================================================================
    // Reads. Any thread.

    /** A copy of what ref names: a default trace for anything not stored (with colour = row mod 8 for a
        row not created yet). */
    Trace trace(TraceRef ref) const;

    /** A copy of every row. */
    std::vector<Trace> rows() const;

    /** The rows, the delta pair and the switches as one consistent copy. */
    Contents contents() const;

    /** The offset of every row followed by the offsets of its sections, row by row: what moves between
        two announced changes. */
    std::vector<double> offsets() const;

    /** The star row and its offset; nothing when no row holds the star. */
    std::optional<StarLevel> starLevel() const;

    /** True when ref names an existing row (section -1) or an existing section of one. */
    bool holds(TraceRef ref) const;

    /** True when some row 0-63 is blank or not created yet. */
    bool hasBlankRow() const;

    /** What the UNDO action would restore now. */
    Replacement lastReplacement() const;

    //==================================================================================================
    // Writes. Message thread.

    /** Stores a whole row (0-63; anything else is ignored) without making an undo record. When only
        names, flags, colours, offsets or the row's own curve change, the row keeps its undo records,
        stamps and running section captures; otherwise they are dropped and a running capture into its
        sections is abandoned. */
    void setTrace(int r, Trace t);

    /** Stores one section (row 0-63, section 0-15, else ignored), appending it when it does not exist,
        and recomputes the row's curve from its sections. */
    void setSection(TraceRef ref, Trace t);

    /** Applies `change` to a copy of what ref names and stores the result as setTrace() or setSection()
        would, all in one hold of the lock, so no other writer comes in between. A row not created yet
        starts as a default trace of its colour; a section must exist. `change` runs with the lock held:
        it edits its argument only and never calls the store; returning false stores nothing. Returns
        whether something was stored. */
    bool updateTrace(TraceRef ref, const std::function<bool(Trace&)>& change);

    /** Empties row r, keeping its colour slot (r mod 8). Makes no undo record. */
    void clearTrace(int r);

    /** Replaces row r (0-63) by t, taking the row's colour, with an undo record of what it held. Used
        for a trace file loaded into a row. */
    void replaceRow(int r, Trace t);

    /** Deletes an existing section with an undo record that re-inserts it; references to later
        sections move down by one. False when the section does not exist. */
    bool deleteSection(TraceRef ref);

    /** The star button of row r: takes the star away from r when r holds it, otherwise gives it to r
        when r has a curve of its own and takes it from every other row. */
    void toggleStar(int r);

    /** Flips one of the trace-view switches. */
    void toggleView(bool TraceView::*field);

    /** Takes a new delta pair when it is the reset pair or both its operands can be shown now. */
    void setDelta(DeltaPair pair);

    /** Writes the offset of a row or section (clamped to -24..+24 dB) while its legend is dragged,
        without announcing a change: the drag's end stores the row or section again. */
    void moveOffset(TraceRef ref, double db);

    /** The UNDO action: restores the newest record of the reference last replaced, both halves of an
        M+S pair at once. False when nothing was restored. */
    bool undoLast();

    /** Moves the analysis thread's finished results into the rows (with undo records), naming and
        pairing M+S halves; drops results asked for before the last state restore or before their row's
        sections last changed meaning. */
    void collectTraceResults();

    /** Puts an analysed audio file into row `target` (0-63), or with any other target into the first
        blank row that is neither busyA nor busyB, as the new star, with an undo record. */
    AudioOutcome storeAudioResult(int target, Trace result, int busyA, int busyB);

    /** Puts the traces of a set file, in order, into the blank rows other than busyA and busyB (the
        rows a running capture or take writes to), each keeping its row's colour; results asked for
        those rows earlier are dropped and their running work abandoned. Returns the rows filled. */
    std::vector<int> loadSet(std::vector<Trace> set, int busyA, int busyB);

    /** Replaces the whole store with restored state: rows (at most 64), delta and switches; forgets the
        undo list and stamps the store with a new generation so that every result asked for earlier is
        dropped. Any thread. */
    void replaceAll(std::vector<Trace> rows, DeltaPair newDelta, TraceView view);

    /** One step of the star level follow: moves the star row's offset towards the rounded mean level
        difference of the live average over the star (100 Hz-10 kHz, 1/3-octave smoothed) by at most
        3 dB per second of dt (clamped to 0-0.1 s). Does nothing with less than 3 s of live average.
        Increments offsetVersion, not tracesVersion. The star's row and new offset when the offset
        changed. */
    std::optional<StarLevel> followStarLevel(const std::vector<double>& liveAvg, double liveSeconds,
                                             double dt);

private:
    //==================================================================================================
    // The caller holds traceLock.

    /** Row r (0-63), created with every row before it when missing; a new row n gets colour n mod 8.
        Any other r gives a scratch trace that is reset on every such call and never stored. */
    Trace& row(int r);

    /** True when row r does not exist yet, or has no curve, no section curve, no sections, an empty
        name and source -1. */
    bool blankRow(int r) const;

    /** True when ref names an existing row with a curve of its own or of a section, or an existing
        section with a curve. */
    bool curveAt(TraceRef ref) const;

    /** For row r named base + " · M" (isS false) the lowest other row with data named base + " · S";
        with isS the other way round. -1 when there is none or r's name lacks the suffix. */
    int pairedRow(int r, bool isS) const;

    /** Adds d to the section index of every reference to a section >= from of row r: undo records and
        their partners, lastReplaced and the delta operands. */
    void renumberSections(int r, int from, int d);

    /** Forgets everything that depends on row r's section indices: the undo records of its sections
        (with their partners) and delta operands naming one of them; stamps the row with a new
        generation so that results asked for earlier are dropped. Returns r. */
    int sectionsReplaced(int r);

    /** Makes an undo record of what ref holds now, when it exists and has data or `force` is set. A
        removal supersedes every earlier record for ref, an overwrite only earlier overwrites. */
    void keepReplaced(TraceRef ref, bool removed, bool force);

    /** Removes every record matching the predicate and every record paired with a removed one; the
        rest keep their order. */
    void dropReplaced(const std::function<bool(const Replaced&)>& predicate);

    /** Restores the newest record for ref (and, unless partner.row < 0, with that partner) and removes
        it. stampedRow receives the row whose sections changed meaning, outPartner the record's
        partner. False when there is no such record. */
    bool undoOne(TraceRef ref, TraceRef partner, int& stampedRow, TraceRef& outPartner);

    /** Stores a normalised row; true when its sections changed meaning (the caller then abandons it). */
    bool storeRow(int r, Trace t);

    /** Stores a normalised section into an existing row and recomputes the row's curve. */
    void storeSection(TraceRef ref, Trace t);

    int starRow() const;
    std::string pairBaseName(int r, int partner);
    int32_t newGeneration();

    //==================================================================================================
    // Take traceLock themselves.

    /** Resets delta when an operand can no longer be shown, then increments tracesVersion. Every writer
        calls it after its change, without the lock. */
    void changed();

    /** Sends the abandon request for row r (nothing for r < 0). Never with the lock held. */
    void abandon(int r);
    void collectOne(TraceResult result);

    //==================================================================================================
    mutable std::mutex traceLock;
    std::vector<Trace> traces;
    TraceView traceView;
    DeltaPair delta;
    std::vector<Replaced> replaced;
    TraceRef lastReplaced;
    std::array<int32_t, kMaxTraces> sectionStamp{};
    int32_t clearedStamp = 0;

    Trace scratch;
    std::atomic<int32_t> ownGeneration{0};
};

} // namespace gv
