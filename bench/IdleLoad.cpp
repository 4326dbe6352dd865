// What an instance costs while the transport stands, in an LV2 host: the built Grivo.lv2 loaded through
// JUCE's own LV2 hosting, as a DAW loads it, fed digital silence in real time by an audio thread of this
// host (or not called at all), with or without its window open on the display. After a settling time the
// CPU time of every thread of the process is taken over the measured span, from the kernel's count of
// time on a core (nanoseconds), and printed as a share of one core:
//
//     grivo-idle-load [--audio silence|none] [--window] [--seconds 60] [--settle 10] [--bundle PATH]
//
// Grivo's own share is its analysis thread, the time spent inside its audio callback (taken around each
// call on the audio thread's own clock) and the plug-in side's timer thread, which drives the window's
// refresh. Two threads of JUCE's come with every instance and poll with 1 ms sleeps whatever the plug-in
// does: the LV2 client's message thread (in the plug-in) and the LV2 host's worker (in the host). Their
// names are too long for the kernel, so they carry the process's name; they are shown apart. With the
// window open the host drives the plug-in window's events and painting from its own message thread, which
// is shown apart too. The bundle is linked into a temporary home of its own, so that no installed copy
// stands in for it and the user's settings are never touched.

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace
{

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

/** The name and the nanoseconds on a core of every thread of this process. */
std::map<int, std::pair<juce::String, double>> threadTimes()
{
    std::map<int, std::pair<juce::String, double>> times;
    for (const auto& dir : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
    {
        const auto name = dir.getChildFile("comm").loadFileAsString().trim();
        const auto ns =
            dir.getChildFile("schedstat").loadFileAsString().upToFirstOccurrenceOf(" ", false, false);
        times[dir.getFileName().getIntValue()] = {name, ns.getDoubleValue()};
    }
    return times;
}

/** A host's audio thread: a block of silence every block period, on an absolute schedule, counting the
    CPU time spent inside the plug-in's callback. */
class AudioThread : public juce::Thread
{
public:
    AudioThread(juce::AudioProcessor& p, double rate, int block)
        : juce::Thread("host audio"), plugin(p), sampleRate(rate), blockSize(block)
    {
    }

    void run() override
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        const double period = blockSize / sampleRate;
        double next = juce::Time::getMillisecondCounterHiRes();
        while (!threadShouldExit())
        {
            buffer.clear();
            const double before = threadCpuSeconds();
            plugin.processBlock(buffer, midi);
            callbackSeconds.store(callbackSeconds.load() + threadCpuSeconds() - before);
            next += 1000.0 * period;
            const double wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                juce::Thread::sleep((int) wait);
        }
    }

    std::atomic<double> callbackSeconds{0.0};

private:
    juce::AudioProcessor& plugin;
    double sampleRate;
    int blockSize;
};

struct Options
{
    bool silence = true;
    bool window = false;
    double seconds = 60.0;
    double settle = 10.0;
    juce::File bundle{GRIVO_LV2_BUNDLE};
};

bool parse(const juce::StringArray& args, Options& o)
{
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto value = [&] { return i + 1 < args.size() ? args[++i] : juce::String(); };
        if (a == "--audio")
            o.silence = value() != "none";
        else if (a == "--window")
            o.window = true;
        else if (a == "--seconds")
            o.seconds = value().getDoubleValue();
        else if (a == "--settle")
            o.settle = value().getDoubleValue();
        else if (a == "--bundle")
            o.bundle = juce::File(value());
        else
            return false;
    }
    return o.seconds > 0.0 && o.bundle.isDirectory();
}

void runFor(double seconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil((int) (1000.0 * seconds));
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add(argv[i]);
    if (!parse(args, options))
    {
        std::fprintf(stderr, "usage: grivo-idle-load [--audio silence|none] [--window] [--seconds S] "
                             "[--settle S] [--bundle Grivo.lv2]\n");
        return 2;
    }

    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("grivo-idle-load", "", false);
    home.getChildFile(".lv2").createDirectory();
    options.bundle.createSymbolicLink(home.getChildFile(".lv2").getChildFile(options.bundle.getFileName()),
                                      false);
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    int status = 1;
    {
        // A host installs its own X error handler; without a window manager on the virtual display some
        // window-manager atoms do not exist, and Xlib's default handler would end the process over a
        // property the plug-in window's host side asks for, where a desktop or a DAW ignores it.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const juce::ScopedJuceInitialiser_GUI gui;
        // The host's own timer thread starts before the plug-in is loaded, so that every thread that
        // appears afterwards is the plug-in's.
        juce::Timer::callAfterDelay(1, [] {});
        runFor(0.1);
        std::set<int> hostThreads;
        for (const auto& [tid, entry] : threadTimes())
            hostThreads.insert(tid);

        juce::LV2PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, GRIVO_LV2_URI);
        juce::String error;
        auto plugin =
            types.isEmpty() ? nullptr : format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
        if (plugin == nullptr)
        {
            std::fprintf(stderr, "could not load %s: %s\n", options.bundle.getFullPathName().toRawUTF8(),
                         error.toRawUTF8());
        }
        else
        {
            plugin->prepareToPlay(48000.0, 512);
            AudioThread audio(*plugin, 48000.0, 512);
            if (options.silence)
                audio.startThread(juce::Thread::Priority::highest);
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            if (options.window)
            {
                editor.reset(plugin->createEditorIfNeeded());
                editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
                editor->setVisible(true);
            }

            runFor(options.settle);
            const auto before = threadTimes();
            const double callbackBefore = audio.callbackSeconds.load();
            runFor(options.seconds);
            const auto after = threadTimes();
            const double callback = audio.callbackSeconds.load() - callbackBefore;

            const auto share = [&](double seconds) { return 100.0 * seconds / options.seconds; };
            std::printf("%s, %s, %.0f s after %.0f s of settling; %% of one core\n",
                        options.silence ? "digital silence" : "no audio",
                        options.window ? "window open" : "no window", options.seconds, options.settle);
            double grivo = share(callback), polling = 0.0, hostMessage = 0.0, hostOther = 0.0;
            for (const auto& [tid, entry] : after)
            {
                const auto was = before.find(tid);
                const double used = (entry.second - (was != before.end() ? was->second.second : 0.0)) * 1e-9;
                const bool isHost = hostThreads.count(tid) > 0 || entry.first == "host audio";
                std::printf("  %-18s %-7s %7.3f\n", entry.first.toRawUTF8(), isHost ? "host" : "plug-in",
                            share(used));
                if (entry.first == "host audio")
                    hostOther += used - callback;
                else if (tid == getpid())
                    hostMessage += used;
                else if (isHost)
                    hostOther += used;
                else if (entry.first.startsWith("Grivo") || entry.first == "JUCE Timer")
                    grivo += share(used);
                else
                    polling += used;
            }
            std::printf("  audio callback      %7.3f (inside the host's audio thread)\n", share(callback));
            std::printf("Grivo's own threads and callback: %.3f\n", grivo);
            std::printf("JUCE's polling threads (LV2 client message thread, LV2 host worker): %.3f\n",
                        share(polling));
            std::printf("host message thread%s: %.3f\n",
                        options.window ? " (runs the plug-in window's events and painting)" : "",
                        share(hostMessage));
            std::printf("host's other threads (audio thread outside the callback, timer): %.3f\n",
                        share(hostOther));

            editor = nullptr;
            runFor(0.3);
            audio.stopThread(2000);
            plugin->releaseResources();
            plugin = nullptr;
            status = 0;
        }
    }
    home.deleteRecursively();
    return status;
}
