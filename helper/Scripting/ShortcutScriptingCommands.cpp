/*
 * Starts registered actions by their identifiers and answers true without waiting for their
 * effect. The microphone toggle first compares the current audio routes with the devices of the
 * live feed, and the picker first requires windows; the other two go straight to the dispatch.
 */
#include "helper/Scripting/ShortcutScriptingCommands.hpp"

#include "helper/Scripting/ScriptingOperationSupport.hpp"

#include "WexCore/Preferences/ActionIdentifiers.hpp"

namespace WexloHelper {

using namespace WexFoundation;
using platform::xpc::XPCObject;
namespace Identifier = WexCore::ActionIdentifier;

std::optional<XPCObject> ToggleMicrophoneInputCommand::performDefaultImplementation(ScriptCommandContext&) {
    // Input first, then output; each only with an address.
    const auto routed = onMainThread([&] {
        std::vector<Data> addresses;
        // A route may be absent or carry no address, and is then skipped. With no input address
        // and an output address X the list holds just X; with neither it is empty and the command
        // is refused below.
        for (const auto& route : {services().facts->currentInputRoute(), services().facts->currentOutputRoute()}) {
            if (route && route->address) addresses.push_back(*route->address);
        }
        return addresses;
    });
    const auto devices = services().resolver->feed()->allDevices();
    // Both conditions must hold for the same device: a headset in the feed that is not routed does
    // not count, nor does a routed device of another kind.
    const bool headsetRouted = std::any_of(devices.begin(), devices.end(), [&](const Device& device) {
        return device.kind == DeviceKind::headset &&
               std::find(routed.begin(), routed.end(), device.address) != routed.end();
    });
    if (!headsetRouted) {
        throw ScriptRouteRefusal(
            ScriptingBridgeError::unsupported("There is no routed headset whose microphone input can be toggled."));
    }
    dispatchAutomationAction(Identifier::toggleMicInput);
    return XPCObject::boolean(true);
}

std::optional<XPCObject> ToggleAudioInputLockCommand::performDefaultImplementation(ScriptCommandContext&) {
    dispatchAutomationAction(Identifier::toggleAudioInputLock);
    return XPCObject::boolean(true);
}

std::optional<XPCObject> ToggleDesktopWidgetsCommand::performDefaultImplementation(ScriptCommandContext&) {
    dispatchAutomationAction(Identifier::showDesktopWidgets);
    return XPCObject::boolean(true);
}

std::optional<XPCObject> ShowHostSwapPickerCommand::performDefaultImplementation(ScriptCommandContext&) {
    // Comes before the dispatch, so a refusal leaves the action unstarted.
    requireWindows("Host Swap picker");
    dispatchAutomationAction(Identifier::hostSwapPicker);
    return XPCObject::boolean(true);
}

} // namespace WexloHelper
