#pragma once

// The events that may raise the action HUD, stored by their raw value (the
// case name). Three of them (shortcutInvocation, lowBatteryAlert,
// chargedBatteryAlert) are not configurable: the user cannot switch them off,
// allCases() leaves them out and their short description is a marker text.

#include "WexCore/Preferences/RawEnumSettingsValue.hpp"

#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace WexCore {

enum class ActionHUDTriggerEvent {
    headsetCaseOpened,
    headsetTriggered,
    volume,
    brightness,
    nowPlaying,
    bluetoothConnected,
    bluetoothDisconnected,
    shortcutInvocation,
    hostSwap,
    lowBatteryAlert,
    chargedBatteryAlert,
    listeningMode,
    spatialAudioMode,
    audioInputLock,
};

namespace ActionHUDTriggerEvents {

inline constexpr std::int64_t defaultPriority = 0;
inline constexpr std::int64_t barrierPriority = 10;

// The eleven configurable events, in the order the settings list them.
const std::array<ActionHUDTriggerEvent, 11>& allCases();
bool isConfigurable(ActionHUDTriggerEvent event);
// The localized short text; "DNT-notConfigurable" for the three others.
std::string localizedShortDescription(ActionHUDTriggerEvent event);
// barrierPriority for hostSwap, defaultPriority for the rest.
std::int64_t priority(ActionHUDTriggerEvent event);
// True for volume and brightness, which have a system HUD of their own.
bool requiresSystemHUDActivationWhenDisabled(ActionHUDTriggerEvent event);
// The raw value (also the id).
std::string description(ActionHUDTriggerEvent event);

} // namespace ActionHUDTriggerEvents

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::ActionHUDTriggerEvent> {
    using E = WexCore::ActionHUDTriggerEvent;
    static constexpr std::string_view typeName = "ActionHUDTriggerEvent";
    static constexpr EnumCase<E, std::string_view> cases[] = {
        {E::headsetCaseOpened, "headsetCaseOpened", "headsetCaseOpened"},
        {E::headsetTriggered, "headsetTriggered", "headsetTriggered"},
        {E::volume, "volume", "volume"},
        {E::brightness, "brightness", "brightness"},
        {E::nowPlaying, "nowPlaying", "nowPlaying"},
        {E::bluetoothConnected, "bluetoothConnected", "bluetoothConnected"},
        {E::bluetoothDisconnected, "bluetoothDisconnected", "bluetoothDisconnected"},
        {E::shortcutInvocation, "shortcutInvocation", "shortcutInvocation"},
        {E::hostSwap, "hostSwap", "hostSwap"},
        {E::lowBatteryAlert, "lowBatteryAlert", "lowBatteryAlert"},
        {E::chargedBatteryAlert, "chargedBatteryAlert", "chargedBatteryAlert"},
        {E::listeningMode, "listeningMode", "listeningMode"},
        {E::spatialAudioMode, "spatialAudioMode", "spatialAudioMode"},
        {E::audioInputLock, "audioInputLock", "audioInputLock"},
    };
};

template <>
struct WexFoundation::SettingsKeyValue<WexCore::ActionHUDTriggerEvent>
    : WexCore::RawEnumSettingsValue<WexCore::ActionHUDTriggerEvent> {};

// Hashes as its raw string.
template <>
struct std::hash<WexCore::ActionHUDTriggerEvent> {
    std::size_t operator()(WexCore::ActionHUDTriggerEvent event) const noexcept {
        return std::hash<std::string_view>{}(WexFoundation::rawValue(event));
    }
};
