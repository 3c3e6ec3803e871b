/*
 * Builds the advisories about radios that are off or a missing Bluetooth permission, and supplies
 * the hash that goes with their equality. The private helpers pair localized texts with a button,
 * builtIn() adds the settings common to the templates, and make() assembles the value. Templates
 * with a fixed button are function-local statics handed out by reference, while the Wi-Fi one is
 * built per call around the caller's handler. The templates carry no wireless state; whoever
 * presents one for a given state fills that in on a copy.
 */
#include "WexCore/Wireless/InoperableStateAdvisory.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexCore/Wireless/SystemSettingsLauncher.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexCore {

namespace {

using Strings = WexFoundation::LocalizedStrings;

// Logs the request before trying, so the log shows the button press even when the launcher reports
// failure; that failure only adds a second entry.
void openBluetooth(const char* line) {
    CoreDiskLog::advisories().log(line);
    if (!SystemSettingsLauncher::openBluetoothSettings())
        CoreDiskLog::advisories().log("No Bluetooth settings to open on this desktop");
}

InoperableStateAdvisory::Action openBluetoothSettings() {
    return InoperableStateAdvisory::Action::make(Strings::locAdvisoryButtonTitleOpenSystemPreferences(),
                                                 [] { openBluetooth("Open the desktop's Bluetooth settings"); });
}

// Does the same as openBluetoothSettings() apart from the log line, which tells the two buttons
// apart in the log.
InoperableStateAdvisory::Action openPrivacySettings() {
    // No page per application on Linux: the Bluetooth page.
    return InoperableStateAdvisory::Action::make(Strings::locAdvisoryButtonTitleOpenSystemPreferences(),
                                                 [] { openBluetooth("Open the desktop's Bluetooth settings for the Bluetooth permission"); });
}

InoperableStateAdvisory builtIn(std::string id, const std::string& title, const std::string& message,
                                InoperableStateAdvisory::Action action) {
    // Both flags are false, so the manager may replace or remove a built-in as soon as the state
    // changes.
    return InoperableStateAdvisory::make(std::move(id), WirelessState{}, title, message, false, false, {std::move(action)});
}

} // namespace

InoperableStateAdvisory InoperableStateAdvisory::make(std::string id, WirelessState wirelessState, std::string title,
                                                      std::string message, bool replacesWirelessState,
                                                      bool withdrawOnAction, std::vector<Action> actions) {
    // Designated initializers have to follow the order in which the members are declared, which
    // differs from the parameter order; moving a member in the struct means moving its line here.
    return InoperableStateAdvisory{.wirelessState = wirelessState,
                                   .id = std::move(id),
                                   .title = std::move(title),
                                   .message = std::move(message),
                                   .actions = std::move(actions),
                                   .replacesWirelessState = replacesWirelessState,
                                   .withdrawOnAction = withdrawOnAction};
}

const InoperableStateAdvisory& InoperableStateAdvisory::bluetooth() {
    // The id has to be unique among advisories, since withdrawing goes by id. This one and
    // "bluetoothHostSwap" share a title and differ in id and message.
    static const auto advisory = builtIn("bluetooth", Strings::locAdvisoryShortTitleBluetoothPoweredOff(),
                                         Strings::locAdvisoryMessageBluetoothPoweredOff(), openBluetoothSettings());
    return advisory;
}

const InoperableStateAdvisory& InoperableStateAdvisory::bluetoothPermission() {
    static const auto advisory =
        builtIn("bluetoothPermission", Strings::locAdvisoryShortTitleBluetoothPermissionDenied(),
                Strings::locAdvisoryMessageBluetoothPermissionDenied(), openPrivacySettings());
    return advisory;
}

const InoperableStateAdvisory& InoperableStateAdvisory::bluetoothAndWiFiHostSwap() {
    static const auto advisory =
        builtIn("bluetoothAndWiFiHostSwap", Strings::locAdvisoryShortTitleBluetoothAndWiFiPoweredOff(),
                Strings::locAdvisoryMessageBluetoothAndWiFiPoweredOffHostSwap(), openBluetoothSettings());
    return advisory;
}

const InoperableStateAdvisory& InoperableStateAdvisory::bluetoothHostSwap() {
    static const auto advisory =
        builtIn("bluetoothHostSwap", Strings::locAdvisoryShortTitleBluetoothPoweredOff(),
                Strings::locAdvisoryMessageBluetoothPoweredOffHostSwap(), openBluetoothSettings());
    return advisory;
}

// Returned by value because the handler belongs to the caller. Two results with different handlers
// still compare equal, as buttons are compared by title.
InoperableStateAdvisory InoperableStateAdvisory::wifiHostSwap(std::function<void()> enableWiFi) {
    return builtIn("wifiHostSwap", Strings::locAdvisoryShortTitleWiFiPoweredOff(),
                   Strings::locAdvisoryMessageWiFiPoweredOffHostSwap(),
                   Action::make(Strings::locAdvisoryButtonTitleEnableWiFi(), std::move(enableWiFi)));
}

std::vector<InoperableStateAdvisory> InoperableStateAdvisory::defaultAdvisories(std::function<void()> enableWiFi) {
    // The list holds copies, and leaves out bluetoothPermission().
    return {bluetooth(), bluetoothHostSwap(), wifiHostSwap(std::move(enableWiFi)), bluetoothAndWiFiHostSwap()};
}

const InoperableStateAdvisory& InoperableStateAdvisory::empty() {
    // An advisory in its own right, with an id and no buttons; the manager expresses "no advisory"
    // by an empty optional instead.
    static const auto advisory = make("empty", WirelessState{}, "", "", false, false, {});
    return advisory;
}

} // namespace WexCore

std::size_t std::hash<WexCore::InoperableStateAdvisory>::operator()(
    const WexCore::InoperableStateAdvisory& advisory) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(advisory.wirelessState.rawValue, advisory.id, advisory.title, advisory.message, advisory.actions.size());
    // Handlers are left out, just as equality ignores them, so equal advisories get equal hashes.
    // A field added to the comparison may be left out here, but one that equality ignores must not
    // be added.
    for (const auto& action : advisory.actions) hasher.combine(action.buttonTitle);
    hasher.combine(advisory.replacesWirelessState, advisory.withdrawOnAction);
    return hasher.finalize();
}
