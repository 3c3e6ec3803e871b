#pragma once

// The device actions as members of the helper's bus object
// (DeviceActionsWire.hpp lists them). The helper adds them to its one object
// beside the device feeds' members and serves it under its name; the XPC
// layer checks every caller first.
//
// Arguments are checked before the service sees them: a message whose
// arguments do not decode is answered invalidArguments. Each reply the
// service gives is sent once; later ones are dropped by the layer.
//
//   auto object = WexUI::makeDeviceActionsObject(helperActions);
//   platform::xpc::XPCServer server(XPCServiceID::WexloHelper(), object, authenticator, {});

#include "WexUI/DeviceActions/DeviceActionsService.hpp"
#include "platform/xpc/XPCExportedObject.hpp"

#include <memory>

namespace WexUI {

// A new object with the device actions' members.
std::shared_ptr<platform::xpc::XPCExportedObject> makeDeviceActionsObject(std::shared_ptr<DeviceActionsService> service);
// Adds the members to object (which must not be served yet).
void addDeviceActionsMembers(platform::xpc::XPCExportedObject& object, std::shared_ptr<DeviceActionsService> service);

} // namespace WexUI
