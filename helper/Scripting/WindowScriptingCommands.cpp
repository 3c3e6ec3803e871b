/*
 * Opens the helper's windows for scripts: the devices list, a device's status window and a
 * headset's menu. Each command first requires that windows can be shown, then checks its device if
 * it takes one, and answers true once the request is handed on. Requests go out as a dispatched
 * action or through the actions client, depending on the command.
 */
#include "helper/Scripting/WindowScriptingCommands.hpp"

#include "WexCore/Preferences/ActionIdentifiers.hpp"
#include "WexFoundation/Concurrency/Task.hpp"

namespace WexloHelper {

using namespace WexFoundation;
using platform::xpc::XPCObject;

std::optional<XPCObject> ShowDevicesCommand::performDefaultImplementation(ScriptCommandContext&) {
    requireWindows("devices list");
    dispatchAutomationAction(WexCore::ActionIdentifier::showDevicesList);
    return XPCObject::boolean(true);
}

std::optional<XPCObject> ShowStatusWindowCommand::performDefaultImplementation(ScriptCommandContext& command) {
    requireWindows("status window");
    // Without a direct parameter no device is resolved and the general action is started instead.
    if (command.directParameter().isNothing()) {
        dispatchAutomationAction(WexCore::ActionIdentifier::showProxCard);
        return XPCObject::boolean(true);
    }
    const auto device = services().resolver->resolveDevice(command.directParameter());
    const auto& feed = *services().resolver->feed();
    // The device counts as live when the feed knows either its identifier or its address; it is
    // refused only when both lookups miss. Resolving alone is not enough, since a text may resolve
    // to a device that is not present now.
    if (!feed.isDevicePresent(device.id) && !feed.device(WCBluetoothAddress(device.address))) {
        throw ScriptingBridgeError::unsupported(
            "A status window can only be shown for a device currently in Wexlo's live feed.");
    }
    // The client's call waits for the helper's answer, which comes on the
    // main queue: it runs on a worker. Its failure is not reported.
    Task<>::start([client = actionsClient(), id = device.id] {
        try {
            client->performWidgetAction(WexUI::WUIWidgetDeepLink::showStatusWindow(id));
        } catch (const std::exception&) {
        }
    });
    // Answered while the worker may still be waiting, so true means the request was started, not
    // that the window is showing.
    return XPCObject::boolean(true);
}

std::optional<XPCObject> ShowDeviceMenuCommand::performDefaultImplementation(ScriptCommandContext& command) {
    requireWindows("device menu");
    const auto device = services().resolver->resolveDevice(command.directParameter());
    // The kind is checked first so that a device of another kind gets its own message, apart from
    // a headset for which no menu entry can be made.
    if (device.kind != DeviceKind::headset) throw ScriptingBridgeError::unsupported("A device menu is only available for headsets.");
    const auto entries = WexUI::DeviceListViewModel::from(WexUI::DeviceViewModel(device), WexUI::DevicePresenceLevel::live);
    if (entries.empty()) throw ScriptingBridgeError::unsupported("Couldn't create a menu target for the specified device.");
    // Taking the front entry relies on the check for an empty list above. The client is called
    // directly here, without a worker, and its errors are not caught in this method.
    actionsClient()->showHeadsetContextMenu(entries.front(), std::nullopt);
    return XPCObject::boolean(true);
}

} // namespace WexloHelper
