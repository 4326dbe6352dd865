/*
 * A settings panel that turns the remote display server on or off, renews its access key, picks
 * the network address it listens on and shows the resulting URL as a QR code. Each control stores
 * the new choice in the global settings, passes it to the server and then calls refresh. refresh
 * also runs every 250 ms while the panel is visible. It compares the server state with what is
 * shown and, only when something changed, rebuilds the code, the text, the layout and the
 * visibility of the key button and address menu. paint draws from those cached fields.
 */
#include "RemotePanel.h"

#include "GlobalSettings.h"
#include "QrPicture.h"
#include "RemoteKey.h"
#include "Themes.h"

#include <algorithm>

namespace
{
constexpr int kRefreshMs = 250;

// Picks the text for the current interface language; both literals are UTF-8.
juce::String text(const char* en, const char* es)
{
    return juce::String::fromUTF8(ui::langEn() ? en : es);
}

} // namespace

RemotePanel::RemotePanel(std::unique_ptr<gvr::RemoteControl> remote)
    : addressDrop("DIRECCIÓN", "ADDRESS", {}), server(std::move(remote))
{
    onButton.setComponentID("REMOTE DISPLAY: ON/OFF");
    onButton.onClick = [this] { switchOnOrOff(); };
    newKeyButton.setComponentID("NEW KEY");
    newKeyButton.onClick = [this] { makeNewKey(); };
    addressDrop.setComponentID("ADDRESS");
    addressDrop.onChange = [this](int index) { chooseAddress(index); };

    addAndMakeVisible(onButton);
    // The key button and address menu start hidden; resized shows them once refresh finds the
    // server on or more than one address.
    addChildComponent(newKeyButton);
    addChildComponent(addressDrop);
    retranslate();
    refresh();
}

RemotePanel::~RemotePanel() = default;

void RemotePanel::switchOnOrOff()
{
    // The new state is the opposite of what the server reports, not of what the panel last showed.
    const bool on = !server->state().enabled;
    gv::setRemoteOn(on);
    server->setEnabled(on);
    refresh();
}

void RemotePanel::makeNewKey()
{
    const auto key = gvr::makeKey();
    gv::setRemoteKey(juce::String(key));
    server->setKey(key);
    refresh();
}

void RemotePanel::chooseAddress(int index)
{
    // The index is clamped into the list, and an empty list chooses the empty address.
    const auto chosen = addressList.empty()
                            ? std::string()
                            : addressList[(size_t) juce::jlimit(0, (int) addressList.size() - 1, index)];
    // A different address is stored and sent to the server; picking the current one only
    // refreshes.
    if (chosen != server->state().stored)
    {
        gv::setRemoteAddr(juce::String(chosen));
        server->setAddress(chosen);
    }
    refresh();
}

void RemotePanel::refresh()
{
    const auto now = server->state();
    auto found = server->addresses();

    // Only one message shows, by precedence: busy ports, then no local address, then a stored
    // address the server is not using. All three need the server to be on.
    auto message = Message::none;
    if (now.enabled && now.portsBusy)
        message = Message::portsBusy;
    else if (now.enabled && found.empty())
        message = Message::noNetwork;
    else if (now.enabled && !now.stored.empty() && !now.address.empty() && now.stored != now.address)
        message = Message::storedGone;
    const auto missing = message == Message::storedGone ? juce::String(now.stored) : juce::String();

    const bool listChanged = found != addressList;
    if (listChanged)
    {
        addressList = std::move(found);
        addressDrop.items.assign(addressList.begin(), addressList.end());
    }
    // The menu shows where the server listens, whichever panel chose it.
    const auto at = std::find(addressList.begin(), addressList.end(), now.address);
    // If the server's address is not in the list, the menu has no selection (-1).
    const int index = at == addressList.end() ? -1 : (int) (at - addressList.begin());
    if (listChanged || index != addressDrop.selected)
    {
        addressDrop.selected = index;
        addressDrop.repaint();
    }

    juce::String newUrl;
    if (now.enabled && now.port != 0 && !now.address.empty() && !addressList.empty())
        newUrl = "http://" + juce::String(now.address) + ":" + juce::String(now.port) +
                 "/?k=" + juce::String(now.key);

    // Comparing against the cached fields means the QR code, rebuilt below, is not regenerated on
    // every 250 ms tick.
    const bool changed =
        now.enabled != shownOn || newUrl != url || message != shownMessage || missing != missingAddress;
    if (changed)
    {
        const bool switched = now.enabled != shownOn;
        shownOn = now.enabled;
        url = newUrl;
        shownMessage = message;
        missingAddress = missing;
        usedAddress = juce::String(now.address);
        qr.reset();
        if (url.isNotEmpty())
            qr = gvr::qrCodeOf(url.toStdString());
        // Button texts depend on shownOn, so they are reset only when the state flips.
        if (switched)
            retranslate();
    }
    // A second address appearing shows the menu even when the chosen one stays.
    if (changed || listChanged)
    {
        resized();
        repaint();
    }
}

