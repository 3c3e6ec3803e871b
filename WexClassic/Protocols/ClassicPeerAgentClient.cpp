/*
 * Turns typed calls into named messages for the classic service and decodes the replies, while
 * messages coming the other way are decoded into calls on the caller's callback and delegate
 * objects. A call fetches the service's remote object, sends its encoded arguments, waits, and
 * then checks and decodes the single value that comes back. A pairing session is a second remote
 * object on the same connection: its commands go out mostly as one-way messages, and progress
 * returns through a delegate exported over that connection. Argument positions and member names
 * must match the handlers on the service's side, because nothing but the decoding checks them.
 */
#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"

#include "WexClassic/Protocols/ClassicWire.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCExportedObject.hpp"

namespace WexClassic {

using platform::xpc::XPCError;
using platform::xpc::XPCExportedObject;
using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCRemoteObject;
namespace member = wire::member;

namespace {

// The handlers capture the shared pointer by value, so the exported object keeps callbacks alive
// for as long as it exists. They dereference it unchecked, so callbacks must not be null here;
// withClientObject tests for that first.
std::shared_ptr<XPCExportedObject> clientObject(std::shared_ptr<BluetoothClassicClientProtocol> callbacks) {
    auto object = std::make_shared<XPCExportedObject>();
    // Serves the events whose only argument is one device record. The pointer to member picks the
    // callback, so a new event of this shape needs just one more line below.
    const auto oneRecord = [&](const char* name, void (BluetoothClassicClientProtocol::*event)(const BluetoothClassicDeviceData&)) {
        object->handleOneWay(name, [callbacks, event](const XPCMessage& m) {
            ((*callbacks).*event)(wire::device(m.argument(0)));
        });
    };
    oneRecord(member::deviceFound, &BluetoothClassicClientProtocol::deviceFoundWith);
    oneRecord(member::deviceLost, &BluetoothClassicClientProtocol::deviceLostWith);
    oneRecord(member::deviceConnected, &BluetoothClassicClientProtocol::deviceConnectedWith);
    oneRecord(member::deviceDisconnected, &BluetoothClassicClientProtocol::deviceDisconnectedWith);
    oneRecord(member::devicePaired, &BluetoothClassicClientProtocol::devicePairedWith);
    oneRecord(member::deviceUnpaired, &BluetoothClassicClientProtocol::deviceUnpairedWith);
    // Carries two records, so it cannot go through oneRecord. The old state is argument 0 and the
    // new state argument 1; swapping them would still decode and would silently reverse the
    // change.
    object->handleOneWay(member::deviceChanged, [callbacks](const XPCMessage& m) {
        const auto oldDevice = wire::device(m.argument(0));
        callbacks->deviceChangedFrom(oldDevice, wire::device(m.argument(1)));
    });
    return object;
}

// Same scheme as clientObject, for a pairing delegate. The handlers own a share of the delegate
// and call it unchecked, so it must not be null.
std::shared_ptr<XPCExportedObject> delegateObject(std::shared_ptr<BluetoothPairingDelegateProtocol> delegate) {
    auto object = std::make_shared<XPCExportedObject>();
    const auto oneRecord = [&](const char* name, void (BluetoothPairingDelegateProtocol::*event)(const BluetoothClassicDeviceData&)) {
        object->handleOneWay(name, [delegate, event](const XPCMessage& m) {
            ((*delegate).*event)(wire::device(m.argument(0)));
        });
    };
    oneRecord(member::foundNotReadyToPair, &BluetoothPairingDelegateProtocol::bluetoothPairingFoundBLEDeviceNotReadyToPair);
    oneRecord(member::foundPairable, &BluetoothPairingDelegateProtocol::bluetoothPairingFoundPairableDevice);
    oneRecord(member::pairingStarted, &BluetoothPairingDelegateProtocol::bluetoothPairingStartedFor);
    oneRecord(member::pairingFinished, &BluetoothPairingDelegateProtocol::bluetoothPairingFinishedFor);
    // The last three messages carry an error, a text and a passkey instead of a device record, so
    // each names its own decoder.
    object->handleOneWay(member::pairingFailed, [delegate](const XPCMessage& m) {
        delegate->bluetoothPairingFailedWith(wire::error(m.argument(0)));
    });
    object->handleOneWay(member::requiresPINCode, [delegate](const XPCMessage& m) {
        delegate->bluetoothPairingRequiresPINCodeEntryWith(wire::text(m.argument(0)));
    });
    object->handleOneWay(member::requiresConfirmation, [delegate](const XPCMessage& m) {
        delegate->bluetoothPairingRequiresConfirmationOf(wire::passkey(m.argument(0)));
    });
    return object;
}

platform::xpc::XPCClient::Options withClientObject(platform::xpc::XPCClient::Options options,
                                                   std::shared_ptr<BluetoothClassicClientProtocol> callbacks) {
    // Overwrites whatever client object the options carried, even when callbacks is null.
    options.clientObject = callbacks ? clientObject(std::move(callbacks)) : nullptr;
    return options;
}

// Returns a reference into reply, so the result must be used or decoded within the same full
// expression when reply is a temporary, as the callers here do. An empty reply and one with two
// values both throw.
const XPCObject& only(const XPCObject::Array& reply) {
    if (reply.size() != 1) wire::throwInvalidArguments("one reply value");
    return reply.front();
}

bool flagOf(const XPCObject::Array& reply) { return wire::flag(only(reply)); }

// The wait for a call that itself waits `seconds` (at most a day counts).
std::chrono::milliseconds plusSeconds(std::chrono::milliseconds base, double seconds) {
    // Written as a negation so that NaN, which compares false with everything, takes this branch
    // along with zero and negative values.
    if (!(seconds > 0)) return base;
    // The cap comes before the conversion, so a huge or infinite value cannot overflow the
    // integer. With a base of 30000 ms, 2.5 seconds gives 32500 ms, and 1000000 seconds counts as
    // 86400 and gives 86430000 ms. Fractions of a millisecond are cut off.
    return base + std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, 86400.0) * 1000));
}

} // namespace

