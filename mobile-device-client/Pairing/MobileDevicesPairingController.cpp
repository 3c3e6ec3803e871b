#include "mobile-device-client/Pairing/MobileDevicesPairingController.hpp"

#include "mobile-device-client/Device/MobileDeviceEvent.hpp"
#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Device/MobileDevicePresentation.hpp"
#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "mobile-device-client/Service/WexIMDServiceClientAdapter.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <future>
#include <set>
#include <stdexcept>

namespace WexIMDClient {

using WexFoundation::shortMobileDeviceUDID;

namespace {

constexpr const char* kFullRefreshKey = "";

std::vector<UnpairedMobileDevice> sortedByConnection(const std::map<std::string, UnpairedMobileDevice>& devicesByID) {
    std::vector<UnpairedMobileDevice> devices;
    devices.reserve(devicesByID.size());
    for (const auto& [udid, device] : devicesByID) devices.push_back(device);
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        return a.connectedAt.secondsSinceReferenceDate < b.connectedAt.secondsSinceReferenceDate;
    });
    return devices;
}

} // namespace

std::shared_ptr<MobileDevicesPairingController> MobileDevicesPairingController::make(
    std::optional<platform::xpc::XPCEndpoint> endpoint, Options options) {
    if (!options.sessionOptions.wireless || !options.sessionOptions.unignoreDevice) {
        throw std::invalid_argument("MobileDevicesPairingController needs the sessions' wireless connection and unignoreDevice");
    }
    return std::shared_ptr<MobileDevicesPairingController>(
        new MobileDevicesPairingController(std::move(endpoint), std::move(options)));
}

MobileDevicesPairingController::MobileDevicesPairingController(std::optional<platform::xpc::XPCEndpoint> endpoint,
                                                               Options options)
    : endpoint_(std::move(endpoint)),
      options_([&] {
          if (!options.makeClient) {
              options.makeClient = [](std::optional<platform::xpc::XPCEndpoint> target) {
                  return std::shared_ptr<MobileDeviceServiceClient>(WexIMDServiceClientAdapter::make(std::move(target)));
              };
          }
          return std::move(options);
      }()),
      logger_(mobileDeviceLog().prefixed("MobileDevicesPairingController")),
      // The placeholder client until activation: no endpoint.
      client_(options_.makeClient(std::nullopt)) {}

MobileDevicesPairingController::~MobileDevicesPairingController() {
    if (client_) client_->invalidateTerminatingService(false);
}

std::shared_ptr<MobileDeviceServiceClient> MobileDevicesPairingController::currentClient() const {
    const WexBase::UnfairLockGuard lock(lock_);
    return client_;
}

void MobileDevicesPairingController::activate() {
    std::uint64_t activation = 0;
    {
        const WexBase::UnfairLockGuard lock(lock_);
        if (activated_) return;
        activated_ = true;
        activation = ++activation_;
        // The previous client is released without being invalidated.
        client_ = options_.makeClient(endpoint_);
    }
    changes_.send(Property::activated);
    auto self = shared_from_this();
    WexFoundation::Task<>::start([self, activation] {
        self->subscribeToConnectionEvents(activation);
        try {
            self->refresh();
        } catch (...) {
            // The first refresh fails silently; connection events refresh again.
        }
    });
}

void MobileDevicesPairingController::invalidate() {
    std::shared_ptr<MobileDeviceServiceClient> client;
    {
        const WexBase::UnfairLockGuard lock(lock_);
        if (!activated_) return;
        activated_ = false;
        requestedSubscribeToDeviceConnectionEvents_ = false;
        client = client_;
    }
    logger_.log("Invalidate");
    changes_.send(Property::activated);
    client->invalidateTerminatingService(false);
}

void MobileDevicesPairingController::subscribeToConnectionEvents(std::uint64_t activation) {
    std::shared_ptr<MobileDeviceServiceClient> client;
    {
        const WexBase::UnfairLockGuard lock(lock_);
        // Only for the activation that asked, and only while it lasts, so the
        // flag never outlives an early invalidate().
        if (!activated_ || activation != activation_ || requestedSubscribeToDeviceConnectionEvents_) return;
        requestedSubscribeToDeviceConnectionEvents_ = true;
        client = client_;
    }
    logger_.log("Subscribing to device connection events.");
    auto outcome = std::make_shared<std::promise<std::optional<WexIMD::IMDError>>>();
    auto done = outcome->get_future();
    std::weak_ptr<MobileDevicesPairingController> weakSelf = weak_from_this();
    client->subscribeToDeviceEvents(
        [weakSelf](const std::string& line) {
            platform::dispatch::mainQueue().async([weakSelf, line] {
                if (auto self = weakSelf.lock()) self->handleConnectionEvent(line);
            });
        },
        [outcome](std::optional<WexIMD::IMDError> error) { outcome->set_value(std::move(error)); });
    std::optional<WexIMD::IMDError> error;
    try {
        error = done.get();
    } catch (const std::future_error&) {
        error = WexIMD::IMDError(WexIMD::kWexIMDErrorDomain, 2); // the completion was dropped unanswered
    }
    if (!error) {
        logger_.log("Successfully subscribed to device connection events.");
    } else {
        logger_.errorLog("Error subscribing for device connection events - " +
                         logDescription(IMDClientError(std::move(*error))));
    }
}

