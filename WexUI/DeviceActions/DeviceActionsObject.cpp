/*
 * Turns bus messages into calls on a DeviceActionsService and the service's outcomes into replies.
 * A handler reads its arguments first, and a bad one throws before the service is called; then the
 * service gets a callback that holds its own copy of the reply, so the answer can come after the
 * handler has returned. Outcomes pass through the small adapters above the handlers, which map an
 * error to a failed reply and a value to an array of XPC objects. The handlers share ownership of
 * the service, and the two one-way members have no reply at all.
 */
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

// Builds the error without throwing it, so the throw stays visible at each check; the text says
// which argument was wrong.
XPCError invalidArgument(const std::string& what) { return XPCError(XPCError::Code::invalidArguments, what); }

WexFoundation::WCBluetoothAddress address(const XPCMessage& message) {
    const auto bytes = message.argument(0).dataValue();
    // Exactly six bytes are accepted: five or seven are refused here, before the address is
    // constructed from them.
    if (!bytes || bytes->size() != 6) throw invalidArgument("The address is not six bytes");
    return WexFoundation::WCBluetoothAddress(*bytes);
}

WexCore::HeadsetConnectionRequest connectionRequest(const XPCMessage& message) {
    const auto bytes = message.argument(0).dataValue();
    if (!bytes) throw invalidArgument("The connection request is not data");
    // Starts empty because decoding can fail in two ways, by an exception or by yielding no
    // request; both end as invalidArguments.
    std::optional<WexCore::HeadsetConnectionRequest> request;
    try {
        request = WexCore::HeadsetConnectionRequest::fromArchive(WexBase::ValuePropertyList::read(*bytes));
    } catch (const std::exception& error) {
        // Rethrown as an argument error so that a damaged property list counts as the sender's
        // mistake; the decoder's own text is kept as the reason.
        throw invalidArgument(std::string("The connection request does not decode: ") + error.what());
    }
    if (!request) throw invalidArgument("The connection request is malformed");
    return *request;
}

// Answers reply with nothing, or fails it with the helper's error.
DeviceActionsService::Reply<WexBase::Outcome<void>> doneOrFailure(const XPCReply& reply) {
    // The reply is captured by value because the outcome may arrive after the caller's reply
    // parameter is gone.
    return [reply](WexBase::Outcome<void> outcome) {
        if (const auto* error = outcome.error()) return reply.fail(DeviceActionsWire::failure(*error));
        reply();
    };
}

// Answers reply with the value, or fails it with the helper's error.
template <class T, class Encode>
void answer(const XPCReply& reply, const WexBase::Outcome<T>& result, Encode encode) {
    // The error has to be tested first: value() is dereferenced below, which is valid only when
    // there is no error.
    if (const auto* error = result.error()) return reply.fail(DeviceActionsWire::failure(*error));
    reply(encode(*result.value()));
}

// Answers reply with the record, none or the helper's reason.
template <class T>
DeviceActionsService::Reply<WexBase::Outcome<std::optional<T>>> optionalRecord(const XPCReply& reply) {
    return [reply](WexBase::Outcome<std::optional<T>> result) {
        // No record is a success with zero values, not a failure. A record gives a reply of one
        // element, none gives an empty array, and an error fails the reply before this encoder
        // runs.
        answer(reply, result, [](const auto& value) { return value ? XPCObject::Array{DeviceActionsWire::record(*value)} : XPCObject::Array{}; });
    };
}

} // namespace

// Creates an object that serves just these members; addDeviceActionsMembers puts the same members
// on an object that already exists.
std::shared_ptr<platform::xpc::XPCExportedObject> makeDeviceActionsObject(std::shared_ptr<DeviceActionsService> service) {
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    addDeviceActionsMembers(*object, std::move(service));
    return object;
}