ClassicPeerAgentClient::ClassicPeerAgentClient(std::shared_ptr<BluetoothClassicClientProtocol> callbacks,
                                               platform::xpc::XPCClient::Options options,
                                               platform::xpc::BusServiceAddress service)
    : client_(std::make_shared<platform::xpc::XPCClient>(std::move(service),
                                                         withClientObject(std::move(options), std::move(callbacks)))) {}

ClassicPeerAgentClient::ClassicPeerAgentClient(std::shared_ptr<BluetoothClassicClientProtocol> callbacks,
                                               platform::xpc::XPCClient::Options options)
    : ClassicPeerAgentClient(std::move(callbacks), std::move(options), WexFoundation::XPCServiceID::bluetoothClassic()) {}

void ClassicPeerAgentClient::connect() { client_->connect(); }

// Gets the service's remote object for one use. It is not kept between calls, so each call asks
// client_ for it again.
XPCRemoteObject ClassicPeerAgentClient::service() {
    std::optional<XPCRemoteObject> object;
    std::optional<XPCError> failure;
    // The lambda writes to locals by reference, so it has to run before fetchServiceObject
    // returns; that is why the synchronous form is asked for.
    client_->fetchServiceObject(platform::xpc::XPCServiceObjectSynchronicity::synchronous, [&](auto result) {
        if (auto* error = std::get_if<XPCError>(&result)) {
            failure = *error;
        } else {
            object = std::get<XPCRemoteObject>(std::move(result));
        }
    });
    // Covers both a reported error, which is rethrown as it came, and the case where neither
    // variable was set.
    if (!object) throw failure.value_or(XPCError(XPCError::Code::invalid, "No connection to the classic service"));
    return *object;
}

