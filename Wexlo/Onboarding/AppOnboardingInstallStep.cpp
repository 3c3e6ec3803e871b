#include "Wexlo/Onboarding/AppOnboardingInstallStep.hpp"

#include "Wexlo/Install/WexloHelperStateManager.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Onboarding/DashboardMenuExtraSignal.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Concurrency/Task.hpp"

#include "WexBase/Error.hpp"
#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <deque>
#include <future>

namespace Wexlo {

namespace {

// Senders of announcements, queued by the bus thread and checked by the
// waiting worker (the check asks the bus and must not run on its thread).
struct Announcements {
    WexBase::UnfairLock lock;
    std::condition_variable_any arrived;
    std::deque<std::string> senders WEX_GUARDED_BY(lock);
};

} // namespace

const std::string& AppOnboardingInstallStep::stepID() {
    static const std::string id = "AppOnboardingInstallStep";
    return id;
}

AppOnboardingInstallStep::AppOnboardingInstallStep(Options options) : OnboardingStep(stepID()), options_(std::move(options)) {
    if (!options_.isHelperAppEnabled || !options_.showDashboardOnLaunch || !options_.stateManager ||
        !options_.masterSwitch || !options_.dashboardSignal || !options_.isCheckedHelper) {
        throw WexBase::Error("AppOnboardingInstallStep needs every collaborator");
    }
    if (!options_.clock) options_.clock = &platform::dispatch::Clock::steady();
}

std::string AppOnboardingInstallStep::telemetryName() const { return "Install"; }
std::string AppOnboardingInstallStep::title() const { return WexloStrings::loc_OnboardingInstallTitle(); }
std::optional<std::string> AppOnboardingInstallStep::subtitle() const { return WexloStrings::loc_OnboardingInstallSubtitle(); }
std::optional<std::string> AppOnboardingInstallStep::defaultButtonTitle() const {
    return WexloStrings::loc_OnboardingInstallContinueButtonTitle();
}
std::string AppOnboardingInstallStep::message() const { return WexloStrings::loc_OnboardingInstallMessage(); }

bool AppOnboardingInstallStep::needsToRun(std::stop_token) {
    // A user who turned the helper off is not asked again, running or not.
    if (!options_.isHelperAppEnabled()) return false;
    const auto running = options_.stateManager->runningHelperApplication();
    return !running || running->isTerminated;
}

void AppOnboardingInstallStep::didBecomeActive() {
    // Set on showing, not on "Enable": the helper opens its dashboard when it
    // next starts for onboarding even if the user leaves here. Nothing here
    // clears it.
    options_.showDashboardOnLaunch();
}

void AppOnboardingInstallStep::performAction(std::stop_token) {
    auto announcements = std::make_shared<Announcements>();
    const auto subscription = options_.dashboardSignal->subscribe([announcements](const std::string& sender) {
        {
            WexBase::UnfairLockGuard guard(announcements->lock);
            announcements->senders.push_back(sender);
        }
        announcements->arrived.notify_all();
    });

    std::promise<bool> answer;
    options_.masterSwitch->setHelperAppEnabled(
        true, [weak = std::weak_ptr<OnboardingStep>(weak_from_this()), &answer](bool success) {
            if (const auto step = weak.lock()) {
                step->logger().log(std::string("🚀 setHelperAppEnabled returned ") + (success ? "true" : "false"));
            }
            answer.set_value(success);
        });
    if (!answer.get_future().get()) throw WexFoundation::CancellationError();

    logger().log("🚀 Waiting for Dashboard Menu Bar extra ready notification");
    try {
        WexFoundation::withTimeout(
            kDashboardWait,
            // Holds copies, not the step: after the limit the wait may still
            // be finishing a check when the action has returned.
            [announcements, isCheckedHelper = options_.isCheckedHelper, log = logger()](std::stop_token stop) {
                // Wakes the wait below when the limit asks the wait to stop.
                const std::stop_callback wake(stop, [&announcements] {
                    WexBase::UnfairLockGuard guard(announcements->lock);
                    announcements->arrived.notify_all();
                });
                WexBase::UnfairUniqueLock held(announcements->lock);
                while (!stop.stop_requested()) {
                    if (announcements->senders.empty()) {
                        announcements->arrived.wait(held);
                        continue;
                    }
                    const auto sender = std::move(announcements->senders.front());
                    announcements->senders.pop_front();
                    held.unlock();
                    if (isCheckedHelper(sender)) {
                        log.log("🚀 Received Dashboard Menu Bar extra ready notification");
                        return;
                    }
                    log.warningLog("Ignoring " + DashboardMenuExtraSignal::name() + " from " + sender +
                                   ", which is not the helper");
                    held.lock();
                }
            },
            std::nullopt, *options_.clock);
    } catch (const WexFoundation::TimeoutError&) {
        logger().errorLog("🚀 TIMEOUT waiting for Dashboard Menu Bar extra ready notification");
    }
}

} // namespace Wexlo
