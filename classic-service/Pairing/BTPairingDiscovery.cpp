/*
 * Runs an inquiry for a pairing session and turns the devices it finds into records. Calls and
 * reports are brought to the main queue, so the fields need no lock. activated_ marks a running
 * search: activate() sets it, stopInquiry() clears it, and a found device is passed on only while
 * it is set. A failed start and an inquiry that ends with an error both reach the session through
 * inquiryFailed.
 */
#include "classic-service/Pairing/BTPairingDiscovery.hpp"

#include "classic-service/Integration/BTClassicIntegration.hpp"
#include "classic-service/Peers/IOBluetoothDevice.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"
#include "classic-service/Server/BTClassicXPCServer.hpp"

#include "WexClassic/Records/LogPrivacy.hpp"
#include "WexClassic/Subsystem.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace ClassicPeerAgent {

namespace {

using platform::bluetooth::classic::InquiryStartError;
using platform::bluetooth::classic::InquiryStatus;
using platform::dispatch::mainQueue;
using platform::dispatch::postToMain;

// Seconds of one inquiry, and its search type: classic and LE devices together.
constexpr std::uint32_t kInquiryLength = 30;
constexpr std::uint32_t kSearchType = 3;

// A found device as log lines may show it: its shortened address only.
std::string describe(const platform::bluetooth::BluezDevice& device) {
    if (!device.address) return "device without address";
    const auto& bytes = device.address->bytes();
    return "device " + WexClassic::privateAddress(WexBase::Data(bytes.begin(), bytes.end()));
}

} // namespace

// The private tag leaves this as the way to get an object, so it is owned by a shared pointer and
// weak_from_this() works in the methods below.
std::shared_ptr<BTPairingDiscovery> BTPairingDiscovery::make(const std::shared_ptr<BTClassicXPCServer>& server) {
    return std::make_shared<BTPairingDiscovery>(PrivateTag{}, server);
}

// Copies out the two parts it needs and keeps no hold on the server itself.
BTPairingDiscovery::BTPairingDiscovery(PrivateTag, const std::shared_ptr<BTClassicXPCServer>& server)
    : logger_(WexClassic::subsystemName(), "BTPairingDiscovery"),
      integration_(server->integration()),
      pairing_(server->pairingBackend()) {}

// Nothing else holds this object now, so its fields are this thread's.
BTPairingDiscovery::~BTPairingDiscovery() { stopInquiry(); }

// The session calls these two on the main queue, where they act at once.
void BTPairingDiscovery::activate() {
    if (!mainQueue().isCurrent()) {
        return postToMain(weak_from_this(), [](BTPairingDiscovery& self) { self.activate(); });
    }
    // A repeated call is ignored, so one search cannot be started twice.
    if (activated_) return;
    activated_ = true;
    logger_.debug("activate()");
    // The inquiry is made once and kept, so activating again after invalidate() starts the same
    // object.
    if (!inquiry_ && pairing_) {
        inquiry_ = pairing_->makeInquiry();
        if (inquiry_) inquiry_->setDelegate(weak_from_this());
    }
    // Stays notReady when there is no inquiry to start, so that case and a thrown start error
    // share the failure path below.
    auto status = InquiryStatus::notReady;
    if (inquiry_) {
        inquiry_->setInquiryLength(kInquiryLength);
        inquiry_->setSearchType(kSearchType);
        try {
            inquiry_->start();
            // A started inquiry leaves here; the lines after the block are for failures.
            return;
        } catch (const InquiryStartError& error) {
            status = error.status();
        }
    }
    // Stays activated: the session activates its search once.
    logger_.error("Inquiry failed to start with error code: " + std::to_string(rawValue(status)));
    if (inquiryFailed) inquiryFailed(status);
}

void BTPairingDiscovery::invalidate() {
    if (!mainQueue().isCurrent()) {
        return postToMain(weak_from_this(), [](BTPairingDiscovery& self) { self.stopInquiry(); });
    }
    stopInquiry();
}

// Called directly by the destructor, because invalidate() on another thread would post with a weak
// pointer that has already expired, and the inquiry would keep running.
void BTPairingDiscovery::stopInquiry() {
    if (!activated_) return;
    // Cleared before stop(), so a report handled from then on is dropped, and a second stop does
    // nothing.
    activated_ = false;
    logger_.debug("invalidate()");
    if (inquiry_) inquiry_->stop();
}

void BTPairingDiscovery::deviceInquiryStarted() {
    postToMain(weak_from_this(), [](BTPairingDiscovery& self) { self.logger_.debug("deviceInquiryStarted(_:)"); });
}

void BTPairingDiscovery::deviceInquiryDeviceFound(const platform::bluetooth::BluezDevice& device) {
    // The device is captured by value, since the reference may not outlive this call.
    postToMain(weak_from_this(), [device](BTPairingDiscovery& self) { self.reportFound(device); });
}

void BTPairingDiscovery::deviceInquiryComplete(InquiryStatus status, bool aborted) {
    postToMain(weak_from_this(), [status, aborted](BTPairingDiscovery& self) { self.complete(status, aborted); });
}

void BTPairingDiscovery::reportFound(const platform::bluetooth::BluezDevice& device) {
    // A report that was on its way when the search was stopped.
    if (!activated_) return;
    logger_.debug("deviceInquiryDeviceFound(_:device:) " + describe(device));
    const auto manager = integration_ ? integration_->manager() : nullptr;
    std::optional<WexClassic::BluetoothClassicDeviceData> record;
    // A missing integration, a missing manager and a device the manager makes no record for end
    // alike: a fault is logged and the session hears nothing.
    if (manager) record = manager->deviceDataForDevice(IOBluetoothDevice(manager->backend(), device));
    if (!record) {
        logger_.fault("Failed to produce device data for device: " + describe(device));
        return;
    }
    if (deviceFound) deviceFound(*record);
}

// The status is tested first: success with the aborted flag set still counts as completed. An
// abort, shown by either the status or the flag, is logged but not passed to inquiryFailed, so the
// session does not report it as an error.
void BTPairingDiscovery::complete(InquiryStatus status, bool aborted) {
    if (status == InquiryStatus::success) {
        logger_.debug("Inquiry completed");
    } else if (status == InquiryStatus::aborted || aborted) {
        logger_.debug("Inquiry aborted");
    } else {
        logger_.error("Inquiry completed with error code: " + std::to_string(rawValue(status)));
        if (inquiryFailed) inquiryFailed(status);
    }
}

} // namespace ClassicPeerAgent
