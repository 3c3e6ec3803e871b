// The pairing server: the only server that pairs.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMD::Testing {
namespace {

class PairingServer : public ServerFixture {
protected:
    FakeDevice unpairedPhone() {
        auto phone = FakeDevice::iPhone(kPhoneUDID);
        phone.hasPairRecord = false;
        const std::string key = makeTestDevicePublicKeyPEM();
        phone.domains[""]["DevicePublicKey"] = IMDValue(WexBase::Data(key.begin(), key.end()));
        return phone;
    }
};

TEST_F(PairingServer, PairingStoresARecordAndUnpairingRemovesIt) {
    usbmuxd_->addDevice(unpairedPhone());

    const auto paired = run(kWexIMDRunnerPairing, {kIMDPairingServerActionPair, kPhoneUDID});
    ASSERT_EQ(paired.process.exitStatus, 0) << paired.process.standardError;
    EXPECT_EQ(paired.response(), IMDValue(IMDValue::Dictionary{{"PairingState", IMDValue(4)}}));
    EXPECT_EQ(IMDValueFind(*paired.reply, "deviceID"), nullptr);
    EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "Pair"), 1);
    EXPECT_TRUE(usbmuxd_->device(kPhoneUDID).hasPairRecord);
    // The log names the device by its short identifier only.
    EXPECT_EQ(paired.process.standardError.find(kPhoneUDID), std::string::npos);
    EXPECT_NE(paired.process.standardError.find("Requested action pair for device 001A2B3C4D5E6F70"), std::string::npos);

    const auto unpaired = run(kWexIMDRunnerPairing, {kIMDPairingServerActionUnpair, kPhoneUDID});
    EXPECT_EQ(unpaired.process.exitStatus, 0);
    EXPECT_EQ(unpaired.response(), IMDValue(IMDValue::Dictionary{{"PairingState", IMDValue(5)}}));
    EXPECT_FALSE(usbmuxd_->device(kPhoneUDID).hasPairRecord);
}

TEST_F(PairingServer, PendingTrustDialogAnswersTheWaitingState) {
    auto phone = unpairedPhone();
    phone.pairError = "PairingDialogResponsePending";
    usbmuxd_->addDevice(phone);
    const auto result = run(kWexIMDRunnerPairing, {kIMDPairingServerActionPair, kPhoneUDID});
    ASSERT_EQ(result.process.exitStatus, 237);
    EXPECT_EQ(result.response(), IMDValue(IMDValue::Dictionary{{"PairingState", IMDValue(1)}}));
    EXPECT_FALSE(usbmuxd_->device(kPhoneUDID).hasPairRecord);
}

TEST_F(PairingServer, BadRequests) {
    const auto unsupported = run(kWexIMDRunnerPairing, {"trust", kPhoneUDID});
    EXPECT_EQ(unsupported.process.exitStatus, 1);
    EXPECT_EQ(unsupported.error()->code, 5);
    EXPECT_EQ(unsupported.error()->failureReason(), "Unsupported action");

    const auto missing = run(kWexIMDRunnerPairing, {kIMDPairingServerActionPair});
    EXPECT_EQ(missing.process.exitStatus, 1);
    EXPECT_EQ(missing.error()->failureReason(), "Action and device UDID must be provided.");

    const auto gone = run(kWexIMDRunnerPairing, {kIMDPairingServerActionPair, kPhoneUDID});
    EXPECT_EQ(gone.process.exitStatus, 253);
    EXPECT_EQ(gone.error()->domain, kIMDDeviceErrorDomain);
}

} // namespace
} // namespace WexIMD::Testing
