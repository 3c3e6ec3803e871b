/*
 * Builds the objects behind the scripting connection and wires them together. The facts and the
 * resolver come first, the checks, batteries and properties stand on them, and the command
 * services bundle the shared parts for the commands and the application object. Several members
 * receive references or raw pointers to earlier ones, so the declaration order in the class is
 * also the order they need for construction. addTo then registers the three groups of methods with
 * a connection.
 */
#include "helper/Scripting/HelperScriptingServices.hpp"

#include "helper/Scripting/HelperScriptClassicControls.hpp"

#include "WexUI/WexUILog.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace WexloHelper {

namespace {

// Copies what it needs out of the collaborators, and the lambdas capture their own copies, so the
// bundle stays usable after the constructor's argument is gone.
std::shared_ptr<const ScriptCommandServices> commandServices(const HelperScriptingServices::Collaborators& collaborators,
                                                             std::shared_ptr<const ScriptDeviceResolver> resolver,
                                                             std::shared_ptr<const ScriptDeviceActionChecks> checks,
                                                             std::shared_ptr<const ScriptDeviceFacts> facts,
                                                             std::shared_ptr<const ScriptBatteryModel> batteries) {
    return std::make_shared<const ScriptCommandServices>(ScriptCommandServices{
        .resolver = std::move(resolver),
        .checks = std::move(checks),
        .facts = std::move(facts),
        .classic = std::make_shared<HelperScriptClassicControls>(collaborators.classicClient),
        .makeActionsClient =
            [actions = collaborators.deviceActions] {
                // Each call makes a new client over the same shared actions service, with the main
                // queue and default options.
                return std::make_shared<WexUI::DeviceActionsClient>(actions, platform::dispatch::mainQueue(),
                                                                    WexUI::DeviceActionsClient::Options{});
            },
        .favoriteHeadset = collaborators.favoriteHeadset,
        .nearestHeadset = collaborators.nearestHeadset,
        .runAction = collaborators.runAction,
        // The router's change; without a router there is no output route, so
        // the spatial-audio commands refuse before they get here.
        .applySpatialAudioSettings =
            [apply = collaborators.audio.applySpatialAudioSettings](const WexFoundation::SpatialAudioSettings& settings) {
                // ScriptApplication runs this from a main-queue block after its command has moved
                // on, so an exception would have no command to report to. It ends in the log
                // instead.
                try {
                    // Thrown inside the try so that a missing router is logged through the same
                    // path, with the settings, as a change that failed.
                    if (!apply) throw std::runtime_error("the helper runs no audio router");
                    apply(settings);
                } catch (const std::exception& error) {
                    WexUI::WexUILog::scripting().errorLog("Failed to apply Spatial Audio settings " +
                                                          settings.description() + ": " + error.what());
                }
            },
        .batteries = std::move(batteries),
        .showsWindows = collaborators.showsWindows,
    });
}

} // namespace

// The application object gets the address of properties_ and the raw pointer of batteries_. Both
// are declared before it and so are destroyed after it; moving either below application_ would
// hand it something not yet built. The same holds for the resolver and checks dereferenced here.
HelperScriptingServices::HelperScriptingServices(const Collaborators& collaborators)
    : facts_(std::make_shared<HelperScriptDeviceFacts>(collaborators.classicClient, collaborators.knowledge,
                                                       collaborators.audio)),
      resolver_(std::make_shared<ScriptDeviceResolver>(collaborators.feed, collaborators.registry, collaborators.knowledge)),
      checks_(std::make_shared<ScriptDeviceActionChecks>(*resolver_, facts_)),
      batteries_(std::make_shared<ScriptBatteryModel>(resolver_, collaborators.batteryAlerts)),
      properties_(*checks_, collaborators.registry, facts_),
      deviceCommands_(*resolver_, properties_),
      commandServices_(commandServices(collaborators, resolver_, checks_, facts_, batteries_)),
      commands_(commandServices_),
      application_({.services = commandServices_,
                    .properties = &properties_,
                    .batteries = batteries_.get(),
                    .audioInputLockEnabled = collaborators.audioInputLockEnabled,
                    .desktopWidgetsFloating = collaborators.desktopWidgetsFloating}),
      applicationCommands_(application_) {}

void HelperScriptingServices::addTo(ScriptingConnection& connection) const {
    deviceCommands_.addTo(connection);
    commands_.addTo(connection);
    applicationCommands_.addTo(connection);
}

} // namespace WexloHelper
