/*
 * Gives the program's widgets their themed look: colours from the ui palette, pill-shaped button
 * backgrounds, an arc knob, wrapped tooltips, a file browser layout and rows, a plain title bar
 * and a drawn close cross. getTooltipBounds and drawTooltip both lay the text out through
 * tipLayout and count its lines with lineCount, so the box is sized for exactly the lines that are
 * later drawn in it. LangTooltipWindow filters each tip before the base window shows it: no tip
 * while tips are off, and only one language half of a two-part tip.
 */
#include "GrivoLookAndFeel.h"

#include "Themes.h"

#include <cmath>
#include <set>

namespace
{

// Lines are 17 pixels apart with a 13 pixel font, so each line after the first adds 4 pixels of
// leading.
constexpr float kTipFontHeight = 13.0f;
constexpr float kTipLinePitch = 17.0f;

/** A tip laid out as it is drawn: words wrapped at `width`, line breaks kept, lines 17 pixels apart,
    every glyph at its natural width; the first line's top at y = 0. */
juce::GlyphArrangement tipLayout(const juce::String& text, float width)
{
    // The first baseline sits at the font's ascent so the first line's top is at y = 0, and the
    // extra line spacing is the pitch minus the font height. The width is kept at least 1 so a box
    // narrower than its padding still gets a layout.
    const auto font = ui::plain(kTipFontHeight);
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText(font, text, 0.0f, font.getAscent(), juce::jmax(1.0f, width),
                            juce::Justification::left, kTipLinePitch - font.getHeight());
    return glyphs;
}

// Counts wrapped lines as distinct glyph baselines; an empty text has no glyphs yet still counts
// as one line, so its box keeps one line's height.
int lineCount(const juce::GlyphArrangement& glyphs)
{
    std::set<float> baselines;
    for (const auto& glyph : glyphs)
        baselines.insert(glyph.getBaselineY());
    return juce::jmax(1, (int) baselines.size());
}

} // namespace

GrivoLookAndFeel::GrivoLookAndFeel()
{
    // Colours are set here, so any component using this look and feel finds the themed colours
    // from the start.
    applyColours();
}

void GrivoLookAndFeel::applyColours()
{
    // Each pair maps a widget colour id to a palette colour; the loop below writes every pair into
    // this look and feel's colour table.
    const std::pair<int, juce::Colour> themed[] = {
        {juce::TextButton::textColourOffId, ui::textDim},
        {juce::TextButton::textColourOnId, ui::live},
        {juce::PopupMenu::backgroundColourId, ui::panel2},
        {juce::PopupMenu::textColourId, ui::text},
        {juce::PopupMenu::highlightedBackgroundColourId, ui::live},
        {juce::PopupMenu::highlightedTextColourId, ui::bg},
        {juce::AlertWindow::backgroundColourId, ui::panel},
        {juce::AlertWindow::textColourId, ui::text},
        {juce::AlertWindow::outlineColourId, ui::panel2},
        {juce::TextEditor::backgroundColourId, ui::panel2},
        {juce::TextEditor::textColourId, ui::text},
        {juce::TextEditor::outlineColourId, ui::panel2},
        {juce::TextEditor::focusedOutlineColourId, ui::live},
        {juce::CaretComponent::caretColourId, ui::live},
        {juce::Label::textColourId, ui::text},
        {juce::ComboBox::backgroundColourId, ui::panel2},
        {juce::ComboBox::textColourId, ui::text},
        {juce::ComboBox::outlineColourId, ui::panel2},
        {juce::ComboBox::focusedOutlineColourId, ui::live},
        {juce::ComboBox::arrowColourId, ui::textDim},
        {juce::ListBox::backgroundColourId, ui::bg},
        {juce::ListBox::outlineColourId, ui::panel2},
        {juce::ListBox::textColourId, ui::text},
        {juce::ScrollBar::thumbColourId, ui::live.withAlpha(0.3f)},
        {juce::FileBrowserComponent::currentPathBoxBackgroundColourId, ui::panel2},
        {juce::FileBrowserComponent::currentPathBoxTextColourId, ui::text},
        {juce::FileBrowserComponent::currentPathBoxArrowColourId, ui::textDim},
        {juce::FileBrowserComponent::filenameBoxBackgroundColourId, ui::panel2},
        {juce::FileBrowserComponent::filenameBoxTextColourId, ui::text},
        {juce::DirectoryContentsDisplayComponent::highlightColourId, ui::live},
        {juce::DirectoryContentsDisplayComponent::textColourId, ui::text},
        {juce::DirectoryContentsDisplayComponent::highlightedTextColourId, ui::bg},
    };
    for (const auto& [id, colour] : themed)
        setColour(id, colour);
}

