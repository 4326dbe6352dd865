#pragma once

// A real processor with its editor and its traces window, the way a host holds them, and what the traces
// window tests share: rows made with known curves, a file dialog that answers with a chosen file, and
// clicks on the window's own buttons.

#include "GuiTestSupport.h"
#include "LiveProcessor.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScratchFolder.h"
#include "UiPrefs.h"
#include "traces/TraceFunctions.h"
#include "tracesui/TraceLines.h"
#include "tracesui/TracesRow.h"
#include "tracesui/TracesWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace gvtest
{

/** A text of the tests, written in UTF-8. */
inline juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

/** A trace with a flat curve at `db` (and `sections` flat sections below it). */
inline gv::Trace flatTrace(double db, int sections = 0, const std::string& name = {})
{
    gv::Trace t;
    t.name = name;
    t.db.assign(gv::kGridPoints, db);
    t.meta.origin = gv::TraceOrigin::Take;
    t.meta.type = "AVG";
    for (int s = 0; s < sections; ++s)
    {
        gv::Trace sec;
        sec.db.assign(gv::kGridPoints, db - 3.0 * (s + 1));
        sec.meta.origin = gv::TraceOrigin::Capture;
        sec.meta.seconds = 10.0 + s;
        t.sections.push_back(sec);
    }
    return t;
}

/** A 16-bit stereo WAV of silence whose header claims `frames` frames at `rate`; the file is made that
    long without writing its samples, so that even a long one costs no disk and no time to write. */
inline juce::File writeSparseWav(const juce::File& file, double rate, juce::int64 frames)
{
    juce::WavAudioFormat wav;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 16, {}, 0));
        juce::AudioBuffer<float> silence(2, 100);
        silence.clear();
        writer->writeFromAudioSampleBuffer(silence, 0, 100);
    }
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    auto* data = static_cast<unsigned char*>(bytes.getData());
    for (size_t pos = 12; pos + 8 <= bytes.getSize();)
    {
        const auto size = juce::ByteOrder::littleEndianInt(data + pos + 4);
        if (std::memcmp(data + pos, "data", 4) == 0)
        {
            const auto claimed = (juce::uint32)(frames * 4);
            for (int b = 0; b < 4; ++b)
            {
                data[pos + 4 + (size_t) b] = (unsigned char) (claimed >> (8 * b));
                data[4 + (size_t) b] = (unsigned char) (((juce::uint32) pos + claimed) >> (8 * b));
            }
            file.replaceWithData(bytes.getData(), bytes.getSize());
            std::filesystem::resize_file(file.getFullPathName().toStdString(),
                                         (std::uintmax_t) pos + 8 + (std::uintmax_t) frames * 4);
            return file;
        }
        pos += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk";
    return file;
}

/** The file dialog of the tests: answers with a file chosen beforehand (none = cancelled), after the
    current message, as a real dialog does. Every request is kept. */
struct ChosenFile
{
    juce::File answer;
    std::vector<FileRequest> requests;
    bool answerLater = false;

    std::function<std::unique_ptr<FileChoice>()> factory()
    {
        return [this] { return std::make_unique<Choice>(*this); };
    }

    struct Choice : FileChoice
    {
        explicit Choice(ChosenFile& o) : owner(o) {}
        void launch(const FileRequest& request, std::function<void(const juce::File&)> chosen) override
        {
            owner.requests.push_back(request);
            if (owner.answerLater)
                return;
            juce::MessageManager::callAsync([chosen, file = owner.answer] { chosen(file); });
        }
        ChosenFile& owner;
    };
};

/** A processor on the audio clock with its editor open and the editor on the display. */
struct TracesInstance
{
    TracesInstance()
    {
        editor.reset(static_cast<GrivoAudioProcessorEditor*>(live.processor->createEditor()));
        editor->setTopLeftPosition(40, 40);
        editor->addToDesktop(0);
        editor->setVisible(true);
        pumpMessages(20);
        content().tracesPanel.makeChoice = dialogs.factory();
    }

