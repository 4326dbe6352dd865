// The spectrum view on real components: gestures through synthesized mouse and wheel events, and
// its pixels rendered into images at the design size and at scale 2.

#include "AllocationGuard.h"
#include "GuiTestSupport.h"
#include "SectionTone.h"
#include "SpectrumView.h"
#include "Themes.h"
#include "UiPrefs.h"
#include "editor/PrefsGuards.h"
#include "traces/TraceGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{

// The design size every ViewFixture starts at. The pixel tests render at this size times the
// scale, and the strip-text test narrows the width from here.
constexpr int kWidth = 972;
constexpr int kHeight = 418;

/** The theme shown during a test, DAVAV unless asked otherwise; the language English. */
struct ThemeScope
{
    explicit ThemeScope(int theme = 0)
    {
        ui::currentLang = 1;
        ui::currentTheme = theme;
        ui::applyTheme(false);
    }
    // Puts theme 0 back when the scope ends, so the next test starts from the default colours;
    // currentLang stays as the constructor set it.
    ~ThemeScope()
    {
        ui::currentTheme = 0;
        ui::applyTheme(false);
    }
};

// Settings most tests share: 20 Hz to 20 kHz (a ratio of 1000) over -80..0 dB, so 80 dB fill the
// plot's height, which the offset and zoom tests compute with. slope tilts the level axis, and
// fill and both smoothings are off, so the pixel tests probe a bare line.
gv::ViewSettings settings(double slope = 0.0)
{
    gv::ViewSettings v;
    v.freqLo = 20.0;
    v.freqHi = 20000.0;
    v.rangeLo = -80.0;
    v.rangeHi = 0.0;
    v.slope = slope;
    v.filled = false;
    v.smoothing = 0;
    v.traceSmoothing = 0;
    return v;
}

/** Live bins on the 1/24-octave grid from 20 Hz to 20 kHz. */
gv::Snapshot flatSnapshot(double level)
{
    // Only grid points from 15 Hz to 22 kHz are kept, so indexes into s.hz and s.db count from the
    // first kept point and the vectors can be shorter than kGridPoints; every kept bin gets the
    // same level.
    gv::Snapshot s;
    for (int j = 0; j < gv::kGridPoints; ++j)
    {
        const double f = gv::gridFrequency(j);
        if (f >= 15.0 && f <= 22000.0)
        {
            s.hz.push_back(f);
            s.db.push_back(level);
        }
    }
    return s;
}

// A trace with a value at every one of the kGridPoints positions, all at level; other fields keep
// their defaults, and tests set visible, reference, offset, colour and sections afterwards.
gv::Trace row(double level, const char* name = "")
{
    gv::Trace t;
    t.name = name;
    t.db.assign(gv::kGridPoints, level);
    return t;
}

// Records every callback the view makes, in call order, so a test can count them and read their
// arguments. A test clears it by assigning {} and then attaches it again.
struct Callbacks
{
    std::vector<gv::TraceRef> toggled, committed;
    std::vector<std::pair<gv::TraceRef, double>> offsets, opacities;
    int restarts = 0, openTraces = 0;
    // One onListen report: whether listening is on, its frequency and its Q.
    struct Listen
    {
        bool on;
        double hz, q;
    };
    std::vector<Listen> listens;

    // Each lambda captures this, so the Callbacks object must stay at the same address while the
    // view can call it; inside ViewFixture it is a member and never moves.
    void attach(SpectrumView& view)
    {
        view.onToggleVisible = [this](gv::TraceRef r) { toggled.push_back(r); };
        view.onCommit = [this](gv::TraceRef r) { committed.push_back(r); };
        view.onOffset = [this](gv::TraceRef r, double d) { offsets.emplace_back(r, d); };
        view.onOpacity = [this](gv::TraceRef r, double o) { opacities.emplace_back(r, o); };
        view.onRestart = [this] { ++restarts; };
        view.onOpenTraces = [this] { ++openTraces; };
        view.onListen = [this](bool on, double f, double q) { listens.push_back({on, f, q}); };
    }
};

/** A view of the design size with the given settings, a flat live curve and trace rows. */
struct ViewFixture
{
    // Size comes first, so plotArea and the legend geometry exist before any data. The traces get
    // generation 1 and later setTraces calls pass 2, 3, 4; the menu test shows that a choice is
    // dropped once this number changes, even when the rows are the same.
    explicit ViewFixture(std::vector<gv::Trace> rows = {}, gv::ViewSettings v = settings())
    {
        view.setSize(kWidth, kHeight);
        view.setSettings(v);
        view.setSnapshot(flatSnapshot(-40.0));
        view.setTraces(rows, gv::DeltaPair{}, gv::TraceView{}, 1);
        calls.attach(view);
    }

    /** One mouse event through the window's peer, as the windowing system would send it, on a clock
        that never runs backwards and leaves separate gestures far apart. */
    void send(juce::Point<float> p, juce::ModifierKeys mods, int ms = 40)
    {
        // Each event advances the clock first, so timestamps strictly increase and the gap to the
        // previous event is exactly ms.
        time += ms;
        // The global modifiers are set to match, so anything the view reads from currentModifiers
        // during the event sees the same buttons and keys.
        juce::ModifierKeys::currentModifiers = mods;
        // Going through the peer gives the view the same dispatch as a real window, with the mouse
        // source tracking press, drag, release and click counts itself; getPeer() must be non-null
        // here.
        view.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                         juce::MouseInputSource::defaultPressure,
                                         juce::MouseInputSource::defaultOrientation, time);
    }

    /** Press with the button given (left unless a button flag is among the modifiers), drag through the
        points and release. */
    void drag(juce::Point<float> from, std::initializer_list<juce::Point<float>> path, int modifiers = 0)
    {
        // With 0, the press uses the left button. Passing middleButtonModifier or
        // rightButtonModifier presses that button instead, and any key flags stay held throughout.
        const juce::ModifierKeys mods(modifiers);
        const juce::ModifierKeys held =
            mods.isAnyMouseButtonDown() ? mods : mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        // A 2 s gap before the first event keeps this press from being counted with an earlier one
        // as a double-click.
        time += 2000;
        // The pointer first hovers at the start with no buttons, so the view sees it there before
        // the press.
        send(from, mods.withoutMouseButtons());
        focusWindowOf(view);
        send(from, held);
        juce::Point<float> last = from;
        // Each point is sent with the button held and kept in last, so the release lands where the
        // path ended.
        for (const auto p : path)
            send(last = p, held);
        send(last, mods.withoutMouseButtons());
        // Cleared so that later code reading the global modifiers sees no keys or buttons held.
        juce::ModifierKeys::currentModifiers = {};
    }

    // With no path the release lands on the press point: a hover, a press and a release.
    void click(juce::Point<float> p, int modifiers = 0) { drag(p, {}, modifiers); }

    void doubleClick(juce::Point<float> p)
    {
        time += 2000;
        send(p, {});
        focusWindowOf(view);
        // After the same 2 s gap, two press-release pairs 60 ms apart at one point; the mouse
        // source counts the second press as a double-click.
        for (int i = 0; i < 2; ++i)
        {
            send(p, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 60);
            send(p, {}, 60);
        }
    }

    void wheel(juce::Point<float> p, float deltaY, int modifiers = 0)
    {
        // The move places the pointer and sets the modifiers the wheel handling will read, since
        // the wheel event itself carries no modifiers.
        send(p, juce::ModifierKeys(modifiers));
        // Zero-initialised, so only deltaY is non-zero: one vertical notch in the direction of its
        // sign.
        juce::MouseWheelDetails w{};
        w.deltaY = deltaY;
        time += 40;
        view.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, p, time, w);
        juce::ModifierKeys::currentModifiers = {};
    }

    juce::Point<float> entryCentre(size_t i) const
    {
        // at() throws when there are fewer entries than i, so the test fails instead of reading
        // past the end.
        return view.legendEntries(nullptr, nullptr).at(i).rect.getCentre();
    }

    SpectrumView view;
    OnScreen screen{view};
    Callbacks calls;
    // Starts at the wall clock and only grows, through send and the 2 s gaps.
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Row i sits at -30 - i dB (-30, -31, -32 ...), so each row's line lies at its own level.
std::vector<gv::Trace> rowsWithData(int n)
{
    std::vector<gv::Trace> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(row(-30.0 - i));
    return rows;
}

//==============================================================================
TEST(SpectrumViewLegend, OverflowLeavesAMoreEntryWithAndWithoutMulti)
{
    ThemeScope theme;
    // Thirteen rows overflow the legend: twelve entries fit, and the thirteenth is counted into
    // the more entry.
    ViewFixture f(rowsWithData(13));
    int more = 0;
    juce::Rectangle<float> moreRect;
    auto entries = f.view.legendEntries(&more, &moreRect);
    EXPECT_EQ(entries.size(), 12u);
    EXPECT_EQ(more, 1);
    EXPECT_FALSE(moreRect.isEmpty());
    // Entries start 8 px below the plot's top and step 16 px, so the more entry sits one step
    // below the last entry, right-aligned 8 px inside the plot.
    EXPECT_FLOAT_EQ(entries.front().rect.getY(), f.view.plotArea().getY() + 8.0f);
    EXPECT_FLOAT_EQ(moreRect.getY(), entries.back().rect.getY() + 16.0f);
    EXPECT_FLOAT_EQ(moreRect.getRight(), f.view.plotArea().getRight() - 8.0f);

    // Tooltips by position: the more entry, a row entry, anywhere else the owner's general text.
    f.view.setTooltip(ui::tip("general es", "general en"));
    EXPECT_TRUE(f.view.tooltipAt(moreRect.getCentre()).contains("Click: open TRACES."));
    EXPECT_TRUE(f.view.tooltipAt(entries[0].rect.getCentre()).contains("Click: show or hide the trace."));
    EXPECT_EQ(f.view.tooltipAt(f.view.plotArea().getCentre()), ui::tip("general es", "general en"));

    // A click on the more entry only asks the owner to open the traces panel; no row is toggled.
    f.click(moreRect.getCentre());
    EXPECT_EQ(f.calls.openTraces, 1);
    EXPECT_TRUE(f.calls.toggled.empty());

    gv::Snapshot s = flatSnapshot(-40.0);
    // One multi source (id 0, with the live levels) takes a legend line above the entries, so one
    // fewer entry fits and two rows go to the more entry; the first entry starts 1 px below the
    // multi row.
    s.multi.push_back({0, s.db, {}, {}});
    f.view.setSnapshot(s);
    entries = f.view.legendEntries(&more, &moreRect);
    EXPECT_EQ(entries.size(), 11u);
    EXPECT_EQ(more, 2);
    EXPECT_FLOAT_EQ(entries.front().rect.getY(), f.view.multiRow(0).getBottom() + 1.0f);

    // When frozen, the multi row moves down to 26 px below the plot's top, the same place the
    // frozen-view pixel test expects the first legend entry.
    f.view.setFrozen(true);
    EXPECT_FLOAT_EQ(f.view.multiRow(0).getY(), f.view.plotArea().getY() + 26.0f);
}

