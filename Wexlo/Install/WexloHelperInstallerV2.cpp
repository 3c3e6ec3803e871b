/*
 * Turns the helper's login agent on and off and renews its registration at launch.
 * ensureHelperRegistered() decides whether anything has to happen; performHelperRegistration()
 * then either restarts the helper through two setHelperEnabled() calls or, when the recorded build
 * calls for migration, installs the agent directly. Agent work is queued on the background queue,
 * and the timed steps wait on the main queue. Two atomic flags, shared by these paths, admit one
 * restart at a time and one legacy removal per installer. Queued blocks hold the installer
 * strongly, so it lives until they have run.
 */
#include "Wexlo/Install/WexloHelperInstallerV2.hpp"

#include "Wexlo/Install/FileManagerQuarantine.hpp"
#include "Wexlo/Install/HelperInstallLog.hpp"
#include "Wexlo/Install/SMLoginItemLegacyShim.hpp"

#include "WexFoundation/Host/HelperQuitMark.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Version/AppVersion.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <system_error>

namespace Wexlo {

using platform::loginagent::LoginAgentError;
using platform::loginagent::LoginAgentStatus;

namespace {

// The login-item kind of registration: no build for this system used it, so
// it is never registered and unregistering it always succeeds.
class UnusedLoginItemService final : public platform::loginagent::LoginAgentService {
public:
    // This answer makes setLoginItemStateWithModernAPI() skip its unregister step, so with the
    // default service only the agent is touched.
    LoginAgentStatus status() override { return LoginAgentStatus::notRegistered; }
    bool isBlockedByAdministrator() override { return false; }
    void registerAgent() override { throw LoginAgentError(LoginAgentError::unavailable, "No login items of this kind"); }
    void unregisterAgent() override {}
    void restartAgent() override {}
    void unmask() override {}
    std::string description() const override { return "login item " + WexFoundation::kHelperAppBundleID(); }
};

} // namespace

// The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
// shared_ptr before any other method runs, because they call shared_from_this().
std::shared_ptr<WexloHelperInstallerV2> WexloHelperInstallerV2::make(Options options) {
    return std::shared_ptr<WexloHelperInstallerV2>(new WexloHelperInstallerV2(std::move(options)));
}

WexloHelperInstallerV2::WexloHelperInstallerV2(Options options)
    : options_(std::move(options)), logger_(HelperInstallLog::helperInstall().prefixed("Installer")) {
    // Fills in the options that later code uses without a null check. serviceManagement,
    // stateManager and legacyInstaller get no default and are dereferenced directly, so the caller
    // must supply them. The postShellAppWillRestartHelper, cleanChronoCache and
    // restartNotificationCenter callbacks may stay empty, as they are tested before use.
    if (!options_.loginItemService) options_.loginItemService = std::make_shared<UnusedLoginItemService>();
    if (!options_.standardDefaults) options_.standardDefaults = &platform::defaults::Defaults::standard();
    if (!options_.mainQueue) options_.mainQueue = platform::dispatch::mainQueue();
    if (!options_.background) options_.background.emplace("HelperInstall", platform::dispatch::QueueOptions{.width = 4});
    // Must yield the same number as the state manager's own appBuildNumber. This one is recorded
    // after an enable and that one is compared with the record, so a difference would look like a
    // changed build at the next check.
    if (!options_.appBuildNumber) options_.appBuildNumber = [] { return WexFoundation::appBuildNumber(); };
    if (!options_.wasQuitByUser) options_.wasQuitByUser = [] { return WexFoundation::HelperQuitMark::isSet(); };
    if (!options_.forgetQuitByUser) options_.forgetQuitByUser = [] { WexFoundation::HelperQuitMark::clear(); };
}

bool WexloHelperInstallerV2::isHelperInstallDisabled() const {
    return LegacyWexloHelperInstallerForMigrationOnly::isHelperInstallDisabledByArgument(*options_.standardDefaults);
}

// Either sign is enough: a recorded property list version above 0, or the property list file
// itself. The error_code overload turns a failed file lookup into false instead of an exception.
bool WexloHelperInstallerV2::legacyHelperIsInstalled() const {
    if (options_.legacyInstaller->installedLaunchdPlistVersionNumber() > 0) return true;
    std::error_code error;
    return std::filesystem::exists(options_.legacyInstaller->userLaunchdPlistInstallURL(), error);
}

// The order of the checks matters. A running helper beside a legacy install is registered again
// even if the build is unchanged; any other running helper is restarted only for a changed build.
// The user's quit is consulted only once the helper is known not to run.
void WexloHelperInstallerV2::ensureHelperRegistered() {
    if (!options_.prefs.isHelperAppEnabled()) return;
    options_.background->async([self = shared_from_this()] { self->migrateFromPreVenturaAgentModeIfNeeded(); });

    // The state manager can return an entry whose process has already ended, so having a value
    // does not by itself mean running.
    const auto isRunning = [](const std::optional<platform::workspace::RunningApplication>& helper) {
        return helper && !helper->isTerminated;
    };
    if (legacyHelperIsInstalled() && isRunning(options_.stateManager->runningHelperApplication())) {
        logger_.log("Helper is running and legacy helper installed, likely migration from old version");
        performHelperRegistration();
        return;
    }
    if (isRunning(options_.stateManager->runningHelperApplication())) {
        // performIfBuildChanged() calls the block before it returns, if at all, so the weak
        // pointer still locks while the caller holds the installer.
        options_.stateManager->performIfBuildChanged([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->performHelperRegistration();
        });
        return;
    }
    if (options_.wasQuitByUser()) {
        logger_.log("Helper enabled but quit by the user this session; not starting it");
        return;
    }
    logger_.log("Helper enabled but not running, starting it");
    performHelperRegistration();
}

void WexloHelperInstallerV2::performHelperRegistration() {
    if (!options_.prefs.isHelperAppEnabled()) return;
    logger_.log("ensureHelperRegistered()");
    if (!options_.stateManager->needsPreVenturaAgentMigration()) {
        // exchange() returns the previous value: the first caller reads false and goes on, a
        // second one reads true and leaves. The flag is cleared by the completion of the enable
        // that ends the restart, whether that enable succeeded or not.
        if (restarting_.exchange(true)) {
            logger_.log("A helper restart is under way; not starting another");
            return;
        }
        // A restart: whatever the disable's outcome, enable again.
        setHelperEnabled(false, [self = shared_from_this()](const std::optional<InstallError>&) {
            self->scheduleHelperReenable();
        });
        return;
    }
    logger_.log("Detected migration from pre-Ventura launch agent API, disabling helper and performing new registration");
    // The two steps have separate try blocks because a failure to drop the login item must not
    // keep the agent from being installed. Both failures end in the log, as there is no completion
    // to carry them.
    options_.background->async([self = shared_from_this()] {
        try {
            self->unregisterLoginItemMode();
        } catch (const std::exception& error) {
            self->logger_.warningLog(std::string("Failed to disable helper as login item on Ventura, but this might be ok: ") +
                                     error.what());
        }
        self->logger_.log("Using launch agent behavior");
        try {
            self->options_.serviceManagement->installHelper();
        } catch (const std::exception& error) {
            self->logger_.warningLog(std::string("Agent mode enablement failed: ") + error.what());
        }
    });
}

void WexloHelperInstallerV2::scheduleHelperReenable() {
    // If the disable completes at 0 s, the enable begins at about 0.1 s and the widget caches are
    // cleared at about 1.1 s, without waiting for the enable to complete. setHelperEnabled() moves
    // the agent call back to the background queue.
    options_.mainQueue->asyncAfter(std::chrono::milliseconds(100), [self = shared_from_this()] {
        self->setHelperEnabled(true, [self](const std::optional<InstallError>&) { self->restarting_ = false; });
        self->clearWidgetCacheAfterUpgrade();
    });
}

void WexloHelperInstallerV2::setHelperEnabled(bool enabled, Completion completion) {
    // The completion must run here too: a restart relies on it to schedule its second half and to
    // clear restarting_.
    if (isHelperInstallDisabled()) {
        logger_.log("Helper install disabled by argument");
        if (completion) completion(std::nullopt);
        return;
    }
    if (!enabled && options_.postShellAppWillRestartHelper) options_.postShellAppWillRestartHelper();
    // Queued separately from the agent step below. The background queue is concurrent by default,
    // so neither block may count on the other having finished.
    options_.background->async([self = shared_from_this()] { self->migrateFromPreVenturaAgentModeIfNeeded(); });
    removeLegacyHelperIfNeeded();
    logger_.log(enabled ? "Enabling helper" : "Disabling helper");
    // Without this, ensureHelperRegistered() would still see the earlier quit and decline to start
    // a helper that has since been enabled again.
    if (enabled) options_.forgetQuitByUser();

    std::optional<std::string> quarantineError;
    // A failed release is logged and the switch goes on; the completion does not report it.
    if (!FileManagerQuarantine::releaseItemFromQuarantineAtRootURL(options_.stateManager->helperAppURL(), &quarantineError)) {
        logger_.errorLog("Failed to release WexloHelper from quarantine: " + quarantineError.value_or("unknown error"));
    }

    options_.background->async([self = shared_from_this(), enabled, completion = std::move(completion)] {
        std::optional<InstallError> failure;
        try {
            self->setLoginItemStateWithModernAPI(enabled);
            if (enabled) {
                self->logger_.log("Helper enabled successfully");
                // Reached only when the agent step did not throw, so a failed enable records
                // nothing here. A disable leaves the recorded build alone.
                self->options_.stateManager->setAppBuildWhenHelperLastStarted(std::to_string(self->options_.appBuildNumber()));
            } else {
                self->logger_.log("Helper disabled successfully");
            }
        } catch (const InstallError& error) {
            self->logger_.errorLog("Failed to enable/disable helper: " + error.errorDescription());
            failure = error;
        } catch (const std::exception& error) {
            self->logger_.errorLog(std::string("Failed to enable/disable helper: ") + error.what());
            failure = InstallError::installFailed();
        }
        if (completion) completion(failure);
    });
}

// Clears a login-item registration before the agent step, for enabling and disabling alike. A
// failed unregister is only logged, so the agent step still follows.
void WexloHelperInstallerV2::setLoginItemStateWithModernAPI(bool enabled) {
    logger_.log("Setting login item state with modern API");
    auto& loginItem = *options_.loginItemService;
    if (loginItem.status() == LoginAgentStatus::enabled) {
        logger_.log("Disabling login item mode helper registration because we're about to register it as an agent");
        try {
            loginItem.unregisterAgent();
        } catch (const std::exception& error) {
            logger_.warningLog(std::string("Unregistering login item mode helper on Ventura failed: ") + error.what());
        }
    }
    setAgentEnabled(enabled);
}

void WexloHelperInstallerV2::setAgentEnabled(bool enabled) {
    logger_.log("Using launch agent behavior");
    if (enabled) {
        options_.serviceManagement->installHelper();
    } else {
        options_.serviceManagement->uninstallHelper();
    }
}

// Treats alreadyRegistered as success and turns any other LoginAgentError into an InstallError
// that carries a button title and the action opening the login items settings.
void WexloHelperInstallerV2::unregisterLoginItemMode() {
    try {
        options_.loginItemService->unregisterAgent();
    } catch (const LoginAgentError& error) {
        if (error.code() == LoginAgentError::alreadyRegistered) {
            logger_.log("Ignoring already registered error");
            return;
        }
        throw InstallError(error.errorDescription(),
                           WexFoundation::LocalizedStrings::HELPER_INSTALL_PERMISSION_REQUIRED_OPEN_SYSTEM_SETTINGS_BUTTON(),
                           options_.openSystemSettingsLoginItems);
    }
}

// Queued by both ensureHelperRegistered() and setHelperEnabled(), so it tests the recorded build
// when it runs and does nothing if no migration is due. If unregistering the login item fails, it
// returns before the legacy login item is switched off.
void WexloHelperInstallerV2::migrateFromPreVenturaAgentModeIfNeeded() {
    if (!options_.stateManager->needsPreVenturaAgentMigration()) return;
    logger_.log("Handling migration from pre-Ventura launch agent mode API");
    removeLegacyHelperIfNeeded();
    try {
        unregisterLoginItemMode();
    } catch (const std::exception& error) {
        logger_.warningLog(std::string("Possible error migrating from pre-Ventura launch agent mode API: ") + error.what());
        return;
    }
    logger_.log("Disabling legacy login item");
    if (!SMLoginItemLegacyShim::setEnabled(false, WexFoundation::kHelperAppBundleID())) {
        logger_.warningLog("Error disabling legacy login item");
    }
}

void WexloHelperInstallerV2::removeLegacyHelperIfNeeded() {
    // The check and the set are one step: the removal is entered from the
    // caller's thread and from migration work at the same time.
    if (hasCheckedForLegacyHelperInCurrentSession_.exchange(true)) return;
    if (!legacyHelperIsInstalled()) {
        logger_.log("Couldn't find evidence that there's a legacy version of the helper running, skipping removal");
        return;
    }
    logger_.log("Looks like a legacy version of the helper is installed, removing");
    options_.legacyInstaller->uninstallHelperWithCompletion([weak = weak_from_this()](bool success) {
        const auto self = weak.lock();
        if (!self) return;
        if (success) {
            self->logger_.log("Successfully removed legacy helper");
        } else {
            self->logger_.errorLog("Failed to remove legacy helper");
        }
    });
    // Called without regard to the success value passed to the completion above.
    options_.legacyInstaller->resetLaunchdPlistVersionNumber();
}

void WexloHelperInstallerV2::clearWidgetCacheAfterUpgrade() {
    logger_.log("clearWidgetCacheAfterUpgrade()");
    // The cache callback runs on the main queue first; only then is the notification centre
    // restart handed to the background queue, with its own copy of the callback.
    options_.mainQueue->asyncAfter(std::chrono::seconds(1), [self = shared_from_this()] {
        if (self->options_.cleanChronoCache) self->options_.cleanChronoCache();
        if (self->options_.restartNotificationCenter) {
            self->options_.background->async([restart = self->options_.restartNotificationCenter] { restart(); });
        }
    });
}

} // namespace Wexlo