    ~TracesInstance()
    {
        editor = nullptr;
        pumpMessages(5);
    }

    /** Closes the editor, as a host does when the user closes the plug-in's window. */
    void closeEditor()
    {
        editor = nullptr;
        pumpMessages(20);
    }

    /** Opens the editor again. */
    void reopenEditor()
    {
        editor.reset(static_cast<GrivoAudioProcessorEditor*>(live.processor->createEditor()));
        editor->setTopLeftPosition(40, 40);
        editor->addToDesktop(0);
        editor->setVisible(true);
        pumpMessages(20);
        content().tracesPanel.makeChoice = dialogs.factory();
    }

    GrivoAudioProcessor& processor() { return *live.processor; }
    GrivoContent& content() { return editor->getContent(); }
    TracesPanel& panel() { return content().tracesPanel; }
    gv::TraceStore& store() { return live.processor->traces(); }

    /** Opens the traces window and lets it settle. */
    TracesWindow& openWindow()
    {
        content().openTraces(true);
        pumpMessages(30);
        return *content().tracesWindow();
    }

    /** The rows of the store now. */
    std::vector<gv::Trace> rows() { return store().rows(); }

    /** The centre of a component of the traces window, in the window's coordinates. */
    juce::Point<float> inWindow(juce::Component& c)
    {
        auto* window = content().tracesWindow();
        return window->getLocalPoint(&c, c.getLocalBounds().getCentre().toFloat());
    }

    /** Clicks a component of the traces window through the window's peer. */
    void click(juce::Component& c)
    {
        auto* window = content().tracesWindow();
        ASSERT_NE(window, nullptr);
        Pointer mouse(*window);
        mouse.click(inWindow(c));
        pumpMessages(5);
    }

    /** The row component of a line, scrolled into view. */
    TracesPanel::Row& row(gv::TraceRef ref, bool addSection = false)
    {
        auto* r = panel().reveal(ref, addSection);
        if (r == nullptr)
            throw std::runtime_error("line not listed");
        return *r;
    }

    /** Runs the editor's refresh and the message loop until `done` holds, at most about `ms`. */
    bool waitFor(const std::function<bool()>& done, int ms = 10000)
    {
        for (int waited = 0; waited < ms; waited += 10)
        {
            content().refresh();
            if (done())
                return true;
            pumpMessages(10);
        }
        content().refresh();
        return done();
    }

    LiveProcessor live;
    std::unique_ptr<GrivoAudioProcessorEditor> editor;
    ChosenFile dialogs;
};

/** Resets the process-wide preferences the tests switch. */
struct Preferences
{
    ~Preferences()
    {
        ui::setLangEn(true);
        ui::setTipsOn(true);
        ui::setThemeId(0);
        ui::applyTheme(false);
    }
};

/** A fresh folder for a test's files, removed afterwards. */
struct TestFolder
{
    TestFolder() : dir(makeScratchFolder("grivo-traces")) {}
    ~TestFolder() { dir.deleteRecursively(); }
    juce::File file(const juce::String& name) const { return dir.getChildFile(name); }
    juce::File dir;
};

/** The items of a menu, depth first, as a user reads them. */
inline std::vector<juce::PopupMenu::Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        items.push_back(it.getItem());
    return items;
}

inline juce::StringArray textsOf(const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (const auto& item : itemsOf(menu))
        if (!item.isSeparator)
            texts.add(item.text);
    return texts;
}

/** The item of a menu (searched into submenus) with this text, or null. */
inline const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/** Chooses an item the way the menu does: its action after the current message. */
inline void choose(const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem(menu, text);
    ASSERT_NE(item, nullptr) << text;
    ASSERT_TRUE(item->isEnabled) << text;
    juce::MessageManager::callAsync(item->action);
    pumpMessages(20);
}

} // namespace gvtest
