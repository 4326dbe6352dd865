#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

/** The loudness radar: one turn of short-term loudness against the target, the integrated loudness as
    an outer arc and the DR value in the centre. Draws on its parent's panel; measures nothing. */
class RadarView : public juce::Component, public juce::SettableTooltipClient
{
public:
    RadarView() = default;

    /** Copy of the snapshot's radar: short-term LUFS per slot, -100 for an empty slot. */
    std::vector<float> slots;
    /** The slot written next; the one before it is the newest. */
    int32_t position = 0;
    /** Length of one turn in minutes. */
    int32_t minutes = 5;
    /** Integrated loudness (LUFS, -100 = none) and DR value (-100 = none). */
    double integrated = -100.0;
    double dr = -100.0;
    /** Loudness target and tolerance of the warning settings, LUFS and LU. */
    double target = -7.0;
    double tolerance = 1.0;

    /** Distance from the centre at which loudness `lufs` is drawn, for a full radius r: 0.34·r at 24 LU
        below the target up to r at 9 LU above it. */
    float radiusOf(double lufs, float r) const;

    /** Repaints the radar when what it shows changed since the last call: a new slot, the turn's length,
        the target or the DR as written; when only the integrated loudness moved, the area of its arc. */
    void repaintChanges();

    void paint(juce::Graphics&) override;

private:
    /** What the picture is drawn from, the DR as its two texts. */
    struct Shown
    {
        std::vector<float> slots;
        int32_t position = 0, minutes = 0;
        float arcEnd = 0.0f;
        int arcTone = 0;
        double target = 0.0, tolerance = 0.0;
        juce::String drText, drDetail;

        bool operator==(const Shown& o) const;
    };
    Shown shown;
    juce::String drText() const;

    /** The arc of an integrated loudness: the angle of its end and its tone (0: no arc, 1 over the
        target's tolerance, 2 under it, 3 within it). The end is drawn to a hundredth of a LU, a tenth of
        a pixel along the arc: the loudness moves by far less on most publications. */
    struct Arc
    {
        float end = 0.0f;
        int tone = 0;
    };
    Arc arcOf(double lufs) const;
    float arcRadius() const;
    /** The area the stroke of an arc from the top to the angle end covers. */
    juce::Rectangle<int> arcArea(float end) const;
    juce::String drDetail() const;

    /** The circles everything is placed on. */
    struct Geometry
    {
        float cx = 0.0f, cy = 0.0f, ring = 0.0f, r = 0.0f, inner = 0.0f;
    };
    Geometry geometry() const;
    /** The area of the guides and the wedges, out to radius r and their antialiased edges. */
    juce::Rectangle<int> wedgeArea(const Geometry&) const;
    void paintGuides(juce::Graphics&, const Geometry&) const;
    /** Draws the guides and the wedges as one picture, composed again only when what it shows changed. */
    void paintWedges(juce::Graphics&, const Geometry&);
    void composeWedges(const Geometry&, float scale);
    /** Each wedge's colour from its loudness and its age, premultiplied; an empty slot takes a
        neighbour's, for the antialiased edge of that neighbour's wedge that reaches into it. */
    void workOutSlotColours();

    /** What the picture of the guides and the wedges was drawn for. */
    struct PictureKey
    {
        juce::Rectangle<int> area;
        float scale = 0.0f;
        int theme = -1;
        size_t slots = 0;
        bool operator==(const PictureKey& o) const
        {
            return area == o.area && scale == o.scale && theme == o.theme && slots == o.slots;
        }
    };
    PictureKey pictureKey;
    /** The guides over a clear background, and the slot whose wedge each of its pixels' centres lies in. */
    juce::Image guides;
    std::vector<uint16_t> slotOfPixel;
    /** The guides with the wedges over them, and the wedges' cover of each pixel. */
    juce::Image picture, cover;
    std::vector<juce::PixelARGB> slotColours;
    /** What the wedges in the picture were composed from. */
    std::vector<float> composedSlots;
    int32_t composedPosition = -1;
    double composedTarget = 0.0, composedTolerance = 0.0;
    /** The outline of the wedges, kept so that its storage is reused from picture to picture. */
    juce::Path wedges;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RadarView)
};
