/*
 * Translates between the two protocol interfaces and their wire messages. The handlers unpack and
 * check the arguments, then call the implementation; they hold its shared_ptr, so it lives at
 * least as long as they do. The proxy works the other way and packs a step into a one-way message.
 */
#include "audio/HeadsetConnector/HeadsetConnectorProtocols.hpp"

#include "platform/xpc/XPCError.hpp"

namespace WexAudio {

using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCReply;

std::shared_ptr<platform::xpc::XPCExportedObject> makeHeadsetConnectorServiceObject(
    std::shared_ptr<HeadsetConnectorServiceProtocol> service) {
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    object->handle(headsetconnector::kConnectMember, [service](const XPCMessage& message, XPCReply reply) {
        const auto* data = message.argument(0).dataContents();
        if (!data || data->size() != 6) {
            reply({XPCObject::string("The address must be 6 bytes")});
            return;
        }
        service->connectToDevice(*data, [reply](std::optional<std::string> error) {
            // The presence of the optional decides, not its content: an error with empty text
            // still goes out as one string value.
            if (error) reply({XPCObject::string(*error)});
            else reply();
        });
    });
    object->handle(headsetconnector::kInvalidateMember,
                   [service](const XPCMessage&, XPCReply reply) { service->invalidateService([reply] { reply(); }); });
    return object;
}

std::shared_ptr<platform::xpc::XPCExportedObject> makeHeadsetConnectorClientObject(
    std::shared_ptr<HeadsetConnectorClientProtocol> client) {
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    object->handleOneWay(headsetconnector::kStepMember, [client](const XPCMessage& message) {
        // A message without an integer step is dropped; being one-way, it has no reply to carry an
        // error.
        if (const auto step = message.argument(0).int64Value()) client->headsetConnectorServiceDidEnterStep(*step);
    });
    return object;
}

void HeadsetConnectorClientProxy::headsetConnectorServiceDidEnterStep(std::int64_t step) {
    client_.send(headsetconnector::kStepMember, {XPCObject::int64(step)});
}

} // namespace WexAudio