TEST(SpectrumViewLegend, SectionsFollowTheirRowAndShareItsWidth)
{
    ThemeScope theme;
    auto rows = rowsWithData(1);
    // Sections of row 0: one named, one with a long name, one without a name; the third is hidden
    // just below.
    rows[0].sections = {row(-20.0, "VERSE"), row(-25.0, "A much longer chorus name"), row(-28.0)};
    rows[0].sections[2].visible = false;
    ViewFixture f(rows);
    auto entries = f.view.legendEntries(nullptr, nullptr);
    // The hidden section is left out: the row's entry plus its two visible sections.
    ASSERT_EQ(entries.size(), 3u);
    // Section refs are {row, section index}, and -1 as the section means the row itself.
    EXPECT_EQ(entries[1].ref, (gv::TraceRef{0, 0}));
    EXPECT_EQ(entries[2].ref, (gv::TraceRef{0, 1}));
    // Section entries are indented 12 px and narrowed by the same amount, so they end at the row
    // entry's right edge whatever the length of their name.
    EXPECT_FLOAT_EQ(entries[1].rect.getX(), entries[0].rect.getX() + 12.0f);
    EXPECT_FLOAT_EQ(entries[1].rect.getWidth(), entries[0].rect.getWidth() - 12.0f);
    // Unnamed rows and sections get numbered names counting from 1; the hidden section has one
    // too.
    EXPECT_EQ(f.view.legendName({0, -1}), "TRACE 1");
    EXPECT_EQ(f.view.legendName({0, 2}), "SECTION 3");

    // A hidden row lists no sections.
    rows[0].visible = false;
    // Generation 2 makes the view take the edited rows.
    f.view.setTraces(rows, {}, {}, 2);
    EXPECT_EQ(f.view.legendEntries(nullptr, nullptr).size(), 1u);
}

TEST(SpectrumViewLegend, ClickTogglesAfter400MsAndADoubleClickResetsInstead)
{
    ThemeScope theme;
    auto rows = rowsWithData(2);
    rows[1].offset = 5.0;
    // Row 1 has a 5 dB offset, so the double-click below has something to reset.
    ViewFixture f(rows);

    // Within 3 pixels it is still a click.
    f.drag(f.entryCentre(0), {f.entryCentre(0) + juce::Point<float>(2.0f, 2.0f)});
    // The toggle is not immediate: right after the release nothing has been reported.
    EXPECT_TRUE(f.calls.toggled.empty());
    // pumpUntil runs the message loop until the timer fires. The 400 ms delay leaves room for a
    // second click to turn the first one into a double-click.
    ASSERT_TRUE(pumpUntil([&] { return !f.calls.toggled.empty(); })) << "a timer toggles it 400 ms later";
    ASSERT_EQ(f.calls.toggled.size(), 1u);
    EXPECT_EQ(f.calls.toggled[0], (gv::TraceRef{0, -1}));
    EXPECT_TRUE(f.calls.offsets.empty());

    // Past 3 pixels it is a drag, which never toggles.
    f.drag(f.entryCentre(0), {f.entryCentre(0) + juce::Point<float>(0.0f, 4.0f)});
    // 550 ms outlasts the toggle delay, so a late toggle would have arrived by now.
    pumpMessages(550);
    EXPECT_EQ(f.calls.toggled.size(), 1u);
    // The 4 px vertical drag moved the offset and committed it once, on release.
    EXPECT_EQ(f.calls.committed.size(), 1u);

    // Clears the records; attach again so the view reports into the cleared object.
    f.calls = {};
    f.calls.attach(f.view);
    // A double-click resets the offset to 0 and commits it, and the toggle its first click
    // scheduled never comes.
    f.doubleClick(f.entryCentre(1));
    pumpMessages(550);
    EXPECT_TRUE(f.calls.toggled.empty());
    ASSERT_EQ(f.calls.offsets.size(), 1u);
    EXPECT_EQ(f.calls.offsets[0].first, (gv::TraceRef{1, -1}));
    EXPECT_EQ(f.calls.offsets[0].second, 0.0);
    ASSERT_EQ(f.calls.committed.size(), 1u);

    // Shift + click does not toggle.
    f.click(f.entryCentre(0), juce::ModifierKeys::shiftModifier);
    pumpMessages(550);
    EXPECT_TRUE(f.calls.toggled.empty());
}

TEST(SpectrumViewLegend, StarRowFadesButNeverMoves)
{
    ThemeScope theme;
    auto rows = rowsWithData(1);
    // reference makes this the star row; its legend name then starts with the marker prefix
    // checked below.
    rows[0].reference = true;
    rows[0].offset = 3.0;
    ViewFixture f(rows);
    EXPECT_TRUE(f.view.legendName({0, -1}).startsWith(juce::String(juce::CharPointer_UTF8("\xe2\x98\x85 "))));

    const auto c = f.entryCentre(0);
    // On any other row a vertical drag and a double-click would move or reset the offset; on the
    // star row neither reports anything.
    f.drag(c, {c + juce::Point<float>(0.0f, -10.0f), c + juce::Point<float>(0.0f, -60.0f)});
    f.doubleClick(c);
    pumpMessages(450);
    EXPECT_TRUE(f.calls.offsets.empty());
    EXPECT_TRUE(f.calls.committed.empty());

    // Horizontal drags set opacity at 0.85 per 200 px leftwards: 50 px gives 1 - 50/200 * 0.85 =
    // 0.7875.
    f.drag(c, {c + juce::Point<float>(-10.0f, 0.0f), c + juce::Point<float>(-50.0f, 0.0f)});
    ASSERT_EQ(f.calls.opacities.size(), 1u);
    EXPECT_NEAR(f.calls.opacities[0].second, 1.0 - 50.0 / 200.0 * 0.85, 0.006);
}

TEST(SpectrumViewLegend, AnOpacityDragStaysOnScreenWhenATraceCopyArrivesMidDrag)
{
    ThemeScope theme;
    const auto rows = rowsWithData(1);
    ViewFixture f(rows);
    const auto plot = f.view.plotArea();
    // Where row 0's line at -30 dB crosses 200 Hz, compared against the theme's first trace
    // colour.
    const float x = f.view.xOf(200.0, plot.getX(), plot.getWidth());
    const float y =
        static_cast<float>(gv::axisY(f.view.axes(), -30.0, 200.0, 0.0, plot.getY(), plot.getHeight()));
    const juce::Colour colour = gv::themeColours(0).trace[0];
    // How strongly the trace shows where its line crosses 200 Hz.
    const auto strength = [&]
    {
        // The strongest share of the trace colour over the panel in a 7 px column around the line,
        // so a sub-pixel shift of the line does not matter.
        const auto image = render(f.view);
        float most = 0.0f;
        for (int py = juce::roundToInt(y) - 3; py <= juce::roundToInt(y) + 3; ++py)
            most = std::max(most, share(image.getPixelAt(juce::roundToInt(x), py), ui::panel, colour));
        return most;
    };
    const float opaque = strength();

    const auto c = f.entryCentre(0);
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    // The press and moves are sent by hand with no release, so the drag is still open when new
    // traces arrive.
    f.time += 2000;
    f.send(c, {});
    f.send(c, left);
    f.send(c + juce::Point<float>(-10.0f, 0.0f), left);
    // 110 px left: 1 - 110/200 * 0.85 = 0.5325, which the legend name shows as 53 %.
    f.send(c + juce::Point<float>(-110.0f, 0.0f), left);
    const float dragged = strength();
    // A fade to about half must bring the strength below three quarters of the opaque one.
    EXPECT_LT(dragged, 0.75f * opaque);

    // A copy of the rows from the store, which still holds the opacity before the drag.
    f.view.setTraces(rows, {}, {}, 2);
    EXPECT_NEAR(strength(), dragged, 0.03f) << "what the user drags stays on screen";
    EXPECT_TRUE(f.view.legendName({0, -1}).contains("OPACITY 53%"));

    // 130 px left gives 0.4475, reported as 0.45; another copy of the traces arrives before the
    // release and must not undo it.
    f.send(c + juce::Point<float>(-130.0f, 0.0f), left);
    f.view.setTraces(rows, {}, {}, 3);
    // The event with no buttons is the release that ends the drag.
    f.send(c + juce::Point<float>(-130.0f, 0.0f), {});
    ASSERT_EQ(f.calls.opacities.size(), 1u) << "the store gets the value once, on release";
    EXPECT_DOUBLE_EQ(f.calls.opacities[0].second, 0.45);
}

