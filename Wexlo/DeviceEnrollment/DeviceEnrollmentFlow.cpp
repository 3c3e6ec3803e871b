/*
 * Decides which enrollment step comes next and builds it on demand. nextStep() follows the normal
 * path: it reads the selection off the chooser, makes the removed-devices step for it, then reads
 * the type back off that step to pick the pairing step. instantiateStep() reaches the later steps
 * by identifier instead, for jumps. Both end in pairingStep(), and the steps constructed here
 * after the chooser share the flow's services_.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIgnoredDevicesStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIntroStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairAccessoryDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep.hpp"

#include "WexUI/WexUILog.hpp"

#include <typeinfo>

namespace Wexlo {

using WexFoundation::DeviceKind;
using WexUI::OnboardingStepPtr;

namespace {

// The typeid of a reference to a polymorphic object is its run-time class, so a subclass of Step
// does not match, as it would with a dynamic cast. A null step matches nothing. The static_casts
// below rely on a true result.
template <class Step>
bool isExactly(const OnboardingStepPtr& step) {
    if (!step) return false;
    const auto& object = *step;
    return typeid(object) == typeid(Step);
}

// Calling an empty std::function throws std::bad_function_call, so a factory that was not set
// yields no step instead.
OnboardingStepPtr made(const std::function<OnboardingStepPtr()>& make) { return make ? make() : nullptr; }

} // namespace

const std::string& DeviceEnrollmentFlow::pairMobileDeviceStepID() {
    static const std::string id = "DeviceEnrollmentPairMobileDeviceStep";
    return id;
}

const std::string& DeviceEnrollmentFlow::pairMacDeviceStepID() {
    static const std::string id = "DeviceEnrollmentPairMacDeviceStep";
    return id;
}

std::shared_ptr<DeviceEnrollmentFlow> DeviceEnrollmentFlow::make(DeviceEnrollmentServicesPtr services,
                                                                 platform::dispatch::DispatchQueue mainQueue) {
    // One chooser object serves both as the initial step and as the single entry of the list. With
    // two separate choosers, a selection made on the current one would be missed by
    // instantiateStep(), which looks at the front of the list.
    auto chooser = std::make_shared<DeviceEnrollmentIntroStep>();
    auto flow = std::make_shared<DeviceEnrollmentFlow>(std::vector<OnboardingStepPtr>{}, chooser, std::move(services),
                                                       std::move(mainQueue));
    flow->setSteps({chooser}, ActivateInitialStep::no);
    return flow;
}

DeviceEnrollmentFlow::DeviceEnrollmentFlow(std::vector<OnboardingStepPtr> steps, OnboardingStepPtr initialStep,
                                           DeviceEnrollmentServicesPtr services, platform::dispatch::DispatchQueue mainQueue)
    : OnboardingFlow(std::move(steps), std::move(initialStep), std::move(mainQueue)), services_(std::move(services)) {}

void DeviceEnrollmentFlow::setShouldThrowConfetti(bool on) {
    if (shouldThrowConfetti_.value() == on) return;
    shouldThrowConfetti_.set(on);
}

WexFoundation::DiskLog DeviceEnrollmentFlow::logger() const { return WexUI::WexUILog::deviceEnrollment(); }

OnboardingStepPtr DeviceEnrollmentFlow::nextStep(const OnboardingStepPtr& step) {
    if (isExactly<DeviceEnrollmentIntroStep>(step)) {
        const auto selected = static_cast<const DeviceEnrollmentIntroStep&>(*step).selectedType();
        if (!selected) {
            logger().log("No enrollment type selected, finishing enrollment flow");
            return nullptr;
        }
        // The step reads its list itself; with none it does not run.
        return std::make_shared<DeviceEnrollmentIgnoredDevicesStep>(*selected, std::nullopt, services_);
    }
    // The kind comes from the step just left, not from the chooser. A type of kind mac, for
    // example, passes from the chooser into the removed-devices step and from there to
    // makePairMacDeviceStep.
    if (isExactly<DeviceEnrollmentIgnoredDevicesStep>(step)) {
        return pairingStep(static_cast<const DeviceEnrollmentIgnoredDevicesStep&>(*step).enrollmentType().kind);
    }
    return nullptr;
}

// The host and mac kinds share one pairing step. Mobile and mac steps come from factories in
// services_, so the result is null without services or without that factory; headset and accessory
// steps are made either way.
OnboardingStepPtr DeviceEnrollmentFlow::pairingStep(DeviceKind kind) const {
    switch (kind) {
    case DeviceKind::headset: return std::make_shared<DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep>(services_);
    case DeviceKind::mobile: return services_ ? made(services_->makePairMobileDeviceStep) : nullptr;
    case DeviceKind::accessory: return std::make_shared<DeviceEnrollmentPairAccessoryDeviceStep>(services_);
    case DeviceKind::host:
    case DeviceKind::mac: return services_ ? made(services_->makePairMacDeviceStep) : nullptr;
    }
    return nullptr;
}

OnboardingStepPtr DeviceEnrollmentFlow::instantiateStep(const std::string& id) {
    if (id == DeviceEnrollmentIgnoredDevicesStep::stepID()) {
        const auto current = steps();
        std::optional<DeviceEnrollmentType> selected;
        // The chooser is looked up at the front of the list, so the selection is found even when a
        // later step is current. If there is no chooser or nothing was chosen, the first-party
        // headset type is used and the jump still gets a step.
        if (!current.empty() && isExactly<DeviceEnrollmentIntroStep>(current.front())) {
            selected = static_cast<const DeviceEnrollmentIntroStep&>(*current.front()).selectedType();
        }
        return std::make_shared<DeviceEnrollmentIgnoredDevicesStep>(selected.value_or(DeviceEnrollmentType::firstPartyHeadset()),
                                                                    std::nullopt, services_);
    }
    if (id == DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::stepID()) return pairingStep(DeviceKind::headset);
    if (id == pairMobileDeviceStepID()) return pairingStep(DeviceKind::mobile);
    if (id == DeviceEnrollmentPairAccessoryDeviceStep::stepID()) return pairingStep(DeviceKind::accessory);
    if (id == pairMacDeviceStepID()) return pairingStep(DeviceKind::mac);
    return nullptr;
}

} // namespace Wexlo