juce::String RemotePanel::messageText() const
{
    switch (shownMessage)
    {
        case Message::portsBusy:
            return text("Could not open the remote display: ports 8270–8279 are busy",
                        "No se pudo abrir la pantalla remota: los puertos 8270–8279 están ocupados");
        case Message::noNetwork:
            return text("Could not open the remote display: no local network (private IPv4) found",
                        "No se pudo abrir la pantalla remota: no hay red local (IPv4 privada)");
        case Message::storedGone:
            return text("The chosen address %1 is gone: the code uses %2 until it is back",
                        "La dirección elegida %1 ya no está: el código usa %2 hasta que vuelva")
                .replace("%1", missingAddress)
                .replace("%2", usedAddress);
        case Message::none:
            break;
    }
    return {};
}

void RemotePanel::retranslate()
{
    onButton.setButtonText(shownOn ? text("REMOTE DISPLAY: ON", "PANTALLA REMOTA: ENCENDIDA")
                                   : text("REMOTE DISPLAY: OFF", "PANTALLA REMOTA: APAGADA"));
    onButton.setToggleState(shownOn, juce::dontSendNotification);
    newKeyButton.setButtonText(text("NEW KEY", "NUEVA CLAVE"));
    newKeyButton.setTooltip(ui::tip(
        "Cambia la clave de la dirección: los teléfonos conectados se cortan y el QR antiguo deja de valer",
        "Changes the key in the address: connected phones are dropped and the "
        "old QR stops working"));
    repaint();
}

juce::String RemotePanel::shownUrl() const
{
    // The text under the code stops before "?k=", so the key is not printed even though the QR
    // code contains it.
    return url.upToFirstOccurrenceOf("?k=", false, false);
}

void RemotePanel::visibilityChanged()
{
    if (isVisible())
    {
        refresh();
        startTimer(kRefreshMs);
    }
    else
    {
        stopTimer();
    }
}

void RemotePanel::timerCallback()
{
    // isShowing also checks the parent components, so a panel hidden along with its window skips
    // the work.
    if (isShowing())
        refresh();
}

void RemotePanel::resized()
{
    onButton.setBounds(24, 8, 260, 28);
    newKeyButton.setBounds(onButton.getRight() + 8, 8, 130, 28);
    // Visibility is decided here from the cached state, which is why refresh calls resized
    // whenever that state or the list changes.
    newKeyButton.setVisible(shownOn);
    addressDrop.setBounds(300, 58, 260, 42);
    // The menu appears only when there is a URL and at least two addresses to choose from.
    addressDrop.setVisible(url.isNotEmpty() && addressList.size() >= 2);
}

void RemotePanel::paint(juce::Graphics& g)
{
    const int w = getWidth();

    if (shownMessage != Message::none)
    {
        g.setColour(ui::brick);
        g.setFont(ui::bold(11.5f));
        g.drawFittedText(messageText(), 24, 42, w - 48, 16, juce::Justification::centredLeft, 1);
    }

    // There are three layouts: the code with its URL beneath, a hint while off, or a no-network
    // line when the server is on but there is no code and no message.
    if (qr)
    {
        const int side = gvr::qrSide(qr->getSize());
        gvr::drawQrCode(g, *qr, {kCodeX, kCodeY});
        g.setColour(ui::live);
        g.setFont(ui::bold(12.0f));
        g.drawFittedText(shownUrl(), kCodeX, kCodeY + 4 + side, juce::jmax(side, 330), 16,
                         juce::Justification::centredLeft, 1);
    }
    else if (!shownOn)
    {
        g.setColour(ui::panel2);
        g.fillRoundedRectangle(onButton.getBounds().toFloat(), 14.0f);
        g.setColour(ui::live);
        g.setFont(ui::bold(12.0f));
        g.drawText(text("Press REMOTE DISPLAY to turn it on: the QR code will appear here.",
                        "Pulsa PANTALLA REMOTA para encenderla: aquí aparecerá el código QR."),
                   24, 42, 600, 16, juce::Justification::centredLeft, false);
    }
    else if (shownMessage == Message::none)
    {
        g.setColour(ui::textDim);
        g.setFont(ui::bold(12.0f));
        g.drawText(text("No local network address found.", "No hay ninguna dirección de red local."), 24, 62,
                   500, 18, juce::Justification::centredLeft, false);
    }

    // The help text moves down 10 pixels when a message is shown, and 52 more when the address
    // menu is visible.
    const int y = kCodeY + (shownMessage != Message::none ? 10 : 0) + (addressDrop.isVisible() ? 52 : 0);
    g.setColour(ui::textDim);
    g.setFont(ui::plain(12.5f));
    g.drawFittedText(
        text("Same wifi as the computer. Scan the code with the camera and add it to the home screen. The "
             "first time, Windows asks whether the DAW may use the network: allow it on private networks. "
             "If the screen turns off: iPhone: Settings → Display & Brightness → Auto-Lock: Never; "
             "Android: Settings → Display → Screen timeout.",
             "Mismo wifi que el ordenador. Escanea el código con la cámara y añádelo a la pantalla de "
             "inicio. La primera vez, Windows pregunta si el DAW puede usar la red: "
             "acepta en red privada. Si la pantalla se apaga: iPhone: Ajustes → Pantalla y brillo → "
             "Bloqueo automático: Nunca; Android: Ajustes → Pantalla → Tiempo de espera de la pantalla."),
        300, y, w - 324, 110, juce::Justification::topLeft, 6);
}