TEST(SpectrumViewLegend, OpacityFloorAndOffsetLimits)
{
    ThemeScope theme;
    ViewFixture f(rowsWithData(1));
    const auto c = f.entryCentre(0);

    // 900 px left would go below zero; opacity stops at its floor of 0.15 (1 - 0.85).
    f.drag(c, {c + juce::Point<float>(-10.0f, 0.0f), c + juce::Point<float>(-900.0f, 0.0f)});
    ASSERT_EQ(f.calls.opacities.size(), 1u);
    EXPECT_EQ(f.calls.opacities[0].second, 0.15);

    // 80 dB over the plot's height: 400 pixels up is far beyond +24 dB.
    f.drag(c, {c + juce::Point<float>(0.0f, -10.0f), c + juce::Point<float>(0.0f, -400.0f)});
    ASSERT_FALSE(f.calls.offsets.empty());
    EXPECT_EQ(f.calls.offsets.back().second, 24.0);
    // Every reported step stays within +24, not only the last one.
    for (const auto& o : f.calls.offsets)
        EXPECT_LE(o.second, 24.0);
    // 1000 px down stops at -24. Each of the two offset drags commits once.
    f.drag(c, {c + juce::Point<float>(0.0f, 10.0f), c + juce::Point<float>(0.0f, 1000.0f)});
    EXPECT_EQ(f.calls.offsets.back().second, -24.0);
    EXPECT_EQ(f.calls.committed.size(), 2u);

    // Offsets step in 0.1 dB; Shift makes the same travel ten times finer.
    f.calls = {};
    f.calls.attach(f.view);
    // Fresh rows at generation 3 replace the row whose offset was left at -24.
    f.view.setTraces(rowsWithData(1), {}, {}, 3);
    f.drag(c, {c + juce::Point<float>(0.0f, -4.0f), c + juce::Point<float>(0.0f, -24.0f)},
           juce::ModifierKeys::shiftModifier);
    // dB per pixel at 80 dB over the plot's height. The fine drag's 24 px give 24 * perPixel *
    // 0.1, and the tolerance covers the 0.1 dB step.
    const double perPixel = 80.0 / f.view.plotArea().getHeight();
    EXPECT_NEAR(f.calls.offsets.back().second, 24.0 * perPixel * 0.1, 0.11);
}

