#pragma once

// The device search of one pairing session: a single 30-second inquiry for
// classic and LE devices whose found devices become records of the classic
// manager wrapper and reach the session through deviceFound; an inquiry that
// does not start or ends badly reaches it through inquiryFailed.
//
// GUARANTEES
// - Everything happens on the main queue: activate() and invalidate() called
//   on another thread are moved there, and so are the inquiry's reports. The
//   handlers run on the main queue; set them there.
// - activate() starts one inquiry until invalidate(); invalidate() stops it
//   once, and destroying the object invalidates it.
// - No device reaches deviceFound after invalidate() (a report still on its
//   way is dropped), as with a stopped inquiry nothing more is found.
// - No inquiry (no pairing backend, or it makes none) counts as one that did
//   not start: inquiryFailed with InquiryStatus::notReady.
// - Log lines carry a device's shortened address, never its name.
//
//   auto discovery = BTPairingDiscovery::make(server);
//   discovery->deviceFound = [session](const auto& record) { session->report(record); };
//   discovery->inquiryFailed = [session](InquiryStatus status) { session->fail(status); };
//   discovery->activate();
//   ...
//   discovery->invalidate();

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "platform/bluetooth/classic/ClassicPairingBackend.hpp"
#include "platform/bluetooth/classic/DeviceInquiry.hpp"
#include "platform/log/Logger.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace ClassicPeerAgent {

class BTClassicIntegration;
class BTClassicXPCServer;

class BTPairingDiscovery final : public platform::bluetooth::classic::DeviceInquiryDelegate,
                                 public std::enable_shared_from_this<BTPairingDiscovery> {
    struct PrivateTag {};

public:
    // Takes the server's integration and pairing backend; the main queue is
    // the one in force now.
    static std::shared_ptr<BTPairingDiscovery> make(const std::shared_ptr<BTClassicXPCServer>& server);
    BTPairingDiscovery(PrivateTag, const std::shared_ptr<BTClassicXPCServer>& server);
    ~BTPairingDiscovery() override;

    BTPairingDiscovery(const BTPairingDiscovery&) = delete;
    BTPairingDiscovery& operator=(const BTPairingDiscovery&) = delete;

    void activate();
    void invalidate();
    // Main queue only.
    bool isActivated() const { return activated_; }

    // Empty until the session sets them; main queue only.
    std::function<void(const WexClassic::BluetoothClassicDeviceData&)> deviceFound;
    // An inquiry that did not start (its start error's status) or ended
    // with an error.
    std::function<void(platform::bluetooth::classic::InquiryStatus status)> inquiryFailed;

    // The inquiry's reports.
    void deviceInquiryStarted() override;
    void deviceInquiryDeviceFound(const platform::bluetooth::BluezDevice& device) override;
    void deviceInquiryComplete(platform::bluetooth::classic::InquiryStatus status, bool aborted) override;

private:
    void stopInquiry();
    void reportFound(const platform::bluetooth::BluezDevice& device);
    void complete(platform::bluetooth::classic::InquiryStatus status, bool aborted);

    const platform::log::Logger logger_;
    const std::shared_ptr<BTClassicIntegration> integration_;
    const std::shared_ptr<platform::bluetooth::classic::ClassicPairingBackend> pairing_;
    // Main queue only.
    bool activated_ = false;
    std::shared_ptr<platform::bluetooth::classic::DeviceInquiry> inquiry_;
};

} // namespace ClassicPeerAgent
