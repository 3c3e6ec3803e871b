/*
 * Assembles the objects that find, register and install the helper. make() fills in missing
 * options first, then builds in order of dependency, ending with the installer, which takes the
 * service management, state manager and legacy installer made before it. One lookup of the running
 * helper, through the locator, is shared by the agent, state manager and legacy installer, so they
 * judge by the same check.
 */
#include "Wexlo/Install/HelperInstallation.hpp"

#include "Wexlo/Install/HelperInstallLog.hpp"

#include "WexUI/Qt/ApplicationIcon.hpp"
#include "WexUI/Shell/ChronoCacheCleaner.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/loginagent/AutostartAgent.hpp"
#include "platform/loginagent/LoginAgentChooser.hpp"
#include "platform/loginagent/LoginItemsSettings.hpp"

#include "wexlo/BuildSettings.hpp"

#include <system_error>

namespace Wexlo {

namespace {

// Gives the unit file only to a program running from the build tree. With a build tree /b, the
// program /b/app/x gets /b/helper/ plus kUnitName, while /usr/bin/x gets none.
std::optional<std::filesystem::path> buildTreeUnitFile() {
    std::error_code error;
    // With an error code, canonical() returns an empty path on failure instead of throwing; both
    // results are tested for that below.
    const auto buildTree = std::filesystem::canonical(wexlo::build::binaryDirectory, error);
    const auto self = std::filesystem::canonical("/proc/self/exe", error);
    if (buildTree.empty() || self.empty() || !platform::identity::pathLiesInside(self, buildTree)) return std::nullopt;
    auto unit = buildTree / "helper" / HelperInstallation::kUnitName;
    if (!std::filesystem::is_regular_file(unit, error)) return std::nullopt;
    return unit;
}

} // namespace

HelperInstallation HelperInstallation::make(Options options) {
    HelperInstallation built;
    // Must come before the identity is read: everything below uses this path.
    if (options.helperExecutable.empty()) options.helperExecutable = WexloHelperStateManager::installedHelperExecutable();
    if (!options.unitFileToLink) options.unitFileToLink = buildTreeUnitFile();
    // Without an identity the locator stays null, and the callbacks below test for that.
    if (const auto identity = platform::identity::ExecutableIdentity::read(options.helperExecutable)) {
        built.locator = std::make_shared<HelperProcessLocator>(options.transport, options.helperExecutable, *identity);
    } else {
        HelperInstallLog::helperInstall().errorLog("No helper identity at " + options.helperExecutable.string() +
                                                   ": the helper is never taken for running");
    }
    // A copy of the pointer, so the callbacks hold the locator itself and do not refer to the
    // local result being returned.
    const auto locator = built.locator;
    // The legacy installer's file list below is given the same file name; keep the two alike.
    built.autostartEntry = (options.autostartFolder.empty() ? platform::loginagent::AutostartAgent::defaultAutostartFolder()
                                                            : options.autostartFolder) /
                           (WexFoundation::kHelperAppBundleID() + ".desktop");
    // Empty both without a locator and when the locator finds no checked owner of the helper's
    // bundle identifier.
    const auto helperProcess = [locator]() -> std::optional<pid_t> {
        const auto owner = locator ? locator->checkedOwner(WexFoundation::kHelperAppBundleID()) : std::nullopt;
        return owner ? std::optional<pid_t>(owner->processID) : std::nullopt;
    };

    // Both variants are described in full; makeLoginAgentService() decides between them.
    built.agent = platform::loginagent::makeLoginAgentService(
        {.systemd = {.unitName = kUnitName, .unitFileToLink = options.unitFileToLink},
         .autostart = {.identifier = WexFoundation::kHelperAppBundleID(),
                       .name = "Wexlo Helper",
                       .program = options.helperExecutable,
                       .environment = {"WEXLOHELPER_LAUNCH_CONTEXT", "launchAgent"},
                       .icon = WexUI::applicationIconName().toStdString(),
                       .autostartFolder = options.autostartFolder,
                       .runningProcess = helperProcess}});
    // The identifier passed to findRunningHelper is ignored, since the lookup is already bound to
    // the helper's own.
    built.stateManager = std::make_shared<WexloHelperStateManager>(WexloHelperStateManager::Options{
        .helperAppURL = options.helperExecutable,
        .findRunningHelper = [helperProcess](const std::string&) { return helperProcess(); }});
    built.legacyInstaller = std::make_shared<LegacyWexloHelperInstallerForMigrationOnly>(
        LegacyWexloHelperInstallerForMigrationOnly::Options{
            .helperAppURL = options.helperExecutable,
            .fileList = LSSharedFileList::sessionLoginItems(options.autostartFolder,
                                                            WexFoundation::kHelperAppBundleID() + ".desktop"),
            .runningLegacyHelper = helperProcess});
    // Needs the agent, so it cannot move above it.
    built.serviceManagement =
        ServiceManagementHelperInstaller::make({.agentService = built.agent, .prefs = options.prefs});
    const auto transport = options.transport;
    built.installer = WexloHelperInstallerV2::make(
        {.serviceManagement = built.serviceManagement,
         .stateManager = built.stateManager,
         .legacyInstaller = built.legacyInstaller,
         .prefs = options.prefs,
         .postShellAppWillRestartHelper =
             [locator] {
                 // The message goes only to an owner that passes the check; without a locator
                 // nothing is sent.
                 if (locator) locator->sendToCheckedOwner(WexFoundation::kHelperAppBundleID(), "shellAppWillRestartHelper");
             },
         .cleanChronoCache =
             [transport] {
                 // The widget host's cached entries go, then every widget reloads its timeline.
                 try {
                     // A WexBase error here is logged and the reload below still runs; an
                     // exception of another type would leave the callback and skip it.
                     WexUI::ChronoCacheCleaner().cleanChronoCache();
                 } catch (const WexBase::Error& error) {
                     HelperInstallLog::helperInstall().errorLog("Clearing the widget cache failed: " + error.errorDescription());
                 }
                 WexUI::WidgetManagerClient({.transport = transport}).reloadAllTimelines();
             },
         .restartNotificationCenter =
             [] { HelperInstallLog::helperInstall().log("No notification centre to restart on this desktop"); },
         // The agent answers slowly: its own queue, never the main one.
         .openSystemSettingsLoginItems =
             [agent = built.agent, queue = platform::dispatch::DispatchQueue("LoginItemsSettings")] {
                 // The agent is captured by value again, so the queued work depends on neither the
                 // local result nor this callback.
                 queue.async([agent] { platform::loginagent::openSystemSettingsLoginItems(*agent); });
             }});
    return built;
}

} // namespace Wexlo