// The time-out bounds the wait for the reply only; it is not passed to the fetch of the service
// object before it.
XPCObject::Array ClassicPeerAgentClient::call(const char* member, XPCObject::Array arguments,
                                              std::chrono::milliseconds timeout) {
    return service().call(member, std::move(arguments), timeout);
}

// Sent one way, so nothing tells the caller that the service has handled it. Getting the service
// object can still throw.
void ClassicPeerAgentClient::prewarm() { service().send(member::prewarm, {}); }

void ClassicPeerAgentClient::reloadDevices() { (void)call(member::reloadDevices, {}); }

std::vector<BluetoothClassicDeviceData> ClassicPeerAgentClient::fetchBluetoothDevices() {
    // The decoder keeps state from one fetch to the next, so the lists must keep going through
    // this same object.
    return decodedDevices_->decode(only(call(member::fetchBluetoothDevices, {})));
}

bool ClassicPeerAgentClient::changeListeningMode(const WCBluetoothAddress& address, std::uint8_t mode) {
    return flagOf(call(member::changeListeningMode, {wire::address(address), wire::code(mode)}));
}

std::uint8_t ClassicPeerAgentClient::getListeningMode(const WCBluetoothAddress& address) {
    return wire::code(only(call(member::getListeningMode, {wire::address(address)})));
}

// The service receives timeoutSeconds unchanged, while the local wait is that time plus timeout_.
// With the default of 30000 ms and 10 seconds, this blocks for up to 40000 ms, so the service can
// report its own time-out before the caller gives up.
bool ClassicPeerAgentClient::connect(const WCBluetoothAddress& address, double timeoutSeconds) {
    return flagOf(call(member::connect, {wire::address(address), XPCObject::double_(timeoutSeconds)},
                       plusSeconds(timeout_, timeoutSeconds)));
}

bool ClassicPeerAgentClient::disconnect(const WCBluetoothAddress& address, double timeoutSeconds) {
    return flagOf(call(member::disconnect, {wire::address(address), XPCObject::double_(timeoutSeconds)},
                       plusSeconds(timeout_, timeoutSeconds)));
}

std::optional<WCBluetoothAddress> ClassicPeerAgentClient::fetchAddressForDevice(const std::string& identifier) {
    // The wire functions are overloaded for both directions; the lambda picks the one that decodes
    // from an XPCObject.
    return wire::optional(only(call(member::fetchAddress, {XPCObject::string(identifier)})),
                          [](const XPCObject& o) { return wire::address(o); });
}

bool ClassicPeerAgentClient::isPairedDevice(const WCBluetoothAddress& address) {
    return flagOf(call(member::isPaired, {wire::address(address)}));
}

bool ClassicPeerAgentClient::unpairDevice(const WCBluetoothAddress& address) {
    return flagOf(call(member::unpair, {wire::address(address)}));
}

void ClassicPeerAgentClient::ensureDeviceReadyForHostSwapAcquire(const WCBluetoothAddress& address) {
    (void)call(member::ensureReadyForHostSwap, {wire::address(address)});
}

// On the wire the name comes first and the address second, the reverse of the other setters, which
// start with the address.
bool ClassicPeerAgentClient::setName(const std::string& name, const WCBluetoothAddress& address) {
    return flagOf(call(member::setName, {XPCObject::string(name), wire::address(address)}));
}

std::optional<std::string> ClassicPeerAgentClient::fetchNameForDevice(const WCBluetoothAddress& address) {
    return wire::optional(only(call(member::fetchName, {wire::address(address)})),
                          [](const XPCObject& o) { return wire::text(o); });
}

platform::xpc::XPCEndpoint ClassicPeerAgentClient::getServiceEndpoint() {
    // A reply value of another kind yields no endpoint, which is treated as a malformed reply.
    const auto endpoint = only(call(member::getServiceEndpoint, {})).endpointValue();
    if (!endpoint) wire::throwInvalidArguments("an endpoint");
    return *endpoint;
}