//==============================================================================
TEST(SpectrumViewZoom, CtrlWheelZoomsLevelsOnlyAndZoomStopsAtItsFloors)
{
    ThemeScope theme;
    ViewFixture f;
    const auto centre = f.view.plotArea().getCentre();
    // Forty Ctrl notches up: the level span shrinks to its 12 dB floor, while frequency stays at
    // the settings' 20..20000 Hz.
    for (int i = 0; i < 40; ++i)
        f.wheel(centre, 0.5f, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE(f.view.isZoomed());
    EXPECT_EQ(f.view.axes().lo, 20.0);
    EXPECT_EQ(f.view.axes().hi, 20000.0);
    EXPECT_NEAR(f.view.axes().top - f.view.axes().bottom, 12.0, 1e-9);

    // Forty plain notches narrow frequency only, down to a third of an octave.
    for (int i = 0; i < 40; ++i)
        f.wheel(centre, 0.5f);
    EXPECT_NEAR(std::log2(f.view.axes().hi / f.view.axes().lo), 1.0 / 3.0, 1e-9);

    // Zooming back out all the way is the settings' view again.
    for (int i = 0; i < 80; ++i)
    {
        // Eighty notches out on each axis are more than the forty that zoomed in, so both axes
        // reach the settings' limits.
        f.wheel(centre, -0.5f);
        f.wheel(centre, -0.5f, juce::ModifierKeys::ctrlModifier);
    }
    EXPECT_FALSE(f.view.isZoomed());

    // Outside the plot the wheel does nothing to the view.
    f.wheel({4.0f, 4.0f}, 0.5f);
    EXPECT_FALSE(f.view.isZoomed());
}

TEST(SpectrumViewZoom, MiddleDragZoomsRightDragPansAndADoubleClickOrTheBadgeReturns)
{
    ThemeScope theme;
    ViewFixture f;
    const auto c = f.view.plotArea().getCentre();
    // A middle drag 120 px right and 120 px up zooms both axes. Here each span shrinks by a factor
    // e: ln(hi/lo) goes from ln 1000 ≈ 6.91 to about 2.54, and 80 dB to about 29.4 dB.
    f.drag(c, {c + juce::Point<float>(120.0f, -120.0f)}, juce::ModifierKeys::middleButtonModifier);
    ASSERT_TRUE(f.view.isZoomed());
    const gv::PlotAxes z = f.view.axes();
    EXPECT_NEAR(std::log(z.hi / z.lo), std::log(1000.0) / std::exp(1.0), 1e-6);
    EXPECT_NEAR(z.top - z.bottom, 80.0 / std::exp(1.0), 1e-6);
    // A middle press asks for no restart.
    EXPECT_EQ(f.calls.restarts, 0);

    // A right drag a tenth of the plot width to the left pans up in frequency and keeps the span's
    // log width.
    f.drag(c, {c + juce::Point<float>(-f.view.plotArea().getWidth() * 0.1f, 0.0f)},
           juce::ModifierKeys::rightButtonModifier);
    EXPECT_GT(f.view.axes().lo, z.lo);
    EXPECT_NEAR(std::log(f.view.axes().hi / f.view.axes().lo), std::log(z.hi / z.lo), 1e-6);

    // The zoom badge ends the zoom; a double-click in the plot does the same below.
    f.click(f.view.zoomBadge().getCentre());
    EXPECT_FALSE(f.view.isZoomed());
    f.drag(c, {c + juce::Point<float>(60.0f, 0.0f)}, juce::ModifierKeys::middleButtonModifier);
    ASSERT_TRUE(f.view.isZoomed());
    f.doubleClick(c);
    EXPECT_FALSE(f.view.isZoomed());

    // A change of the settings' range ends a zoom.
    f.drag(c, {c + juce::Point<float>(60.0f, 0.0f)}, juce::ModifierKeys::middleButtonModifier);
    // A change of the settings' range resets the zoom.
    auto v = settings();
    v.rangeLo = -90.0;
    f.view.setSettings(v);
    EXPECT_FALSE(f.view.isZoomed());
}

//==============================================================================
TEST(SpectrumViewListen, ShiftClickSnapsToTheNearestPeakWithinASixthOfAnOctave)
{
    ThemeScope theme;
    ViewFixture f;
    gv::Snapshot s = flatSnapshot(-40.0);
    // Snapshot index 150 becomes a peak 20 dB above the floor, with its neighbours 10 dB up.
    const size_t peak = 150;
    s.db[peak] = -20.0;
    s.db[peak - 1] = s.db[peak + 1] = -30.0;
    f.view.setSnapshot(s);
    const auto plot = f.view.plotArea();
    const float y = plot.getCentreY();

    // Shift + click 0.12 octave above the peak. That is within a sixth of an octave (about 0.167),
    // so the frequency snaps to the peak's bin.
    f.click({f.view.xOf(s.hz[peak] * std::pow(2.0, 0.12), plot.getX(), plot.getWidth()), y},
            juce::ModifierKeys::shiftModifier);
    ASSERT_EQ(f.calls.listens.size(), 1u);
    EXPECT_TRUE(f.calls.listens[0].on);
    EXPECT_NEAR(f.calls.listens[0].hz, s.hz[peak], 1e-6);
    // A new listen starts at Q 30, and starting one is not a restart.
    EXPECT_EQ(f.calls.listens[0].q, 30.0);
    EXPECT_EQ(f.calls.restarts, 0);

    // The wheel is Q now, within 5..60, and never zooms.
    for (int i = 0; i < 30; ++i)
        f.wheel({plot.getCentreX(), y}, 0.5f);
    // Thirty notches up stop at the ceiling of 60, and each value is reported to the owner.
    EXPECT_EQ(f.view.listenQ(), 60.0);
    EXPECT_EQ(f.calls.listens.back().q, 60.0);
    for (int i = 0; i < 40; ++i)
        f.wheel({plot.getCentreX(), y}, -0.5f, juce::ModifierKeys::ctrlModifier);
    // While listening, Ctrl does not zoom levels: forty notches down stop Q at 5 and the view
    // stays unzoomed.
    EXPECT_EQ(f.view.listenQ(), 5.0);
    EXPECT_FALSE(f.view.isZoomed());

    // A plain click elsewhere switches; beyond a sixth of an octave from any peak the pointer's
    // frequency is taken.
    const double far = s.hz[peak] * std::pow(2.0, 0.5);
    f.click({f.view.xOf(far, plot.getX(), plot.getWidth()), y});
    EXPECT_NEAR(f.calls.listens.back().hz, far, far * 1e-4);
    EXPECT_TRUE(f.view.isListening());

    // Shift + click while listening ends it and reports on as false.
    f.click({plot.getCentreX(), y}, juce::ModifierKeys::shiftModifier);
    EXPECT_FALSE(f.view.isListening());
    EXPECT_FALSE(f.calls.listens.back().on);
    EXPECT_EQ(f.calls.restarts, 0);

    // A plain click when not listening asks the owner to restart.
    f.click({plot.getCentreX(), y});
    EXPECT_EQ(f.calls.restarts, 1);

    // The owner's Esc: stopping when not listening reports nothing.
    const size_t reported = f.calls.listens.size();
    // Stopping when already stopped sends no onListen.
    f.view.stopListening();
    EXPECT_EQ(f.calls.listens.size(), reported);
}

TEST(SpectrumViewStrip, PickTextsAndTheStarFollowingB)
{
    ThemeScope theme;
    auto rows = rowsWithData(2);
    // Row 0 is named, and row 1 is the star with one section; the default pair shows live against
    // the star.
    rows[0].name = "MIX A";
    rows[1].name = "REF";
    rows[1].reference = true;
    rows[1].sections = {row(-20.0, "INTRO")};
    ViewFixture f(rows);
    // The expected texts are written as UTF-8 byte escapes and decoded through CharPointer_UTF8
    // before comparing.
    EXPECT_EQ(f.view.deltaPickText(false), juce::String(juce::CharPointer_UTF8("A  LIVE MIX \xe2\x96\xbe")));
    EXPECT_EQ(f.view.deltaPickText(true),
              juce::String(juce::CharPointer_UTF8("B  \xe2\x98\x85 REF \xe2\x96\xbe")));
    // The star operand's colour is the theme's first trace colour for this star row.
    EXPECT_EQ(f.view.deltaColour(gv::kRefStar), gv::themeColours(0).trace[0]);

    // A pair naming a hidden row falls back to live against the star.
    rows[0].visible = false;
    // A on the hidden row 0 and B on section 0 of the star row: the pair in use falls back to live
    // against the star.
    f.view.setTraces(rows, gv::DeltaPair{gv::TraceRef{0, -1}, gv::TraceRef{1, 0}}, {}, 2);
    EXPECT_EQ(f.view.pairInUse().a, gv::kRefLive);
    EXPECT_EQ(f.view.pairInUse().b, gv::kRefStar);
    rows[0].visible = true;
    // With row 0 visible again the stored pair is used, and B's text names the star row and its
    // section.
    f.view.setTraces(rows, gv::DeltaPair{gv::TraceRef{0, -1}, gv::TraceRef{1, 0}}, {}, 3);
    EXPECT_EQ(f.view.deltaPickText(true),
              juce::String(juce::CharPointer_UTF8("B  \xe2\x98\x85 REF \xc2\xb7 INTRO \xe2\x96\xbe")));
    EXPECT_FALSE(f.view.deltaPick(true).intersects(f.view.deltaPick(false)));
    // B's box starts 18 px after A's box ends, and the scale box ends at the strip's right edge.
    EXPECT_EQ(f.view.deltaPick(true).getX(), f.view.deltaPick(false).getRight() + 18.0f);
    EXPECT_EQ(f.view.deltaRangePick().getRight(), f.view.stripArea().getRight());

    // Without a star row and with the reset pair, there is no strip and the plot has the full height.
    for (auto& r : rows)
        r.reference = false;
    // No star row and the default pair: no strip.
    f.view.setTraces(rows, {}, {}, 4);
    EXPECT_TRUE(f.view.stripArea().isEmpty());
    EXPECT_EQ(f.view.plotArea(), f.view.fullArea());
}

TEST(SpectrumViewMouse, MovesAndDragsAllocateNothingAndTakeNoLock)
{
    ThemeScope theme;
    ViewFixture f(rowsWithData(3));
    const auto plot = f.view.plotArea();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Builds a mouse event aimed straight at the view: the main mouse source, the position, the
    // press position and the modifiers, zero times and a click count of 1. The handlers are then
    // called directly, skipping the peer.
    const auto event = [&](juce::Point<float> p, juce::Point<float> down, int mods)
    {
        return juce::MouseEvent(source, p, juce::ModifierKeys(mods), juce::MouseInputSource::defaultPressure,
                                0.0f, 0.0f, 0.0f, 0.0f, &f.view, &f.view, juce::Time(), down, juce::Time(), 1,
                                true);
    };
    const auto entry = f.entryCentre(1);
    const auto centre = plot.getCentre();
    // One pass over every gesture the counted part repeats: hovers, an opacity and an offset drag
    // of entry 1, a middle zoom drag and a drag while listening.
    const auto gestures = [&]
    {
        for (int i = 0; i < 20; ++i)
            f.view.mouseMove(event(centre + juce::Point<float>(static_cast<float>(i), 0.0f), centre, 0));
        // An opacity drag and an offset drag of a legend entry.
        for (const auto step : {juce::Point<float>(1.0f, 0.0f), juce::Point<float>(0.0f, 1.0f)})
        {
            const int left = juce::ModifierKeys::leftButtonModifier;
            f.view.mouseDown(event(entry, entry, left));
            for (int i = 1; i < 30; ++i)
                f.view.mouseDrag(event(entry + step * static_cast<float>(i), entry, left));
            f.view.mouseUp(event(entry + step * 30.0f, entry, 0));
        }
        // A zoom drag with the middle button, then listening moved along the curve.
        const int middle = juce::ModifierKeys::middleButtonModifier;
        f.view.mouseDown(event(centre, centre, middle));
        for (int i = 1; i < 30; ++i)
            f.view.mouseDrag(
                event(centre + juce::Point<float>(static_cast<float>(i), -1.0f), centre, middle));
        f.view.mouseUp(event(centre, centre, 0));
        // The zoom is reset before listening, so each pass starts from the settings' axes.
        f.view.zoomOff();
        f.view.startListening(1000.0);
        const int left = juce::ModifierKeys::leftButtonModifier;
        f.view.mouseDown(event(centre, centre, left));
        for (int i = 1; i < 30; ++i)
            f.view.mouseDrag(
                event(centre + juce::Point<float>(static_cast<float>(i * 3), 0.0f), centre, left));
        f.view.mouseUp(event(centre, centre, 0));
        f.view.stopListening();
    };
    // Run twice with messages pumped between, so any caches and buffers the gestures need exist
    // before counting starts.
    gestures();
    pumpMessages(30);
    gestures();
    // Presses may measure the legend; what follows them, move by move, must not allocate.
    long allocations = 0, locks = 0;
    // Counts allocations and lock acquisitions only while moves runs, adding them to the totals.
    const auto count = [&](const std::function<void()>& moves)
    {
        gvtest::AllocationGuard guard;
        moves();
        allocations += guard.allocations();
        locks += guard.locks();
    };
    count(
        [&]
        {
            for (int i = 0; i < 20; ++i)
                f.view.mouseMove(event(centre + juce::Point<float>(static_cast<float>(i), 0.0f), centre, 0));
        });
    const int left = juce::ModifierKeys::leftButtonModifier;
    // The press stays outside the count, since presses may allocate.
    f.view.mouseDown(event(entry, entry, left));
    count(
        [&]
        {
            // The counted drag starts 4 px from the press, already past the 3 px click radius, so
            // every counted event belongs to an opacity drag.
            for (int i = 4; i < 30; ++i)
                f.view.mouseDrag(event(entry + juce::Point<float>(static_cast<float>(i), 0.0f), entry, left));
        });
    f.view.mouseUp(event(entry, entry, 0));
    const int middle = juce::ModifierKeys::middleButtonModifier;
    f.view.mouseDown(event(centre, centre, middle));
    count(
        [&]
        {
            for (int i = 1; i < 30; ++i)
                f.view.mouseDrag(
                    event(centre + juce::Point<float>(static_cast<float>(i), -1.0f), centre, middle));
        });
    f.view.mouseUp(event(centre, centre, 0));
    f.view.zoomOff();
    // A drag while listening, moving 3 px along the curve per step.
    f.view.startListening(1000.0);
    f.view.mouseDown(event(centre, centre, left));
    count(
        [&]
        {
            for (int i = 1; i < 30; ++i)
                f.view.mouseDrag(
                    event(centre + juce::Point<float>(static_cast<float>(i * 3), 0.0f), centre, left));
        });
    f.view.mouseUp(event(centre, centre, 0));
    // The four counted phases together: no allocation and no lock.
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
}

/** The menu a click opened, once it is up (a loaded machine may take a while); null if none came. */

/** Takes the item downPresses steps down the menu (Escape when 0) and lets its answer arrive. */
void answerMenu(juce::Component& menu, int downPresses)
{
    // Keys go to the menu component directly. Return takes the highlighted item, and Escape closes
    // the menu with no choice.
    for (int i = 0; i < downPresses; ++i)
        menu.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menu.keyPressed(juce::KeyPress(downPresses > 0 ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
    // Waiting until no menu shows lets the menu's result callback run before the test reads what
    // it reported.
    waitForNoMenu();
}

/** Opens a menu with a click and answers it. False when no menu came up. */
bool chooseFromMenu(ViewFixture& f, juce::Point<float> at, int downPresses)
{
    f.click(at);
    // waitForMenu gives null when no menu came up in time.
    auto* menu = waitForMenu();
    if (menu == nullptr)
        return false;
    answerMenu(*menu, downPresses);
    return true;
}

TEST(SpectrumViewStrip, MenusPickOperandsAndScaleAndBFollowsTheStar)
{
    ThemeScope theme;
    auto rows = rowsWithData(2);
    rows[0].name = "MIX A";
    rows[1].name = "REF";
    rows[1].reference = true;
    ViewFixture f(rows);
    std::vector<gv::DeltaPair> pairs;
    std::vector<int> ranges;
    // The owner's callbacks for the pair and for the scale, recorded in order.
    f.view.onDeltaPair = [&pairs](gv::DeltaPair p) { pairs.push_back(p); };
    f.view.onDeltaRange = [&ranges](int r) { ranges.push_back(r); };

    // Menu of B: LIVE MIX, then MIX A, then the star row REF, which B takes as "whichever is the star".
    ASSERT_TRUE(chooseFromMenu(f, f.view.deltaPick(true).getCentre(), 3));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].a, gv::kRefLive);
    EXPECT_EQ(pairs[0].b, gv::kRefStar);
    // The same row chosen for A stays that row.
    ASSERT_TRUE(chooseFromMenu(f, f.view.deltaPick(false).getCentre(), 3));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].a, (gv::TraceRef{1, -1}));
    EXPECT_EQ(pairs[1].b, gv::kRefStar);

    // Another row becomes the star: B follows it, A keeps the old row.
    rows[0].reference = true;
    rows[1].reference = false;
    // Row 0 becomes the star; the stored pair still says that A is row 1 and B is the star.
    f.view.setTraces(rows, pairs[1], {}, 2);
    EXPECT_EQ(f.view.deltaPickText(false), juce::String(juce::CharPointer_UTF8("A  REF \xe2\x96\xbe")));
    EXPECT_EQ(f.view.deltaPickText(true),
              juce::String(juce::CharPointer_UTF8("B  \xe2\x98\x85 MIX A \xe2\x96\xbe")));

    // A choice made after the traces changed under the open menu is dropped.
    f.click(f.view.deltaPick(true).getCentre());
    auto* menu = waitForMenu();
    ASSERT_NE(menu, nullptr);
    // New traces arrive under the open menu (generation 3), so the answer must not reach
    // onDeltaPair.
    f.view.setTraces(rows, pairs[1], {}, 3);
    answerMenu(*menu, 1);
    EXPECT_EQ(pairs.size(), 2u);

    // The scale: 6, 12, 24, 48; a dismissed menu reports nothing.
    ASSERT_TRUE(chooseFromMenu(f, f.view.deltaRangePick().getCentre(), 3));
    ASSERT_TRUE(chooseFromMenu(f, f.view.deltaRangePick().getCentre(), 0));
    EXPECT_EQ(ranges, (std::vector<int>{24}));
}

