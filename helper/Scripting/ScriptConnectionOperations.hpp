#pragma once

// The connect and disconnect operations of scripts, over the command's
// device-actions client. Each first runs its check: a refusal answers at
// once with a rejected record; otherwise the command is suspended and
// answers with the action's result (ScriptingOperationSupport.hpp). Every
// record names the target: the registry's identifier of the device when the
// registry knows it, else the device's own.

#include "helper/Scripting/ScriptCommandContext.hpp"
#include "helper/Scripting/ScriptDeviceActionChecks.hpp"

#include "WexUI/DeviceActions/DeviceActionsClient.hpp"

#include <memory>
#include <optional>

namespace WexloHelper {

// The rejected record, or none while the command is suspended.
std::optional<platform::xpc::XPCObject> connectOperation(const ScriptDeviceActionChecks& checks,
                                                         const WexFoundation::Device& device,
                                                         std::shared_ptr<WexUI::DeviceActionsClient> client,
                                                         ScriptCommandContext& command);
std::optional<platform::xpc::XPCObject> disconnectOperation(const ScriptDeviceActionChecks& checks,
                                                            const WexFoundation::Device& device,
                                                            std::shared_ptr<WexUI::DeviceActionsClient> client,
                                                            ScriptCommandContext& command);

} // namespace WexloHelper
