#pragma once

// The device methods of the scripting connection:
//   DeviceProperty(s device, s property) → v
//   SetDeviceProperty(s device, s property, v value)   (pinned, favorite)
// A device is named by its scripting identifier or by any text device
// resolution takes. Values travel as ScriptDeviceProperties gives them, a
// missing value as an empty variant list.
//
// GUARANTEES
// - Script error 6 (arguments, devices, unknown properties) is answered as
//   "<interface>.Error.ArgumentsWrong", error 9 (refused settings) as
//   "<interface>.Error.OperationNotSupported"; the message is the error's
//   text and the error number travels after it.
// - Calls run on the connection's queue (the main queue).

#include "helper/Scripting/ScriptCommandContext.hpp"
#include "helper/Scripting/ScriptDeviceProperties.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"

#include <string>

namespace WexloHelper {

class ScriptingDeviceCommands {
public:
    static constexpr std::int32_t argumentsWrongErrorNumber = 6;

    static const std::string& argumentsWrongErrorName();
    static const std::string& operationNotSupportedErrorName();

    // Both must outlive the commands.
    ScriptingDeviceCommands(const ScriptDeviceResolver& resolver, const ScriptDeviceProperties& properties);

    // Adds the methods (before the connection starts).
    void addTo(ScriptingConnection& connection) const;

    void deviceProperty(ScriptCommandContext& command, const std::string& device, const std::string& property) const;
    void setDeviceProperty(ScriptCommandContext& command, const std::string& device, const std::string& property,
                           const ScriptValue& value) const;

private:
    const ScriptDeviceResolver& resolver_;
    const ScriptDeviceProperties& properties_;
};

} // namespace WexloHelper
