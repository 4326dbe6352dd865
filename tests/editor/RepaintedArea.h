#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace gvtest
{

/** Collects what a component asks to repaint, in its own coordinates, as the window's peer would; its
    painting is left to it. The component owns it: watch() hands it over and returns it emptied. */
class RepaintedArea : public juce::CachedComponentImage
{
public:
    static RepaintedArea& watch(juce::Component& c)
    {
        auto* area = new RepaintedArea(c);
        c.setCachedComponentImage(area);
        area->region.clear();
        area->requests.clear();
        return *area;
    }

    void paint(juce::Graphics& g) override { component.paintEntireComponent(g, false); }
    bool invalidateAll() override
    {
        region.add(component.getLocalBounds());
        requests.push_back(component.getLocalBounds());
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        region.add(area);
        requests.push_back(area);
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> region;
    /** Each request as it came: the peer hands each rectangle to the window system apart. */
    std::vector<juce::Rectangle<int>> requests;

private:
    explicit RepaintedArea(juce::Component& c) : component(c) {}

    juce::Component& component;
};

} // namespace gvtest
