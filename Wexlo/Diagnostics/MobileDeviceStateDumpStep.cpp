/*
 * Fetches a state snapshot in the background and hands it to the diagnosis completion. run() only
 * queues a task; the task calls the device-actions client and puts either the data or the caught
 * exception into one Result. That Result goes to the completion on the task's queue. The step must
 * be owned by a shared_ptr when run() is called, because the task finds it again through a weak
 * pointer.
 */
#include "Wexlo/Diagnostics/MobileDeviceStateDumpStep.hpp"

#include "Wexlo/Diagnostics/DiagnosticDumps.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "feedback-core/TellkitCore.hpp"
#include "platform/log/Logger.hpp"

namespace Wexlo {

namespace {

const platform::log::Logger& mobileStateLog() {
    static const platform::log::Logger instance{TellkitCore::subsystem(), "MobileDeviceStateDumpStep"};
    return instance;
}

} // namespace

const std::string& MobileDeviceStateDumpStep::title() {
    static const std::string text =
        WexFoundation::Bundle::localizationBundle()->localizedString("Mobile Device Information", "Mobile Device Information");
    return text;
}

bool MobileDeviceStateDumpStep::shouldRun(const TellkitCore::Feedback& feedback) {
    return requiresApplicationLogs(feedback);
}

// tasks_ is initialised from options_, not from the moved-from parameter, which relies on options_
// being declared first in the class.
MobileDeviceStateDumpStep::MobileDeviceStateDumpStep(Options options)
    : options_(std::move(options)),
      tasks_(options_.tasks.value_or(platform::dispatch::DispatchQueue(
          "MobileDeviceStateDumpStep", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}))) {}

TellkitCore::DiagnosisStepType MobileDeviceStateDumpStep::type(Options options) {
    return TellkitCore::DiagnosisStepType::of<MobileDeviceStateDumpStep>(std::move(options));
}

void MobileDeviceStateDumpStep::run(const TellkitCore::Feedback&, Completion completion) {
    mobileStateLog().debug("run(for:completion:)");
    tasks_.async([weak = weak_from_this(), completion = std::move(completion)] {
        // A step released before its task starts delivers nothing.
        const auto self = weak.lock();
        if (!self) return;
        // Set here rather than in run(), so a step still waiting in the queue reports that it is
        // not running.
        self->isRunning_ = true;
        Result result;
        try {
            result = self->options_.actionsClient->mobileDevicesControllerStateSnapshotData();
        } catch (...) {
            result = std::current_exception();
            mobileStateLog().error("Error fetching mobile devices controller snapshot: " + LodoFoundation::describe(std::get<1>(result)));
        }
        // Called outside the try block, so an exception from the completion cannot lead to a
        // second delivery.
        completion(std::move(result));
        self->isRunning_ = false;
    });
}

} // namespace Wexlo
