#pragma once

// The audio commands: a headset's listening mode (set, or the next of its
// cycle) and spatial audio on the current output route (set, or the
// "ToggleSpatialAudioMode" action).
//
// Listening-mode target: the device the script names; else the live device
// of the current output route, whatever its kind or modes (the check then
// refuses one without modes, as intended); else the first live headset with
// listening modes and a data connection.
// Output-route device: the live device of the current output route that
// passes the spatial-audio check; each refusal is script error 9.
//
// Arguments, first present wins:
//   SetListeningModeCommand       mode: "mode", "listening mode", direct; device: "device", "for"
//   ToggleListeningModeCommand    device: direct
//   SetSpatialAudioModeCommand    mode: "mode", "spatial audio mode", direct
//   ToggleSpatialAudioModeCommand none

#include "helper/Scripting/ScriptCommand.hpp"

namespace WexloHelper {

class SetListeningModeCommand final : public ScriptActionsCommand {
public:
    using ScriptActionsCommand::ScriptActionsCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ToggleListeningModeCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class SetSpatialAudioModeCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

class ToggleSpatialAudioModeCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

} // namespace WexloHelper
