#pragma once

// The window and menu commands: they choose what the helper's interface
// shows, check that it can be shown (a helper without a display refuses
// each), and answer true once it is asked for (what the window, card or menu
// then does is not reported).
//
//   ShowDevicesCommand        the "ShowDevicesList" action
//   ShowStatusWindowCommand   direct (optional): the device's status window,
//                             which must be in the live feed; none: the
//                             "ShowProxCard" action
//   ShowDeviceMenuCommand     direct: a headset's context menu, at the pointer

#include "helper/Scripting/ScriptCommand.hpp"

namespace WexloHelper {

class ShowDevicesCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ShowStatusWindowCommand final : public ScriptActionsCommand {
public:
    using ScriptActionsCommand::ScriptActionsCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ShowDeviceMenuCommand final : public ScriptActionsCommand {
public:
    using ScriptActionsCommand::ScriptActionsCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

} // namespace WexloHelper