void MobileDevicesPairingController::refresh() {
    refreshes_.run(kFullRefreshKey, [this] { performFullRefresh(); });
}

std::vector<MobileDeviceStub> MobileDevicesPairingController::requestStubsFromService() {
    const auto reply = awaitServiceReply(currentClient(), [](auto& client, auto done) { client.deviceList(done); });
    return MobileDeviceStub::stubs(unwrapIMDResponse(WexBase::Value(reply)).responseOrThrow());
}

UnpairedMobileDevice MobileDevicesPairingController::info(const MobileDeviceStub& stub) {
    const auto reply = awaitServiceReply(currentClient(), [&](auto& client, auto done) {
        client.deviceInfoWithUDID(stub.id, false, static_cast<std::uint64_t>(imdConnectionType(stub.connectionType)),
                                  done);
    });
    return UnpairedMobileDevice::fromDeviceInfo(stub.id, stub.connectionType,
                                                unwrapIMDResponse(WexBase::Value(reply)).responseOrThrow(),
                                                WexFoundation::Date::now());
}

void MobileDevicesPairingController::performFullRefresh() {
    const auto listed = requestStubsFromService();
    platform::dispatch::waitOnMain([&] { removeAbsent(listed); });
    for (const auto& stub : listed) {
        try {
            fetchAndStore(stub);
        } catch (const std::exception& error) {
            logger_.errorLog("Error processing stub " + shortMobileDeviceUDID(stub.id) + " - " + logDescription(error));
        }
    }
}

void MobileDevicesPairingController::refreshStub(const MobileDeviceStub& stub) {
    refreshes_.run("udid:" + stub.id, [&] { fetchAndStore(stub); });
}

void MobileDevicesPairingController::fetchAndStore(const MobileDeviceStub& stub) {
    logger_.log("Fetching unpaired info for stub " + shortMobileDeviceUDID(stub.id));
    platform::dispatch::waitOnMain([&] { addOrUpdate(stub); });
    const auto device = info(stub);
    logger_.log("Fetched unpaired info for " + shortMobileDeviceUDID(stub.id) + " (state: " +
                std::string(description(device.pairingState)) + ", connection: " +
                std::string(description(device.connectionType)) + ")");
    platform::dispatch::waitOnMain([&] { addOrUpdate(device); });
}

void MobileDevicesPairingController::startRefreshTask(std::optional<MobileDeviceStub> stub) {
    auto self = shared_from_this();
    WexFoundation::Task<>::start([self, stub = std::move(stub)] {
        try {
            if (stub) {
                self->refreshStub(*stub);
            } else {
                self->refresh();
            }
        } catch (const std::exception& error) {
            self->logger_.errorLog("Refresh task failed - " + logDescription(error));
        }
    });
}

std::shared_ptr<MobileDevicePairingSession> MobileDevicesPairingController::pairingSession(
    const UnpairedMobileDevice& device) const {
    return MobileDevicePairingSession::make(device, currentClient()->makeSibling(), options_.sessionOptions);
}

// MARK: - Lists (main queue)

std::map<std::string, MobileDeviceStub> MobileDevicesPairingController::stubs() const {
    const WexBase::UnfairLockGuard lock(lock_);
    return stubs_;
}

std::map<std::string, UnpairedMobileDevice> MobileDevicesPairingController::devicesByID() const {
    const WexBase::UnfairLockGuard lock(lock_);
    return devicesByID_;
}

std::vector<UnpairedMobileDevice> MobileDevicesPairingController::devices() const {
    const WexBase::UnfairLockGuard lock(lock_);
    return devices_;
}

bool MobileDevicesPairingController::activated() const {
    const WexBase::UnfairLockGuard lock(lock_);
    return activated_;
}

