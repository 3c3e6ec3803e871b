#pragma once

// What the mobile enrollment tests pair against: a scripted mobile-device
// service client, the sessions' collaborators (a manual clock that a pump
// moves whenever a pause waits, and a wireless connection over a buddy
// identifier suite in a temporary folder) and the options that hand them
// to a pairing controller.

#include "mobile-device-client/Pairing/MobileDevicesPairingController.hpp"
#include "mobile-device-client/tests/ReplyTestSupport.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "platform/defaults/Defaults.hpp"

#include "testing/TemporaryFolder.hpp"

#include <memory>
#include <optional>
#include <string>

namespace EnrollmentTesting {

// This computer's wireless buddy identifier in the tests.
inline constexpr const char* kLocalBuddy = "11111111-2222-3333-4444-555555555555";

struct MobilePairingService {
    WexIMDClient::MobileDevicePairingSessionOptions sessionOptions() {
        return {.clock = &clock, .wireless = wireless, .unignoreDevice = [](const std::string&, const auto&) { return false; }};
    }
    // Every client the controller makes is the scripted one.
    WexIMDClient::MobileDevicesPairingController::Options controllerOptions() {
        return {.makeClient = [client = client](std::optional<platform::xpc::XPCEndpoint>) { return client; },
                .sessionOptions = sessionOptions()};
    }

    platform::dispatch::ManualClock clock;
    WexIMDClient::Testing::ClockPump pump{clock};
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> suite =
        platform::defaults::Defaults::open(WexIMDClient::IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    std::shared_ptr<WexIMDClient::IMDWirelessConnection> wireless = std::make_shared<WexIMDClient::IMDWirelessConnection>(
        WexIMDClient::IMDWirelessConnectionOptions{.defaults = suite.get(), .systemBUID = [] { return std::optional<std::string>(kLocalBuddy); }});
    std::shared_ptr<WexIMDClient::Testing::ScriptedServiceClient> client =
        std::make_shared<WexIMDClient::Testing::ScriptedServiceClient>();
};

} // namespace EnrollmentTesting
