/*
 * Holds the table of wexlo-script verbs and the functions that read it. A typed verb name is
 * looked up with findWexloScriptVerb, the words after it are checked and typed by
 * wexloScriptVerbArguments against that entry, and wexloScriptVerbSynopsis turns the same entry
 * into a usage line. A verb's parsing and its usage line therefore come from one row and change
 * together. Nothing here calls the helper: the result is a dictionary, or no value when the words
 * do not fit.
 */
#include "helper/tools/WexloScriptVerbs.hpp"

#include <algorithm>

namespace WexloHelper {

using platform::xpc::XPCObject;
using Type = WexloScriptVerb::Type;
using Presence = WexloScriptVerb::Presence;

namespace {

// Shared by set-low-alert and set-charged-alert, so both take the same flags. Only --threshold is
// required; when another is left out, its key is simply missing from the dictionary and no default
// is filled in here.
std::vector<WexloScriptVerb::Option> alertOptions() {
    return {{"--threshold", "threshold", "N", Type::text, "the level in percent (0 to 100; beyond is clamped)", true},
            {"--part", "part", "P", Type::text,
             "the battery: main, left bud, right bud (both stored as the buds' rule) or charging case (default: main, else the buds)"},
            {"--enabled", "enabled", "true|false", Type::trueFalse,
             "whether the rule is on (default: the replaced rule's, else true)"}};
}

} // namespace

const std::vector<WexloScriptVerb>& wexloScriptVerbs() {
    // Built once, on the first call, and never changed afterwards, so pointers and references into
    // it stay valid until the program ends. Each row follows the member order of WexloScriptVerb:
    // name, method, positional presence, positional name, options, answer, summary. The two
    // strings after the presence and the options are easy to swap unnoticed, since they have the
    // same type.
    static const std::vector<WexloScriptVerb> verbs{
        {"set-listening-mode", "SetListeningMode", Presence::required, "M",
         {{"--device", "device", "REF", Type::text, "the headset (default: the current output's, else the first connected headset with listening modes)"}},
         "record", "Sets a headset's listening mode."},
        {"toggle-listening-mode", "ToggleListeningMode", Presence::optional, "REF", {}, "record",
         "Moves a headset to the next mode of its listening-mode cycle, read from the headset itself."},
        {"set-spatial-audio-mode", "SetSpatialAudioMode", Presence::required, "M", {}, "done",
         "Sets spatial audio (off, fixed, head tracked) on the current output route."},
        {"toggle-spatial-audio-mode", "ToggleSpatialAudioMode", Presence::none, "", {}, "done",
         "Starts the Toggle Spatial Audio action for the current output route."},
        {"connect", "ConnectDevice", Presence::required, "REF",
         {{"--listening-mode", "listening mode", "M", Type::text, "the listening mode to connect in (headsets only)"},
          {"--microphone", "microphone enabled", "on|off", Type::onOff, "the microphone's state (headsets only)"}},
         "record", "Connects a headset, or a paired accessory (which has 30 seconds)."},
        {"disconnect", "DisconnectDevice", Presence::required, "REF", {}, "record", "Disconnects a headset or accessory."},
        {"cancel-connection", "CancelDeviceConnection", Presence::optional, "REF", {}, "done",
         "Cancels a headset's pending connection, or whichever connection is pending."},
        {"connect-favorite", "ConnectToFavoriteHeadset", Presence::none, "", {}, "record", "Connects the favorite headset."},
        {"connect-nearest", "ConnectToNearestHeadset", Presence::none, "", {}, "record", "Connects the nearest headset."},
        {"disconnect-headset", "DisconnectFromHeadset", Presence::none, "", {}, "record",
         "Disconnects the first connected headset."},
        {"show-devices", "ShowDevices", Presence::none, "", {}, "done", "Shows the devices list."},
        {"show-status", "ShowStatusWindow", Presence::optional, "REF", {}, "done",
         "Shows the status window of a device in the live feed, or without one the proximity card."},
        {"show-menu", "ShowDeviceMenu", Presence::required, "REF", {}, "done",
         "Shows a live headset's context menu at the pointer (nothing without a display)."},
        {"toggle-mic", "ToggleMicrophoneInput", Presence::none, "", {}, "done",
         "Starts the Toggle Microphone action when a headset is the current input or output route."},
        {"toggle-input-lock", "ToggleAudioInputLock", Presence::none, "", {}, "done",
         "Starts the Toggle Audio Input Lock action."},
        {"toggle-widgets", "ToggleDesktopWidgets", Presence::none, "", {}, "done",
         "Starts the Show Desktop Widgets action."},
        {"host-swap-picker", "ShowHostSwapPicker", Presence::none, "", {}, "done",
         "Opens the Host Swap picker, which moves peripherals (headsets included) between this computer and another."},
        {"configure-alerts", "ConfigureBatteryAlerts", Presence::required, "REF", {}, "done",
         "Opens the battery-alert settings of a device Wexlo knows."},
        {"set-low-alert", "SetLowBatteryAlert", Presence::required, "REF", alertOptions(), "done",
         "Stores a low-battery alert rule of a device Wexlo knows."},
        {"set-charged-alert", "SetChargedBatteryAlert", Presence::required, "REF", alertOptions(), "done",
         "Stores a charged alert rule of a device Wexlo knows."},
        {"delete-alerts", "DeleteBatteryAlerts", Presence::required, "REF", {}, "done",
         "Deletes every battery-alert rule of a device Wexlo knows."},
    };
    return verbs;
}

// Matches the whole name, case included. The result points into the static table, so the caller
// must not free it; an unknown name gives nullptr.
const WexloScriptVerb* findWexloScriptVerb(std::string_view name) {
    const auto& verbs = wexloScriptVerbs();
    const auto found = std::find_if(verbs.begin(), verbs.end(), [&](const auto& verb) { return verb.name == name; });
    return found == verbs.end() ? nullptr : &*found;
}

// Options and the positional value may come in any order. For set-low-alert, the words "Studio"
// --threshold 20 --enabled false give {"threshold": "20", "enabled": false, "direct": "Studio"}.
// The threshold stays a string: neither its form nor its range is checked here.
std::optional<XPCObject> wexloScriptVerbArguments(const WexloScriptVerb& verb, const std::vector<std::string>& words) {
    XPCObject::Dictionary arguments;
    std::optional<std::string> positional;
    // An index rather than a range loop, because an option also consumes the word after it.
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto& word = words[index];
        // Only this verb's own flags are found, so a flag of another verb falls through to the
        // refusal of unknown "--" words below.
        const auto option = std::find_if(verb.options.begin(), verb.options.end(),
                                         [&](const auto& candidate) { return candidate.flag == word; });
        if (option != verb.options.end()) {
            // A flag as the last word has no value, and a flag given twice is refused rather than
            // letting the later value win.
            if (index + 1 >= words.size() || arguments.contains(std::string(option->key))) return std::nullopt;
            // The next word is the value whatever it looks like, even if it starts with "--". The
            // increment keeps the loop from reading it again as a flag or positional.
            const auto& value = words[++index];
            if (option->type == Type::onOff) {
                // The spelling must match exactly: "On", "true" or "1" is refused, not read as
                // off.
                if (value != "on" && value != "off") return std::nullopt;
                arguments[std::string(option->key)] = XPCObject::boolean(value == "on");
            } else if (option->type == Type::trueFalse) {
                if (value != "true" && value != "false") return std::nullopt;
                arguments[std::string(option->key)] = XPCObject::boolean(value == "true");
            } else {
                arguments[std::string(option->key)] = XPCObject::string(value);
            }
        } else if (word.starts_with("--") || positional || verb.positional == Presence::none) {
            // Reached by an unknown "--" word, a second positional value, or a positional value
            // for a verb that takes none. A word with a single dash, such as "-x", is not caught
            // by the prefix test and can be the positional value.
            return std::nullopt;
        } else {
            positional = word;
        }
    }
    // An optional positional that was not given passes here and leaves "direct" out of the
    // dictionary.
    if (verb.positional == Presence::required && !positional) return std::nullopt;
    // Checked after the loop, since a required option may be the last one typed.
    for (const auto& option : verb.options) {
        if (option.required && !arguments.contains(std::string(option.key))) return std::nullopt;
    }
    // No option in the table uses the key "direct", so this cannot overwrite one; a new option
    // must keep clear of it.
    if (positional) arguments["direct"] = XPCObject::string(*positional);
    return XPCObject::dictionary(std::move(arguments));
}

// Brackets mark what may be left out. For set-low-alert this gives "set-low-alert REF --threshold
// N [--part P] [--enabled true|false]".
std::string wexloScriptVerbSynopsis(const WexloScriptVerb& verb) {
    std::string synopsis(verb.name);
    if (verb.positional == Presence::required) synopsis += " " + std::string(verb.positionalName);
    if (verb.positional == Presence::optional) synopsis += " [" + std::string(verb.positionalName) + "]";
    for (const auto& option : verb.options) {
        const auto text = std::string(option.flag) + " " + std::string(option.valueName);
        synopsis += option.required ? " " + text : " [" + text + "]";
    }
    return synopsis;
}

} // namespace WexloHelper