TEST(SpectrumViewLegend, MultiSwatchOpensTheColourMenu)
{
    ThemeScope theme;
    ViewFixture f;
    gv::Snapshot s = flatSnapshot(-40.0);
    // Two multi sources with ids 0 and 3. Their rows are 16 px apart, and the swatch is 12 px into
    // each row.
    s.multi = {{0, s.db, {}, {}}, {3, s.db, {}, {}}};
    f.view.setSnapshot(s);
    std::vector<std::pair<int, int>> choices;
    f.view.onMultiColour = [&choices](int source, int colour) { choices.emplace_back(source, colour); };
    EXPECT_EQ(f.view.multiRow(1).getY(), f.view.multiRow(0).getY() + 16.0f);
    const auto swatch = [&](int i)
    {
        const auto row = f.view.multiRow(i);
        return juce::Point<float>(row.getX() + 12.0f, row.getCentreY());
    };
    EXPECT_TRUE(f.view.tooltipAt(swatch(1)).contains("change this source's colour"));

    // The third item for source 3 gives colour 2; nine steps down for source 0 gives -1.
    ASSERT_TRUE(chooseFromMenu(f, swatch(1), 3));
    ASSERT_TRUE(chooseFromMenu(f, swatch(0), 9));
    EXPECT_EQ(choices, (std::vector<std::pair<int, int>>{{3, 2}, {0, -1}}));
    // Neither swatch click asks for a restart.
    EXPECT_EQ(f.calls.restarts, 0);
}

TEST(SpectrumViewFiles, DroppedFilesGoToTheOwnerWhenItCanLoadThem)
{
    ThemeScope theme;
    ViewFixture f;
    // Without canLoad the view takes no file drag.
    EXPECT_FALSE(f.view.isInterestedInFileDrag({"/tmp/a.wav"}));
    juce::File dropped;
    f.view.canLoad = [](const juce::File& file) { return file.hasFileExtension("wav"); };
    f.view.onFileDropped = [&dropped](const juce::File& file) { dropped = file; };
    // Interest goes by the first file only: a loadable first file accepts a mixed list, a
    // non-loadable first file refuses it, and an empty list is refused.
    EXPECT_TRUE(f.view.isInterestedInFileDrag({"/tmp/a.wav", "/tmp/b.txt"}));
    EXPECT_FALSE(f.view.isInterestedInFileDrag({"/tmp/b.txt", "/tmp/a.wav"}));
    EXPECT_FALSE(f.view.isInterestedInFileDrag({}));
    // Two loadable files are dropped, and the file reported last is the first one in the list.
    f.view.filesDropped({"/tmp/a.wav", "/tmp/c.wav"}, 10, 10);
    EXPECT_EQ(dropped.getFileName(), "a.wav");
}

//==============================================================================
/** Renders the view at a scale and keeps the picture in the build folder. */
juce::Image renderView(SpectrumView& view, float scale, const juce::String& name)
{
    const juce::Image image = render(view, scale);
    saveRender(image, name);
    return image;
}

float distance(juce::Colour a, juce::Colour b)
{
    // The sum of the absolute red, green and blue differences, from 0 to 3; alpha is ignored.
    return std::abs(a.getFloatRed() - b.getFloatRed()) + std::abs(a.getFloatGreen() - b.getFloatGreen()) +
           std::abs(a.getFloatBlue() - b.getFloatBlue());
}

/** The y (in view pixels) nearest to y0 within +-range where column x of the image comes closest to c. */
float bestRow(const juce::Image& image, float scale, float x, float y0, float range, juce::Colour c,
              float* best)
{
    // best starts at 10, above any possible distance, so the first pixel read always becomes the
    // answer; bestY stays -1 only if the window holds no rows.
    float bestY = -1.0f;
    *best = 10.0f;
    const int px = juce::roundToInt(x * scale);
    // The window is searched in image pixels: at scale 2, y0 100 and range 12 that is rows 176 to
    // 224. The result is the centre of the best pixel row, turned back into view pixels.
    for (int py = juce::roundToInt((y0 - range) * scale); py <= juce::roundToInt((y0 + range) * scale); ++py)
    {
        const float d = distance(image.getPixelAt(px, py), c);
        if (d < *best)
        {
            *best = d;
            bestY = (static_cast<float>(py) + 0.5f) / scale;
        }
    }
    return bestY;
}

/** True when some pixel of the rectangle (view pixels) differs clearly from the background. */
bool hasInk(const juce::Image& image, float scale, juce::Rectangle<float> r, juce::Colour background)
{
    // The rectangle is scaled and rounded to image pixels; 0.25 in summed RGB counts as clearly
    // different.
    const auto a = (r * scale).toNearestInt();
    for (int y = a.getY(); y < a.getBottom(); ++y)
        for (int x = a.getX(); x < a.getRight(); ++x)
            if (distance(image.getPixelAt(x, y), background) > 0.25f)
                return true;
    return false;
}

// One parameter set: a theme index and a render scale.
struct PixelCase
{
    int theme;
    float scale;
};

class SpectrumViewPixels : public ::testing::TestWithParam<PixelCase>
{
};

TEST_P(SpectrumViewPixels, MainCurveLiesWhereTheGeometrySaysAlsoTilted)
{
    ThemeScope theme(GetParam().theme);
    const float scale = GetParam().scale;
    // Flat and tilted. The expected y comes from gv::axisY with the same slope, so the check
    // covers the tilted axis too.
    for (const double slope : {0.0, 4.5})
    {
        ViewFixture f({}, settings(slope));
        f.view.setSnapshot(flatSnapshot(-20.0));
        const juce::String name = "spectrum-main-slope" + juce::String(slope) + "-theme" +
                                  juce::String(GetParam().theme) + "-x" + juce::String(scale);
        const juce::Image image = renderView(f.view, scale, name);
        const auto plot = f.view.plotArea();
        const gv::PlotAxes a = f.view.axes();
        for (const double hz : {100.0, 1000.0, 10000.0})
        {
            const float x = f.view.xOf(hz, plot.getX(), plot.getWidth());
            const float y = static_cast<float>(gv::axisY(a, -20.0, hz, slope, plot.getY(), plot.getHeight()));
            float d = 0.0f;
            // Searches 12 px around the expected y for the live colour; the line must lie within 1
            // px of it and be near enough in colour.
            const float found = bestRow(image, scale, x, y, 12.0f, ui::live, &d);
            EXPECT_LT(d, 0.45f) << name << " at " << hz;
            EXPECT_NEAR(found, y, 1.0f) << name << " at " << hz;
        }
    }
}

TEST_P(SpectrumViewPixels, TracesSectionsBandAndGaps)
{
    ThemeScope theme(GetParam().theme);
    const float scale = GetParam().scale;
    // Row 0 at -30 dB, with grid points 150 to 170 set to kNoData.
    auto rows = std::vector<gv::Trace>{row(-30.0)};
    for (int j = 150; j <= 170; ++j)
        rows[0].db[static_cast<size_t>(j)] = gv::kNoData;
    // The carrier row (colour index 2, at -70 dB) has two sections at -50 and -60 dB, the second
    // one hidden.
    gv::Trace carrier = row(-70.0);
    carrier.colour = 2;
    carrier.sections = {row(-50.0), row(-60.0)};
    carrier.sections[1].visible = false;
    rows.push_back(carrier);
    ViewFixture f(rows);
    // An empty snapshot removes the live curve, so only the traces, sections and band are drawn.
    f.view.setSnapshot({});
    f.view.setWarningBand(200.0, 2000.0);
    const juce::Image image = renderView(
        f.view, scale, "spectrum-traces-theme" + juce::String(GetParam().theme) + "-x" + juce::String(scale));
    const auto plot = f.view.plotArea();
    const gv::PlotAxes a = f.view.axes();
    const auto& colours = gv::themeColours(ui::shownTheme);
    // Levels are read at 1 kHz with slope 0, so each flat trace maps to one y across the plot.
    const auto yAt = [&](double level)
    { return static_cast<float>(gv::axisY(a, level, 1000.0, 0.0, plot.getY(), plot.getHeight())); };
    const auto xAt = [&](double hz) { return f.view.xOf(hz, plot.getX(), plot.getWidth()); };

    // The row in its colour, but nothing across its gap (grid points 150..170, about 380..683 Hz).
    float d = 0.0f;
    bestRow(image, scale, xAt(100.0), yAt(-30.0), 2.0f, colours.trace[0], &d);
    EXPECT_LT(d, 0.3f);
    // In the middle of the gap, at grid point 160, no pixel near the line may look like the trace.
    bestRow(image, scale, xAt(gv::gridFrequency(160)), yAt(-30.0), 3.0f, colours.trace[0], &d);
    EXPECT_GT(d, 0.6f);

    // The visible section in its tone, the hidden one nowhere.
    const juce::Colour tone0 = gv::sectionTone(colours.trace[2], 0, colours);
    bestRow(image, scale, xAt(100.0), yAt(-50.0), 2.0f, tone0, &d);
    EXPECT_LT(d, 0.3f);
    bestRow(image, scale, xAt(100.0), yAt(-60.0), 3.0f, gv::sectionTone(colours.trace[2], 1, colours), &d);
    EXPECT_GT(d, 0.6f);
    // The carrier row itself still draws in its own colour.
    bestRow(image, scale, xAt(100.0), yAt(-70.0), 2.0f, colours.trace[2], &d);
    EXPECT_LT(d, 0.3f);

    // The warning band: tinted from 200 Hz to 2 kHz, with an edge line at each end and nothing outside.
    const float probeY = yAt(-15.0);
    const auto at = [&](float x)
    { return image.getPixelAt(juce::roundToInt(x * scale), juce::roundToInt(probeY * scale)); };
    // The expected tint is brick at 12 % alpha over the panel: 3 px inside each end the pixel is
    // tinted, and 3 px outside it is bare panel.
    const juce::Colour inside = ui::panel.overlaidWith(ui::brick.withAlpha(0.12f));
    EXPECT_LT(distance(at(xAt(200.0) + 3.0f), inside), 0.06f);
    EXPECT_LT(distance(at(xAt(2000.0) - 3.0f), inside), 0.06f);
    EXPECT_LT(distance(at(xAt(200.0) - 3.0f), ui::panel), 0.03f);
    EXPECT_LT(distance(at(xAt(2000.0) + 3.0f), ui::panel), 0.03f);
    // The edge line is brick at 60 % over the tint, looked for in half-pixel steps from 1 px left
    // to 1.5 px right of 200 Hz to allow for antialiasing.
    const juce::Colour edge = inside.overlaidWith(ui::brick.withAlpha(0.6f));
    float nearest = 10.0f;
    for (float x = xAt(200.0) - 1.0f; x <= xAt(200.0) + 1.5f; x += 0.5f)
        nearest = std::min(nearest, distance(at(x), edge));
    EXPECT_LT(nearest, 0.15f);
}

