#include "WexIMD/ServiceClient/WexIMDServiceClient.hpp"

#include "WexIMD/ServiceClient/WexIMDServiceProtocol.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Runner/IMDSecurity.hpp"
#include "WexIMD/Source/Runner/IMDServerRunner.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"
#include "platform/log/Logger.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "wexlo/BuildSettings.hpp"

#include <fmt/format.h>

#include <utility>

namespace WexIMD {

using namespace platform::xpc;

namespace {

constexpr std::chrono::seconds kDefaultTimeout{10};
constexpr std::chrono::seconds kPairingTimeout{20};

const platform::log::Logger& clientLog() {
    static const platform::log::Logger log(std::string(wexlo::build::vendorPrefix) + ".WexIMD", "WexIMDServiceClient");
    return log;
}

IMDError errorOf(const XPCError& error) {
    return IMDError(XPCError::domainName(), static_cast<std::int64_t>(error.errorCode()),
                    {{"NSLocalizedDescription", IMDValue(std::string(error.what()))}});
}

IMDValue::Dictionary errorReply(const IMDError& error) { return IMDClientErrorResponse(error); }

std::string connectionTypeText(std::uint64_t connectionType) { return fmt::format("{}", connectionType); }

} // namespace

std::shared_ptr<WexIMDServiceClient> WexIMDServiceClient::make(std::optional<XPCEndpoint> endpoint,
                                                               std::optional<platform::dispatch::DispatchQueue> queue) {
    auto callbackQueue = queue ? *queue : platform::dispatch::DispatchQueue("WexIMDServiceClient");
    return std::shared_ptr<WexIMDServiceClient>(new WexIMDServiceClient(std::move(endpoint), std::move(callbackQueue)));
}

std::shared_ptr<WexIMDServiceClient> WexIMDServiceClient::makeWithQueue(platform::dispatch::DispatchQueue queue) {
    return make(std::nullopt, std::move(queue));
}

std::shared_ptr<WexIMDServiceClient> WexIMDServiceClient::makeWithClient(const WexIMDServiceClient& other) {
    return make(other.endpoint_, other.callbackQueue_);
}

WexIMDServiceClient::WexIMDServiceClient(std::optional<XPCEndpoint> endpoint, platform::dispatch::DispatchQueue queue)
    : endpoint_(std::move(endpoint)), callbackQueue_(std::move(queue)) {}

WexIMDServiceClient::~WexIMDServiceClient() {
    clientLog().debug("deinit");
    std::shared_ptr<XPCClient> connection;
    WexBase::Cancellable observation;
    {
        WexBase::UnfairLockGuard lock(connectionLock_);
        observation = std::move(stateObservation_);
        connection = std::move(connection_);
    }
    observation.cancel();
    if (connection) connection->invalidate();
}

void WexIMDServiceClient::invalidate() { invalidateTerminatingService(false); }

void WexIMDServiceClient::invalidateTerminatingService(bool terminateService) {
    // The connection is taken out under the lock and ended outside it, so
    // nothing it calls can reach this client while the lock is held.
    std::shared_ptr<XPCClient> connection;
    WexBase::Cancellable observation;
    {
        WexBase::UnfairLockGuard lock(connectionLock_);
        observation = std::move(stateObservation_);
        connection = std::move(connection_);
    }
    if (terminateService && connection) {
        if (auto service = connection->serviceObject()) service->send(kWexIMDTerminateMember, {});
    }
    {
        WexBase::UnfairLockGuard handlers(handlerLock_);
        eventHandler_ = nullptr;
    }
    observation.cancel();
    if (connection) connection->invalidate();
}

std::shared_ptr<XPCClient> WexIMDServiceClient::ensureConnection() {
    WexBase::UnfairLockGuard lock(connectionLock_);
    if (connection_) return connection_;
    clientLog().notice("Creating service connection.");

    // The service's callbacks hold the client weakly: a service never keeps
    // a released client alive.
    std::weak_ptr<WexIMDServiceClient> weakSelf = weak_from_this();
    auto callbacks = std::make_shared<XPCExportedObject>();
    callbacks->handleOneWay(kWexIMDDeviceEventMember, [weakSelf](const XPCMessage& message) {
        const auto line = message.argument(0).stringValue();
        if (auto self = weakSelf.lock(); self && line) self->receiveDeviceEvent(*line);
    });
    callbacks->handleOneWay(kWexIMDResourceLimitMember, [weakSelf](const XPCMessage& message) {
        const auto uptime = message.argument(0).doubleValue();
        if (auto self = weakSelf.lock(); self && uptime) self->receiveResourceLimit(*uptime);
    });

    const auto service = endpoint_ ? BusServiceAddress::endpoint(*endpoint_)
                                   : BusServiceAddress::xpcService(kWexIMDServiceName);
    auto connection = std::make_shared<XPCClient>(
        service, XPCClient::Options{.reconnectAutomatically = true, .clientObject = callbacks, .queue = callbackQueue_});
    connection->setCodeSigningRequirement(IMDSecurityServiceCodeSigningRequirement());

    // The service lost its subscriptions when it ended: once connected to a
    // new instance, subscribe again.
    auto previous = std::make_shared<XPCConnectionState>(XPCConnectionState::notConnected);
    stateObservation_ = connection->observeState([weakSelf, previous](XPCConnectionState state) {
        const auto before = std::exchange(*previous, state);
        if (state == XPCConnectionState::disconnected) clientLog().error("Connection interrupted.");
        if (state != XPCConnectionState::connected || before == XPCConnectionState::notConnected) return;
        if (auto self = weakSelf.lock()) self->resubscribeToDeviceEventsIfNeeded();
    });
    connection_ = connection;
    return connection;
}

void WexIMDServiceClient::performWithServiceObject(
    const std::function<void(std::optional<XPCRemoteObject>, std::optional<IMDError>)>& body) {
    auto connection = ensureConnection();
    if (!connection) {
        body(std::nullopt, IMDErrorCreateWithMessage("Connection to XPC service is not available.", -2));
        return;
    }
    connection->fetchServiceObject(XPCServiceObjectSynchronicity::asynchronous,
                                   [body](std::variant<XPCRemoteObject, XPCError> result) {
                                       if (auto* service = std::get_if<XPCRemoteObject>(&result)) {
                                           body(*service, std::nullopt);
                                       } else {
                                           body(std::nullopt, errorOf(std::get<XPCError>(result)));
                                       }
                                   });
}

void WexIMDServiceClient::invokeServer(const std::string& server, std::vector<std::string> arguments,
                                       std::chrono::duration<double> timeout, ReplyHandler completion) {
    if (!IMDIsServerName(server)) {
        callbackQueue_.async([completion = std::move(completion), server] {
            completion(errorReply(IMDErrorCreateWithMessage("Invalid server name \"" + server + "\".", 123)));
        });
        return;
    }
    std::weak_ptr<WexIMDServiceClient> weakSelf = weak_from_this();
    // The reply must come within the servers' own time limit plus a margin;
    // a service that hangs ends the wait with an error reply.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timeout) + kWexIMDReplyMargin;
    XPCObject::Array argumentObjects;
    for (auto& argument : arguments) argumentObjects.push_back(XPCObject::string(argument));
    performWithServiceObject([weakSelf, server, argumentObjects = std::move(argumentObjects), seconds = timeout.count(),
                              wait, completion = std::move(completion)](std::optional<XPCRemoteObject> service,
                                                                         std::optional<IMDError> error) mutable {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!service) {
            self->callbackQueue_.async([completion, error] { completion(errorReply(*error)); });
            return;
        }
        service->callAsync(kWexIMDInvokeServerMember,
                           {XPCObject::string(server), XPCObject::array(std::move(argumentObjects)),
                            XPCObject::double_(seconds)},
                           wait, [self, completion](CallResult result) {
                               // Runs on the callback queue (the connection's delivery queue).
                               if (auto* failure = std::get_if<XPCError>(&result)) {
                                   completion(errorReply(errorOf(*failure)));
                                   return;
                               }
                               const auto& values = std::get<XPCObject::Array>(result);
                               const auto reply = values.empty() ? IMDValue() : IMDValueFromXPCObject(values.front());
                               if (const auto* dictionary = reply.dictionaryValue()) {
                                   completion(*dictionary);
                               } else {
                                   completion(errorReply(
                                       IMDErrorCreateWithMessage("Failed to communicate with the server.", 2)));
                               }
                           });
    });
}

