#pragma once

// What the helper's scripting connection serves of devices and commands,
// built over the services the coordinator installed, and owned for as long
// as the connection serves (it must stop first). Work a command left running
// holds the command services it needs.
//
//   HelperScriptingServices scripting({.feed = ..., .registry = ..., .knowledge = ..., .classicClient = ...});
//   scripting.addTo(connection);
//   connection.start();

#include "helper/Scripting/HelperScriptDeviceFacts.hpp"
#include "helper/Scripting/ScriptApplication.hpp"
#include "helper/Scripting/ScriptingApplicationCommands.hpp"
#include "helper/Scripting/ScriptDeviceProperties.hpp"
#include "helper/Scripting/ScriptingCommandMethods.hpp"
#include "helper/Scripting/ScriptingDeviceCommands.hpp"

#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include <functional>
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
        // The helper's own device actions, which commands' clients call in process.
        std::shared_ptr<WexUI::DeviceActionsService> deviceActions;
        // The coordinator's headset choices and its automation actions.
        std::function<std::optional<WexFoundation::Device>()> favoriteHeadset;
        std::function<std::optional<WexFoundation::Device>()> nearestHeadset;
        std::function<void(std::string_view identifier)> runAction;
        // The battery-alert storage, activated by the caller.
        std::shared_ptr<WexCore::ModernBatteryAlertsStorage> batteryAlerts;
        std::function<bool()> audioInputLockEnabled;
        std::function<bool()> desktopWidgetsFloating;
        // The audio router's routes and Spatial Audio; empty members where none runs.
        HelperScriptAudio audio{};
        // Whether the helper's windows reach a screen.
        bool showsWindows = true;
    };

    explicit HelperScriptingServices(const Collaborators& collaborators);
    HelperScriptingServices(const HelperScriptingServices&) = delete;
    HelperScriptingServices& operator=(const HelperScriptingServices&) = delete;

    void addTo(ScriptingConnection& connection) const;

private:
    std::shared_ptr<const ScriptDeviceFacts> facts_;
    std::shared_ptr<const ScriptDeviceResolver> resolver_;
    std::shared_ptr<const ScriptDeviceActionChecks> checks_;
    std::shared_ptr<const ScriptBatteryModel> batteries_;
    ScriptDeviceProperties properties_;
    ScriptingDeviceCommands deviceCommands_;
    std::shared_ptr<const ScriptCommandServices> commandServices_;
    ScriptingCommandMethods commands_;
    ScriptApplication application_;
    ScriptingApplicationCommands applicationCommands_;
};

} // namespace WexloHelper
