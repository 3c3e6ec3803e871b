#pragma once

// The connection commands. Headsets connect through a HeadsetConnectionRequest
// handed to the command's device-actions client; other paired accessories
// through the classic client, with 30.0 s to connect, without blocking the
// main queue (the command stays suspended meanwhile and other calls go on).
//
//   ConnectDeviceCommand            device: direct; "listening mode", "microphone enabled" (headsets only)
//   DisconnectDeviceCommand         device: direct
//   CancelDeviceConnectionCommand   device: direct, optional (none: whatever is pending)
//   ConnectToFavoriteHeadsetCommand, ConnectToNearestHeadsetCommand, DisconnectFromHeadsetCommand: none
//
// Cancelling answers true whether or not a connection was pending.

#include "helper/Scripting/ScriptCommand.hpp"

namespace WexloHelper {

// The seconds an accessory has to connect.
inline constexpr double accessoryConnectionTimeout = 30.0;

class ConnectDeviceCommand final : public ScriptActionsCommand {
public:
    explicit ConnectDeviceCommand(std::shared_ptr<const ScriptCommandServices> services);
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;

private:
    WexFoundation::DiskLog logger_;
};

class DisconnectDeviceCommand final : public ScriptActionsCommand {
public:
    explicit DisconnectDeviceCommand(std::shared_ptr<const ScriptCommandServices> services);
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;

private:
    WexFoundation::DiskLog logger_;
};

class CancelDeviceConnectionCommand final : public ScriptActionsCommand {
public:
    using ScriptActionsCommand::ScriptActionsCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ConnectToFavoriteHeadsetCommand final : public ScriptActionsCommand {
public:
    using ScriptActionsCommand::ScriptActionsCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ConnectToNearestHeadsetCommand final : public ScriptActionsCommand {
public:
    using ScriptActionsCommand::ScriptActionsCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class DisconnectFromHeadsetCommand final : public ScriptActionsCommand {
public:
    using ScriptActionsCommand::ScriptActionsCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

} // namespace WexloHelper
