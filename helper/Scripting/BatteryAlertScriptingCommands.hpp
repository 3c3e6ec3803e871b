#pragma once

// The battery-alert commands, each over the device its direct parameter
// names:
//   ConfigureBatteryAlertsCommand  opens the device's battery-alert settings
//                                  (refused by a helper without a display)
//   SetLowBatteryAlertCommand      stores one low-battery rule
//   SetChargedBatteryAlertCommand  stores one charged rule
//   DeleteBatteryAlertsCommand     deletes every rule of the device
// Each answers true once handed on or stored; what the settings window or
// the alert machinery does afterwards is not reported.
//
// Arguments of the set commands: "threshold" (percent; required), "part"
// (a battery position; absent: main when the device has a main part, else
// the left bud; the combined buds and the right bud are stored under the
// left bud's key), "enabled" (absent: the replaced rule's switch, else on).
//
// Refusals, all script error 6 and nothing changed: a device that does not
// resolve; one the registry does not know or without any alert capability
// ("Battery alerts are not supported for the specified device."); a
// missing or unreadable threshold, part or enabled value ("Invalid
// argument: <name>").

#include "helper/Scripting/ScriptCommand.hpp"

namespace WexloHelper {

class ConfigureBatteryAlertsCommand final : public ScriptActionsCommand {
public:
    using ScriptActionsCommand::ScriptActionsCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class SetLowBatteryAlertCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class SetChargedBatteryAlertCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class DeleteBatteryAlertsCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

} // namespace WexloHelper
