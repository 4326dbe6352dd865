/*
 * Holds the process's single registry of plug-in instances and a bounded queue of remote commands.
 * Entries and commands have separate mutexes, so queueing a command never waits on an entry edit.
 * shared hands out one instance through a weak pointer. add, rename and remove edit the entry
 * list, and takeCommands drains what queueCommand stored, with the updater prompting the drain.
 */
#include "Registry.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace gvr
{

namespace
{
std::string trimmed(const std::string& s)
{
    // Matches space, tab, newline, vertical tab, form feed and carriage return.
    const auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto begin = s.begin();
    auto end = s.end();
    while (begin != end && isSpace((unsigned char) *begin))
        ++begin;
    while (end != begin && isSpace((unsigned char) *(end - 1)))
        --end;
    return std::string(begin, end);
}
} // namespace

std::shared_ptr<Registry> Registry::shared()
{
    static std::mutex creationLock;
    // A weak pointer lets the registry die with its last holder; a later call then creates a fresh
    // one whose ids start again at 1.
    static std::weak_ptr<Registry> instance;

    const std::lock_guard<std::mutex> guard(creationLock);
    // Locking under creationLock keeps two first callers from creating two registries.
    auto registry = instance.lock();
    if (registry == nullptr)
    {
        registry = std::make_shared<Registry>();
        instance = registry;
    }
    return registry;
}

int32_t Registry::add(GrivoAudioProcessor* processor)
{
    auto slot = std::make_shared<Slot>();
    slot->processor = processor;

    const std::lock_guard<std::mutex> guard(lock);
    const auto nameUsed = [this](const std::string& name) {
        return std::any_of(entryList.begin(), entryList.end(),
                           [&](const Entry& e) { return e.name == name; });
    };

    // Takes the smallest free number: with numbers 1 and 3 in use, the new entry gets 2.
    int number = 1;
    while (nameUsed("Grivo " + std::to_string(number)))
        ++number;

    // Ids only grow and are never reused, so a stale id finds no entry.
    const int32_t id = nextId++;
    entryList.push_back({id, "Grivo " + std::to_string(number), std::move(slot)});
    return id;
}

void Registry::rename(int32_t id, const std::string& trackName)
{
    const auto name = trimmed(trackName);
    if (name.empty())
        return;

    const std::lock_guard<std::mutex> guard(lock);
    auto self = std::find_if(entryList.begin(), entryList.end(), [id](const Entry& e) { return e.id == id; });
    if (self == entryList.end())
        return;

    const auto takenByOther = [&](const std::string& candidate)
    {
        return std::any_of(entryList.begin(), entryList.end(),
                           [&](const Entry& e) { return e.id != id && e.name == candidate; });
    };

    auto candidate = name;
    // "Bass", with "Bass" and "Bass (2)" held by other entries, becomes "Bass (3)"; the entry's
    // own current name never counts as taken.
    for (int k = 2; takenByOther(candidate); ++k)
        candidate = name + " (" + std::to_string(k) + ")";

    self->name = candidate;
}

void Registry::remove(int32_t id)
{
    const std::lock_guard<std::mutex> guard(lock);
    auto it = std::find_if(entryList.begin(), entryList.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entryList.end())
        return;

    {
        // Clearing the processor under the slot's own lock means a stream holding the slot sees
        // either the live processor or null.
        const std::lock_guard<std::mutex> slotGuard(it->slot->lock);
        it->slot->processor = nullptr;
    }
    entryList.erase(it);
}

std::vector<Registry::Entry> Registry::entries() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return entryList;
}

std::shared_ptr<Slot> Registry::slot(int32_t id) const
{
    const std::lock_guard<std::mutex> guard(lock);
    for (const auto& e : entryList)
        if (e.id == id)
            return e.slot;
    return nullptr;
}

bool Registry::queueCommand(int32_t id, std::string command)
{
    const std::lock_guard<std::mutex> guard(commandLock);
    if (commands.size() >= kMaxCommands)
        return false;
    commands.emplace_back(id, std::move(command));
    // The updater is triggered while commandLock is held, so setUpdater cannot swap it out in the
    // middle.
    if (updater != nullptr)
        updater->triggerAsyncUpdate();
    return true;
}

std::vector<std::pair<int32_t, std::string>> Registry::takeCommands()
{
    const std::lock_guard<std::mutex> guard(commandLock);
    // Swapping in an empty vector empties the queue in one step and returns the commands in
    // arrival order.
    return std::exchange(commands, {});
}

void Registry::setUpdater(juce::AsyncUpdater* newUpdater)
{
    const std::lock_guard<std::mutex> guard(commandLock);
    updater = newUpdater;
}

} // namespace gvr
