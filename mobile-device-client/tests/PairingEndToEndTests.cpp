// One pairing through the real mobile-device service and server tool
// against the fake usbmuxd: the trust dialog is pending at the first request
// and accepted at the second; the device is then told to accept this computer
// over Wi-Fi under the identifier the pairing gave it.

#include "mobile-device-client/Pairing/MobileDevicePairingSession.hpp"
#include "mobile-device-client/Service/WexIMDServiceClientAdapter.hpp"

#include "RealServiceEnvironment.hpp"
#include "ScriptedServiceClient.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;

constexpr const char* kEndToEndPhoneUDID = "00008030-0000000000000E2E";

TEST(PairingEndToEnd, PendingDialogThenPairedAndWiFiEnabledWithTheMultiplexersIdentifier) {
    CapturedMobileDeviceLog log;
    WexTesting::TemporaryFolder folder;
    WexIMD::Testing::FakeUsbmuxd usbmuxd(folder.path() / "usbmuxd.sock");
    auto phone = WexIMD::Testing::FakeDevice::iPhone(kEndToEndPhoneUDID);
    phone.hasPairRecord = false;
    const std::string key = WexIMD::Testing::makeTestDevicePublicKeyPEM();
    phone.domains[""]["DevicePublicKey"] = WexBase::Value(WexBase::Data(key.begin(), key.end()));
    phone.pairErrorSequence = {"PairingDialogResponsePending"};
    usbmuxd.addDevice(phone);

    // This process asks the same fake for its host identifier.
    RealServiceEnvironment bus(folder.path(), usbmuxd);

    const auto suite = platform::defaults::Defaults::open(IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    auto wireless = std::make_shared<IMDWirelessConnection>(IMDWirelessConnectionOptions{.defaults = suite.get()});
    const UnpairedMobileDevice device{.id = kEndToEndPhoneUDID,
                                      .connectionType = MobileDeviceConnectionType::USB,
                                      .name = "Test iPhone",
                                      .deviceClass = WexFoundation::MobileDeviceClass("iPhone"),
                                      .pairingState = MobileDevicePairingState::unpaired};
    auto session = MobileDevicePairingSession::make(
        device, WexIMDServiceClientAdapter::make(std::nullopt),
        {.wireless = wireless, .unignoreDevice = [](const std::string&, const auto&) { return false; }});

    auto events = session->pair();
    std::vector<std::string> names;
    std::optional<MobileDevicePairingSession::Event> last;
    bool timedOut = false;
    while (auto event = nextWithin(events, &timedOut, std::chrono::seconds(60))) {
        names.emplace_back(event->caseName());
        last = std::move(event);
    }
    ASSERT_FALSE(timedOut);
    ASSERT_EQ(names, (std::vector<std::string>{"waitingForDialogResponse", "enablingWiFiConnection", "paired"}))
        << (last && last->get<MobileDevicePairingSession::Event::Failure>()
                ? LodoFoundation::describe(last->get<MobileDevicePairingSession::Event::Failure>()->error)
                : std::string());
    const auto* paired = last->get<MobileDevicePairingSession::Event::Paired>();
    EXPECT_EQ(paired->device.id, kEndToEndPhoneUDID);
    EXPECT_TRUE(paired->warnings.empty());
    EXPECT_TRUE(session->finishedPairingSuccessfully());
    EXPECT_EQ(usbmuxd.count(kEndToEndPhoneUDID, "Pair"), 2);
    EXPECT_TRUE(usbmuxd.device(kEndToEndPhoneUDID).hasPairRecord);

    // The identifier the device knows this computer by is the one in the
    // pair record it was given: the multiplexer's. That is what Wi-Fi
    // enabling wrote, and what this computer keeps.
    std::optional<std::string> systemBUID;
    for (const auto& request : usbmuxd.requests(kEndToEndPhoneUDID)) {
        const auto* name = request.find("Name");
        const auto* record = request.find("PairRecord");
        if (name && *name == WexBase::Value("Pair") && record && record->dictionaryValue()) {
            if (const auto* buid = record->dictionaryValue()->find("SystemBUID"); buid && buid->stringValue()) {
                systemBUID = *buid->stringValue();
            }
        }
    }
    ASSERT_TRUE(systemBUID);
    const auto wirelessDomain = usbmuxd.device(kEndToEndPhoneUDID).domains.at("com.apple.mobile.wireless_lockdown");
    EXPECT_EQ(wirelessDomain.find("WirelessBuddyID") ? *wirelessDomain.find("WirelessBuddyID") : WexBase::Value(),
              WexBase::Value(*systemBUID));
    EXPECT_EQ(suite->stringForKey("WirelessBuddyID"), systemBUID);
    EXPECT_EQ(log.count(*systemBUID), 0u) << "the identifier is never logged whole";

    session.reset();
    EXPECT_TRUE(bus.stop());
}

} // namespace
} // namespace WexIMDClient
