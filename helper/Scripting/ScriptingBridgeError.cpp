#include "helper/Scripting/ScriptingBridgeError.hpp"

namespace WexloHelper {

ScriptingBridgeError ScriptingBridgeError::deviceNotFound(const std::string& text) {
    return {Kind::deviceNotFound, text, "Couldn't find a device matching \"" + text + "\"."};
}

ScriptingBridgeError ScriptingBridgeError::ambiguousDeviceName(const std::string& text) {
    return {Kind::ambiguousDeviceName, text, "More than one device matches \"" + text + "\"."};
}

ScriptingBridgeError ScriptingBridgeError::invalidArgument(const std::string& what) {
    return {Kind::invalidArgument, what, "Invalid argument: " + what};
}

ScriptingBridgeError ScriptingBridgeError::unsupported(const std::string& sentence) {
    return {Kind::unsupported, sentence, sentence};
}

ScriptingBridgeError ScriptingBridgeError::missingDevice() {
    return {Kind::missingDevice, {}, "A device must be specified."};
}

} // namespace WexloHelper
