#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class GrivoAudioProcessor;

namespace juce
{
class AsyncUpdater;
}

namespace gvr
{

/** Where a remote stream finds its plug-in instance. The stream keeps its own pointer to the slot, so
    the slot outlives the registry entry; `processor` becomes null once the instance is going away. */
struct Slot
{
    std::mutex lock;
    GrivoAudioProcessor* processor = nullptr;
};

/** The plug-in instances of this process that a remote display can choose, and the commands phones
    sent them. One registry exists per process: the first holder of `shared()` creates it and the last
    one to let go destroys it. */
class Registry
{
public:
    struct Entry
    {
        int32_t id = 0;
        std::string name;
        std::shared_ptr<Slot> slot;
    };

    static constexpr size_t kMaxCommands = 64;

    /** The process-wide registry, created on first use. */
    static std::shared_ptr<Registry> shared();

    /** Adds an instance named "Grivo N" (the smallest N >= 1 no other entry uses) and returns its id. */
    int32_t add(GrivoAudioProcessor* processor);

    /** Names the instance after its host track; a name another instance already carries gets " (2)",
        " (3)", ... appended. A name that is empty after trimming is ignored. */
    void rename(int32_t id, const std::string& trackName);

    /** Detaches the instance from its slot and removes its entry; the others keep their order. */
    void remove(int32_t id);

    /** A copy of the entries, in order of creation. */
    std::vector<Entry> entries() const;

    /** The slot of instance `id`, or null when there is none. */
    std::shared_ptr<Slot> slot(int32_t id) const;

    /** Queues a command for the message thread and triggers the updater; a command arriving while 64
        wait is dropped (false). Any thread. */
    bool queueCommand(int32_t id, std::string command);

    /** Takes every queued command out, oldest first. */
    std::vector<std::pair<int32_t, std::string>> takeCommands();

    /** Sets the object triggered when a command arrives; null detaches it. */
    void setUpdater(juce::AsyncUpdater* newUpdater);

    /** Event streams running now, over all instances. */
    std::atomic<int32_t> streams{0};

private:
    mutable std::mutex lock;
    std::vector<Entry> entryList;
    int32_t nextId = 1;

    std::mutex commandLock;
    std::vector<std::pair<int32_t, std::string>> commands;
    juce::AsyncUpdater* updater = nullptr;
};

} // namespace gvr
