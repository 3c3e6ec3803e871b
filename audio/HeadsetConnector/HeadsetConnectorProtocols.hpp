#pragma once

// The two sides of the headset connection service, as platform::xpc objects.
//
// Wire form (members of the objects served at the service's and the client's
// standard paths):
//   "connectToDeviceWithAddressData:reply:"  [data: the 6 address bytes] -> [] on success, [text] the failure
//   "invalidateServiceWithReply:"            []                          -> [] once accepted
//   "headsetConnectorServiceDidEnterStep:"   [int64: the step's raw value], one-way, to the client
//
//   auto object = makeHeadsetConnectorServiceObject(service);   // in the service
//   XPCServer server(XPCServiceID::xpcService(kHeadsetConnectorServiceName()), object, nullptr, options);

#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCRemoteObject.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexAudio {

// The name of the service's Boolean defaults switch that makes one
// connection attempt fail after the Bluetooth step.
inline constexpr const char* kSimulateHeadsetConnectorFailedPostBluetoothStepOnceKey =
    "WMSimulateHeadsetConnectorFailedPostBluetoothStepOnce";

namespace headsetconnector {
inline constexpr const char* kConnectMember = "connectToDeviceWithAddressData:reply:";
inline constexpr const char* kInvalidateMember = "invalidateServiceWithReply:";
inline constexpr const char* kStepMember = "headsetConnectorServiceDidEnterStep:";
} // namespace headsetconnector

// What the service serves. Replies may come from any thread, once.
class HeadsetConnectorServiceProtocol {
public:
    // The failure text, or nothing on success.
    using ConnectReply = std::function<void(std::optional<std::string> error)>;

    virtual ~HeadsetConnectorServiceProtocol() = default;
    // Connects the headset and routes audio to it, reporting each step to the client.
    virtual void connectToDevice(const WexBase::Data& addressData, ConnectReply reply) = 0;
    virtual void invalidateService(std::function<void()> reply) = 0;
};

// What the client serves.
class HeadsetConnectorClientProtocol {
public:
    virtual ~HeadsetConnectorClientProtocol() = default;
    virtual void headsetConnectorServiceDidEnterStep(std::int64_t step) = 0;
};

// The service's object over an implementation. An address that is not 6
// bytes is answered with a failure text and never reaches it.
std::shared_ptr<platform::xpc::XPCExportedObject> makeHeadsetConnectorServiceObject(
    std::shared_ptr<HeadsetConnectorServiceProtocol> service);
std::shared_ptr<platform::xpc::XPCExportedObject> makeHeadsetConnectorClientObject(
    std::shared_ptr<HeadsetConnectorClientProtocol> client);

// The client as the service reaches it (its step reports are one-way).
class HeadsetConnectorClientProxy final : public HeadsetConnectorClientProtocol {
public:
    explicit HeadsetConnectorClientProxy(platform::xpc::XPCRemoteObject client) : client_(std::move(client)) {}
    void headsetConnectorServiceDidEnterStep(std::int64_t step) override;

private:
    platform::xpc::XPCRemoteObject client_;
};

} // namespace WexAudio
