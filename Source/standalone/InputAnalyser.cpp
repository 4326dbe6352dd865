/*
 * Runs a JUCE audio processor on a device's input and leaves every output silent. The device calls
 * audioDeviceAboutToStart, which prepares the processor and a scratch buffer sized to the device's
 * block. Each callback then copies the input into that buffer piece by piece, runs processBlock
 * under the processor's callback lock, and clears the outputs. audioDeviceStopped releases the
 * processor.
 */
#include "InputAnalyser.h"

InputAnalyser::InputAnalyser(juce::AudioProcessor& p) : processor(p) {}

void InputAnalyser::prepare(double sampleRate, int maxBlock)
{
    // A size of at least one keeps the callback's loop advancing; with a capacity of zero its step
    // would be zero.
    maxBlock = juce::jmax(1, maxBlock);
    block.setSize(juce::jmax(1, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                  maxBlock);
    block.clear();
    midi.ensureSize(64);
    processor.setRateAndBufferSizeDetails(sampleRate, maxBlock);
    processor.prepareToPlay(sampleRate, maxBlock);
}

void InputAnalyser::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                     float* const* outputs, int numOutputs, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    const int channels = block.getNumChannels();
    const int capacity = block.getNumSamples();

    // A device block longer than the prepared size goes through in pieces: with capacity 512 and
    // 1100 samples, the pieces are 512, 512 and 76.
    for (int start = 0; start < numSamples; start += capacity)
    {
        const int n = juce::jmin(capacity, numSamples - start);
        juce::AudioBuffer<float> piece(block.getArrayOfWritePointers(), channels, n);

        for (int ch = 0; ch < channels; ++ch)
        {
            // Channels past the last input repeat that input, so a mono input fills both channels;
            // with no inputs every channel is cleared.
            const float* in = numInputs > 0 ? inputs[juce::jmin(ch, numInputs - 1)] : nullptr;
            if (in != nullptr)
                piece.copyFrom(ch, 0, in + start, n);
            else
                piece.clear(ch, 0, n);
        }

        // The lock is taken for each piece, and a suspended processor is skipped for that piece.
        const juce::ScopedLock lock(processor.getCallbackLock());
        if (!processor.isSuspended())
        {
            midi.clear();
            processor.processBlock(piece, midi);
        }
    }

    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear(outputs[ch], numSamples);
}

void InputAnalyser::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    prepare(device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void InputAnalyser::audioDeviceStopped()
{
    processor.releaseResources();
}
