#pragma once

// The command verbs of wexlo-script: one table that types each verb's
// arguments, names the scripting method it calls, and documents it for the
// usage text and the manual page.
//
//   wexlo-script connect "Studio" --listening-mode anc --microphone off
//     → ConnectDevice({"direct": "Studio", "listening mode": "anc", "microphone enabled": false})

#include "platform/xpc/XPCObject.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexloHelper {

struct WexloScriptVerb {
    // How a value on the command line travels.
    enum class Type {
        // As it is written (device references, mode names).
        text,
        // "on" or "off", as a Boolean.
        onOff,
        // "true" or "false", as a Boolean.
        trueFalse,
    };
    enum class Presence { none, required, optional };
    struct Option {
        std::string_view flag;      // "--device"
        std::string_view key;       // the argument's name in the dictionary
        std::string_view valueName; // "REF"
        Type type;
        std::string_view summary;
        bool required = false;
    };

    std::string_view name;   // "set-listening-mode"
    std::string_view method; // "SetListeningMode"
    // The one positional value, passed as the direct parameter.
    Presence positional;
    std::string_view positionalName; // "M", "REF"
    std::vector<Option> options;
    // What the verb answers: "done", "record".
    std::string_view answer;
    std::string_view summary;
};

const std::vector<WexloScriptVerb>& wexloScriptVerbs();
const WexloScriptVerb* findWexloScriptVerb(std::string_view name);

// The verb's call arguments (the a{sv} dictionary) from the words after the
// verb, or none when they do not fit the verb.
std::optional<platform::xpc::XPCObject> wexloScriptVerbArguments(const WexloScriptVerb& verb,
                                                                  const std::vector<std::string>& words);

// "set-listening-mode M [--device REF]".
std::string wexloScriptVerbSynopsis(const WexloScriptVerb& verb);

// The manual page wexlo-script(1), in roff, from the verb table.
std::string wexloScriptManPage();

} // namespace WexloHelper