// The colour passed in is ignored. A toggled button gets a full panel2 pill, a hovered or pressed
// one a half-transparent pill, and any other button no background. The pill is inset by 1 pixel
// with a radius of half its height, and jmax stops a button under 2 pixels from getting a negative
// size.
void GrivoLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool highlighted, bool down)
{
    const auto area = juce::Rectangle<float>(1.0f, 1.0f, juce::jmax(0.0f, (float) button.getWidth() - 2.0f),
                                             juce::jmax(0.0f, (float) button.getHeight() - 2.0f));
    if (button.getToggleState())
        g.setColour(ui::panel2);
    else if (highlighted || down)
        g.setColour(ui::panel2.withAlpha(0.5f));
    else
        return;

    g.fillRoundedRectangle(area, area.getHeight() * 0.5f);
}

// The height comes from the button's kFontProperty property, 11 when unset; a button with the
// property set to 14 gets a 14 pixel bold font.
juce::Font GrivoLookAndFeel::getTextButtonFont(juce::TextButton& button, int)
{
    const auto& height = button.getProperties()[kFontProperty];
    return ui::bold(height.isVoid() ? 11.0f : (float) (double) height);
}

// A toggled button's text is always live, a hovered one text, and otherwise the button's own
// textColourOffId, so a colour set on one button overrides the themed default.
void GrivoLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    g.setFont(getTextButtonFont(button, button.getHeight()));
    g.setColour(button.getToggleState() ? ui::live
                : highlighted           ? ui::text
                                        : button.findColour(juce::TextButton::textColourOffId));
    g.drawText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

juce::Font GrivoLookAndFeel::getPopupMenuFont()
{
    return ui::bold(13.0f);
}

// Menus scale with their target only when shown over the target's own screen bounds or with no
// target; a menu opened at some other screen area keeps its own scale.
bool GrivoLookAndFeel::shouldPopupMenuScaleWithTargetComponent(const juce::PopupMenu::Options& options)
{
    const auto* target = options.getTargetComponent();
    return target == nullptr || options.getTargetScreenArea() == target->getScreenBounds();
}

// pos in 0..1 sets how far the live arc runs from startAngle towards endAngle over the full panel2
// track. Angles run clockwise from twelve o'clock, hence sin for x and minus cos for y: angle 0
// puts the 6 pixel dot at (cx, cy - r), straight above the centre.
void GrivoLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float pos,
                                        float startAngle, float endAngle, juce::Slider&)
{
    const auto area = juce::Rectangle<int>(x, y, width, height).reduced(3).toFloat();
    const float r = juce::jmin(area.getWidth(), area.getHeight()) * 0.5f;
    const float cx = area.getCentreX(), cy = area.getCentreY();
    const float angle = startAngle + pos * (endAngle - startAngle);
    const juce::PathStrokeType stroke(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour(ui::panel2);
    g.strokePath(track, stroke);

    juce::Path value;
    value.addCentredArc(cx, cy, r, r, 0.0f, startAngle, angle, true);
    g.setColour(ui::live);
    g.strokePath(value, stroke);

    g.fillEllipse(
        juce::Rectangle<float>(6.0f, 6.0f).withCentre({cx + r * std::sin(angle), cy - r * std::cos(angle)}));
}

juce::Rectangle<int> GrivoLookAndFeel::getTooltipBounds(const juce::String& text, juce::Point<int> mouse,
                                                        juce::Rectangle<int> area)
{
    // The box is as tall as the text wrapped at its width needs, however many lines that takes, so that
    // nothing is cut or squeezed.
    const int tw = ui::plain(kTipFontHeight).getStringWidth(text);
    // The box is the text width plus 18 of padding, but once the text is 343 wide or more it is
    // held at 360, since 343 + 18 would already pass it. Wrapping at w - 16 matches drawTooltip's
    // 8 pixel side insets. For two lines the height is 17 * 2 + 10 = 44.
    const int w = juce::jmin(tw >= 343 ? 360 : tw + 18, area.getWidth());
    const int lines = lineCount(tipLayout(text, (float) (w - 16)));
    const int h = juce::jmin(juce::roundToInt(kTipLinePitch) * lines + 10, area.getHeight());

    // The box sits 12 right of and 18 below the mouse, pushed back to stay inside area; when it is
    // wider or taller than area, jmax keeps its left or top edge on area's.
    const int x = juce::jmax(area.getX(), juce::jmin(mouse.x + 12, area.getRight() - w));
    const int y = juce::jmax(area.getY(), juce::jmin(mouse.y + 18, area.getBottom() - h));
    return {x, y, w, h};
}

// The text block is the line count times 17 less the last line's 4 pixels of leading, centred in
// the height left after 4 pixels top and bottom and floored to a whole pixel. For 2 lines in a 44
// pixel box, block is 30 and the text starts at 4 + floor((44 - 8 - 30) / 2) = 7. The clip cuts
// off any text that reaches into the padding when area made the box smaller.
void GrivoLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll(ui::panel2);
    auto glyphs = tipLayout(text, (float) (width - 16));
    const float block = kTipLinePitch * (float) lineCount(glyphs) - (kTipLinePitch - kTipFontHeight);
    glyphs.moveRangeOfGlyphs(0, -1, 8.0f, 4.0f + std::floor(((float) height - 8.0f - block) * 0.5f));
    const juce::Graphics::ScopedSaveState state(g);
    g.setColour(ui::text);
    g.reduceClipRegion(8, 4, juce::jmax(0, width - 16), juce::jmax(0, height - 8));
    glyphs.draw(g);
}