void MobileDevicesPairingController::storeDevices(std::map<std::string, UnpairedMobileDevice> devicesByID) {
    bool devicesChanged = false;
    {
        const WexBase::UnfairLockGuard lock(lock_);
        devicesByID_ = std::move(devicesByID);
        auto sorted = sortedByConnection(devicesByID_);
        devicesChanged = sorted != devices_;
        devices_ = std::move(sorted);
    }
    changes_.send(Property::devicesByID);
    if (devicesChanged) changes_.send(Property::devices);
}

void MobileDevicesPairingController::addOrUpdate(const MobileDeviceStub& stub) {
    bool added = false;
    {
        const WexBase::UnfairLockGuard lock(lock_);
        added = stubs_.insert_or_assign(stub.id, stub).second;
    }
    changes_.send(Property::stubs);
    if (added) onStubAddedSubject_.send(stub);
}

void MobileDevicesPairingController::addOrUpdate(const UnpairedMobileDevice& device) {
    // Paired devices stay listed with their state: the user may pick one to
    // troubleshoot its pairing.
    auto devicesByID = this->devicesByID();
    std::optional<UnpairedMobileDevice> old;
    if (const auto found = devicesByID.find(device.id); found != devicesByID.end()) old = found->second;
    devicesByID.insert_or_assign(device.id, device);
    storeDevices(std::move(devicesByID));
    if (old) {
        onDeviceUpdatedSubject_.send({*old, device});
    } else {
        onDeviceAddedSubject_.send(device);
    }
}

void MobileDevicesPairingController::removeAbsent(const std::vector<MobileDeviceStub>& listed) {
    std::set<std::string> present;
    for (const auto& stub : listed) present.insert(stub.id);
    std::set<std::string> absent;
    {
        const WexBase::UnfairLockGuard lock(lock_);
        for (const auto& [udid, stub] : stubs_) {
            if (!present.contains(udid)) absent.insert(udid);
        }
        for (const auto& [udid, device] : devicesByID_) {
            if (!present.contains(udid)) absent.insert(udid);
        }
    }
    for (const auto& udid : absent) remove(udid, RemoveStub::yes);
}

void MobileDevicesPairingController::remove(const std::string& udid, RemoveStub removeStub) {
    bool hadStub = false;
    std::optional<UnpairedMobileDevice> removed;
    std::map<std::string, UnpairedMobileDevice> devicesByID;
    {
        const WexBase::UnfairLockGuard lock(lock_);
        hadStub = removeStub == RemoveStub::yes && stubs_.erase(udid) > 0;
        if (const auto found = devicesByID_.find(udid); found != devicesByID_.end()) removed = found->second;
        devicesByID = devicesByID_;
    }
    if (hadStub) changes_.send(Property::stubs);
    if (!removed) return;
    devicesByID.erase(udid);
    storeDevices(std::move(devicesByID));
    onDeviceRemovedSubject_.send(*removed);
}

void MobileDevicesPairingController::handleConnectionEvent(const std::string& line) {
    MobileDeviceEvent event;
    try {
        event = MobileDeviceEvent::fromEventString(line);
    } catch (const std::exception& error) {
        logger_.errorLog("Error handling connection event - " + logDescription(error) + ".");
        return;
    }
    logger_.log("Connection event: " + event.description());
    if (event.type == MobileDeviceEvent::EventType::disconnected) {
        setConnected(false, event.udid);
        return;
    }
    setConnected(true, event.udid);
    std::optional<MobileDeviceStub> stub;
    {
        const WexBase::UnfairLockGuard lock(lock_);
        if (const auto found = stubs_.find(event.udid); found != stubs_.end()) stub = found->second;
    }
    if (stub) {
        logger_.log("Found stub for " + shortMobileDeviceUDID(event.udid) + ", doing localized refresh");
    } else {
        logger_.log("Stub not found for " + shortMobileDeviceUDID(event.udid) + ", triggering full refresh");
    }
    startRefreshTask(std::move(stub));
}

void MobileDevicesPairingController::setConnected(bool connected, const std::string& udid) {
    auto devicesByID = this->devicesByID();
    const auto found = devicesByID.find(udid);
    const bool hasStub = stubs().contains(udid);
    if (found == devicesByID.end() && (connected || !hasStub)) {
        logger_.log(std::string("Ignoring ") + (connected ? "connection" : "disconnection") +
                    " event for device we're not aware of: " + shortMobileDeviceUDID(udid));
        return;
    }
    if (!connected) {
        // Unplugged: it can no longer be paired, so it leaves the list.
        remove(udid, RemoveStub::yes);
        return;
    }
    auto changed = found->second;
    changed.isConnected = true;
    if (!(changed == found->second)) changed.lastUpdatedAt = WexFoundation::Date::now();
    found->second = std::move(changed);
    storeDevices(std::move(devicesByID));
}

} // namespace WexIMDClient