void WexIMDServiceClient::deviceList(ReplyHandler completion) {
    invokeServer(kWexIMDRunnerList, {}, kDefaultTimeout, std::move(completion));
}

void WexIMDServiceClient::deviceInfoWithUDID(const std::string& udid, bool includeCompanionIdentifiers,
                                             std::uint64_t connectionType, ReplyHandler completion) {
    std::vector<std::string> arguments{udid, connectionTypeText(connectionType)};
    if (includeCompanionIdentifiers) arguments.emplace_back(kIMDDeviceInfoServerIncludeCompanionIdentifiersFlag);
    invokeServer(kWexIMDRunnerInfo, std::move(arguments), kDefaultTimeout, std::move(completion));
}

void WexIMDServiceClient::deviceBatteryWithUDID(const std::string& udid, std::uint64_t connectionType,
                                                ReplyHandler completion) {
    invokeServer(kWexIMDRunnerBattery, {udid, connectionTypeText(connectionType)}, kDefaultTimeout,
                 std::move(completion));
}

void WexIMDServiceClient::companionDevicesForDeviceWithUDID(const std::string& udid, std::uint64_t connectionType,
                                                            const std::vector<std::string>& companionDeviceIdentifiers,
                                                            ReplyHandler completion) {
    std::vector<std::string> arguments{udid, connectionTypeText(connectionType)};
    arguments.insert(arguments.end(), companionDeviceIdentifiers.begin(), companionDeviceIdentifiers.end());
    invokeServer(kWexIMDRunnerCompanion, std::move(arguments), kDefaultTimeout, std::move(completion));
}

