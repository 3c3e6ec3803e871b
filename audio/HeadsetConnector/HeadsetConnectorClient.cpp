/*
 * Runs a single connection attempt over an XPC connection it owns. make() constructs the object
 * and configures it with a connection that does not reconnect by itself and whose state is
 * watched. connect() opens it, sends the address, waits for the reply, asks the service to wind
 * down and finishes in invalidate(). connect(), the state handler (through drop()) and
 * invalidate() meet in xpc_; once that is null the object stays unusable, because only configure()
 * fills it.
 */
#include "audio/HeadsetConnector/HeadsetConnectorClient.hpp"

#include "audio/DiskLogAudio.hpp"
#include "audio/HeadsetConnector/HeadsetConnectorExecutable.hpp"

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/XPC/XPCConnectionInstance.hpp"
#include "WexFoundation/XPC/XPCServiceNames.hpp"

#include <fmt/format.h>

namespace WexAudio {

using platform::xpc::CallResult;
using platform::xpc::XPCClient;
using platform::xpc::XPCConnectionState;
using platform::xpc::XPCContinuation;
using platform::xpc::XPCError;
using platform::xpc::XPCObject;
using platform::xpc::XPCRemoteObject;

namespace {

constexpr const char* kNoLongerActive =
    "The XPC connection is no longer active! HeadsetConnectorClient can't be reused.";

// The client's side of the protocol: steps are taken note of, nothing more.
class StepReceiver final : public HeadsetConnectorClientProtocol {
public:
    explicit StepReceiver(std::function<void(std::int64_t)> onStep) : onStep_(std::move(onStep)) {}
    void headsetConnectorServiceDidEnterStep(std::int64_t step) override {
        // An empty callback is the default in Options, and calling an empty std::function would
        // throw std::bad_function_call.
        if (onStep_) onStep_(step);
    }

private:
    std::function<void(std::int64_t)> onStep_;
};

} // namespace

std::shared_ptr<HeadsetConnectorClient> HeadsetConnectorClient::make(WexFoundation::WCBluetoothAddress address) {
    return make(std::move(address), Options());
}

std::shared_ptr<HeadsetConnectorClient> HeadsetConnectorClient::make(WexFoundation::WCBluetoothAddress address,
                                                                     Options options) {
    // configure() has to wait until a shared_ptr owns the object: it calls weak_from_this(), which
    // is still empty inside the constructor, and the state handler would then ignore each event.
    std::shared_ptr<HeadsetConnectorClient> client(new HeadsetConnectorClient(std::move(address), std::move(options)));
    client->configure();
    return client;
}

HeadsetConnectorClient::HeadsetConnectorClient(WexFoundation::WCBluetoothAddress address, Options options)
    : logger_(DiskLog::audio().prefixed("ConnectionClient")), address_(std::move(address)), options_(std::move(options)) {}

HeadsetConnectorClient::~HeadsetConnectorClient() { invalidate(); }

void HeadsetConnectorClient::configure() {
    declareHeadsetConnectorInstances();
    const auto service = platform::xpc::BusServiceAddress::xpcService(
        options_.serviceName ? *options_.serviceName : WexFoundation::kHeadsetConnectorServiceName());
    auto client = std::make_shared<XPCClient>(
        service, XPCClient::Options{.reconnectAutomatically = false,
                                    .clientObject = makeHeadsetConnectorClientObject(
                                        std::make_shared<StepReceiver>(options_.onStep)),
                                    .connectTimeout = options_.connectTimeout,
                                    .transport = options_.transport});
    // Both captures are weak because this object keeps the observation in stateObservation_;
    // strong ones could form a cycle. An event that arrives after either object is gone does
    // nothing.
    std::weak_ptr<HeadsetConnectorClient> weak = weak_from_this();
    std::weak_ptr<XPCClient> weakClient = client;
    auto observation = client->observeState([weak, weakClient](XPCConnectionState state) {
        const auto self = weak.lock();
        const auto connection = weakClient.lock();
        if (!self || !connection) return;
        if (state == XPCConnectionState::disconnected) self->drop(connection, "connectionInterrupted()");
        if (state == XPCConnectionState::failed) self->drop(connection, "connectionInvalidated()");
    });
    {
        WexBase::UnfairLockGuard guard(observationLock_);
        stateObservation_ = std::move(observation);
    }
    xpc_.setValue(std::move(client));
}

void HeadsetConnectorClient::drop(const std::shared_ptr<XPCClient>& connection, const char* event) {
    // Comparing and clearing in one locked step lets either drop() or invalidate() take the
    // connection, not both. If disconnected is followed by failed, the second event finds null and
    // returns without logging. Logging and connection->invalidate() run after the lock is
    // released, so a state event they cause can enter drop() again.
    const bool dropped = xpc_.withLock([&](auto& current) {
        if (current != connection) return false;
        current.reset();
        return true;
    });
    if (!dropped) return;
    logger_.log(event);
    // Ends the client object's service and reaps a spawned instance.
    connection->invalidate();
}

void HeadsetConnectorClient::connect() {
    logger_.log("connect()");
    // This copy keeps the XPCClient alive for the whole call, even if drop() or invalidate()
    // empties xpc_ meanwhile.
    const auto client = xpc_.value();
    if (!client) {
        logger_.log(kNoLongerActive);
        throw LodoFoundation::TextError(kNoLongerActive);
    }
    const auto& bytes = address_.dataRepresentation();
    if (bytes.size() != 6) {
        throw LodoFoundation::TextError(fmt::format("A headset address has 6 bytes, not {}", bytes.size()));
    }
    std::optional<WexBase::DomainError> instanceError;
    // The UUID has to be in place before client->connect() opens the connection. Failing to set it
    // does not end the attempt; the error is only logged.
    if (!WexFoundation::wexloSafeSetInstanceUUID(WexBase::UUID(), client.get(), &instanceError)) {
        logger_.errorLog("Failed to set HeadsetConnector service instance UUID: " + instanceError->errorDescription());
    }
    client->connect();

    // Held back rather than thrown at once, so that the wind-down and invalidate() also run after
    // a failed call; it is rethrown at the very end.
    std::exception_ptr failure;
    try {
        client->withContinuation<void>(
            "performWithService(_:)", options_.callTimeout,
            [&](const XPCRemoteObject& service, XPCContinuation<void> done) {
                service.callAsync(headsetconnector::kConnectMember, {XPCObject::data(bytes)}, options_.callTimeout,
                                  [done](CallResult result) {
                                      // An XPCError is a failure of the call itself. Otherwise the
                                      // first value decides: an empty array means success, while
                                      // one holding "The address must be 6 bytes" becomes a
                                      // TextError with that text.
                                      if (const auto* error = std::get_if<XPCError>(&result)) return done.fail(*error);
                                      const auto& values = std::get<XPCObject::Array>(result);
                                      if (!values.empty() && values.front().stringContents()) {
                                          return done.fail(std::make_exception_ptr(
                                              LodoFoundation::TextError(*values.front().stringContents())));
                                      }
                                      done.resume();
                                  });
            });
        logger_.log("Done!");
    } catch (const std::exception& error) {
        logger_.errorLog("Failed: " + WexFoundation::CodableError::from(error).errorDescription());
        failure = std::current_exception();
    }

    // A connection lost meanwhile has no service left to wind down.
    if (xpc_.value() == client && client->state() == XPCConnectionState::connected) {
        try {
            client->withContinuation<void>("finished()", options_.windDownTimeout,
                                           [&](const XPCRemoteObject& service, XPCContinuation<void> done) {
                                               // The result is ignored, error or not: it only ends
                                               // the wait, which windDownTimeout bounds (5000 ms by
                                               // default).
                                               service.callAsync(headsetconnector::kInvalidateMember, {},
                                                                 options_.windDownTimeout,
                                                                 [done](CallResult) { done.resume(); });
                                           });
        } catch (const std::exception&) {
            // The wind-down is a courtesy; its failure changes nothing.
        }
    }
    logger_.log("Service execution finished");
    invalidate();
    if (failure) std::rethrow_exception(failure);
}

void HeadsetConnectorClient::invalidate() {
    // Emptying xpc_ first means a state event caused by this shutdown fails the comparison in
    // drop() and logs nothing. A repeated call, such as the destructor's after connect(), finds no
    // client. The observation is moved out so that cancel() runs without observationLock_ held.
    const auto client = xpc_.withLock([](auto& current) { return std::exchange(current, nullptr); });
    WexBase::Cancellable observation;
    {
        WexBase::UnfairLockGuard guard(observationLock_);
        observation = std::move(stateObservation_);
    }
    observation.cancel();
    if (client) client->invalidate();
}

} // namespace WexAudio
