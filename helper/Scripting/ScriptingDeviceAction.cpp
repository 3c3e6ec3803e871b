/*
 * Converts between device actions and the fixed texts scripts see, in both directions, by
 * searching one shared table from the top.
 */
#include "helper/Scripting/ScriptingDeviceAction.hpp"

#include <utility>

namespace WexloHelper {

namespace {

using A = ScriptingDeviceAction;

// Each action needs one row with a text of its own: without a row its text is empty, and of two
// rows with the same text only the first converts back. "pin" gives A::pin, while "Pin" gives
// nothing.
constexpr std::pair<A, std::string_view> texts[] = {
    {A::connect, "connect"},
    {A::disconnect, "disconnect"},
    {A::setListeningMode, "set listening mode"},
    {A::toggleListeningMode, "toggle listening mode"},
    {A::setSpatialAudioMode, "set spatial audio mode"},
    {A::toggleSpatialAudioMode, "toggle spatial audio mode"},
    {A::showStatusWindow, "show status window"},
    {A::showDeviceMenu, "show device menu"},
    {A::configureBatteryAlerts, "configure battery alerts"},
    {A::setLowBatteryAlert, "set low battery alert"},
    {A::setChargedBatteryAlert, "set charged battery alert"},
    {A::deleteBatteryAlerts, "delete battery alerts"},
    {A::pin, "pin"},
    {A::favorite, "favorite"},
};

} // namespace

std::string_view text(ScriptingDeviceAction action) {
    for (const auto& [known, name] : texts)
        if (known == action) return name;
    return {};
}

std::optional<ScriptingDeviceAction> scriptingDeviceAction(std::string_view name) {
    for (const auto& [known, knownName] : texts)
        if (knownName == name) return known;
    return std::nullopt;
}

} // namespace WexloHelper
