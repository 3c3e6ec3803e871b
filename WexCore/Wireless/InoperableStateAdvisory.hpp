#pragma once

// A short notice that part of the product cannot work because of this
// computer's state (a radio off, no Bluetooth permission), with its buttons.
// Five built-ins; other components may publish their own.

#include "WexCore/Wireless/WirelessState.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace WexCore {

struct InoperableStateAdvisory {
    struct Action {
        std::string buttonTitle;
        // Runs on the main queue; may be empty.
        std::function<void()> handler;

        static Action make(std::string buttonTitle, std::function<void()> handler) {
            return Action{std::move(buttonTitle), std::move(handler)};
        }
        // Buttons compare by their titles alone.
        friend bool operator==(const Action& a, const Action& b) { return a.buttonTitle == b.buttonTitle; }
    };

    // The state the advisory was chosen for; empty in the built-in templates.
    WirelessState wirelessState;
    std::string id;
    std::string title;
    std::string message;
    std::vector<Action> actions;
    // Takes precedence over the wireless-state advisories.
    bool replacesWirelessState = false;
    // For the presenter; never read by the manager.
    bool withdrawOnAction = false;

    static InoperableStateAdvisory make(std::string id, WirelessState wirelessState, std::string title, std::string message,
                                        bool replacesWirelessState, bool withdrawOnAction, std::vector<Action> actions);

    // The built-ins, their texts read once, on first use.
    static const InoperableStateAdvisory& bluetooth();
    static const InoperableStateAdvisory& bluetoothPermission();
    static const InoperableStateAdvisory& bluetoothAndWiFiHostSwap();
    static const InoperableStateAdvisory& bluetoothHostSwap();
    // Its button runs `enableWiFi` (the owner's wireless state provider's).
    static InoperableStateAdvisory wifiHostSwap(std::function<void()> enableWiFi);
    // bluetooth, bluetoothHostSwap, wifiHostSwap, bluetoothAndWiFiHostSwap.
    static std::vector<InoperableStateAdvisory> defaultAdvisories(std::function<void()> enableWiFi);
    static const InoperableStateAdvisory& empty();

    friend bool operator==(const InoperableStateAdvisory&, const InoperableStateAdvisory&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::InoperableStateAdvisory> {
    std::size_t operator()(const WexCore::InoperableStateAdvisory& advisory) const noexcept;
};
