#pragma once

// The iPhones, iPads and Watches attached to this computer that can be paired
// with it, for the device enrollment of the settings application.
//
// activate() makes a client of the mobile-device service (bound to the
// endpoint given, else the service by name), subscribes to its device
// connection events and lists the attached devices with each one's
// information; events keep the list current. pairingSession() makes the
// session that pairs the device the user picked; nothing pairs otherwise
// (the information server never pairs).
//
// GUARANTEES
// - Every change of the lists and every value sent on a publisher happens on
//   the main queue, after the lists were updated; readers may call the
//   getters from any thread (they copy).
// - `devices` is `devicesByID` sorted by connectedAt (earliest first; ties
//   by UDID), each with its pairing state (paired ones too). A device that
//   was unplugged (a disconnection event, or missing from a full refresh's
//   list) is removed and sent on onDeviceRemoved.
// - Refreshes that overlap are merged: a refresh asked for while one of the
//   same kind runs waits for one follow-up run (per UDID for the refresh of
//   one device).
// - One subscription per activation: invalidate() clears it, and a start-up
//   task that runs after an early invalidate() leaves it cleared, so the next
//   activation subscribes again.
// - Requests block a worker thread, never the main queue. refresh() blocks its
//   caller: do not call it on the main queue.
//
//   auto controller = MobileDevicesPairingController::make(endpoint, {.sessionOptions = {.wireless = wireless, .unignoreDevice = unignore}});
//   controller->activate();
//   auto token = controller->onDeviceAdded().sink([](const UnpairedMobileDevice& device) { show(device); });
//   auto session = controller->pairingSession(controller->devices().front());

#include "mobile-device-client/Device/MobileDeviceStub.hpp"
#include "mobile-device-client/Device/UnpairedMobileDevice.hpp"
#include "mobile-device-client/Pairing/MobileDevicePairingSession.hpp"
#include "mobile-device-client/Pairing/RefreshCoalescer.hpp"
#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/xpc/XPCEndpoint.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexIMDClient {

struct MobileDevicesPairingControllerOptions {
    // Makes the controller's service client; WexIMDServiceClientAdapter::make when empty.
    std::function<std::shared_ptr<MobileDeviceServiceClient>(std::optional<platform::xpc::XPCEndpoint>)> makeClient;
    // Handed to every pairing session; its required collaborators are required here.
    MobileDevicePairingSessionOptions sessionOptions;
};

class MobileDevicesPairingController : public std::enable_shared_from_this<MobileDevicesPairingController> {
public:
    using Options = MobileDevicesPairingControllerOptions;
    using DeviceUpdate = std::pair<UnpairedMobileDevice, UnpairedMobileDevice>; // old, new
    // The observable property that changed.
    enum class Property { stubs, devicesByID, devices, activated };

    // Makes no request. Throws std::invalid_argument when the session
    // options lack a required collaborator.
    static std::shared_ptr<MobileDevicesPairingController> make(std::optional<platform::xpc::XPCEndpoint> endpoint,
                                                                Options options);
    // Invalidates the current client without terminating the service.
    ~MobileDevicesPairingController();
    MobileDevicesPairingController(const MobileDevicesPairingController&) = delete;
    MobileDevicesPairingController& operator=(const MobileDevicesPairingController&) = delete;

    // Does nothing while active.
    void activate();
    // Does nothing while inactive. Running refreshes finish; lists stay.
    void invalidate();
    // One full refresh with the current client (merged with one under way).
    // Throws the device list's error (nothing changes then).
    void refresh();
    // A session for device with a client of its own on the same service.
    std::shared_ptr<MobileDevicePairingSession> pairingSession(const UnpairedMobileDevice& device) const;

    std::map<std::string, MobileDeviceStub> stubs() const;
    std::map<std::string, UnpairedMobileDevice> devicesByID() const;
    std::vector<UnpairedMobileDevice> devices() const;
    bool activated() const;
    std::optional<platform::xpc::XPCEndpoint> endpoint() const { return endpoint_; }

    WexFoundation::Publisher<Property> changes() const { return changes_.publisher(); }
    WexFoundation::Publisher<UnpairedMobileDevice> onDeviceAdded() const { return onDeviceAddedSubject_.publisher(); }
    WexFoundation::Publisher<DeviceUpdate> onDeviceUpdated() const { return onDeviceUpdatedSubject_.publisher(); }
    WexFoundation::Publisher<UnpairedMobileDevice> onDeviceRemoved() const { return onDeviceRemovedSubject_.publisher(); }
    WexFoundation::Publisher<MobileDeviceStub> onStubAdded() const { return onStubAddedSubject_.publisher(); }

private:
    MobileDevicesPairingController(std::optional<platform::xpc::XPCEndpoint> endpoint, Options options);

    std::shared_ptr<MobileDeviceServiceClient> currentClient() const;
    void subscribeToConnectionEvents(std::uint64_t activation);
    std::vector<MobileDeviceStub> requestStubsFromService();
    UnpairedMobileDevice info(const MobileDeviceStub& stub);
    void performFullRefresh();
    void refreshStub(const MobileDeviceStub& stub);
    // Steps 1 to 4 of a refresh of one stub; throws the information's error.
    void fetchAndStore(const MobileDeviceStub& stub);
    void startRefreshTask(std::optional<MobileDeviceStub> stub);

    // On the main queue.
    void addOrUpdate(const MobileDeviceStub& stub);
    void addOrUpdate(const UnpairedMobileDevice& device);
    void removeAbsent(const std::vector<MobileDeviceStub>& listed);
    // Drops the device (sent on onDeviceRemoved) and, when asked, its stub.
    enum class RemoveStub { no, yes };
    void remove(const std::string& udid, RemoveStub removeStub);
    void handleConnectionEvent(const std::string& line);
    void setConnected(bool connected, const std::string& udid);
    // Stores devicesByID, recomputes devices and tells the observers.
    void storeDevices(std::map<std::string, UnpairedMobileDevice> devicesByID);

    const std::optional<platform::xpc::XPCEndpoint> endpoint_;
    const Options options_;
    const WexFoundation::DiskLog logger_;
    RefreshCoalescer refreshes_;

    mutable WexBase::UnfairLock lock_;
    std::shared_ptr<MobileDeviceServiceClient> client_ WEX_GUARDED_BY(lock_);
    bool activated_ WEX_GUARDED_BY(lock_) = false;
    std::uint64_t activation_ WEX_GUARDED_BY(lock_) = 0;  // counts activations
    bool requestedSubscribeToDeviceConnectionEvents_ WEX_GUARDED_BY(lock_) = false;
    std::map<std::string, MobileDeviceStub> stubs_ WEX_GUARDED_BY(lock_);
    std::map<std::string, UnpairedMobileDevice> devicesByID_ WEX_GUARDED_BY(lock_);
    std::vector<UnpairedMobileDevice> devices_ WEX_GUARDED_BY(lock_);

    WexFoundation::Subject<Property> changes_;
    WexFoundation::Subject<UnpairedMobileDevice> onDeviceAddedSubject_;
    WexFoundation::Subject<DeviceUpdate> onDeviceUpdatedSubject_;
    WexFoundation::Subject<UnpairedMobileDevice> onDeviceRemovedSubject_;
    WexFoundation::Subject<MobileDeviceStub> onStubAddedSubject_;
};

} // namespace WexIMDClient