// Three diagonal strokes across the bottom-right corner, at distances d = 5, 9 and 13, brighter on
// hover and fully opaque while dragging.
void GrivoLookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool mouseOver, bool dragging)
{
    g.setColour(dragging ? ui::live : ui::live.withAlpha(mouseOver ? 0.85f : 0.45f));
    for (int j = 1; j <= 3; ++j)
    {
        const int d = 4 * j + 1;
        g.drawLine((float) (w - 2), (float) (h - d - 1), (float) (w - d - 1), (float) (h - 2), 1.2f);
    }
}

// The title is drawn in a bold font half the bar's height, inset by half the height on each side.
void GrivoLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w,
                                                  int h, int, int, const juce::Image*, bool)
{
    g.fillAll(ui::bg);
    auto font = ui::bold((float) h * 0.5f);
    font.setExtraKerningFactor(0.08f);
    g.setFont(font);
    g.setColour(ui::text);
    g.drawText(window.getName(), h / 2, 0, w - 2 * (h / 2), h, juce::Justification::centredLeft, true);
}

// Only the close button is replaced; every other window button is the base look and feel's.
juce::Button* GrivoLookAndFeel::createDocumentWindowButton(int buttonType)
{
    if (buttonType == juce::DocumentWindow::closeButton)
        return new CloseCross();
    return juce::LookAndFeel_V4::createDocumentWindowButton(buttonType);
}

juce::Button* GrivoLookAndFeel::createFileBrowserGoUpButton()
{
    // Made before the button has a parent to take a colour from: the colour in force is drawn directly.
    auto* button = new juce::DrawableButton("up", juce::DrawableButton::ImageOnButtonBackground);
    juce::Path arrow;
    // The arrow points up inside a 100 by 100 box; the button scales the drawable to its own size.
    arrow.addArrow({50.0f, 100.0f, 50.0f, 0.0f}, 40.0f, 100.0f, 50.0f);
    juce::DrawablePath image;
    image.setFill(ui::textDim);
    image.setPath(arrow);
    button->setImages(&image);
    return button;
}

// Inside 12 by 6 pixel margins, the top 24 pixel row holds the path box and then, 6 pixels right
// of it, a 32 pixel up button. The bottom row holds the name box, and what remains, 8 pixels
// shorter at each end, gives the preview its right third and the list the rest.
void GrivoLookAndFeel::layoutFileBrowserComponent(juce::FileBrowserComponent& browser,
                                                  juce::DirectoryContentsDisplayComponent* list,
                                                  juce::FilePreviewComponent* preview,
                                                  juce::ComboBox* pathBox, juce::TextEditor* nameBox,
                                                  juce::Button* upButton)
{
    constexpr int kRow = 24;
    auto area = browser.getLocalBounds().reduced(12, 6);

    auto top = area.removeFromTop(kRow);
    upButton->setBounds(top.removeFromRight(kRow + 8));
    top.removeFromRight(6);
    pathBox->setBounds(top);

    // The name box leaves room for its label, whose text depends on the language.
    auto bottom = area.removeFromBottom(kRow);
    // The name box's label is found among the browser's children by its attachment to nameBox, and
    // its text width plus border plus 4 pixels is kept free to the left.
    for (auto* child : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child);
            label != nullptr && label->getAttachedComponent() == nameBox)
            bottom.removeFromLeft(label->getFont().getStringWidth(label->getText()) +
                                  label->getBorderSize().getLeftAndRight() + 4);
    nameBox->setBounds(bottom);

    area.reduce(0, 8);
    if (preview != nullptr)
        preview->setBounds(area.removeFromRight(area.getWidth() / 3));
    // list is a DirectoryContentsDisplayComponent rather than a Component, so it is cast to reach
    // setBounds; if the cast fails, the list is not laid out.
    if (auto* listComponent = dynamic_cast<juce::Component*>(list))
        listComponent->setBounds(area);
}

void GrivoLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                                          const juce::String& filename, juce::Image* icon,
                                          const juce::String& fileSizeDescription, const juce::String&,
                                          bool isDirectory, bool isItemSelected, int,
                                          juce::DirectoryContentsDisplayComponent&)
{
    // Selected as a highlighted menu item is; sizes and dates dim, dates in digits whatever the language.
    if (isItemSelected)
        g.fillAll(ui::live);

    constexpr int kTextX = 32;
    const juce::Rectangle<float> iconArea(2.0f, 2.0f, (float) kTextX - 4.0f, (float) height - 4.0f);
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin(*icon, 2, 2, kTextX - 4, height - 4,
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    else if (const auto* d = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        d->drawWithin(g, iconArea,
                      juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    const auto main = isItemSelected ? ui::bg : ui::text;
    const auto dim = isItemSelected ? ui::bg.withAlpha(0.75f) : ui::textDim;
    g.setFont(ui::plain((float) height * 0.65f));
    g.setColour(main);
    // Folders and rows 450 pixels wide or less show only the name, over the whole width after the
    // icon.
    if (isDirectory || width <= 450)
    {
        g.drawFittedText(filename, kTextX, 0, width - kTextX - 4, height, juce::Justification::centredLeft,
                         1);
        return;
    }
    // Columns start at 60% and 74% of the width: at 600 pixels the name ends at 360, the size is
    // right-aligned in 360..436 and the date in 444..592.
    const int sizeX = juce::roundToInt((float) width * 0.6f);
    const int dateX = juce::roundToInt((float) width * 0.74f);
    g.drawFittedText(filename, kTextX, 0, sizeX - kTextX, height, juce::Justification::centredLeft, 1);
    g.setFont(ui::plain((float) height * 0.55f));
    g.setColour(dim);
    g.drawFittedText(fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height,
                     juce::Justification::centredRight, 1);
    g.drawFittedText(file.getLastModificationTime().formatted("%Y-%m-%d %H:%M"), dateX, 0, width - 8 - dateX,
                     height, juce::Justification::centredRight, 1);
}

LangTooltipWindow::LangTooltipWindow(juce::Component* parent, int delayMs)
    : juce::TooltipWindow(parent, delayMs)
{
    // A tip over the spectrum lies on a picture that changes thirty times a second: each repaint under
    // it would lay its text out and draw it again. Kept as a picture, it is drawn again only when it
    // changes.
    setBufferedToImage(true);
}

// While tips are off, every component but the tips button gets no tip, so that button can still
// explain itself. A tip holding the 0x1f separator is split there: with English on, the text after
// it is shown, otherwise the text before it; a tip without one is shown whole.
juce::String LangTooltipWindow::getTipFor(juce::Component& c)
{
    if (!ui::tipsOn() && c.getComponentID() != kTipsButtonId)
        return {};

    const auto tip = juce::TooltipWindow::getTipFor(c);
    const int split = tip.indexOfChar(0x1f);
    if (split < 0)
        return tip;
    return ui::langEn() ? tip.substring(split + 1) : tip.substring(0, split);
}

CloseCross::CloseCross() : juce::Button("close") {}

// A cross whose arms span 0.32 of the height, centred in the button; in a 30 pixel button each
// line runs 9.6 pixels along both axes.
void CloseCross::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float s = 0.32f * h;
    const float x = (w - s) * 0.5f, y = (h - s) * 0.5f;

    g.setColour(highlighted ? ui::text : ui::textDim);
    g.drawLine(x, y, x + s, y + s, 1.6f);
    g.drawLine(x + s, y, x, y + s, 1.6f);
}