TEST_P(SpectrumViewPixels, LevelLabelsFollowTheRangeSteps)
{
    ThemeScope theme(GetParam().theme);
    const float scale = GetParam().scale;
    // For each span: the levels that carry a label, and levels between them that must stay bare.
    struct Case
    {
        double span;
        std::vector<double> labelled, unlabelled;
    };
    // A 30 dB span labels every 6 dB, a 31 dB span every 12 dB, and a 97 dB span every 24 dB; in
    // the 30 dB case the bottom value, -30, is labelled too.
    for (const Case& c :
         {Case{30.0, {0, -6, -12, -30}, {-3, -9, -27}}, Case{31.0, {0, -12, -24}, {-6, -18, -30}},
          Case{97.0, {0, -24, -48, -72, -96}, {-12, -36, -60, -84}}})
    {
        auto v = settings();
        v.rangeLo = -c.span;
        ViewFixture f({}, v);
        f.view.setSnapshot({});
        const juce::Image image = renderView(f.view, scale,
                                             "spectrum-grid" + juce::String(c.span) + "-theme" +
                                                 juce::String(GetParam().theme) + "-x" + juce::String(scale));
        const auto plot = f.view.plotArea();
        for (const double value : c.labelled)
        {
            // The y of a level on the plot's linear axis: -6 of a 30 dB span sits a fifth of the
            // height below the top.
            const float y = std::floor(plot.getY() + plot.getHeight() * static_cast<float>(-value / c.span));
            // Labels sit in the left margin, 28 px wide from x 2; a labelled level needs ink
            // within 4 px of its line.
            EXPECT_TRUE(hasInk(image, scale, {2.0f, y - 4.0f, 28.0f, 8.0f}, ui::panel))
                << c.span << " " << value;
        }
        for (const double value : c.unlabelled)
        {
            const float y = std::floor(plot.getY() + plot.getHeight() * static_cast<float>(-value / c.span));
            // Unlabelled levels get a tighter 4 px box, so a neighbouring label's glyphs stay
            // outside it.
            EXPECT_FALSE(hasInk(image, scale, {2.0f, y - 2.0f, 28.0f, 4.0f}, ui::panel))
                << c.span << " " << value;
        }
    }
}

TEST_P(SpectrumViewPixels, NarrowZoomLabelsEveryMultiple)
{
    ThemeScope theme(GetParam().theme);
    const float scale = GetParam().scale;
    ViewFixture f;
    f.view.setSnapshot({});
    // A 12 by 10 px box centred on the frequency's x, 4 px below the full area, where the
    // frequency labels are drawn.
    const auto labelAt = [&f](double hz)
    {
        const auto plot = f.view.plotArea();
        const float x = f.view.xOf(hz, plot.getX(), plot.getWidth());
        return juce::Rectangle<float>(x - 6.0f, f.view.fullArea().getBottom() + 4.0f, 12.0f, 10.0f);
    };
    const juce::String suffix = "-theme" + juce::String(GetParam().theme) + "-x" + juce::String(scale);
    juce::Image image = renderView(f.view, scale, "spectrum-labels-wide" + suffix);
    // Unzoomed, 2 kHz is labelled and 3 kHz is not.
    EXPECT_TRUE(hasInk(image, scale, labelAt(2000.0), ui::panel));
    EXPECT_FALSE(hasInk(image, scale, labelAt(3000.0), ui::panel));

    // 1 to 4 kHz is less than a factor of 5: every multiple carries its line and label.
    f.view.zoomTo(1000.0, 4000.0, -80.0, 0.0);
    image = renderView(f.view, scale, "spectrum-labels-narrow" + suffix);
    for (const double hz : {1000.0, 2000.0, 3000.0})
        EXPECT_TRUE(hasInk(image, scale, labelAt(hz), ui::panel)) << hz;
}

TEST_P(SpectrumViewPixels, DeltaStripMarksOnlyWhatLiesBeyondItsScale)
{
    ThemeScope theme(GetParam().theme);
    const float scale = GetParam().scale;
    auto rows = rowsWithData(1);
    rows[0].reference = true;
    // A star row with the default pair makes the strip appear.
    ViewFixture f(rows);
    const auto full = f.view.fullArea();
    const auto strip = f.view.stripArea();
    ASSERT_FALSE(strip.isEmpty());
    // The strip is 90 px tall at the bottom of the full area, and the plot ends 8 px above it.
    EXPECT_EQ(strip.getHeight(), 90.0f);
    EXPECT_EQ(strip.getBottom(), full.getBottom());
    EXPECT_EQ(f.view.plotArea().getHeight(), full.getHeight() - 98.0f);
    // The curve area lies below the strip's 18 px header and is 72 px tall, with the zero line in
    // its middle.
    const juce::Rectangle<float> area(strip.getX(), strip.getY() + 18.0f, strip.getWidth(), 72.0f);
    const auto probe = [&](const juce::Image& image, double hz, float y)
    {
        return image.getPixelAt(juce::roundToInt(f.view.xOf(hz, area.getX(), area.getWidth()) * scale),
                                juce::roundToInt(y * scale));
    };

    // Live at -18 against the star at -30 is +12 dB: exactly the top of the +-12 scale, no red mark.
    gv::Snapshot s = flatSnapshot(-40.0);
    // liveAvg is what the strip compares. 10 s is past the three seconds it needs before drawing.
    s.liveAvg.assign(gv::kGridPoints, -18.0);
    s.liveSeconds = 10.0;
    f.view.setSnapshot(s);
    const juce::String suffix = "-theme" + juce::String(GetParam().theme) + "-x" + juce::String(scale);
    juce::Image image = renderView(f.view, scale, "strip-at-scale" + suffix);
    // At exactly +12, there must be no brick 1.5 px below the area's top.
    EXPECT_GT(distance(probe(image, 1000.0, area.getY() + 1.5f), ui::brick), 0.5f);

    s.liveAvg.assign(gv::kGridPoints, -17.9);
    f.view.setSnapshot(s);
    image = renderView(f.view, scale, "strip-beyond-scale" + suffix);
    // At +12.1 dB the top edge turns brick, while the bottom edge stays unmarked.
    EXPECT_LT(distance(probe(image, 1000.0, area.getY() + 1.5f), ui::brick), 0.1f);
    EXPECT_GT(distance(probe(image, 1000.0, area.getBottom() - 1.5f), ui::brick), 0.5f);

    // +3 dB lies a quarter of the way up from the zero line, in bone; nothing is drawn before three
    // seconds of live average.
    s.liveAvg.assign(gv::kGridPoints, -27.0);
    f.view.setSnapshot(s);
    image = renderView(f.view, scale, "strip-plus3" + suffix);
    float d = 0.0f;
    const float x = f.view.xOf(150.0, area.getX(), area.getWidth());
    // The zero line is 36 px down, and +3 of 12 is a quarter of those 36 px, 9 px up, so 27 px
    // below the area's top.
    const float y3 = area.getY() + 27.0f;
    EXPECT_NEAR(bestRow(image, scale, x, y3, 4.0f, ui::bone, &d), y3, 1.0f);
    EXPECT_LT(d, 0.8f);
    s.liveSeconds = 2.0;
    f.view.setSnapshot(s);
    image = renderView(f.view, scale, "strip-waiting" + suffix);
    // With 2 s of average the area shows only its dim background: bg at 55 % over the panel.
    const juce::Colour bare = ui::panel.overlaidWith(ui::bg.withAlpha(0.55f));
    for (const float y : {y3 - 1.0f, y3, y3 + 1.0f})
        EXPECT_LT(distance(probe(image, 150.0, y), bare), 0.08f) << y;
}

/** How well a picture shows a text, found by drawing the text the way the view would, in the same
    colour: once over the picture itself, where a glyph already there barely changes (at most a quarter
    of the contrast, on its antialiased edges) while a missing or different one changes whole pixels by
    the full contrast; and once over the rectangle's background (its pixel farthest from the text
    colour), where every pixel the text leaves bare must be background in the picture too. Both figures
    are relative to the contrast of the text against that background. */
struct TextMatch
{
    float missing = 0.0f; // ink the text has and the picture lacks
    float extra = 0.0f;   // ink the picture has beside the text (meaningful on a plain background)
};

