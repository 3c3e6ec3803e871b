#include "WexUI/DeviceActions/DeviceActionsObject.hpp"

#include "WexUI/DeviceActions/DeviceActionsWire.hpp"

#include "WexBase/Value.hpp"
#include "WexBase/ValuePropertyList.hpp"

namespace WexUI {

namespace {

using platform::xpc::XPCError;
using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCReply;

XPCError invalidArgument(const std::string& what) { return XPCError(XPCError::Code::invalidArguments, what); }

WexFoundation::WCBluetoothAddress address(const XPCMessage& message) {
    const auto bytes = message.argument(0).dataValue();
    if (!bytes || bytes->size() != 6) throw invalidArgument("The address is not six bytes");
    return WexFoundation::WCBluetoothAddress(*bytes);
}

WexCore::HeadsetConnectionRequest connectionRequest(const XPCMessage& message) {
    const auto bytes = message.argument(0).dataValue();
    if (!bytes) throw invalidArgument("The connection request is not data");
    std::optional<WexCore::HeadsetConnectionRequest> request;
    try {
        request = WexCore::HeadsetConnectionRequest::fromArchive(WexBase::ValuePropertyList::read(*bytes));
    } catch (const std::exception& error) {
        throw invalidArgument(std::string("The connection request does not decode: ") + error.what());
    }
    if (!request) throw invalidArgument("The connection request is malformed");
    return *request;
}

XPCError failure(const ActionFailure& failure) { return XPCError(XPCError::Code::remoteFailure, failure.reason); }

// Answers reply with the value, or fails it with the helper's reason.
template <class T, class Encode>
void answer(const XPCReply& reply, const ActionResult<T>& result, Encode encode) {
    if (const auto* reason = std::get_if<ActionFailure>(&result)) return reply.fail(failure(*reason));
    reply(encode(std::get<T>(result)));
}

} // namespace

std::shared_ptr<platform::xpc::XPCExportedObject> makeDeviceActionsObject(std::shared_ptr<DeviceActionsService> service) {
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    addDeviceActionsMembers(*object, std::move(service));
    return object;
}

void addDeviceActionsMembers(platform::xpc::XPCExportedObject& object, std::shared_ptr<DeviceActionsService> service) {
    using namespace DeviceActionsWire;
    const auto done = [](XPCReply reply) { return [reply] { reply(); }; };
    object.handle(kConnect, [service](XPCMessage& message, XPCReply reply) {
        service->connect(connectionRequest(message), [reply](ConnectionResponse response) { reply({record(response)}); });
    });
    object.handle(kDisconnect, [service](XPCMessage& message, XPCReply reply) {
        service->disconnect(address(message), [reply](bool disconnected) { reply({XPCObject::boolean(disconnected)}); });
    });
    object.handle(kCancelConnection, [service, done](XPCMessage& message, XPCReply reply) {
        service->cancelConnection(address(message), done(reply));
    });
    object.handleOneWay(kCancelPendingConnection, [service](XPCMessage&) { service->cancelPendingConnection(); });
    object.handle(kSetListeningMode, [service](XPCMessage& message, XPCReply reply) {
        const auto raw = message.argument(0).int64Value();
        const auto mode = raw ? WexFoundation::fromRawValue<WexFoundation::ListeningMode>(*raw) : std::nullopt;
        if (!mode) throw invalidArgument("The listening mode is not one");
        service->setListeningMode(*mode, decodeRecord<WexFoundation::Device>(message.argument(1), "The device"),
                                  [reply](ActionResult<WexFoundation::Device> result) {
                                      answer(reply, result, [](const auto& device) { return XPCObject::Array{record(device)}; });
                                  });
    });
    object.handle(kPerformWidgetAction, [service](XPCMessage& message, XPCReply reply) {
        service->performWidgetAction(decodeRecord<WUIWidgetDeepLink>(message.argument(0), "The widget link"),
                                     [reply](std::optional<ActionFailure> reason) {
                                         if (reason) return reply.fail(failure(*reason));
                                         reply();
                                     });
    });
    object.handle(kConfigureBatteryAlerts, [service, done](XPCMessage& message, XPCReply reply) {
        service->configureBatteryAlerts(decodeRecord<WexFoundation::Device>(message.argument(0), "The device"), done(reply));
    });
    object.handleOneWay(kShowHeadsetContextMenu, [service](XPCMessage&) { service->showHeadsetContextMenu(); });
    object.handle(kFetchZorPodsWidgetEntry, [service](XPCMessage&, XPCReply reply) {
        service->fetchZorPodsWidgetEntry([reply](ActionResult<std::optional<ZorPodsWidgetEntryV2>> result) {
            answer(reply, result, [](const auto& entry) { return entry ? XPCObject::Array{record(*entry)} : XPCObject::Array{}; });
        });
    });
    object.handle(kClearAssetCaches, [service, done](XPCMessage&, XPCReply reply) { service->clearAssetCaches(done(reply)); });
    object.handle(kClearWidgetCaches, [service, done](XPCMessage&, XPCReply reply) { service->clearWidgetCaches(done(reply)); });
    object.handle(kEndpoint, [service](XPCMessage& message, XPCReply reply) {
        const auto raw = message.argument(0).stringValue();
        const auto relayed = raw ? relayedServiceFromRawValue(*raw) : std::nullopt;
        if (!relayed) throw invalidArgument("No relayed service of that name");
        service->relayedEndpoint(*relayed, [reply](ActionResult<platform::xpc::XPCEndpoint> result) {
            answer(reply, result, [](const auto& endpoint) { return XPCObject::Array{XPCObject::endpoint(endpoint)}; });
        });
    });
}

} // namespace WexUI
