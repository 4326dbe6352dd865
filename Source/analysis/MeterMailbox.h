#pragma once

#include <atomic>

namespace gv
{

/** One reading of every mailbox field, as plain values. */
struct MeterReadings
{
    float momentaryLufs = -100.0f;
    float shortTermLufs = -100.0f;
    float integratedLufs = -100.0f;
    float blockPeakDb = -240.0f;
    float maxPeakDb = -240.0f;
    bool stereoInput = true;
};

/** Latest meter values of the audio thread, read by the analysis thread. -100 LUFS means no loudness
    value yet, -240 dB no signal. Every field is written with an exchange so that a reader never sees a
    half-written value; the fields are independent, so no ordering between them is needed. */
struct MeterMailbox
{
    std::atomic<float> momentaryLufs{-100.0f};
    std::atomic<float> shortTermLufs{-100.0f};
    std::atomic<float> integratedLufs{-100.0f};
    std::atomic<float> blockPeakDb{-240.0f};
    std::atomic<float> maxPeakDb{-240.0f};
    std::atomic<bool> stereoInput{true};

    /** The fields as they are now, each read on its own. */
    MeterReadings read() const noexcept
    {
        return {momentaryLufs.load(), shortTermLufs.load(), integratedLufs.load(),
                blockPeakDb.load(),   maxPeakDb.load(),     stereoInput.load()};
    }

    void clear(bool stereo) noexcept
    {
        momentaryLufs.exchange(-100.0f);
        shortTermLufs.exchange(-100.0f);
        integratedLufs.exchange(-100.0f);
        blockPeakDb.exchange(-240.0f);
        maxPeakDb.exchange(-240.0f);
        stereoInput.exchange(stereo);
    }
};

} // namespace gv
