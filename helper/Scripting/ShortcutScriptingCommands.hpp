#pragma once

// The shortcut commands: each starts one registered action from the main
// queue, after the command has answered true; whether the action finds a
// handler, and what it does, is not reported. Only the microphone toggle
// checks first: a headset of the live feed must be the current input or
// output route (else script error 9).
//
//   ToggleMicrophoneInputCommand   "ToggleMicInput"
//   ToggleAudioInputLockCommand    "ToggleAudioInputLock"
//   ToggleDesktopWidgetsCommand    "ShowDesktopWidgets"
//   ShowHostSwapPickerCommand      "SwitchMouseOrTrackpadToThisMac" (refused by a
//                                  helper without a display)

#include "helper/Scripting/ScriptCommand.hpp"

namespace WexloHelper {

class ToggleMicrophoneInputCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ToggleAudioInputLockCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ToggleDesktopWidgetsCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ShowHostSwapPickerCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

} // namespace WexloHelper
