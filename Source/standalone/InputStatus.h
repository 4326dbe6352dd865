#pragma once

#include <juce_core/juce_core.h>

/** What the standalone analyses, as the input bar tells it. */
struct InputStatus
{
    /** Where JACK stands: not installed, no server found, a server running, or a server that went away
        while the app was using it. */
    enum class Jack
    {
        notInstalled,
        noServer,
        running,
        stopped
    };

    Jack jack = Jack::noServer;
    bool analysing = false;      ///< a device is open with at least one input
    bool onJack = false;         ///< that device is the JACK client
    juce::String device;         ///< the device's name (not JACK)
    juce::StringArray ports;     ///< full names of the JACK inputs
    int links = 0;               ///< connections into the JACK inputs
    int rate = 0, block = 0;     ///< Hz and samples
    bool rateFromServer = false; ///< the JACK server changed the rate while running

    bool operator==(const InputStatus& o) const
    {
        return jack == o.jack && analysing == o.analysing && onJack == o.onJack && device == o.device &&
               ports == o.ports && links == o.links && rate == o.rate && block == o.block &&
               rateFromServer == o.rateFromServer;
    }
    bool operator!=(const InputStatus& o) const { return !(*this == o); }
};

/** The bar's one line for a status, in English or Spanish. */
juce::String statusLine(const InputStatus& status, bool english);

/** True when nothing is analysed, so the line is drawn as a warning. */
bool statusIsAlert(const InputStatus& status);
