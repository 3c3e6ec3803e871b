#pragma once

// The enrollment flow on a main queue of its own (no Qt), with a scripted
// alert presenter and stand-ins for the mobile and Mac pairing steps, which
// other areas build. Members run on that queue through onMain(); await()
// waits for a move or an action to be applied.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace EnrollmentTesting {

// A pairing step of a kind this area does not build.
class StandInPairingStep : public Wexlo::DeviceEnrollmentPairingStep {
public:
    StandInPairingStep(std::string id, Wexlo::DeviceEnrollmentServicesPtr services)
        : DeviceEnrollmentPairingStep(std::move(id), std::move(services)) {}
};

class EnrollmentFlowTest : public ::testing::Test {
protected:
    EnrollmentFlowTest() {
        services->alerts = alerts;
        services->makePairMobileDeviceStep = [this] {
            return std::make_shared<StandInPairingStep>(Wexlo::DeviceEnrollmentFlow::pairMobileDeviceStepID(), services);
        };
        services->makePairMacDeviceStep = [this] {
            return std::make_shared<StandInPairingStep>(Wexlo::DeviceEnrollmentFlow::pairMacDeviceStepID(), services);
        };
    }

    ~EnrollmentFlowTest() override { main.sync([] {}); }

    std::shared_ptr<Wexlo::DeviceEnrollmentFlow> makeFlow() {
        return main.sync([&] { return Wexlo::DeviceEnrollmentFlow::make(services, main); });
    }

    template <class F>
    auto onMain(F work) {
        return main.sync(std::move(work));
    }

    // Runs a flow member that takes a completion and waits until it has run.
    template <class F>
    void await(F start) {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        main.sync([&] { start([done] { done->set_value(); }); });
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        main.sync([] {});
    }

    platform::dispatch::DispatchQueue main{"EnrollmentMain"};
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<Wexlo::DeviceEnrollmentServices> services = std::make_shared<Wexlo::DeviceEnrollmentServices>();
};

} // namespace EnrollmentTesting
