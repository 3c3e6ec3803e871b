/*
 * Turns calls of the now-playing protocols into lists of XPC values and back, for both directions
 * between service and client. On the receiving side the configure functions register a handler per
 * member that decodes the arguments by position, locks the weakly held target and calls it; a
 * request's answer is encoded in the callback given to that target. On the sending side the proxy
 * encodes a request and decodes its reply into a value and an exception pointer, while a push is
 * first built as a message and then sent to a list of clients. Both ends depend on the same
 * argument order and count, so a change to an encoder needs the matching change in its decoder.
 */
#include "now-playing/center/PlaybackRelayInterface.hpp"

#include "WexFoundation/XPC/XPCValue.hpp"
#include "platform/xpc/XPCError.hpp"

#include <limits>

namespace WexNowPlaying {

using platform::xpc::CallResult;
using platform::xpc::XPCError;
using platform::xpc::XPCExportedObject;
using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCReply;
using WexBase::DomainError;
using WexBase::Value;
using WexFoundation::dictionaryFromXPC;
using WexFoundation::valueToXPC;

namespace {

// The info dictionaries, command results and options travel lossless: an
// elapsed-time timestamp keeps its fraction, a null stays a null.
constexpr auto kExact = WexFoundation::XPCValueFidelity::exact;

// Used while a handler decodes its arguments, so the throw leaves the handler before the protocol
// object is called. The member name tells the log reader which message was refused.
XPCError malformed(const std::string& member) {
    return XPCError(XPCError::Code::invalidArguments, "Malformed arguments of " + member);
}

// The counterpart for the calling side: it is caught inside the proxy's callback and handed to the
// caller's reply as an exception pointer, not thrown at the caller.
XPCError malformedReply(const char* member) {
    return XPCError(XPCError::Code::replyInvalid, std::string("Malformed reply of ") + member);
}

std::int64_t int64Argument(const XPCMessage& message, std::size_t index) {
    if (auto value = message.argument(index).int64Value()) return *value;
    throw malformed(message.member);
}

// A payload argument; every payload reads through its own fromXPC.
template <class Payload>
Payload payloadArgument(const XPCMessage& message, std::size_t index) {
    // The explicit move is needed because *payload names a value inside the optional, which a
    // plain return would copy.
    if (auto payload = Payload::fromXPC(message.argument(index))) return std::move(*payload);
    throw malformed(message.member);
}

// An argument that may be null; present values must read.
template <class T, class Read>
std::optional<T> optionalArgument(XPCMessage& message, std::size_t index, Read read) {
    // A mutable reference, so that a reader may move the contents out of the message. After such a
    // read the argument at this index must not be used again.
    XPCObject& object = message.argument(index);
    // Null is tested before the reader runs, which keeps "absent" apart from "present but
    // unreadable": the first gives nothing, the second throws.
    if (object.isNull()) return std::nullopt;
    if (auto value = read(object)) return value;
    throw malformed(message.member);
}

// All or nothing: one element that does not read discards the whole list, so a caller never gets a
// shortened one. An empty array gives an empty vector, while nothing means the value was no array
// or held a bad element.
template <class Payload>
std::optional<std::vector<Payload>> payloadArray(const XPCObject& object) {
    const auto* elements = object.arrayElements();
    if (!elements) return std::nullopt;
    std::vector<Payload> payloads;
    payloads.reserve(elements->size());
    for (const auto& element : *elements) {
        auto payload = Payload::fromXPC(element);
        if (!payload) return std::nullopt;
        payloads.push_back(std::move(*payload));
    }
    return payloads;
}

template <class Payload>
XPCObject payloadArrayToXPC(const std::vector<Payload>& payloads) {
    XPCObject::Array elements;
    elements.reserve(payloads.size());
    for (const auto& payload : payloads) elements.push_back(payload.toXPC());
    return XPCObject::array(std::move(elements));
}

// Writes the three keys that errorFromXPC() requires; leaving one out, or changing its type, would
// turn a service error into replyInvalid at the client.
XPCObject errorToXPC(const std::optional<DomainError>& error) {
    if (!error) return XPCObject::null();
    return XPCObject::dictionary({{"domain", XPCObject::string(error->domain())},
                                  {"code", XPCObject::int64(error->code())},
                                  {"description", XPCObject::string(error->errorDescription())}});
}

// Nothing for null; throws replyInvalid for anything but an error's form.
std::optional<DomainError> errorFromXPC(const XPCObject& object, const char* member) {
    if (object.isNull()) return std::nullopt;
    const auto* domain = object.find("domain");
    const auto* code = object.find("code");
    const auto* description = object.find("description");
    // Each pointer is tested before it is followed, and each value's type before it is read, so
    // the dereferences below have something to read. Further keys in the dictionary are ignored.
    if (!domain || !domain->stringContents() || !code || !code->int64Value() || !description ||
        !description->stringContents()) {
        throw malformedReply(member);
    }
    return DomainError(*domain->stringContents(), *code->int64Value(), *description->stringContents());
}

// The reply values of a call; throws the error that ended it, or
// replyInvalid when they are not count values.
const XPCObject::Array& replyValues(const CallResult& result, std::size_t count, const char* member) {
    // The error case must come first: std::get on a result that holds an XPCError would throw
    // std::bad_variant_access, which the proxy's handlers for XPCError do not catch.
    if (const auto* error = std::get_if<XPCError>(&result)) throw *error;
    const auto& values = std::get<XPCObject::Array>(result);
    // Lets callers index without their own bounds check: sendCommand() asks for 2 and may then
    // read values[0] and values[1]. The returned reference points into result, so it is good only
    // as long as result lives.
    if (values.size() != count) throw malformedReply(member);
    return values;
}

// A reply's dictionary or null; throws replyInvalid for anything else.
std::optional<Value::Dictionary> optionalDictionary(const XPCObject& object, const char* member) {
    if (object.isNull()) return std::nullopt;
    if (auto dictionary = dictionaryFromXPC(object, kExact)) return dictionary;
    throw malformedReply(member);
}

// The returned pointer owns the object for as long as the caller keeps it. The handlers use it as
// a temporary, which holds the target until the call returns but not until a later reply.
template <class Protocol>
std::shared_ptr<Protocol> lockOrThrow(const std::weak_ptr<Protocol>& weak) {
    if (auto strong = weak.lock()) return strong;
    throw XPCError(XPCError::Code::invalid, "The now-playing object is gone");
}

} // namespace

void configurePlaybackRelayInterface(XPCExportedObject& object, std::weak_ptr<PlaybackRelayProtocol> service) {
    using namespace playbackrelay;
    // The callback takes its own copy of reply, so the service may answer after this handler has
    // returned. The arguments are decoded first and copied out, since the message is only borrowed
    // here.
    object.handle(kLatestInfoMember, [service](const XPCMessage& message, XPCReply reply) {
        const auto originID = int64Argument(message, 0);
        lockOrThrow(service)->latestNowPlayingInfoForOrigin(originID, [reply](std::optional<Value::Dictionary> info) {
            XPCObject::Array values;
            // No info travels as null and an empty dictionary as a dictionary, so the client can
            // tell the two apart.
            values.push_back(info ? valueToXPC(*info, kExact) : XPCObject::null());
            reply(std::move(values));
        });
    });
    object.handle(kSendCommandMember, [service](const XPCMessage& message, XPCReply reply) {
        const auto command = payloadArgument<NowPlayingCommandData>(message, 0);
        const auto originID = int64Argument(message, 1);
        lockOrThrow(service)->sendCommand(
            command, originID, [reply](std::optional<Value::Dictionary> result, std::optional<DomainError> error) {
                // Both places are filled whatever the outcome, because the client requires exactly
                // two values: a success without a result is [null, null], a failure without one is
                // [null, error]. A result and an error may also travel together.
                reply({result ? valueToXPC(*result, kExact) : XPCObject::null(), errorToXPC(error)});
            });
    });
    object.handle(kPerformPlaybackRequestMember, [service](const XPCMessage& message, XPCReply reply) {
        const auto request = payloadArgument<NowPlayingSystemPlaybackQueueRequest>(message, 0);
        lockOrThrow(service)->performPlaybackRequest(
            request, [reply](std::optional<DomainError> error) { reply({errorToXPC(error)}); });
    });
    object.handle(kRefreshOriginMember, [service](const XPCMessage& message, XPCReply reply) {
        const auto originID = int64Argument(message, 0);
        // The answer has no values; its arrival alone tells the client that the service called
        // back.
        lockOrThrow(service)->refreshOrigin(originID, [reply] { reply(); });
    });
    object.handleOneWay(kActivateMember, [service](const XPCMessage&) { lockOrThrow(service)->activate(); });
}

void configureNowPlayingClientInterface(XPCExportedObject& object, std::weak_ptr<NowPlayingClientProtocol> client) {
    using namespace playbackrelay;
    object.handleOneWay(kAvailableOriginsChangedMember, [client](const XPCMessage& message) {
        auto origins = payloadArray<NowPlayingOriginData>(message.argument(0));
        // Null is refused here, unlike the optional command list of the info message: a service
        // without origins has to send an empty array.
        if (!origins) throw malformed(message.member);
        lockOrThrow(client)->nowPlayingAvailableOriginsChanged(std::move(*origins));
    });
    object.handleOneWay(kActiveOriginChangedMember, [client](const XPCMessage& message) {
        lockOrThrow(client)->nowPlayingActiveOriginChanged(int64Argument(message, 0));
    });
    // The message is taken as non-const because the info dictionary is moved out of it.
    object.handleOneWay(kOriginInfoChangedMember, [client](XPCMessage& message) {
        auto origin = payloadArgument<NowPlayingOriginData>(message, 0);
        // The artwork is moved out of the message, not copied.
        auto info = optionalArgument<Value::Dictionary>(
            message, 1, [](XPCObject& object) { return dictionaryFromXPC(std::move(object), kExact); });
        auto process = optionalArgument<NowPlayingProcessData>(message, 2, NowPlayingProcessData::fromXPC);
        auto commands = optionalArgument<std::vector<NowPlayingCommandData>>(message, 3,
                                                                            payloadArray<NowPlayingCommandData>);
        // The target is called only after the four arguments have been read, so a bad command list
        // also holds back the origin, info and process data that read well.
        lockOrThrow(client)->nowPlayingOriginNowPlayingInfoChanged(std::move(origin), std::move(info),
                                                                   std::move(process), std::move(commands));
    });
    object.handleOneWay(kPlaybackStateChangedMember, [client](const XPCMessage& message) {
        const auto originID = int64Argument(message, 0);
        const auto state = int64Argument(message, 1);
        // The range is checked before the cast, which would otherwise wrap silently into a
        // valid-looking state: with 32 unsigned bits, -1 would become 4294967295 and 4294967296
        // would become 0.
        if (state < 0 || state > std::numeric_limits<MRPlaybackState>::max()) throw malformed(message.member);
        lockOrThrow(client)->nowPlayingPlaybackStateChanged(originID, static_cast<MRPlaybackState>(state));
    });
}

void PlaybackRelayProxy::latestNowPlayingInfoForOrigin(std::int64_t originID, std::chrono::milliseconds timeout,
                                                       ValueReply reply) const {
    service_.callAsync(playbackrelay::kLatestInfoMember, {XPCObject::int64(originID)}, timeout,
                       [reply = std::move(reply)](CallResult result) {
                           constexpr const char* member = playbackrelay::kLatestInfoMember;
                           try {
                               const auto& values = replyValues(result, 1, member);
                               // A null reply ends as no value with a null error, so the caller
                               // must look at the error pointer to tell "no info" from a failed
                               // call.
                               reply(optionalDictionary(values[0], member), nullptr);
                           } catch (const XPCError&) {
                               reply(std::nullopt, std::current_exception());
                           }
                       });
}

void PlaybackRelayProxy::sendCommand(const NowPlayingCommandData& command, std::int64_t originID,
                                     std::chrono::milliseconds timeout, ValueReply reply) const {
    service_.callAsync(playbackrelay::kSendCommandMember, {command.toXPC(), XPCObject::int64(originID)}, timeout,
                       [reply = std::move(reply)](CallResult result) {
                           constexpr const char* member = playbackrelay::kSendCommandMember;
                           // Declared outside the try block because both are needed after it, once
                           // the reply is known to be well formed.
                           std::optional<Value::Dictionary> outcome;
                           std::optional<DomainError> error;
                           try {
                               const auto& values = replyValues(result, 2, member);
                               outcome = optionalDictionary(values[0], member);
                               error = errorFromXPC(values[1], member);
                           } catch (const XPCError&) {
                               // A failed call or an unreadable reply ends here, without any
                               // partial outcome: if the result reads but the error does not, the
                               // result is dropped. current_exception() keeps the XPCError type
                               // for whoever rethrows it.
                               return reply(std::nullopt, std::current_exception());
                           }
                           // The outcome is passed on even beside an error. The service's own
                           // error arrives as a DomainError, which separates it from the XPCError
                           // of the branch above.
                           reply(std::move(outcome), error ? std::make_exception_ptr(*error) : nullptr);
                       });
}

void PlaybackRelayProxy::performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request,
                                                std::chrono::milliseconds timeout, Reply reply) const {
    service_.callAsync(playbackrelay::kPerformPlaybackRequestMember, {request.toXPC()}, timeout,
                       [reply = std::move(reply)](CallResult result) {
                           constexpr const char* member = playbackrelay::kPerformPlaybackRequestMember;
                           std::optional<DomainError> error;
                           try {
                               // Index 0 exists because replyValues() has checked for exactly one
                               // value; null there means the request succeeded.
                               error = errorFromXPC(replyValues(result, 1, member)[0], member);
                           } catch (const XPCError&) {
                               return reply(std::current_exception());
                           }
                           reply(error ? std::make_exception_ptr(*error) : nullptr);
                       });
}