std::uint8_t ClassicPeerAgentClient::getSmartRoutingMode(const WCBluetoothAddress& address) {
    return wire::code(only(call(member::getSmartRoutingMode, {wire::address(address)})));
}

bool ClassicPeerAgentClient::setSmartRoutingMode(const WCBluetoothAddress& address, std::uint8_t mode) {
    return flagOf(call(member::setSmartRoutingMode, {wire::address(address), wire::code(mode)}));
}

std::optional<BluetoothDeviceProfile> ClassicPeerAgentClient::fetchDeviceProfile(const WCBluetoothAddress& address,
                                                                                 bool skipCache) {
    return wire::optional(only(call(member::fetchDeviceProfile, {wire::address(address), XPCObject::boolean(skipCache)})),
                          [](const XPCObject& o) { return wire::profile(o); });
}

// The session shares client_ and takes a copy of timeout_, so a later setCallTimeout does not
// change sessions that already exist.
std::shared_ptr<BluetoothPairingSession> ClassicPeerAgentClient::createPairingSession(bool requiringProximityPairing) {
    const auto endpoint =
        only(call(member::createPairingSession, {XPCObject::boolean(requiringProximityPairing)})).endpointValue();
    if (!endpoint) wire::throwInvalidArguments("a pairing session's endpoint");
    // remoteObject() refuses an endpoint that is not the connected service's.
    return std::make_shared<BluetoothPairingSession>(client_, client_->remoteObject(*endpoint), timeout_);
}

// Holding client_ keeps the connection object alive for the session even after the
// ClassicPeerAgentClient is gone.
BluetoothPairingSession::BluetoothPairingSession(std::shared_ptr<platform::xpc::XPCClient> client,
                                                 XPCRemoteObject session, std::chrono::milliseconds timeout)
    : client_(std::move(client)), session_(std::move(session)), timeout_(timeout) {}

// The delegate is exported before the message goes out, since the service may use the endpoint as
// soon as it arrives. The token must be stored, as it is what keeps the delegate served. A second
// activate replaces the first delegate's token.
void BluetoothPairingSession::activate(std::shared_ptr<BluetoothPairingDelegateProtocol> delegate, bool enableDiscovery) {
    auto [endpoint, token] = client_->exportObject(delegateObject(std::move(delegate)));
    delegateToken_ = std::move(token);
    session_.send(member::activate, {XPCObject::endpoint(endpoint), XPCObject::boolean(enableDiscovery)});
}

// Returns before pairing has begun; the delegate hears of the start, the finish or a failure.
void BluetoothPairingSession::pairDevice(const WCBluetoothAddress& address) {
    session_.send(member::pairDevice, {wire::address(address)});
}

void BluetoothPairingSession::invalidate() {
    session_.send(member::invalidate, {});
    // Dropped straight after sending, so delegate messages the service sends during its teardown
    // may no longer be delivered. Use invalidateAndWait when they matter.
    delegateToken_ = {};
}

void BluetoothPairingSession::invalidateAndWait() {
    // The service answers after its teardown drain, which may outlast the call time-out.
    (void)session_.call(member::invalidateWithReply, {}, timeout_ + kPairingSessionLongestTeardown);
    // Reached only once the reply is in, so the delegate stays served during the teardown. If the
    // call throws, the token is kept until the session is invalidated again or destroyed.
    delegateToken_ = {};
}

void BluetoothPairingSession::confirmPairing(bool accepted) {
    session_.send(member::confirmPairing, {XPCObject::boolean(accepted)});
}

// Blocks for a reply, unlike the one-way commands above, and throws rather than returning false
// when the service cannot be reached.
bool BluetoothPairingSession::isValid() { return flagOf(session_.call(member::isValid, {}, timeout_)); }

} // namespace WexClassic
