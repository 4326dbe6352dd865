/*
 * Tests GrivoLookAndFeel by painting with it into images and comparing pixels with the ui theme
 * colours, and by checking plain values: caption fonts, tooltip geometry, popup scaling and colour
 * ids. Backdrop hosts a control on a panel-coloured background with the look installed, and draw
 * runs one look-and-feel call straight into a cleared ARGB image at a chosen scale. Language, tips
 * and theme are global state read through ui and gv. Guards set that state for one scope and reset
 * it when the scope ends, so any state a test changes is undone before the next test.
 */
#include "GrivoLookAndFeel.h"
#include "GuiTestSupport.h"
#include "Themes.h"
#include "editor/PrefsGuards.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

/** A panel-coloured backdrop with the look-and-feel, holding the component under test. */
struct Backdrop : juce::Component
{
    // The look is installed on the backdrop rather than on the child, so the child draws with it
    // only through its parent.
    Backdrop(juce::Component& child, int w, int h)
    {
        // Installed before the child is added, so the child never paints with the default look.
        setLookAndFeel(&lnf);
        setSize(w, h);
        addAndMakeVisible(child);
    }
    // Member destructors run after this body, so the component drops its pointer to lnf before lnf
    // is destroyed.
    ~Backdrop() override { setLookAndFeel(nullptr); }

    // Filling with ui::panel gives the tests a known colour wherever the child draws nothing,
    // which the idle-button and rotary checks compare against.
    void paint(juce::Graphics& g) override { g.fillAll(ui::panel); }

    GrivoLookAndFeel lnf;
};

/** Draws through a function, for look-and-feel calls that need no component of their own. */
juce::Image draw(int w, int h, const std::function<void(juce::Graphics&)>& paint, float scale = 1.0f)
{
    // Pixel sizes are the design size times scale, rounded: 120 x 27 at scale 2 gives 240 x 54.
    // The last argument clears the image, so every pixel left unpainted keeps alpha 0, which the
    // corner-resizer and close-cross checks rely on.
    juce::Image image(juce::Image::ARGB, juce::roundToInt((float) w * scale),
                      juce::roundToInt((float) h * scale), true);
    juce::Graphics g(image);
    // The transform lets the painting code work in design units whatever the scale.
    g.addTransform(juce::AffineTransform::scale(scale));
    paint(g);
    return image;
}

TEST(LookAndFeel, ButtonsArePillsLitByToggleOrHover)
{
    juce::TextButton button("FREEZE");
    button.setBounds(0, 0, 80, 24);
    Backdrop backdrop(button, 80, 24);

    auto image = render(backdrop);
    // (6, 12) lies inside the 80 x 24 button but left of its caption, so it shows only the fill,
    // or the lack of one.
    EXPECT_EQ(image.getPixelAt(6, 12), ui::panel) << "an idle button draws no background";
    EXPECT_TRUE(anyNear(image, {20, 4, 40, 16}, ui::textDim));
    EXPECT_FALSE(anyNear(image, {20, 4, 40, 16}, ui::live));

    button.setToggleState(true, juce::dontSendNotification);
    image = render(backdrop);
    // A toggled button fills with panel2, within one level of each channel.
    EXPECT_TRUE(near(image.getPixelAt(6, 12), ui::panel2, 1)) << describe(image.getPixelAt(6, 12));
    // Column 0 is outside the one-pixel inset, so it keeps the backdrop's colour.
    EXPECT_EQ(image.getPixelAt(0, 12), ui::panel) << "inset by one pixel";
    // (2, 1) lies in the corner that the pill's rounding cuts away.
    EXPECT_EQ(image.getPixelAt(2, 1), ui::panel) << "rounded as a pill";
    EXPECT_TRUE(anyNear(image, {20, 4, 40, 16}, ui::live));

    button.setToggleState(false, juce::dontSendNotification);
    button.setState(juce::Button::buttonOver);
    image = render(backdrop);
    // Hover fills halfway between panel and panel2, with a tolerance of 2 per channel for
    // rounding.
    EXPECT_TRUE(near(image.getPixelAt(6, 12), ui::panel.interpolatedWith(ui::panel2, 0.5f), 2))
        << describe(image.getPixelAt(6, 12));
    EXPECT_TRUE(anyNear(image, {20, 4, 40, 16}, ui::text));

    saveRender(render(backdrop, 2.0f), "button-hover@2x");
}

