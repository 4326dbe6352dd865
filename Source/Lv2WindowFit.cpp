#include "Lv2WindowFit.h"

namespace
{
/** A host that gives its window the same size again this many times within kInsistMs of the first answer
    insists on that size (some containers force their own allocation on the plug-in's window): the window
    keeps it until the host asks for another, rather than the two trading sizes for as long as it is
    open. Fewer repeats are the host's own events arriving late with the size it asked before. */
constexpr int kMaxAnswers = 3;
constexpr uint32_t kInsistMs = 1000;
} // namespace

Lv2WindowFit::Lv2WindowFit(juce::AudioProcessorEditor& e) : editor(e) {}

Lv2WindowFit::~Lv2WindowFit()
{
    cancelPendingUpdate();
}

void Lv2WindowFit::windowResized()
{
    if (editor.processor.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;
    if (auto* window = editor.getParentComponent();
        window != nullptr && editor.getBoundsInParent() != window->getLocalBounds())
        triggerAsyncUpdate();
}

void Lv2WindowFit::handleAsyncUpdate()
{
    auto* window = editor.getParentComponent();
    if (window == nullptr)
        return;
    const auto asked = window->getLocalBounds();
    if (editor.getBoundsInParent() == asked)
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (asked != lastAsked || (answers < kMaxAnswers && now - firstAnswerAt >= kInsistMs))
    {
        lastAsked = asked;
        answers = 0;
        firstAnswerAt = now;
    }
    if (answers == kMaxAnswers)
        return;
    ++answers;

    // One pixel aside, within the limits, and back: the wrapper reports only a change.
    const auto size = editor.getBounds();
    const auto* limits = editor.getConstrainer();
    const bool narrower = limits == nullptr || size.getWidth() > limits->getMinimumWidth();
    editor.setSize(size.getWidth() + (narrower ? -1 : 1), size.getHeight());
    editor.setBounds(size);

    // A host without LV2's resize feature is never told; the wrapper's window still takes the editor's
    // size.
    if (const auto inWindow = editor.getBoundsInParent(); inWindow != window->getLocalBounds())
        window->setSize(inWindow.getWidth(), inWindow.getHeight());
}