void WexIMDServiceClient::companionBatteriesForDeviceWithUDID(
    const std::string& udid, std::uint64_t connectionType, const std::vector<std::string>& companionDeviceIdentifiers,
    ReplyHandler completion) {
    std::vector<std::string> arguments{udid, connectionTypeText(connectionType)};
    arguments.insert(arguments.end(), companionDeviceIdentifiers.begin(), companionDeviceIdentifiers.end());
    invokeServer(kWexIMDRunnerCompanionBattery, std::move(arguments), kDefaultTimeout, std::move(completion));
}

void WexIMDServiceClient::setWirelessEnabled(bool enabled, const std::string& udid, ReplyHandler completion) {
    deviceSetDomainKeyBoolValue(udid, kIMDLockdownDomainWireless, kIMDDeviceInfoEnableWiFiConnections, enabled,
                                std::move(completion));
}

void WexIMDServiceClient::setWirelessBuddyID(const std::string& buddyID, const std::string& udid,
                                             ReplyHandler completion) {
    deviceSetDomainKeyValue(udid, kIMDLockdownDomainWireless, kIMDDeviceInfoWirelessBuddyID, buddyID,
                            std::move(completion));
}

void WexIMDServiceClient::deviceSetDomainKeyBoolValue(const std::string& udid, const std::string& domain,
                                                      const std::string& key, bool value, ReplyHandler completion) {
    deviceSetDomainKeyValue(udid, domain, key, value ? "1" : "0", std::move(completion));
}

void WexIMDServiceClient::deviceSetDomainKeyValue(const std::string& udid, const std::string& domain,
                                                  const std::string& key, const std::string& value,
                                                  ReplyHandler completion) {
    invokeServer(kWexIMDRunnerConfig, {udid, domain, key, value}, kDefaultTimeout, std::move(completion));
}

void WexIMDServiceClient::pairDeviceWithUDID(const std::string& udid, ReplyHandler completion) {
    invokeServer(kWexIMDRunnerPairing, {kIMDPairingServerActionPair, udid}, kPairingTimeout, std::move(completion));
}

void WexIMDServiceClient::unpairDeviceWithUDID(const std::string& udid, ReplyHandler completion) {
    invokeServer(kWexIMDRunnerPairing, {kIMDPairingServerActionUnpair, udid}, kPairingTimeout, std::move(completion));
}

void WexIMDServiceClient::getWallpaperPreviewImageForDeviceWithUDID(const std::string& udid,
                                                                    std::uint64_t connectionType,
                                                                    std::uint64_t wallpaperName, double widthPixels,
                                                                    ReplyHandler completion) {
    invokeServer(kWexIMDRunnerWallpaper,
                 {udid, connectionTypeText(connectionType), fmt::format("{}", wallpaperName),
                  fmt::format("{:.2f}", widthPixels)},
                 kDefaultTimeout, std::move(completion));
}

