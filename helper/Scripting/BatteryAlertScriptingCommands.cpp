/*
 * Lets scripts open, store and delete a device's battery alerts. Each command first resolves its
 * device and makes sure it can raise alerts. The two set commands share one path that reads the
 * arguments, finds the key the rule is stored under and replaces the rule there, so they differ
 * only in the kind they pass.
 */
#include "helper/Scripting/BatteryAlertScriptingCommands.hpp"

#include "helper/Scripting/ScriptArgumentReaders.hpp"

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"

namespace WexloHelper {

using namespace WexFoundation;
using platform::xpc::XPCObject;

namespace {

constexpr const char* kUnsupported = "Battery alerts are not supported for the specified device.";

// The description is kept beside the device because the default part and the target of a deletion
// are both worked out from it.
struct AlertDevice {
    Device device;
    DeviceDescription description;
};

// The device of the direct parameter, known to the registry and able to
// raise battery alerts.
AlertDevice alertDevice(const ScriptCommandServices& services, const ScriptCommandContext& command) {
    // A device that doesn't resolve throws from the resolver with its own error; the two
    // conditions below share one message.
    auto device = services.resolver->resolveDevice(command.directParameter());
    auto description = services.resolver->registryDescription(device);
    if (!description || !services.facts->hasBatteryAlertCapability(*description)) {
        throw ScriptingBridgeError::unsupported(kUnsupported);
    }
    return {std::move(device), std::move(*description)};
}

XPCObject setAlert(const ScriptCommandServices& services, const ScriptCommandContext& command,
                   ScriptBatteryAlert::Kind kind) {
    const auto target = alertDevice(services, command);
    const auto threshold = readScriptNumber(command.evaluatedArgument("threshold"));
    if (!threshold) throw ScriptingBridgeError::invalidArgument("threshold");
    // A present but unreadable part or switch is refused: falling back to the
    // default would store another rule than the one asked for.
    const auto partValue = command.evaluatedArgument("part");
    auto part = readBatteryPosition(partValue);
    if (!part && !partValue.isNothing()) throw ScriptingBridgeError::invalidArgument("part");
    if (!part) {
        part = target.description.batteryAlertParts(*services.resolver->knowledge()).contains(Battery::Position::main)
                   ? Battery::Position::main
                   : Battery::Position::leftBud;
    }
    const auto enabledValue = command.evaluatedArgument("enabled");
    const auto enabled = readScriptBoolean(enabledValue);
    if (!enabled && !enabledValue.isNothing()) throw ScriptingBridgeError::invalidArgument("enabled");

    const auto& model = *services.batteries;
    auto context = model.batteryAlertContext(ScriptDevice(target.device, services.resolver->feed()));
    // Without a main part, rightBud becomes leftBud here, so a rule set for the right bud and then
    // one for the left end up as a single rule, the later one.
    const auto key = context.keyPosition(*part);
    // Only a rule in a stored configuration is replaced: the default
    // configuration's rules are off, and taking their switch would make a
    // device's first rule start off.
    const auto stored = context.isStored ? ScriptBatteryModel::storedDefinition(context, kind, key) : std::nullopt;
    // The test is for presence, so an explicit false is kept and doesn't fall through. If the
    // stored rule is off and only a threshold is given, the new rule stays off.
    const bool isEnabled = enabled ? *enabled : stored ? stored->isEnabled() : true;
    model.store(context, kind, key, BatteryAlertPartDefinition(ScriptBatteryModel::fraction(*threshold), isEnabled, Date::now()));
    return XPCObject::boolean(true);
}

} // namespace

std::optional<XPCObject> ConfigureBatteryAlertsCommand::performDefaultImplementation(ScriptCommandContext& command) {
    // Checked before the device, so a helper without windows gives this refusal whatever the
    // script names.
    requireWindows("battery alerts window");
    const auto target = alertDevice(services(), command);
    // The empty callback means nothing waits for the window.
    actionsClient()->configureBatteryAlerts(target.device, [] {});
    return XPCObject::boolean(true);
}

std::optional<XPCObject> SetLowBatteryAlertCommand::performDefaultImplementation(ScriptCommandContext& command) {
    return setAlert(services(), command, ScriptBatteryAlert::Kind::lowBattery);
}

std::optional<XPCObject> SetChargedBatteryAlertCommand::performDefaultImplementation(ScriptCommandContext& command) {
    return setAlert(services(), command, ScriptBatteryAlert::Kind::charged);
}

std::optional<XPCObject> DeleteBatteryAlertsCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const auto target = alertDevice(services(), command);
    // The target comes from the registry description, not from the live device. The answer doesn't
    // depend on whether a configuration matched.
    services().batteries->storage()->deleteConfigurationsMatching(
        batteryAlertTarget(target.description, *services().resolver->registry()));
    return XPCObject::boolean(true);
}

} // namespace WexloHelper
