#pragma once

#include <atomic>

namespace gv
{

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