void WexIMDServiceClient::getServiceEndpoint(EndpointHandler completion) {
    std::weak_ptr<WexIMDServiceClient> weakSelf = weak_from_this();
    performWithServiceObject([weakSelf, completion = std::move(completion)](std::optional<XPCRemoteObject> service,
                                                                            std::optional<IMDError> error) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!service) {
            self->callbackQueue_.async([completion, error] { completion(std::nullopt, error); });
            return;
        }
        service->callAsync(kWexIMDGetEndpointMember, {}, kWexIMDServiceCallTimeout,
                           [self, completion](CallResult result) {
                               if (auto* failure = std::get_if<XPCError>(&result)) {
                                   completion(std::nullopt, errorOf(*failure));
                                   return;
                               }
                               const auto& values = std::get<XPCObject::Array>(result);
                               auto endpoint = values.empty() ? std::nullopt : values.front().endpointValue();
                               if (endpoint) {
                                   completion(std::move(endpoint), std::nullopt);
                               } else {
                                   completion(std::nullopt,
                                              IMDErrorCreateWithMessage("Error communicating with XPC service.", 34));
                               }
                           });
    });
}

void WexIMDServiceClient::subscribeToDeviceEvents(EventHandler handler, ErrorHandler completion) {
    if (currentEventHandler()) {
        callbackQueue_.async([completion = std::move(completion)] {
            completion(IMDErrorCreateWithMessage(
                "Attempting to subscribe to device events more than once on the same WexIMDServiceClient instance.",
                33));
        });
        return;
    }
    subscribeWithHandler(std::move(handler), std::move(completion));
}

void WexIMDServiceClient::subscribeWithHandler(EventHandler handler, ErrorHandler completion) {
    ensureConnection();
    {
        WexBase::UnfairLockGuard lock(handlerLock_);
        eventHandler_ = std::move(handler);
    }
    std::weak_ptr<WexIMDServiceClient> weakSelf = weak_from_this();
    performWithServiceObject([weakSelf, completion = std::move(completion)](std::optional<XPCRemoteObject> service,
                                                                            std::optional<IMDError> error) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!service) {
            auto failure = error ? *error : IMDErrorCreateWithMessage("Error communicating with XPC service.", 34);
            self->callbackQueue_.async([completion, failure] { completion(failure); });
            return;
        }
        service->callAsync(kWexIMDSubscribeMember, {}, kWexIMDServiceCallTimeout, [completion](CallResult result) {
            std::optional<IMDError> failure;
            if (auto* xpcError = std::get_if<XPCError>(&result)) {
                failure = errorOf(*xpcError);
            } else if (const auto& values = std::get<XPCObject::Array>(result); !values.empty()) {
                failure = IMDErrorFromXPCObject(values.front());
            }
            if (failure) {
                clientLog().error(
                    fmt::format("Error subscribing to device connection events: {}", failure->debugDescription()));
            }
            completion(failure);
        });
    });
}

void WexIMDServiceClient::resubscribeToDeviceEventsIfNeeded() {
    auto handler = currentEventHandler();
    if (!handler) return;
    clientLog().notice("Re-subscribing to device connection events.");
    subscribeWithHandler(std::move(handler), [](std::optional<IMDError> error) {
        if (error) {
            clientLog().error(fmt::format("Error re-subscribing to device connection events: {}", error->debugDescription()));
        } else {
            clientLog().notice("Successfully re-subscribed to device connection events.");
        }
    });
}

WexIMDServiceClient::EventHandler WexIMDServiceClient::currentEventHandler() const {
    WexBase::UnfairLockGuard lock(handlerLock_);
    return eventHandler_;
}

void WexIMDServiceClient::receiveDeviceEvent(const std::string& line) {
    // Already on the callback queue; the handler is read now, so a cleared
    // subscription delivers nothing more.
    if (auto handler = currentEventHandler()) handler(line);
}

void WexIMDServiceClient::setServiceReachedResourceLimit(ResourceLimitHandler handler) {
    WexBase::UnfairLockGuard lock(handlerLock_);
    serviceReachedResourceLimit_ = std::move(handler);
}

void WexIMDServiceClient::receiveResourceLimit(double uptime) {
    clientLog().debug(fmt::format("serviceReachedResourceLimitWithUptime: {}", uptime));
    ResourceLimitHandler handler;
    {
        WexBase::UnfairLockGuard lock(handlerLock_);
        handler = serviceReachedResourceLimit_;
    }
    if (handler) handler(uptime);
}

} // namespace WexIMD
