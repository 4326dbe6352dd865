#pragma once

#include "RemoteControl.h"
#include "controls/Dropdown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <qrcodegen/qrcodegen.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The REMOTE DISPLAY tab of the settings panel: the switch of the remote display, NEW KEY, the choice
    of the local address the phone should use, and the page's address as a QR code with short
    instructions. It holds the process's remote server through `RemoteControl`, reads it fresh on every
    refresh (every 250 ms while shown) and keeps only what it shows. The address in the code and the one
    selected in the menu are always the server's: the server decides where it listens (the stored choice
    while the computer has it, else the best address) and every panel of the process shows the same.
    Message thread. */
class RemotePanel : public juce::Component, private juce::Timer
{
public:
    explicit RemotePanel(std::unique_ptr<gvr::RemoteControl> server);
    ~RemotePanel() override;

    /** What the red line above the code says while the server is on: why no code can be shown, or
        that the code names another address than the one the user chose. */
    enum class Message
    {
        none,
        portsBusy,
        noNetwork,
        storedGone
    };

    /** Re-reads the server and the addresses and updates what is shown; lays out and repaints only when
        something changed. */
    void refresh();

    /** Sets the button texts of the current language. */
    void retranslate();

    /** The page address for the phone, with the key; empty when there is none. */
    const juce::String& pageUrl() const noexcept { return url; }
    /** The page address as the panel writes it under the code: without the key. */
    juce::String shownUrl() const;
    Message message() const noexcept { return shownMessage; }
    /** The code drawn, or null. */
    const qrcodegen::QrCode* code() const noexcept { return qr ? &*qr : nullptr; }
    /** The addresses offered, best first. */
    const std::vector<std::string>& addresses() const noexcept { return addressList; }

    /** Top-left corner of the code, in the panel's pixels. */
    static constexpr int kCodeX = 24;
    static constexpr int kCodeY = 62;

    juce::TextButton onButton, newKeyButton;
    Dropdown addressDrop;

    void paint(juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void timerCallback() override;
    void switchOnOrOff();
    void makeNewKey();
    void chooseAddress(int index);
    juce::String messageText() const;

    std::unique_ptr<gvr::RemoteControl> server;
    std::vector<std::string> addressList;
    bool shownOn = false;
    juce::String url;
    Message shownMessage = Message::none;
    /** For storedGone: the address the user chose, and the one the code names meanwhile. */
    juce::String missingAddress, usedAddress;
    std::optional<qrcodegen::QrCode> qr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RemotePanel)
};