void PlaybackRelayProxy::refreshOrigin(std::int64_t originID, std::chrono::milliseconds timeout, Reply reply) const {
    service_.callAsync(playbackrelay::kRefreshOriginMember, {XPCObject::int64(originID)}, timeout,
                       [reply = std::move(reply)](CallResult result) {
                           // Only the call's success counts: the reply's values are not looked at,
                           // so this member never reports replyInvalid itself.
                           if (const auto* error = std::get_if<XPCError>(&result)) return reply(std::make_exception_ptr(*error));
                           reply(nullptr);
                       });
}

// Sent one-way, so there is neither a time-out nor a reply, and the caller learns nothing about
// its arrival from here.
void PlaybackRelayProxy::activate() const { service_.send(playbackrelay::kActivateMember, {}); }

NowPlayingClientMessage NowPlayingClientMessage::availableOriginsChanged(const std::vector<NowPlayingOriginData>& origins) {
    return {playbackrelay::kAvailableOriginsChangedMember, {payloadArrayToXPC(origins)}};
}

NowPlayingClientMessage NowPlayingClientMessage::activeOriginChanged(std::int64_t originID) {
    return {playbackrelay::kActiveOriginChangedMember, {XPCObject::int64(originID)}};
}

NowPlayingClientMessage NowPlayingClientMessage::originNowPlayingInfoChanged(
    const NowPlayingOriginData& origin, const std::optional<Value::Dictionary>& info,
    const std::optional<NowPlayingProcessData>& processData,
    const std::optional<std::vector<NowPlayingCommandData>>& supportedCommands) {
    // Built by moves: a braced list would copy the artwork once more.
    XPCObject::Array arguments;
    // Room for the four places the receiver reads by index, so adding them does not reallocate.
    arguments.reserve(4);
    arguments.push_back(origin.toXPC());
    // A missing part still takes its place as null. Skipping it would shift the later ones, and
    // the receiver would read the process data at index 1 as the info.
    arguments.push_back(info ? valueToXPC(*info, kExact) : XPCObject::null());
    arguments.push_back(processData ? processData->toXPC() : XPCObject::null());
    // No command list gives null, an empty one an empty array; the receiver gets nothing in the
    // first case and an empty vector in the second.
    arguments.push_back(supportedCommands ? payloadArrayToXPC(*supportedCommands) : XPCObject::null());
    return {playbackrelay::kOriginInfoChangedMember, std::move(arguments)};
}

// The state is widened to a signed 64-bit number, the form the receiver range-checks before it
// narrows it again.
NowPlayingClientMessage NowPlayingClientMessage::playbackStateChanged(std::int64_t originID, MRPlaybackState state) {
    return {playbackrelay::kPlaybackStateChangedMember, {XPCObject::int64(originID), XPCObject::int64(state)}};
}

// Callable only on an rvalue, as in std::move(message).sendTo(clients), because the arguments may
// be moved away and the message must not be sent again. With no clients nothing is sent and the
// arguments stay as they were.
void NowPlayingClientMessage::sendTo(const std::vector<platform::xpc::XPCRemoteObject>& clients) && {
    for (std::size_t index = 0; index < clients.size(); ++index) {
        // Every client but the last gets the arguments as an lvalue, which leaves them intact for
        // the next. With three clients, indexes 0 and 1 take this branch and index 2 the move;
        // moving earlier would leave later clients with emptied arguments.
        if (index + 1 < clients.size()) clients[index].send(member, arguments);
        else clients[index].send(member, std::move(arguments));
    }
}

} // namespace WexNowPlaying