TEST(LookAndFeel, ButtonCaptionHeightComesFromItsProperty)
{
    GrivoLookAndFeel lnf;
    juce::TextButton button("X");
    // The height argument of 24 does not change the default bold 11-point caption. Only the
    // kFontProperty value set below does.
    EXPECT_FLOAT_EQ(lnf.getTextButtonFont(button, 24).getHeight(), 11.0f);
    EXPECT_TRUE(lnf.getTextButtonFont(button, 24).isBold());
    button.getProperties().set(GrivoLookAndFeel::kFontProperty, 14.0);
    EXPECT_FLOAT_EQ(lnf.getTextButtonFont(button, 24).getHeight(), 14.0f);
    // Popup menus use a bold 13-point font whatever button property is set.
    EXPECT_FLOAT_EQ(lnf.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_TRUE(lnf.getPopupMenuFont().isBold());
}

TEST(LookAndFeel, RotaryArcTrackValueAndDot)
{
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setRange(0.0, 1.0);
    slider.setBounds(0, 0, 32, 32);
    Backdrop backdrop(slider, 32, 32);

    // Inset by 3: radius 13 around (16, 16); the default travel is symmetric, so mid-travel is straight up.
    slider.setValue(0.0);
    auto image = render(backdrop);
    // At the minimum value the top of the arc (16, 3), 13 above the centre, shows only the panel2
    // track.
    EXPECT_TRUE(near(image.getPixelAt(16, 3), ui::panel2, 3)) << describe(image.getPixelAt(16, 3));

    slider.setValue(1.0);
    image = render(backdrop);
    // At the maximum the value stroke covers the whole track, so the same pixel is live.
    EXPECT_TRUE(near(image.getPixelAt(16, 3), ui::live, 3)) << describe(image.getPixelAt(16, 3));
    EXPECT_EQ(image.getPixelAt(16, 16), ui::panel) << "nothing inside the arc";

    slider.setValue(0.5);
    image = render(backdrop);
    // At mid travel the dot sits straight up. Row 1 is 15 above the centre, beyond the radius of
    // 13, so only the dot can light it. The tolerance of 40 allows for its anti-aliased edge.
    EXPECT_TRUE(near(image.getPixelAt(16, 1), ui::live, 40)) << "the 6-pixel dot reaches past the stroke";
    saveRender(render(backdrop, 2.0f), "rotary-half@2x");
}

TEST(LookAndFeel, CornerResizerBrightensWithMouseAndDrag)
{
    GrivoLookAndFeel lnf;
    // Each call paints the resizer into a fresh 20 x 20 image and returns the alpha of the
    // bottom-right pixel. It also checks that the top-left stays transparent and that the hue is
    // live.
    const auto alphaAt = [&](bool over, bool dragging)
    {
        const auto image =
            draw(20, 20, [&](juce::Graphics& g) { lnf.drawCornerResizer(g, 20, 20, over, dragging); });
        EXPECT_EQ(image.getPixelAt(2, 2).getAlpha(), 0) << "only the corner is drawn";
        const auto p = image.getPixelAt(16, 16);
        EXPECT_TRUE(near(p, ui::live, 8)) << describe(p);
        return p.getFloatAlpha();
    };
    const float idle = alphaAt(false, false), over = alphaAt(true, false), dragging = alphaAt(false, true);
    // Only ratios are checked: hovered is about 0.85 of dragging and idle about 0.45. A change to
    // the dragging alpha alone scales all three together.
    EXPECT_NEAR(over / dragging, 0.85f, 0.05f);
    EXPECT_NEAR(idle / dragging, 0.45f, 0.05f);
}

TEST(LookAndFeel, TooltipBoundsFollowTheMouseInsideTheArea)
{
    GrivoLookAndFeel lnf;
    const juce::Rectangle<int> area(0, 0, 1000, 640);
    const juce::String shortTip("Undo");
    const int tw = ui::plain(13.0f).getStringWidth(shortTip);

    // One line of text gives a box at the mouse plus (12, 18), as wide as the text plus 18 and 27
    // high.
    EXPECT_EQ(lnf.getTooltipBounds(shortTip, {100, 100}, area), juce::Rectangle<int>(112, 118, tw + 18, 27));
    // Near the bottom-right corner the box is pushed back so that its right and bottom edges meet
    // the area's edges instead of crossing them.
    EXPECT_EQ(lnf.getTooltipBounds(shortTip, {995, 630}, area),
              juce::Rectangle<int>(1000 - (tw + 18), 640 - 27, tw + 18, 27));

    juce::String longTip;
    // The tip is lengthened until it is at least 700 wide, more than the width cap, so it must
    // wrap.
    while (ui::plain(13.0f).getStringWidth(longTip) < 700)
        longTip << "Drag the name to offset it. ";
    const auto b = lnf.getTooltipBounds(longTip, {10, 10}, area);
    // Width is capped at 360. Text wraps at 344, that is 360 less 16, and each line adds 17 to a
    // base of 10. One line gives 27, the same as the short tip.
    EXPECT_EQ(b.getWidth(), 360);
    EXPECT_EQ(b.getHeight(), 17 * (int) wrapWords(longTip, ui::plain(13.0f), 344.0f).size() + 10)
        << "as many lines as the words wrapped at the box's text width take";

    // A 100 x 40 area is smaller than the wrapped box, so the box shrinks to exactly that area.
    const auto tiny = lnf.getTooltipBounds(longTip, {50, 50}, {20, 30, 100, 40});
    EXPECT_EQ(tiny, juce::Rectangle<int>(20, 30, 100, 40))
        << "limited to the area, never left of or above it";
}

TEST(LookAndFeel, TooltipsFillWithPanel2AndWriteInText)
{
    GrivoLookAndFeel lnf;
    const auto image = draw(120, 27, [&](juce::Graphics& g) { lnf.drawTooltip(g, "Undo", 120, 27); });
    EXPECT_EQ(image.getPixelAt(2, 2), ui::panel2);
    EXPECT_EQ(image.getPixelAt(100, 13), ui::panel2);
    // The caption is looked for in text colour inside the left part of the box, with a tolerance
    // of 12 for anti-aliasing.
    EXPECT_TRUE(anyNear(image, {8, 4, 40, 19}, ui::text, 12));
    saveRender(draw(
                   120, 27, [&](juce::Graphics& g) { lnf.drawTooltip(g, "Undo", 120, 27); }, 2.0f),
               "tooltip@2x");
}

TEST(LookAndFeel, TitleBarAndCloseCross)
{
    GrivoLookAndFeel lnf;
    std::unique_ptr<juce::Button> close(lnf.createDocumentWindowButton(juce::DocumentWindow::closeButton));
    // The ASSERT ends the test if the close button is not a CloseCross, so the static_cast below
    // only runs on a CloseCross.
    ASSERT_NE(dynamic_cast<CloseCross*>(close.get()), nullptr);
    EXPECT_EQ(close->getName(), "close");
    std::unique_ptr<juce::Button> minimise(
        lnf.createDocumentWindowButton(juce::DocumentWindow::minimiseButton));
    // Only the close button gets the custom cross. The minimise button is some other class.
    EXPECT_EQ(dynamic_cast<CloseCross*>(minimise.get()), nullptr);

    auto& cross = static_cast<CloseCross&>(*close);
    cross.setSize(24, 24);
    const auto idle = draw(24, 24, [&](juce::Graphics& g) { cross.paintButton(g, false, false); });
    const auto lit = draw(24, 24, [&](juce::Graphics& g) { cross.paintButton(g, true, false); });
    // The centre pixel, where the two strokes cross, is textDim when idle and text when
    // highlighted.
    EXPECT_TRUE(near(idle.getPixelAt(12, 12), ui::textDim, 8)) << describe(idle.getPixelAt(12, 12));
    EXPECT_TRUE(near(lit.getPixelAt(12, 12), ui::text, 8)) << describe(lit.getPixelAt(12, 12));
    EXPECT_EQ(idle.getPixelAt(12, 7).getAlpha(), 0) << "a cross, not a box";

    juce::DocumentWindow window("TRACES \xe2\x80\x94 Grivo", ui::bg, juce::DocumentWindow::closeButton);
    const auto bar = draw(300, 26,
                          [&](juce::Graphics& g)
                          { lnf.drawDocumentWindowTitleBar(window, g, 300, 26, 0, 300, nullptr, true); });
    EXPECT_EQ(bar.getPixelAt(5, 13), ui::bg);
    EXPECT_EQ(bar.getPixelAt(290, 13), ui::bg);
    // The first 13 pixels, half of the 26-pixel bar, hold no title text.
    EXPECT_FALSE(anyNear(bar, {0, 0, 13, 26}, ui::text, 40)) << "the name starts at half the bar height";
    EXPECT_TRUE(anyNear(bar, {13, 0, 60, 26}, ui::text, 12));
}

TEST(LookAndFeel, PopupMenusScaleOnlyWhenShownAtTheirTarget)
{
    GrivoLookAndFeel lnf;
    juce::Component target;
    target.setBounds(10, 10, 40, 20);

    // Default options have no target and still scale, and so do options with a target component.
    // Only an explicit screen area turns scaling off.
    EXPECT_TRUE(lnf.shouldPopupMenuScaleWithTargetComponent(juce::PopupMenu::Options()));
    const auto atTarget = juce::PopupMenu::Options().withTargetComponent(&target);
    EXPECT_TRUE(lnf.shouldPopupMenuScaleWithTargetComponent(atTarget));
    EXPECT_FALSE(
        lnf.shouldPopupMenuScaleWithTargetComponent(atTarget.withTargetScreenArea({12, 12, 12, 12})));
}

TEST(LookAndFeel, ColourIdsFollowTheTheme)
{
    GrivoLookAndFeel lnf;
    // A freshly made look-and-feel holds theme 0's colours while no theme guard is active.
    EXPECT_EQ(lnf.findColour(juce::PopupMenu::highlightedTextColourId), gv::themeColours(0).bg);

    const ThemeGuard light(4);
    // applyColours is called after the switch so that the ids below are read from theme 4's table.
    lnf.applyColours();
    const auto& t = gv::themeColours(4);
    const std::pair<int, juce::Colour> expected[] = {{juce::TextButton::textColourOffId, t.textDim},
                                                     {juce::TextButton::textColourOnId, t.live},
                                                     {juce::PopupMenu::backgroundColourId, t.panel2},
                                                     {juce::PopupMenu::textColourId, t.text},
                                                     {juce::PopupMenu::highlightedBackgroundColourId, t.live},
                                                     {juce::PopupMenu::highlightedTextColourId, t.bg},
                                                     {juce::AlertWindow::backgroundColourId, t.panel},
                                                     {juce::AlertWindow::textColourId, t.text},
                                                     {juce::AlertWindow::outlineColourId, t.panel2},
                                                     {juce::TextEditor::backgroundColourId, t.panel2},
                                                     {juce::TextEditor::textColourId, t.text},
                                                     {juce::TextEditor::outlineColourId, t.panel2},
                                                     {juce::TextEditor::focusedOutlineColourId, t.live},
                                                     {juce::CaretComponent::caretColourId, t.live}};
    for (const auto& [id, colour] : expected)
        EXPECT_EQ(lnf.findColour(id), colour) << juce::String::toHexString(id);
}

/** Sets the cached language and tips flags for one test and forgets them afterwards. */
struct PrefsGuard
{
    PrefsGuard(bool english, bool tips)
    {
        // 1 means English or tips on, 0 the opposite.
        ui::currentLang = english ? 1 : 0;
        ui::currentTips = tips ? 1 : 0;
    }
    ~PrefsGuard()
    {
        // -1 is the value the destructor leaves behind, so no test sees another test's flags.
        ui::currentLang = -1;
        ui::currentTips = -1;
    }
};

TEST(LookAndFeel, TooltipWindowPicksTheLanguageAndObeysTheTipsSwitch)
{
    juce::Component content;
    content.setSize(200, 100);
    LangTooltipWindow tips(&content);

    juce::TextButton plain("A"), tipsButton("?"), oneLanguage("B");
    // ui::tip takes the Spanish text first and the English text second, as the expectations below
    // show.
    plain.setTooltip(ui::tip("Deshacer", "Undo"));
    tipsButton.setTooltip(ui::tip("Ayudas", "Hints"));
    // This id marks the tips button, whose tip shows even while tips are switched off.
    tipsButton.setComponentID(LangTooltipWindow::kTipsButtonId);
    oneLanguage.setTooltip("Grivo+");
    juce::Component noClient;
    for (auto* c : {(juce::Component*) &plain, (juce::Component*) &tipsButton,
                    (juce::Component*) &oneLanguage, &noClient})
        content.addAndMakeVisible(c);

    // The framework shows tips only while the application is active.
    OnScreen screen(content);
    // Without focus no tip would show, and every check below would fail for that reason instead.
    ASSERT_TRUE(screen.focus());

    {
        const PrefsGuard english(true, true);
        EXPECT_EQ(tips.getTipFor(plain), "Undo");
        // A plain single-language tooltip comes back unchanged in both languages.
        EXPECT_EQ(tips.getTipFor(oneLanguage), "Grivo+");
        // A component with no tooltip gives an empty string.
        EXPECT_EQ(tips.getTipFor(noClient), "");
    }
    {
        const PrefsGuard spanish(false, true);
        EXPECT_EQ(tips.getTipFor(plain), "Deshacer");
        EXPECT_EQ(tips.getTipFor(oneLanguage), "Grivo+");
    }
    {
        const PrefsGuard off(true, false);
        EXPECT_EQ(tips.getTipFor(plain), "");
        EXPECT_EQ(tips.getTipFor(oneLanguage), "");
        EXPECT_EQ(tips.getTipFor(tipsButton), "Hints")
            << "the tips button explains itself even with tips off";
    }
}

// A tip over the spectrum lies on a picture that repaints thirty times a second: it is laid out and drawn
// once for each text and scale, and what shows is what drawing it there would show.
TEST(LookAndFeel, AShownTipIsDrawnOnceWhileWhatLiesBeneathRepaints)
{
    // Counts drawTooltip calls and forwards them, so the output matches the base look.
    struct CountingLook : GrivoLookAndFeel
    {
        void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override
        {
            ++drawn;
            GrivoLookAndFeel::drawTooltip(g, text, width, height);
        }
        int drawn = 0;
    };
    struct Content : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(ui::panel); }
    };
    CountingLook look;
    Content content;
    // The count is read from look, which content carries. The tip window is given content as its
    // parent.
    content.setLookAndFeel(&look);
    content.setSize(400, 200);
    {
        LangTooltipWindow tips(&content);
        tips.displayTip({40, 30}, "Undo");
        ASSERT_TRUE(tips.isVisible());
        const auto box = tips.getBounds();
        for (const float scale : {1.0f, 2.0f})
        {
            // Three full repaints at one scale must add exactly one drawTooltip call. The tip is
            // drawn once and reused while the content under it repaints.
            const int before = look.drawn;
            juce::Image image;
            for (int frame = 0; frame < 3; ++frame)
                image = draw(
                    400, 200, [&](juce::Graphics& g) { content.paintEntireComponent(g, true); }, scale);
            EXPECT_EQ(look.drawn - before, 1) << scale;

            // The reference fills with panel, then draws the same tip directly, clipped to the
            // window's box and shifted to its origin. The cached tip must match it pixel for
            // pixel.
            GrivoLookAndFeel plain;
            const auto direct = draw(
                400, 200,
                [&](juce::Graphics& g)
                {
                    g.fillAll(ui::panel);
                    g.reduceClipRegion(box);
                    g.setOrigin(box.getPosition());
                    plain.drawTooltip(g, "Undo", box.getWidth(), box.getHeight());
                },
                scale);
            int differ = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    differ += image.getPixelAt(x, y) != direct.getPixelAt(x, y) ? 1 : 0;
            EXPECT_EQ(differ, 0) << scale;
        }
        // After the 1x and 2x passes the count is 2. A new text forces a third draw.
        tips.displayTip({40, 30}, "Redo");
        draw(
            400, 200, [&](juce::Graphics& g) { content.paintEntireComponent(g, true); }, 2.0f);
        EXPECT_EQ(look.drawn, 3) << "a new text is drawn again";
    }
    // The tip window has already gone with the inner scope. The look is cleared before look itself
    // is destroyed.
    content.setLookAndFeel(nullptr);
}

