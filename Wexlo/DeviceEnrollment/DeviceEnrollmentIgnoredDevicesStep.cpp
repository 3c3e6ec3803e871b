/*
 * Lists the removed devices of one kind and restores the one the user clicks. The list is fetched
 * and sorted in the constructor, and restoreDevice() then unmarks a device in the registry. For
 * most kinds that ends the flow; a mobile device first goes through refreshRestoredMobileDevice(),
 * which calls the helper on restoreQueue_ and returns to the main queue with the outcome. The
 * loading flag and the restoring id span that round trip and are changed on the main queue.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIgnoredDevicesStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <exception>

namespace Wexlo {

using WexFoundation::DeviceDescription;

namespace {

// Without services or storage the name held in the description itself is used. Sorting and
// displayName() both come through here, so rows are ordered by the same source of names that they
// show.
std::string nameOf(const DeviceDescription& device, const DeviceEnrollmentServicesPtr& services) {
    return services && services->storage ? services->storage->displayName(device) : device.name;
}

// Names are looked up once per device and kept beside it, so the comparisons during the sort do
// not go back to storage.
std::vector<DeviceDescription> sortedByName(std::vector<DeviceDescription> devices, const DeviceEnrollmentServicesPtr& services) {
    std::vector<std::pair<std::string, DeviceDescription>> named;
    named.reserve(devices.size());
    for (auto& device : devices) {
        // The name has to be taken before the device is moved into the pair on the next line.
        auto name = nameOf(device, services);
        named.emplace_back(std::move(name), std::move(device));
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        return LodoFoundation::localizedStandardCompare(a.first, b.first) < 0;
    });
    std::vector<DeviceDescription> sorted;
    sorted.reserve(named.size());
    for (auto& entry : named) sorted.push_back(std::move(entry.second));
    return sorted;
}

// A given list wins even when it is empty: the registry is then not read and needsToRun() is
// false. Only an absent list leads to a registry read, and without storage the result is empty.
std::vector<DeviceDescription> listed(const DeviceEnrollmentType& type, std::optional<std::vector<DeviceDescription>> given,
                                      const DeviceEnrollmentServicesPtr& services) {
    auto devices = given ? std::move(*given)
                 : services && services->storage ? services->storage->ignoredDevices(type.kind)
                                                 : std::vector<DeviceDescription>{};
    return sortedByName(std::move(devices), services);
}

} // namespace

const std::string& DeviceEnrollmentIgnoredDevicesStep::stepID() {
    static const std::string id = "DeviceEnrollmentIgnoredDevicesStep";
    return id;
}

// The initializers of ignoredDevices_ and restoreQueue_ read the members enrollmentType_ and
// services_, because the parameters have already been moved from. Those two members must therefore
// stay declared before the others in the class. A queue supplied by the services replaces the
// step's own.
DeviceEnrollmentIgnoredDevicesStep::DeviceEnrollmentIgnoredDevicesStep(DeviceEnrollmentType enrollmentType,
                                                                       std::optional<std::vector<DeviceDescription>> ignoredDevices,
                                                                       DeviceEnrollmentServicesPtr services)
    : DeviceEnrollmentBaseStep(stepID()),
      enrollmentType_(std::move(enrollmentType)),
      services_(std::move(services)),
      ignoredDevices_(listed(enrollmentType_, std::move(ignoredDevices), services_)),
      restoreQueue_(services_ && services_->restoreQueue ? *services_->restoreQueue
                                                         : platform::dispatch::DispatchQueue("DeviceEnrollmentRestore")) {}

std::string DeviceEnrollmentIgnoredDevicesStep::displayName(const DeviceDescription& device) const {
    return nameOf(device, services_);
}

void DeviceEnrollmentIgnoredDevicesStep::restoreDevice(const DeviceDescription& device) {
    if (isLoading()) return;
    // The result is false when the registry had nothing to unmark and also when there is no
    // storage. It only chooses the log line; the device takes the same path afterwards.
    const bool restored = services_ && services_->storage && services_->storage->unignoreDeviceIfNeeded(device.id, device.address);
    if (restored) {
        logger().log([&] { return "Restored previously removed device with ID " + device.id; });
    } else {
        logger().log([&] { return "Device with ID " + device.id + " was no longer ignored when selected"; });
    }
    if (device.kind == WexFoundation::DeviceKind::mobile) {
        // Both values are set before the work is queued. The loading flag is what turns away a
        // second restoreDevice() call until the reply clears it.
        setRestoringDeviceID(device.id);
        setIsLoading(true);
        refreshRestoredMobileDevice(device);
        return;
    }
    // The registry change alone brings the device back.
    if (const auto flow = enrollmentFlow()) flow->finish();
}

// The device is taken by value because the queued work outlives the caller's reference. The work
// holds the step weakly, so a running refresh does not keep a closed step alive.
void DeviceEnrollmentIgnoredDevicesStep::refreshRestoredMobileDevice(DeviceDescription device) {
    const auto flow = enrollmentFlow();
    // The queue and the restore function are fetched here, before the hop, so the worker does not
    // touch the step's members.
    const auto main = flow ? flow->mainQueue() : platform::dispatch::mainQueue();
    auto restore = services_ ? services_->restoreMobileDevice : nullptr;
    std::weak_ptr<DeviceEnrollmentIgnoredDevicesStep> weak =
        std::static_pointer_cast<DeviceEnrollmentIgnoredDevicesStep>(shared_from_this());
    restoreQueue_.async([weak, main, restore = std::move(restore), device = std::move(device)] {
        std::optional<std::string> failure;
        try {
            // Thrown inside the try so that a missing restore function is reported in the same way
            // as a failed call.
            if (!restore) throw std::runtime_error("The helper cannot be reached.");
            restore(device.id, device.address);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        main.async([weak, device, failure] {
            const auto self = weak.lock();
            // When the step is gone, the outcome is dropped without a log line or an alert.
            if (!self) return;
            if (failure) {
                self->logger().errorLog([&] { return "Failed to refresh restored device " + device.id + ": " + *failure; });
                // A user who has gone elsewhere in the flow sees no alert.
                if (self->isCurrentStep() && self->services_->alerts) {
                    self->services_->alerts->present({.messageText = *failure, .style = platform::ui::Alert::Style::critical},
                                                     [](int) {});
                }
            } else if (self->isCurrentStep()) {
                // isCurrentStep() has just been true on this same queue, which requires an
                // enrollment flow, so the pointer is not null here.
                self->enrollmentFlow()->finish();
            }
            // Reached after success and failure alike, current step or not. Skipping it on one
            // path would leave the step loading and block later restores.
            self->setRestoringDeviceID(std::nullopt);
            self->setIsLoading(false);
        });
    });
}

void DeviceEnrollmentIgnoredDevicesStep::setRestoringDeviceID(std::optional<std::string> id) {
    // Clearing an id that is already absent publishes nothing.
    if (restoringDeviceID_.value() == id) return;
    restoringDeviceID_.set(std::move(id));
}

bool DeviceEnrollmentIgnoredDevicesStep::isCurrentStep() const {
    const auto flow = enrollmentFlow();
    // Compares object identity, not identifiers: another step object of this class with the same
    // stepID() does not count as this one.
    return flow && flow->step().get() == this;
}

std::string DeviceEnrollmentIgnoredDevicesStep::title() const { return WexloStrings::loc_DeviceEnrollmentIgnoredDevicesTitle(); }

std::optional<std::string> DeviceEnrollmentIgnoredDevicesStep::subtitle() const {
    return WexloStrings::loc_DeviceEnrollmentIgnoredDevicesSubtitle();
}

std::optional<std::string> DeviceEnrollmentIgnoredDevicesStep::defaultButtonTitle() const {
    return WexloStrings::loc_DeviceEnrollmentIgnoredDevicesPairNewButtonTitle();
}

std::optional<std::string> DeviceEnrollmentIgnoredDevicesStep::tertiaryButtonTitle() const {
    return WexloStrings::loc_OnboardingNavigationBackButtonTitle();
}

// The list is fixed at creation, so reading it off the main queue is safe.
bool DeviceEnrollmentIgnoredDevicesStep::needsToRun(std::stop_token) { return !ignoredDevices_.empty(); }

// "Back" goes to the first step of the flow, not merely the previous one.
void DeviceEnrollmentIgnoredDevicesStep::performTertiaryAction(std::stop_token) {
    // The list of steps is read inside the work, so on the flow's main queue. Capturing this is
    // possible because the call waits for the work to finish.
    onFlowQueue([this](DeviceEnrollmentFlow& flow) {
        if (const auto first = firstStepOfFlow()) flow.go(first);
    });
}

} // namespace Wexlo