TextMatch matchText(const juce::Image& image, float scale, juce::Rectangle<float> area, juce::Colour colour,
                    const std::function<void(juce::Graphics&)>& draw)
{
    // The area in image pixels, clipped to the image so every pixel read stays inside.
    const auto a = (area * scale).getSmallestIntegerContainer().getIntersection(image.getBounds());
    // The background becomes the pixel farthest from the text colour, because the threshold rises
    // each time a farther pixel is found. If no pixel differs by more than 0.05, contrast stays
    // 0.05 and the divisions below stay finite.
    float contrast = 0.05f;
    juce::Colour background = colour;
    for (int y = a.getY(); y < a.getBottom(); ++y)
        for (int x = a.getX(); x < a.getRight(); ++x)
            if (distance(image.getPixelAt(x, y), colour) > contrast)
            {
                background = image.getPixelAt(x, y);
                contrast = distance(background, colour);
            }

    // over is the picture with the text drawn once more; alone is the text on a flat background.
    // Both are drawn in view coordinates through the scale transform.
    juce::Image over = image.createCopy();
    juce::Image alone(juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    for (juce::Image* target : {&over, &alone})
    {
        juce::Graphics g(*target);
        g.addTransform(juce::AffineTransform::scale(scale));
        if (target == &alone)
            g.fillAll(background);
        g.setColour(colour);
        draw(g);
    }
    TextMatch m;
    for (int y = a.getY(); y < a.getBottom(); ++y)
        for (int x = a.getX(); x < a.getRight(); ++x)
        {
            const juce::Colour pixel = image.getPixelAt(x, y);
            // Drawing the text again where it already is changes little, while a missing glyph
            // changes pixels by up to the full contrast, giving about 1.
            m.missing = std::max(m.missing, distance(pixel, over.getPixelAt(x, y)) / contrast);
            // Pixels the text leaves untouched in alone must be background in the picture;
            // anything else counts as extra ink.
            if (alone.getPixelAt(x, y) == background)
                m.extra = std::max(m.extra, distance(pixel, background) / contrast);
        }
    return m;
}

/** A colour that reads on the panel, as the strip writes operand texts. */
juce::Colour readableOn(juce::Colour c)
{
    if (ui::perceivedBrightness(ui::panel) <= 0.5f)
        return c.brighter(0.3f);
    return ui::perceivedBrightness(c) > 0.5f ? c.darker(0.6f) : c;
}

TEST_P(SpectrumViewPixels, DeltaStripTextsInBothLanguages)
{
    ThemeScope theme(GetParam().theme);
    const float scale = GetParam().scale;
    const auto u = [](const char* s) { return juce::String(juce::CharPointer_UTF8(s)); };
    struct Case
    {
        bool english;
        int range;
        bool rows;      // row 0 against row 1 instead of the live mix against the star
        double seconds; // of live average
        int width;      // 0: the design width; 1: the widest with the match box gone; 2: one pixel wider
        const char* labels[3];
        const char* pickA;
        const char* match; // "" for no match box
        const char* waiting;
    };
    // Each scale label is half the range. The Spanish cases write the same numbers with a decimal
    // comma.
    const Case cases[] = {
        {true, 12, false, 10.0, 0, {"+6", "0", "−6"}, "A  LIVE MIX ▾", "B matched +1.9 dB", ""},
        {false, 48, false, 10.0, 0, {"+24", "0", "−24"}, "A  MEZCLA EN VIVO ▾", "B igualada +1,9 dB", ""},
        {true, 24, true, 10.0, 0, {"+12", "0", "−12"}, "A  MIX ▾", "B matched −2.3 dB", ""},
        {false, 6, true, 10.0, 0, {"+3", "0", "−3"}, "A  MIX ▾", "B igualada −2,3 dB", ""},
        {true, 12, false, 2.0, 0, {"+6", "0", "−6"}, "A  LIVE MIX ▾", "", "Waiting for audio…"},
        {false, 12, false, 2.0, 0, {"+6", "0", "−6"}, "A  MEZCLA EN VIVO ▾", "", "Esperando audio…"},
        // Less than 20 pixels left between the B box and the scale box: no match box; 20 or more: the
        // match squeezed into what is left.
        {true, 12, false, 10.0, 1, {"+6", "0", "−6"}, "A  LIVE MIX ▾", "", ""},
        {false, 12, false, 10.0, 2, {"+6", "0", "−6"}, "A  MEZCLA EN VIVO ▾", "B igualada +1,9 dB", ""},
    };

    int index = 0;
    for (const Case& c : cases)
    {
        const juce::String name = "strip-texts-" + juce::String(index++) + "-theme" +
                                  juce::String(GetParam().theme) + "-x" + juce::String(scale);
        // Sets the language for this case only.
        const LanguageGuard language(c.english);
        auto rows = rowsWithData(2);
        rows[0].name = "MIX";
        rows[0].db.assign(gv::kGridPoints, -32.3);
        rows[1].name = "REF";
        rows[1].db.assign(gv::kGridPoints, -30.0);
        // Row 1, the star, carries a 1.9 dB offset.
        rows[1].reference = true;
        rows[1].offset = 1.9;
        auto v = settings();
        v.deltaRange = c.range;
        ViewFixture f(rows, v);
        // The room for a match box runs from 12 px after B's box to 6 px before the scale box.
        const auto room = [&f]
        { return f.view.deltaRangePick().getX() - 6.0f - f.view.deltaPick(true).getRight() - 12.0f; };
        if (c.width > 0)
        {
            int width = kWidth;
            // Narrows the view one pixel at a time until the room drops below 20 px or the width
            // reaches 200; case 2 then widens it by one pixel, so the room is 20 or more again.
            for (; width > 200 && room() >= 20.0f; --width)
                f.view.setSize(width - 1, kHeight);
            if (c.width == 2)
                f.view.setSize(f.view.getWidth() + 1, kHeight);
            ASSERT_EQ(room() >= 20.0f, c.width == 2) << name;
        }
        // The rows cases compare row 0 with row 1, under generation 2.
        if (c.rows)
            f.view.setTraces(rows, gv::DeltaPair{gv::TraceRef{0, -1}, gv::TraceRef{1, -1}}, {}, 2);
        gv::Snapshot s = flatSnapshot(-40.0);
        // The live average sits at -25 dB; with 2 s of it the strip shows the waiting text instead
        // of a comparison.
        s.liveAvg.assign(gv::kGridPoints, -25.0);
        s.liveSeconds = c.seconds;
        f.view.setSnapshot(s);
        const juce::Image image = renderView(f.view, scale, name);

        const auto strip = f.view.stripArea();
        ASSERT_FALSE(strip.isEmpty()) << name;
        // The curve area below the 18 px header.
        const juce::Rectangle<float> area(strip.getX(), strip.getY() + 18.0f, strip.getWidth(),
                                          strip.getHeight() - 18.0f);
        EXPECT_EQ(f.view.deltaPickText(false), u(c.pickA)) << name;

        // The scale's labels beside the lines at +r/2, 0 and -r/2.
        const double values[] = {c.range / 2.0, 0.0, -c.range / 2.0};
        for (int k = 0; k < 3; ++k)
        {
            // The labels at +r/2, 0 and -r/2 fall a quarter, a half and three quarters of the way
            // down the area; with range 12, +6 sits at the quarter.
            const float y = area.getY() + area.getHeight() / 2.0f -
                            static_cast<float>(values[k] / c.range) * area.getHeight() / 2.0f;
            // Labels are right-aligned in a 30 px column, 14 px tall and centred on their line;
            // the left 2 px stay out of the match.
            const juce::Rectangle<float> label(0.0f, y - 7.0f, 30.0f, 14.0f);
            const TextMatch m =
                matchText(image, scale, label.withTrimmedLeft(2.0f), ui::textDim,
                          [&](juce::Graphics& g)
                          {
                              g.setFont(ui::plain(10.0f));
                              g.drawText(u(c.labels[k]), label, juce::Justification::centredRight, false);
                          });
            // Missing ink must stay under 0.45 of the contrast, and extra ink under 0.1.
            EXPECT_LT(m.missing, 0.45f) << name << " label " << c.labels[k];
            EXPECT_LT(m.extra, 0.1f) << name << " label " << c.labels[k];
        }

        // "Waiting for audio..." centred in the curve area while there is nothing to compare.
        if (*c.waiting != 0)
        {
            // The zero line crosses the text, so only missing ink counts here.
            const TextMatch m =
                matchText(image, scale, area, ui::textDim,
                          [&](juce::Graphics& g)
                          {
                              g.setFont(ui::plain(11.0f));
                              g.drawText(u(c.waiting), area, juce::Justification::centred, false);
                          });
            EXPECT_LT(m.missing, 0.45f) << name;
        }

        // The level match right-aligned 6 pixels before the scale box, in its own box, or nothing at all
        // between the B box and the scale box.
        const auto boxB = f.view.deltaPick(true);
        const auto scaleBox = f.view.deltaRangePick();
        // The header between the two boxes, kept 1 px clear of each.
        const juce::Rectangle<float> gap(boxB.getRight() + 1.0f, boxB.getY(),
                                         scaleBox.getX() - boxB.getRight() - 2.0f, boxB.getHeight());
        if (*c.match == 0)
        {
            // The colour at the gap's left edge serves as its background.
            const juce::Colour bare = image.getPixelAt(juce::roundToInt(gap.getX() * scale),
                                                       juce::roundToInt(gap.getCentreY() * scale));
            EXPECT_FALSE(hasInk(image, scale, gap, bare)) << name;
            continue;
        }
        const juce::String text = u(c.match);
        // The box is as wide as the bold text plus 12 px, capped at the room, and ends 6 px before
        // the scale box.
        const float w = std::min(ui::bold(10.0f).getStringWidthFloat(text) + 12.0f, room());
        const juce::Rectangle<float> box(scaleBox.getX() - 6.0f - w, boxB.getY(), w, boxB.getHeight());
        // The text colour is B's operand colour (row 1 or the star), made readable on the panel.
        const juce::Colour colour =
            readableOn(f.view.deltaColour(c.rows ? gv::TraceRef{1, -1} : gv::kRefStar));
        // The text is fitted within 4 px of each side, on one line, shrinking to no less than 0.7
        // of its width.
        const auto inner =
            juce::Rectangle<float>(box.getX() + 4.0f, box.getY(), box.getWidth() - 8.0f, box.getHeight())
                .toNearestInt();
        const TextMatch m =
            matchText(image, scale, box.reduced(3.0f, 1.0f), colour,
                      [&](juce::Graphics& g)
                      {
                          g.setFont(ui::bold(10.0f));
                          g.drawFittedText(text, inner, juce::Justification::centred, 1, 0.7f);
                      });
        EXPECT_LT(m.missing, 0.45f) << name << " " << c.match;
        EXPECT_LT(m.extra, 0.1f) << name << " " << c.match;
        // Left of the box the header is bare again.
        const juce::Colour bare = image.getPixelAt(juce::roundToInt((box.getX() - 3.0f) * scale),
                                                   juce::roundToInt(box.getCentreY() * scale));
        EXPECT_FALSE(hasInk(image, scale,
                            {gap.getX(), gap.getY(), box.getX() - 1.0f - gap.getX(), gap.getHeight()}, bare))
            << name;
    }
}

TEST_P(SpectrumViewPixels, ListeningFrozenLaggingAndTheAuditoryModel)
{
    ThemeScope theme(GetParam().theme);
    const float scale = GetParam().scale;
    auto rows = rowsWithData(2);
    rows[1].sections = {row(-45.0, "CHORUS")};
    ViewFixture f(rows);
    gv::Snapshot s = flatSnapshot(-40.0);
    // A second curve, a threshold curve and two resonances: the one at 200 Hz is audible, the one
    // at 3 kHz is not.
    s.db2 = std::vector<double>(s.db.size(), -46.0);
    s.mask = std::vector<double>(s.db.size(), -60.0);
    s.resonances = {{200.0, -40.0, true}, {3000.0, -40.0, false}};
    f.view.setSnapshot(s);
    // Frozen, lagging and listening at 1 kHz with the default Q of 30, all drawn in one picture.
    f.view.setFrozen(true);
    f.view.setLagging(true);
    f.view.startListening(1000.0);
    const juce::Image image =
        renderView(f.view, scale,
                   "spectrum-overlays-theme" + juce::String(GetParam().theme) + "-x" + juce::String(scale));
    const auto plot = f.view.plotArea();
    const auto at = [&](float x, float y)
    { return image.getPixelAt(juce::roundToInt(x * scale), juce::roundToInt(y * scale)); };
    // The listening band of Q 30 around 1 kHz, and the line at 1 kHz in live.
    const float x = f.view.xOf(1000.0, plot.getX(), plot.getWidth());
    // A point 0.012 octave above 1 kHz, expected inside the band of Q 30 and clear of its centre
    // line.
    const float inBand = f.view.xOf(1000.0 * std::pow(2.0, 0.5 * 0.72 / 30.0), plot.getX(), plot.getWidth());
    // Probed at 85 % of the plot's height, below every curve: on this range 85 % is -68 dB.
    const float y = plot.getY() + plot.getHeight() * 0.85f;
    EXPECT_LT(distance(at(inBand, y), ui::panel.overlaidWith(ui::live.withAlpha(0.22f))), 0.08f);
    const juce::Colour band = ui::panel.overlaidWith(ui::live.withAlpha(0.22f));
    float nearest = 10.0f;
    // The centre line need not fall on a whole pixel, so the closest of six half-pixel probes must
    // be much nearer to live than the band is.
    for (float dx = -1.0f; dx <= 1.5f; dx += 0.5f)
        nearest = std::min(nearest, distance(at(x + dx, y), ui::live));
    EXPECT_LT(nearest, 0.6f * distance(band, ui::live));
    // FROZEN at the top right, "analysis lagging" at the bottom right, the model's caption at the bottom
    // left.
    EXPECT_TRUE(hasInk(image, scale, {plot.getRight() - 60.0f, plot.getY() + 8.0f, 50.0f, 12.0f}, ui::panel));
    EXPECT_TRUE(
        hasInk(image, scale, {plot.getRight() - 90.0f, plot.getBottom() - 20.0f, 80.0f, 12.0f}, ui::panel));
    EXPECT_TRUE(
        hasInk(image, scale, {plot.getX() + 10.0f, plot.getBottom() - 20.0f, 80.0f, 12.0f}, ui::panel));
    // The audible resonance is a filled dot 7 pixels above its level; the other an outline of diameter 7
    // and line 1.2 in text (0.6): its ring is drawn all round, its middle is left empty.
    const float markY =
        static_cast<float>(gv::axisY(f.view.axes(), -40.0, 200.0, 0.0, plot.getY(), plot.getHeight())) - 7.0f;
    EXPECT_LT(distance(at(f.view.xOf(200.0, plot.getX(), plot.getWidth()), markY), ui::live), 0.2f);
    const float ringX = f.view.xOf(3000.0, plot.getX(), plot.getWidth());
    const juce::Colour ring = ui::panel.overlaidWith(ui::text.withAlpha(0.6f));
    const auto under = [&](float px, float py)
    { return image.getPixelAt(static_cast<int>(px * scale), static_cast<int>(py * scale)); };
    // Sixteen points on a circle of radius 3.5 around the 3 kHz mark; at least 14 of them must
    // show the ring colour.
    int lit = 0;
    for (int k = 0; k < 16; ++k)
    {
        const float angle = juce::MathConstants<float>::twoPi * static_cast<float>(k) / 16.0f;
        const auto p = under(ringX + 3.5f * std::cos(angle), markY + 3.5f * std::sin(angle));
        lit += share(p, ui::panel, ring) > 0.3f ? 1 : 0;
    }
    EXPECT_GE(lit, 14) << "the ring, point by point";
    EXPECT_LT(share(under(ringX, markY), ui::panel, ring), 0.15f) << "hollow";
    // The legend moved down below FROZEN.
    EXPECT_FLOAT_EQ(f.view.legendEntries(nullptr, nullptr).front().rect.getY(), plot.getY() + 26.0f);
}

TEST_P(SpectrumViewPixels, TheFollowingStarMovesWithItsLevelAndTheOtherTracesStay)
{
    ThemeScope theme(GetParam().theme);
    const float scale = GetParam().scale;
    // Row 0, named REF, is the star at -31 dB; row 1 has colour index 2 and sits at -51 dB.
    auto rows = std::vector<gv::Trace>{row(-31.0, "REF"), row(-51.0)};
    rows[0].reference = true;
    rows[1].colour = 2;
    ViewFixture f(rows);
    f.view.setSnapshot({});
    const auto plot = f.view.plotArea();
    const auto& colours = gv::themeColours(ui::shownTheme);
    const auto yAt = [&](double level) {
        return static_cast<float>(
            gv::axisY(f.view.axes(), level, 1000.0, 0.0, plot.getY(), plot.getHeight()));
    };
    const float x = f.view.xOf(100.0, plot.getX(), plot.getWidth());
    // The first paint draws the cached picture of the traces, the star at its stored level.
    (void) render(f.view, scale);

    // After the first paint cached the traces, the star moves up 6 dB, from -31 to -25. The 12
    // given for index 1 must leave the row that is not the star at -51, with nothing at -39.
    f.view.setStarLevel(0, 6.0);
    f.view.setStarLevel(1, 12.0);
    const juce::Image image =
        renderView(f.view, scale,
                   "spectrum-star-level-theme" + juce::String(GetParam().theme) + "-x" + juce::String(scale));
    float d = 0.0f;
    bestRow(image, scale, x, yAt(-25.0), 2.0f, colours.trace[0], &d);
    EXPECT_LT(d, 0.3f) << "the star at its new level";
    bestRow(image, scale, x, yAt(-31.0), 2.0f, colours.trace[0], &d);
    EXPECT_GT(d, 0.6f) << "and no longer at the old one";
    bestRow(image, scale, x, yAt(-51.0), 2.0f, colours.trace[2], &d);
    EXPECT_LT(d, 0.3f) << "a row that is not the star keeps its level";
    bestRow(image, scale, x, yAt(-39.0), 2.0f, colours.trace[2], &d);
    EXPECT_GT(d, 0.6f);
}

// Themes 0 and 4, each at scale 1 and scale 2.
INSTANTIATE_TEST_SUITE_P(ThemesAndScales, SpectrumViewPixels,
                         ::testing::Values(PixelCase{0, 1.0f}, PixelCase{0, 2.0f}, PixelCase{4, 1.0f},
                                           PixelCase{4, 2.0f}));

/** The live curve runs flat through the middle of the auditory model's caption, the threshold a little
    lower; the caption still reads. */
void expectReadableCaption(float scale)
{
    auto v = settings();
    v.filled = true;
    ViewFixture f({}, v);
    const auto plot = f.view.plotArea();
    // The caption sits at the bottom left of the plot, inset 10 px across and 8 px down.
    const auto inner = plot.reduced(10.0f, 8.0f);
    const gv::PlotAxes a = f.view.axes();
    // Inverse of the linear level axis: the level whose line falls at y.
    const auto levelAt = [&](float y)
    { return a.top - (y - plot.getY()) / plot.getHeight() * (a.top - a.bottom); };
    // The live curve 5 px and the threshold 2.5 px above the inset's bottom both run through the
    // caption's 10 px text line; the resonance that is not audible sits 4 px below it.
    gv::Snapshot s = flatSnapshot(levelAt(inner.getBottom() - 5.0f));
    s.mask.assign(s.db.size(), levelAt(inner.getBottom() - 2.5f));
    s.resonances = {{5000.0, levelAt(inner.getBottom() + 4.0f), false}};
    f.view.setSnapshot(s);
    const juce::Image image = renderView(
        f.view, scale, "spectrum-caption-theme" + juce::String(ui::shownTheme) + "-x" + juce::String(scale));

    const juce::String caption = juce::String::fromUTF8(
        "AUDITORY MODEL  \xc2\xb7  \xe2\x97\x8f audible resonance  \xc2\xb7  \xe2\x97\x8b probably masked  "
        "\xc2\xb7  line: threshold; when in doubt, Shift + click");
    const auto font = ui::bold(10.0f);
    // The caption must match at least 0.9 of the text drawn in textDim with the same font and
    // placement.
    EXPECT_GE(textMatch(image, scale, ui::textDim, caption, font, inner, juce::Justification::bottomLeft),
              0.9f);

    // Between and around the letters only the panel shows, never the curves running behind them.
    juce::Image letters(juce::Image::RGB, image.getWidth(), image.getHeight(), true);
    {
        // The caption drawn alone on the panel marks which pixels lie between and around the
        // letters.
        juce::Graphics g(letters);
        g.fillAll(ui::panel);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setColour(ui::textDim);
        g.setFont(font);
        g.drawText(caption, inner, juce::Justification::bottomLeft, false);
    }
    // The caption's line in image pixels: the caption's width, and the 10 px above the inset's
    // bottom.
    const auto box = (juce::Rectangle<float>(inner.getX(), inner.getBottom() - 10.0f,
                                             font.getStringWidthFloat(caption), 10.0f) *
                      scale)
                         .toNearestInt();
    float worst = 0.0f;
    for (int py = box.getY(); py < box.getBottom(); ++py)
        for (int px = box.getX(); px < box.getRight(); ++px)
            if (letters.getPixelAt(px, py) == ui::panel)
                worst = std::max(worst, distance(image.getPixelAt(px, py), ui::panel));
    // Around the letters the picture may differ from the panel by at most a quarter of live's
    // contrast against it.
    EXPECT_LT(worst, 0.25f * distance(ui::live, ui::panel)) << "the curves show through the caption";
}

TEST(SpectrumViewOverlays, TheAuditoryModelCaptionReadsOverTheCurvesThatCrossItInEveryTheme)
{
    // All five themes at both scales, each failure labelled with its theme and scale.
    for (int themeId = 0; themeId < 5; ++themeId)
        for (const float scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE(testing::Message() << "theme " << themeId << " at " << scale);
            ThemeScope theme(themeId);
            expectReadableCaption(scale);
        }
}

} // namespace
