/*
 * Builds the scripting layer's errors, one factory per kind. Where a factory quotes the script's
 * text, only the description is shortened; the payload keeps the whole text.
 */
#include "helper/Scripting/ScriptingBridgeError.hpp"

namespace WexloHelper {

namespace {

// A script's own text as an error repeats it: its first 64 bytes, cut at a
// character's start, then "…".
std::string echoed(const std::string& text) {
    constexpr std::size_t kLimit = 64;
    if (text.size() <= kLimit) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. With 63 ASCII bytes followed by "é",
    // byte 64 is the second half of "é", so the cut moves back to 63 and drops the character
    // whole.
    std::size_t end = kLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "…";
}

} // namespace

ScriptingBridgeError ScriptingBridgeError::deviceNotFound(const std::string& text) {
    return {Kind::deviceNotFound, text, "Couldn't find a device matching \"" + echoed(text) + "\"."};
}

ScriptingBridgeError ScriptingBridgeError::ambiguousDeviceName(const std::string& text) {
    return {Kind::ambiguousDeviceName, text, "More than one device matches \"" + echoed(text) + "\"."};
}

ScriptingBridgeError ScriptingBridgeError::invalidArgument(const std::string& what) {
    return {Kind::invalidArgument, what, "Invalid argument: " + echoed(what)};
}

ScriptingBridgeError ScriptingBridgeError::unsupported(const std::string& sentence) {
    // The sentence is both payload and description and is not shortened.
    return {Kind::unsupported, sentence, sentence};
}

ScriptingBridgeError ScriptingBridgeError::missingDevice() {
    return {Kind::missingDevice, {}, "A device must be specified."};
}

} // namespace WexloHelper