// Each handler copies the shared pointer, so the service lives at least as long as the handlers
// do. Callbacks given to the service capture the reply but never the message, which is passed by
// reference; keep it so when adding a member.
void addDeviceActionsMembers(platform::xpc::XPCExportedObject& object, std::shared_ptr<DeviceActionsService> service) {
    using namespace DeviceActionsWire;
    // For a member whose completion carries no outcome: the reply is sent empty, with no way to
    // report a failure.
    const auto done = [](XPCReply reply) { return [reply] { reply(); }; };
    object.handle(kConnect, [service](XPCMessage& message, XPCReply reply) {
        // An unsuccessful connection also travels as a response record; this callback never fails
        // the reply.
        service->connect(connectionRequest(message), [reply](ConnectionResponse response) { reply({record(response)}); });
    });
    object.handle(kDisconnect, [service](XPCMessage& message, XPCReply reply) {
        service->disconnect(address(message), [reply](bool disconnected) { reply({XPCObject::boolean(disconnected)}); });
    });
    object.handle(kCancelConnection, [service, done](XPCMessage& message, XPCReply reply) {
        service->cancelConnection(address(message), done(reply));
    });
    // One-way, so the sender gets neither an answer nor an error from it.
    object.handleOneWay(kCancelPendingConnection, [service](XPCMessage&) { service->cancelPendingConnection(); });
    object.handle(kSetListeningMode, [service](XPCMessage& message, XPCReply reply) {
        const auto raw = message.argument(0).int64Value();
        // A missing integer and an integer that matches no mode both become none, and one check
        // refuses both.
        const auto mode = raw ? WexFoundation::fromRawValue<WexFoundation::ListeningMode>(*raw) : std::nullopt;
        if (!mode) throw invalidArgument("The listening mode is not one");
        // Shared by the two calls below, so the sender gets the device in the same form whichever
        // way it was chosen.
        const auto answerDevice = [reply](WexBase::Outcome<WexFoundation::Device> result) {
            answer(reply, result, [](const auto& device) { return XPCObject::Array{record(device)}; });
        };
        // The number of arguments chooses the target, not their content: a mode alone means the
        // current headset, a mode and a second argument mean the device in that argument.
        if (message.arguments.size() == 1) return service->setListeningModeOnCurrentHeadset(*mode, answerDevice);
        service->setListeningMode(*mode, decodeRecord<WexFoundation::Device>(message.argument(1), "The device"), answerDevice);
    });
    object.handle(kPerformWidgetAction, [service](XPCMessage& message, XPCReply reply) {
        service->performWidgetAction(decodeRecord<WUIWidgetDeepLink>(message.argument(0), "The widget link"),
                                     doneOrFailure(reply));
    });
    object.handle(kConfigureBatteryAlerts, [service](XPCMessage& message, XPCReply reply) {
        service->configureBatteryAlerts(decodeRecord<WexFoundation::Device>(message.argument(0), "The device"),
                                        doneOrFailure(reply));
    });
    object.handleOneWay(kShowHeadsetContextMenu, [service](XPCMessage& message) {
        // The whole argument list goes to the decoder, since the screen point is optional and the
        // list's length can vary.
        const auto [entry, at] = DeviceActionsWire::decodeContextMenuArguments(message.arguments);
        service->showHeadsetContextMenu(entry, at);
    });
    object.handle(kFetchZorPodsWidgetEntry, [service](XPCMessage&, XPCReply reply) {
        service->fetchZorPodsWidgetEntry([reply](WexBase::Outcome<std::optional<ZorPodsWidgetEntryV2>> result) {
            // The same three outcomes as optionalRecord: a record, an empty reply for none, or the
            // failure.
            answer(reply, result, [](const auto& entry) { return entry ? XPCObject::Array{record(*entry)} : XPCObject::Array{}; });
        });
    });
    // The outcome is passed on, so the sender can tell cleared caches from a failed attempt.
    object.handle(kClearAssetCaches, [service](XPCMessage&, XPCReply reply) { service->clearAssetCaches(doneOrFailure(reply)); });
    object.handle(kClearWidgetCaches, [service](XPCMessage&, XPCReply reply) { service->clearWidgetCaches(doneOrFailure(reply)); });
    object.handle(kNowPlayingFetchCurrentInfo, [service](XPCMessage&, XPCReply reply) {
        service->nowPlayingFetchCurrentInfo(optionalRecord<WexNowPlaying::NowPlayingInfo>(reply));
    });
    object.handle(kNowPlayingFetchWidgetEntry, [service](XPCMessage& message, XPCReply reply) {
        service->nowPlayingFetchWidgetEntry(
            decodeRecord<NowPlayingWidgetEntryConfiguration>(message.argument(0), "The configuration"),
            optionalRecord<NowPlayingWidgetEntry>(reply));
    });
    object.handle(kNowPlayingFetchWidgetLauncherState, [service](XPCMessage& message, XPCReply reply) {
        const auto request = message.argument(0).boolValue();
        // Tests whether a Boolean was sent, not its value: false is a valid request and passes.
        if (!request) throw invalidArgument("The authorization request is not a Boolean");
        service->nowPlayingFetchWidgetLauncherState(
            *request, decodeRecord<NowPlayingWidgetEntryConfiguration>(message.argument(1), "The configuration"),
            optionalRecord<WexNowPlaying::NowPlayingLauncherState>(reply));
    });
    object.handle(kNowPlayingSendCommand, [service](XPCMessage& message, XPCReply reply) {
        service->nowPlayingSendCommand(decodeRecord<WexNowPlaying::NowPlayingCommand>(message.argument(0), "The command"),
                                       doneOrFailure(reply));
    });
    object.handle(kNowPlayingPlayContentItem, [service](XPCMessage& message, XPCReply reply) {
        service->nowPlayingPlayContentItem(decodeRecord<WexNowPlaying::NowPlayingContentItem>(message.argument(0), "The item"),
                                           doneOrFailure(reply));
    });
    object.handle(kRestoreMobileDevice, [service](XPCMessage& message, XPCReply reply) {
        const auto id = message.argument(0).stringValue();
        if (!id) throw invalidArgument("The device id is not text");
        std::optional<WexBase::Data> address;
        // The address may be left out, but if a second argument is sent it must be data of at most
        // six bytes. One argument gives no address, 0 to 6 bytes are passed on as they are, and 7
        // bytes or a non-data value are refused rather than treated as absent. This is looser than
        // address(), which wants exactly six.
        if (message.arguments.size() > 1) {
            address = message.argument(1).dataValue();
            if (!address || address->size() > 6) throw invalidArgument("The device address is not at most six bytes");
        }
        service->restoreMobileDevice(*id, address, doneOrFailure(reply));
    });
    object.handle(kNowPlayingLaunchApp, [service](XPCMessage& message, XPCReply reply) {
        service->nowPlayingLaunchApp(decodeRecord<WexNowPlaying::NowPlayingAppRecord>(message.argument(0), "The application"),
                                     doneOrFailure(reply));
    });
    object.handle(kEndpoint, [service](XPCMessage& message, XPCReply reply) {
        const auto raw = message.argument(0).stringValue();
        // Text that names no relayed service ends like a non-text argument: none, then refused, so
        // the service only sees known values.
        const auto relayed = raw ? relayedServiceFromRawValue(*raw) : std::nullopt;
        if (!relayed) throw invalidArgument("No relayed service of that name");
        service->relayedEndpoint(*relayed, [reply](WexBase::Outcome<platform::xpc::XPCEndpoint> result) {
            // The endpoint is sent as a native XPC endpoint object, not as an encoded record like
            // the other structured answers.
            answer(reply, result, [](const auto& endpoint) { return XPCObject::Array{XPCObject::endpoint(endpoint)}; });
        });
    });
}

} // namespace WexUI
