#pragma once

// The scripting layer's one error. Its description is the only text a script
// sees of it; a script's text repeated in it is cut after 64 bytes ("…").

#include "WexBase/Error.hpp"

#include <string>

namespace WexloHelper {

class ScriptingBridgeError : public WexBase::Error {
public:
    enum class Kind { deviceNotFound, ambiguousDeviceName, invalidArgument, unsupported, missingDevice };

    // "Couldn't find a device matching "<text>"."
    static ScriptingBridgeError deviceNotFound(const std::string& text);
    // "More than one device matches "<text>"."
    static ScriptingBridgeError ambiguousDeviceName(const std::string& text);
    // "Invalid argument: <what>"
    static ScriptingBridgeError invalidArgument(const std::string& what);
    // The sentence itself.
    static ScriptingBridgeError unsupported(const std::string& sentence);
    // "A device must be specified."
    static ScriptingBridgeError missingDevice();

    Kind kind() const { return kind_; }
    // What the case carries (empty for missingDevice).
    const std::string& payload() const { return payload_; }

private:
    ScriptingBridgeError(Kind kind, std::string payload, std::string description)
        : Error(std::move(description)), kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

} // namespace WexloHelper