TEST(Emblem, HoleTakesTheBackgroundAndLightThemesGetTheDarkerGold)
{
    const auto drawEmblem = [](float scale)
    {
        auto emblem = ui::loadEmblem(true);
        EXPECT_NE(emblem, nullptr);
        return draw(
            128, 128,
            [&](juce::Graphics& g)
            {
                // A null emblem has already failed the EXPECT above. This guard keeps that failure
                // from becoming a crash.
                if (emblem != nullptr)
                    emblem->drawWithin(g, {0.0f, 0.0f, 128.0f, 128.0f}, juce::RectanglePlacement::centred,
                                       1.0f);
            },
            scale);
    };

    // (64, 8) lies on the gold ring, (64, 100) in the hole below the bars.
    auto image = drawEmblem(1.0f);
    EXPECT_TRUE(near(image.getPixelAt(64, 8), juce::Colour(0xffd7b579), 2))
        << describe(image.getPixelAt(64, 8));
    // (64, 100) lies in the hole and takes the current theme's bg instead of a fixed colour.
    EXPECT_TRUE(near(image.getPixelAt(64, 100), ui::bg, 2)) << describe(image.getPixelAt(64, 100));
    saveRender(drawEmblem(2.0f), "emblem-davav@2x");

    // Under theme 4 the ring is expected in a different, fixed colour and the hole in theme 4's
    // bg.
    const ThemeGuard light(4);
    image = drawEmblem(1.0f);
    EXPECT_TRUE(near(image.getPixelAt(64, 8), juce::Colour(0xff9a7838), 2))
        << describe(image.getPixelAt(64, 8));
    EXPECT_TRUE(near(image.getPixelAt(64, 100), gv::themeColours(4).bg, 2))
        << describe(image.getPixelAt(64, 100));
    saveRender(drawEmblem(2.0f), "emblem-light@2x");

    EXPECT_NE(ui::loadEmblem(false), nullptr);
}

} // namespace
