/*
 * Decides whether the permission list must be shown and, on the default button, walks Bluetooth
 * through status, request and warning. The step's methods run on a worker while permissions and
 * alerts answer on the main queue, so every such question goes through awaitMain(), which turns a
 * callback into a blocking call that a stop request can end. Leaving the step is signalled by
 * returning, staying on it by throwing CancellationError. The controller made at construction is
 * shared by the list and both checks.
 */
#include "Wexlo/Onboarding/AppOnboardingPermissionsStep.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Permissions/BluetoothPermission.hpp"
#include "Wexlo/Permissions/LocalNetworkPermission.hpp"
#include "Wexlo/Permissions/MusicLibraryPermission.hpp"
#include "Wexlo/Permissions/NotificationPermission.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"

#include "WexBase/Error.hpp"
#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <optional>

namespace Wexlo {

namespace {

// Starts `start` on the main queue and blocks the calling worker until it
// resumes with a value. The state is shared: an answer that comes after a
// stop request lands in it and goes nowhere.
template <class T>
T awaitMain(std::stop_token stop, std::function<void(std::function<void(T)> resume)> start) {
    // Must not be called on the main thread: the wait would block the queue that has to run
    // `start`. `start` must also resume at some point, or the worker stays here until a stop is
    // requested.
    struct State {
        WexBase::UnfairLock lock;
        std::condition_variable_any changed;
        std::optional<T> value WEX_GUARDED_BY(lock);
    };
    const auto state = std::make_shared<State>();
    platform::dispatch::postToMain([state, start = std::move(start)] {
        start([state](T value) {
            {
                WexBase::UnfairLockGuard guard(state->lock);
                state->value = std::move(value);
            }
            state->changed.notify_all();
        });
    });
    // Built before the lock is taken, because with a stop already requested the callback runs
    // right here and locks the same mutex. It is also destroyed after `held` releases the lock, so
    // its destructor can wait for a callback running on another thread. Locking before the notify
    // closes the gap between the loop's stop check and its wait, where a wake-up would otherwise
    // be lost.
    const std::stop_callback wake(stop, [&state] {
        WexBase::UnfairLockGuard guard(state->lock);
        state->changed.notify_all();
    });
    WexBase::UnfairUniqueLock held(state->lock);
    // The value is tested before the stop request, so an answer that has already arrived wins over
    // a simultaneous stop. The loop also absorbs spurious wake-ups.
    while (!state->value) {
        if (stop.stop_requested()) throw WexFoundation::CancellationError();
        state->changed.wait(held);
    }
    return std::move(*state->value);
}

template <class Concrete>
std::shared_ptr<Permission> optionalWithoutConsequence(std::shared_ptr<Concrete> permission) {
    permission->setRequirement(PermissionRequirement::optional(std::nullopt));
    return permission;
}

} // namespace

const std::string& AppOnboardingPermissionsStep::stepID() {
    static const std::string id = "AppOnboardingPermissionsStep";
    return id;
}

std::vector<std::shared_ptr<Permission>> AppOnboardingPermissionsStep::onboardingPermissions(
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez,
    std::shared_ptr<platform::usernotifications::UserNotificationCenter> notifications,
    std::shared_ptr<WexNowPlaying::MusicLibrary> musicLibrary) {
    // Bluetooth skips the helper and so keeps the requirement its own class gives it.
    return {std::make_shared<BluetoothPermission>(std::move(bluez)),
            optionalWithoutConsequence(
                std::make_shared<NotificationPermission>(std::move(notifications), NotificationPermission::kOnboardingOptions)),
            optionalWithoutConsequence(std::make_shared<MusicLibraryPermission>(std::move(musicLibrary))),
            optionalWithoutConsequence(std::make_shared<LocalNetworkPermission>())};
}

AppOnboardingPermissionsStep::AppOnboardingPermissionsStep(Options options)
    : OnboardingStep(stepID()), options_(std::move(options)) {
    // An empty permission list passes this check; performAction() then finds no Bluetooth and
    // throws CancellationError.
    if (!options_.alerts || !options_.hasCompletedOrvaneOnboarding) {
        throw WexBase::Error("AppOnboardingPermissionsStep needs its alert presenter and preference");
    }
    controller_ = PermissionManagementController::make(options_.permissions);
}

std::string AppOnboardingPermissionsStep::telemetryName() const { return "Permissions"; }
std::string AppOnboardingPermissionsStep::title() const { return WexloStrings::loc_OnboardingPermissionsTitle(); }
std::optional<std::string> AppOnboardingPermissionsStep::subtitle() const {
    return WexloStrings::loc_OnboardingPermissionsSubtitle();
}
std::optional<double> AppOnboardingPermissionsStep::minimumContentHeight() const { return kMinimumContentHeight; }
bool AppOnboardingPermissionsStep::wantsScrollableContent() const { return true; }
void AppOnboardingPermissionsStep::didBecomeActive() {}

bool AppOnboardingPermissionsStep::needsToRun(std::stop_token stop) {
    // A repeated onboarding comes back only for a required permission; a
    // first one also for optional permissions nobody has decided yet.
    const bool includeUndeterminedOptional = !options_.hasCompletedOrvaneOnboarding();
    // The preference was read on the worker before this hop. The controller is captured by shared
    // pointer because the posted block may run after a stop request has ended the wait.
    return awaitMain<bool>(stop, [controller = controller_, includeUndeterminedOptional](std::function<void(bool)> resume) {
        controller->needsAttention(includeUndeterminedOptional, std::move(resume));
    });
}

void AppOnboardingPermissionsStep::performAction(std::stop_token stop) {
    // Only Bluetooth is insisted on; the optional rows are the user's to decide.
    std::shared_ptr<ManagedPermission> bluetooth;
    for (const auto& managed : controller_->managedPermissions()) {
        // The match is by id text, so changing that permission's id would make the default button
        // cancel each time.
        if (managed->id() == "BluetoothPermission") {
            bluetooth = managed;
            break;
        }
    }
    if (!bluetooth) throw WexFoundation::CancellationError();

    // Takes a member pointer so that fetching and requesting share one blocking path. `bluetooth`
    // is copied into the block, which may outlive a cancelled wait, and the inner lambda adapts
    // the completion's const reference to the by-value resume.
    const auto ask = [&](void (Permission::*operation)(Permission::Completion)) {
        return awaitMain<PermissionStatus>(stop, [bluetooth, operation](std::function<void(PermissionStatus)> resume) {
            ((*bluetooth).*operation)([resume = std::move(resume)](const PermissionStatus& status) { resume(status); });
        });
    };
    auto status = ask(&Permission::fetchStatus);
    if (status == PermissionStatus::authorized()) return;
    // A request is made just for an undecided status. For example, undetermined followed by a
    // refusal falls through to the warning after two waits, while a status that is already decided
    // against gets there after one.
    if (status == PermissionStatus::undetermined()) {
        status = ask(&Permission::request);
        if (status == PermissionStatus::authorized()) return;
    }
    if (!confirmContinuingWithoutBluetooth(stop)) throw WexFoundation::CancellationError();
}

bool AppOnboardingPermissionsStep::confirmContinuingWithoutBluetooth(std::stop_token stop) {
    // The two button numbers are indexes into `buttons`: 0 is Continue, 1 is Cancel, which Escape
    // also picks. Reordering the buttons means changing both numbers and the comparison at the
    // end.
    platform::ui::Alert alert{.messageText = WexloStrings::loc_BluetoothPermissionWarningTitle(),
                              .informativeText = WexloStrings::loc_BluetoothPermissionWarningMessage(),
                              .buttons = {WexloStrings::loc_OnboardingContinueButtonTitle(),
                                          WexloStrings::loc_BluetoothPermissionWarningCancelButtonTitle()},
                              .style = platform::ui::Alert::Style::critical,
                              .escapeButton = 1,
                              .destructiveButton = 0};
    const int response = awaitMain<int>(stop, [alerts = options_.alerts, alert = std::move(alert)](std::function<void(int)> resume) {
        alerts->present(alert, std::move(resume));
    });
    // Any response other than the first button counts as not continuing, so the caller throws and
    // the step stays.
    return response == platform::ui::firstButtonResponse;
}

} // namespace Wexlo
