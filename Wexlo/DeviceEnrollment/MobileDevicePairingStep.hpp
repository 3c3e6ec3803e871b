#pragma once

// Pairs the device picked from the mobile device list through its session
// and shows each event of the pairing (the view runs it). "Finish" appears
// once a pairing ended with the device paired; "Back" opens a fresh list,
// whose controller is asked of the helper anew.
//
// GUARANTEES
// - The step owns its session for its whole life.
// - updateProperties() sets the enrollment flow's confetti exactly while the
//   session finished pairing successfully a device that was not paired when
//   the session was made; without a DeviceEnrollmentFlow it does nothing.
// - `finished` stays false after a failure or a cancelled pairing.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"

#include "mobile-device-client/Pairing/MobileDevicePairingSession.hpp"

#include <memory>

namespace Wexlo {

class MobileDevicePairingStep : public DeviceEnrollmentPairingStep {
public:
    static const std::string& stepID();

    MobileDevicePairingStep(std::shared_ptr<WexIMDClient::MobileDevicePairingSession> session,
                            DeviceEnrollmentServicesPtr services);

    const std::shared_ptr<WexIMDClient::MobileDevicePairingSession>& session() const { return session_; }

    std::string title() const override;
    std::shared_ptr<WexUI::OnboardingStep> backDestinationStep() const override;
    void updateProperties() override;

private:
    const std::shared_ptr<WexIMDClient::MobileDevicePairingSession> session_;
};

} // namespace Wexlo
