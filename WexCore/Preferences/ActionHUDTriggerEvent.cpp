/*
 * Stateless lookups that describe each HUD trigger event for settings and display. The split
 * between configurable and other events is written out separately in allCases, isConfigurable and
 * the switch for the short text, so a new event has to be placed consistently in all three.
 */
#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexCore::ActionHUDTriggerEvents {

using E = ActionHUDTriggerEvent;
using Texts = WexFoundation::LocalizedStrings;

const std::array<E, 11>& allCases() {
    // Not the enum's order: audioInputLock is declared last there but comes fourth here. The
    // static storage keeps the returned reference valid.
    static constexpr std::array<E, 11> events = {E::headsetCaseOpened, E::headsetTriggered, E::volume,
                                                 E::audioInputLock,    E::nowPlaying,       E::listeningMode,
                                                 E::spatialAudioMode,  E::bluetoothConnected,
                                                 E::bluetoothDisconnected, E::hostSwap,     E::brightness};
    return events;
}

// Tests for the exceptions, so a newly added event counts as configurable even while allCases
// lacks it.
bool isConfigurable(E event) {
    return event != E::shortcutInvocation && event != E::lowBatteryAlert && event != E::chargedBatteryAlert;
}

std::string localizedShortDescription(E event) {
    // Has no default label, which lets the compiler warn when an enumerator is left out.
    switch (event) {
    case E::headsetCaseOpened: return Texts::ACTION_HUD_EVENT_HEADSET_CASE_OPENED();
    // The wake-up of an over-ear headset: its text key names it so.
    case E::headsetTriggered: return Texts::ACTION_HUD_EVENT_AIRPODS_MAX_WAKEUP();
    case E::volume: return Texts::ACTION_HUD_EVENT_VOLUME_CHANGES();
    case E::brightness: return Texts::ACTION_HUD_EVENT_DISPLAY_BRIGHTNESS_CHANGES();
    case E::nowPlaying: return Texts::ACTION_HUD_EVENT_NOW_PLAYING();
    case E::bluetoothConnected: return Texts::ACTION_HUD_EVENT_BLUETOOTH_CONNECTED();
    case E::bluetoothDisconnected: return Texts::ACTION_HUD_EVENT_BLUETOOTH_DISCONNECTED();
    case E::hostSwap: return Texts::ACTION_HUD_EVENT_HOST_SWAP();
    case E::listeningMode: return Texts::ACTION_HUD_EVENT_LISTENING_MODE_CHANGES();
    case E::spatialAudioMode: return Texts::ACTION_HUD_EVENT_SPATIAL_AUDIO_MODE_CHANGES();
    case E::audioInputLock: return Texts::ACTION_HUD_EVENT_AUDIO_INPUT_LOCK();
    case E::shortcutInvocation:
    case E::lowBatteryAlert:
    case E::chargedBatteryAlert: break;
    }
    // Reached by the three events that break above, and by a value outside the enumerators.
    return "DNT-notConfigurable";
}

std::int64_t priority(E event) { return event == E::hostSwap ? barrierPriority : defaultPriority; }

bool requiresSystemHUDActivationWhenDisabled(E event) { return event == E::volume || event == E::brightness; }

// Copies the raw value into a string the caller owns.
std::string description(E event) { return std::string(WexFoundation::rawValue(event)); }

} // namespace WexCore::ActionHUDTriggerEvents
