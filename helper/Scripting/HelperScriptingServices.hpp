#pragma once

// What the helper's scripting connection serves of devices, built over the
// services the coordinator installed, and owned for as long as the
// connection serves (it must stop first).
//
//   HelperScriptingServices devices({.feed = ..., .registry = ..., .knowledge = ..., .classicClient = ...});
//   devices.addTo(scripting);
//   scripting.start();

#include "helper/Scripting/HelperScriptDeviceFacts.hpp"
#include "helper/Scripting/ScriptDeviceProperties.hpp"
#include "helper/Scripting/ScriptingDeviceCommands.hpp"

#include <memory>

namespace WexloHelper {

class HelperScriptingServices {
public:
    // All non-null.
    struct Collaborators {
        std::shared_ptr<const WexUI::WexDeviceFeed> feed;
        std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry;
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge;
        std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient;
    };

    explicit HelperScriptingServices(const Collaborators& collaborators);
    HelperScriptingServices(const HelperScriptingServices&) = delete;
    HelperScriptingServices& operator=(const HelperScriptingServices&) = delete;

    void addTo(ScriptingConnection& connection) const { commands_.addTo(connection); }

private:
    std::shared_ptr<const ScriptDeviceFacts> facts_;
    ScriptDeviceResolver resolver_;
    ScriptDeviceActionChecks checks_;
    ScriptDeviceProperties properties_;
    ScriptingDeviceCommands commands_;
};

} // namespace WexloHelper
