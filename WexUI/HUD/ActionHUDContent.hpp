#pragma once

// What the action HUD shows for one event: a title, a subtitle and, for
// volume and brightness, a level bar. A value its controller makes and its
// window draws.
//
// - make() builds it from the event and the value its raiser gives:
//   volume: the value's text (the output's name) over "Volume: 50%"
//     ("Mute" while muted; "0%" and "MAX" at the ends), with the level;
//   brightness: the text (the display's name) over "Brightness: 50%";
//   every other event: the text (a device's name, a mode) over the event's
//     localized text ("Bluetooth device connected"), or over the value's
//     subtitle when it has one.
//   Without a text the subtitle moves up to the title line.
// - Texts from outside (names) are plain text; the window never reads them
//   as markup.
//
//   auto content = ActionHUDContent::make(ActionHUDTriggerEvent::volume, {.text = "Kim's Buds", .level = 0.5});

#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"

#include <optional>
#include <string>

namespace WexUI {

// What the raiser of an event hands over.
struct ActionHUDValue {
    // A name (output, display, device) or a mode's title; may be empty.
    std::string text{};
    // A fraction from 0 to 1 (volume, brightness).
    std::optional<double> level{};
    bool muted = false;
    // In place of the event's own text (a Host Swap transfer's state).
    std::optional<std::string> subtitle{};

    friend bool operator==(const ActionHUDValue&, const ActionHUDValue&) = default;
};

struct ActionHUDContent {
    WexCore::ActionHUDTriggerEvent event = WexCore::ActionHUDTriggerEvent::volume;
    std::string title{};
    std::string subtitle{};
    // A fraction from 0 to 1, clamped; none: no bar.
    std::optional<double> level{};

    static ActionHUDContent make(WexCore::ActionHUDTriggerEvent event, const ActionHUDValue& value);

    friend bool operator==(const ActionHUDContent&, const ActionHUDContent&) = default;
};

// "0%" at the minimum, "MAX" at the maximum, else the rounded percentage ("50%").
std::string actionHUDLevelText(double level);
// The localized name of a listening mode ("Noise Cancellation").
std::string listeningModeTitle(WexFoundation::ListeningMode mode);

} // namespace WexUI
