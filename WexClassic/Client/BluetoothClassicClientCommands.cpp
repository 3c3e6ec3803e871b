// The classic client's commands: each sends one message of the service's
// protocol (unless the cache answers) and maps the reply.

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Client/ClassicClientErrors.hpp"

#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexClassic/Records/LogPrivacy.hpp"
#include "platform/xpc/XPCError.hpp"

#include <fmt/format.h>

namespace WexClassic {

using WexFoundation::ListeningMode;
using WexFoundation::WCBluetoothAddress;

// Stands for a service that answered but refused or had no value; when the bus itself fails, the
// call throws before this is reached. Callers can tell the two cases apart by the type of the
// error.
WexFoundation::CodableError replyInvalidError() {
    return WexFoundation::CodableError(std::string(cocoaErrorDomain), replyInvalidErrorCode,
                                       "The classic service refused the request or gave an invalid reply.");
}

WexFoundation::CodableError profileNotFoundError() {
    return WexFoundation::CodableError(std::string(cocoaErrorDomain), profileNotFoundErrorCode,
                                       "Couldn't find profile for the specified device",
                                       "Couldn't find profile for the specified device");
}

namespace {

// Calls a completion, if any, on queue.
template <class T>
void answerOn(const platform::dispatch::DispatchQueue& queue, const std::function<void(T)>& completion, T value) {
    // Checked before queueing: calling an empty std::function would throw inside the queued block,
    // far from the command that passed it.
    if (!completion) return;
    // The block owns copies of the completion and the value, so it needs neither the worker's
    // stack nor the client once queued.
    queue.async([completion, value = std::move(value)] { completion(value); });
}

} // namespace

// --- Blocking commands

ListeningMode BluetoothClassicClient::fetchCurrentListeningMode(const BluetoothClassicDevice& device) {
    // The mode comes from the service, not from the passed record, whose only use here is its
    // address.
    const auto code = xpc().getListeningMode(device.address);
    // Must come before the cast: a cast to the enumeration accepts 0 without complaint.
    if (code == 0) throw replyInvalidError();
    // 1 to 4 name the modes; every higher code reads as normal.
    return WexFoundation::listeningMode(static_cast<WexFoundation::AAPListeningMode>(code));
}

// Sends the mode as the one-byte code that fetchCurrentListeningMode() translates back. Nothing is
// written to the cache here.
void BluetoothClassicClient::setListeningMode(const WCBluetoothAddress& address, ListeningMode mode) {
    if (!xpc().changeListeningMode(address, static_cast<std::uint8_t>(WexFoundation::aapMode(mode)))) {
        throw replyInvalidError();
    }
}

void BluetoothClassicClient::setListeningMode(const BluetoothClassicDevice& device, ListeningMode mode) {
    setListeningMode(device.address, mode);
}

// Makes two service calls in sequence, so with the default deadline of 30 s the calls may wait up
// to 60 s together. If the read throws, no mode is set; if the set throws, the caller gets no mode
// back.
ListeningMode BluetoothClassicClient::cycleListeningModes(const BluetoothClassicDevice& device) {
    const auto current = fetchCurrentListeningMode(device);
    const auto next = device.nextListeningModeInCycle(current);
    setListeningMode(device.address, next);
    return next;
}

bool BluetoothClassicClient::fetchSmartRoutingEnabled(const WCBluetoothAddress& address) {
    // Only 1 reads as on. The 2 that setSmartRoutingEnabled() sends for off, and every other code,
    // give false.
    return xpc().getSmartRoutingMode(address) == 1;
}

bool BluetoothClassicClient::fetchSmartRoutingEnabled(const BluetoothClassicDevice& device) {
    return fetchSmartRoutingEnabled(device.address);
}

void BluetoothClassicClient::setSmartRoutingEnabled(bool enabled, const BluetoothClassicDevice& device) {
    // Off is sent as 2, not 0, so the bool must not be passed on directly as a number.
    if (!xpc().setSmartRoutingMode(device.address, enabled ? 1 : 2)) throw replyInvalidError();
}

BluetoothDeviceProfile BluetoothClassicClient::fetchProfile(const WCBluetoothAddress& address, bool skipCache) {
    auto profile = xpc().fetchDeviceProfile(address, skipCache);
    if (!profile) throw profileNotFoundError();
    // The dereferenced optional is not moved implicitly on return; without std::move the profile
    // would be copied.
    return std::move(*profile);
}

void BluetoothClassicClient::ensureDeviceAvailableForAcquisition(const WCBluetoothAddress& address) {
    xpc().ensureDeviceReadyForHostSwapAcquire(address);
}

// Reads the record and its connection number under one shared lock, so both belong to the same
// state of the cache. False means "ask the service", not "unpaired".
bool BluetoothClassicClient::isCachedAsPairedOnThisConnection(const WCBluetoothAddress& address) const {
    WexBase::ReadGuard guard(cacheLock_);
    const auto device = cache_.byAddress.find(address.dataRepresentation());
    if (device == cache_.byAddress.end() || !device->second.isPaired) return false;
    // A record from before the service restarted may be stale.
    const auto connection = cache_.connectionByAddress.find(address.dataRepresentation());
    // Example: a record stored on connection 1 stops counting once the counter reaches 2, and
    // counts again when the device is stored anew on connection 2.
    return connection != cache_.connectionByAddress.end() && connection->second == connection_.load();
}

// Only a cached yes is used; an unpaired, unknown or outdated record leads to the service. The
// helper has released the cache lock by then, so a slow call does not hold up stores into the
// cache.
bool BluetoothClassicClient::isDevicePaired(const WCBluetoothAddress& address) {
    if (isCachedAsPairedOnThisConnection(address)) return true;
    return xpc().isPairedDevice(address);
}

// The identifier serves only to find the address. The paired state in the record found is not used
// directly: the address overload still checks which connection it came from.
bool BluetoothClassicClient::isDevicePaired(const std::string& identifier) {
    const auto device = classicDevice(identifier);
    if (!device) return false;
    return isDevicePaired(device->address);
}

std::optional<WCBluetoothAddress> BluetoothClassicClient::addressForDevice(const std::string& identifier) {
    try {
        return xpc().fetchAddressForDevice(identifier);
    } catch (const std::exception& error) {
        logger_.log(std::string("Address lookup failed: ") + error.what());
        // An empty result covers both a failed call and an address the service does not have; only
        // the log tells them apart.
        return std::nullopt;
    }
}

void BluetoothClassicClient::reloadDevices() {
    logger_.log("Reloading devices");
    try {
        xpc().reloadDevices();
    } catch (const std::exception& error) {
        logger_.log(std::string("Reloading devices failed: ") + error.what());
    }
}

std::shared_ptr<BluetoothPairingSession> BluetoothClassicClient::createPairingSession(bool requiringProximityPairing) {
    return xpc().createPairingSession(requiringProximityPairing);
}

// --- Connection commands

bool BluetoothClassicClient::serviceReachable() {
    bool reachable = false;
    // The handler writes to a local by reference, which is valid only because the synchronous mode
    // runs it before this call returns. An asynchronous fetch would need shared state instead.
    xpc().client().fetchServiceObject(platform::xpc::XPCServiceObjectSynchronicity::synchronous, [&](const auto& result) {
        reachable = std::holds_alternative<platform::xpc::XPCRemoteObject>(result);
    });
    return reachable;
}

// Common path of the blocking and the completion forms. It blocks the calling thread, so the
// completion forms run it on a worker.
bool BluetoothClassicClient::requestConnection(bool connecting, const WCBluetoothAddress& address, double timeout) {
    // Asked first, so an unreachable service is reported as such in the log and no request is
    // sent.
    if (!serviceReachable()) {
        logger_.errorLog("Service connection failed");
        return false;
    }
    // The log lines use this text in place of the address; the command itself gets the full
    // address.
    const auto text = privateAddress(address.dataRepresentation());
    logger_.log(connecting ? fmt::format("Sending connection request for {} with timeout {:.0f}s", text, timeout)
                           : "Sending disconnect request for " + text);
    bool success = false;
    try {
        // The timeout argument counts only for connecting; disconnecting uses its constant. With
        // default options the waits are bounded by 30 + 30 = 60 s and 10 + 30 = 40 s.
        success = connecting ? xpc().connect(address, timeout) : xpc().disconnect(address, disconnectTimeout);
    } catch (const std::exception& error) {
        // A wedged or vanished service: the call's deadline ended the wait.
        logger_.errorLog(std::string(connecting ? "Connection" : "Disconnect") + " request for " + text +
                         " failed: " + error.what());
        return false;
    }
    logger_.log(std::string(connecting ? "Connection" : "Disconnect") + " request for " + text +
                " finished with success = " + (success ? "true" : "false"));
    return success;
}

void BluetoothClassicClient::connectToDevice(const WCBluetoothAddress& address, double timeout,
                                             std::function<void(bool)> completion) {
    // Copied out of the client because the second function runs when the client is gone. Inside
    // both functions a bare member name would capture this, so members are reached through self
    // only.
    const auto queue = mainQueue_;
    background([=](std::shared_ptr<BluetoothClassicClient> self) {
        answerOn(queue, completion, self->requestConnection(true, address, timeout));
    }, [=] { answerOn(queue, completion, false); });
}

bool BluetoothClassicClient::connect(const WCBluetoothAddress& address, double timeout) {
    return requestConnection(true, address, timeout);
}

void BluetoothClassicClient::disconnectDevice(const WCBluetoothAddress& address, std::function<void(bool)> completion) {
    const auto queue = mainQueue_;
    background([=](std::shared_ptr<BluetoothClassicClient> self) {
        answerOn(queue, completion, self->requestConnection(false, address, disconnectTimeout));
    }, [=] { answerOn(queue, completion, false); });
}

bool BluetoothClassicClient::disconnect(const WCBluetoothAddress& address) {
    // The time-out here only fills the parameter; the disconnect branch does not read it.
    return requestConnection(false, address, disconnectTimeout);
}

// --- Completion commands

void BluetoothClassicClient::reachService(std::function<void(bool)> completion) {
    const auto queue = mainQueue_;
    background([=](std::shared_ptr<BluetoothClassicClient> self) { answerOn(queue, completion, self->serviceReachable()); },
               [=] { answerOn(queue, completion, false); });
}

void BluetoothClassicClient::unpairDevice(const WCBluetoothAddress& address, std::function<void(bool)> completion) {
    const auto queue = mainQueue_;
    background([=](std::shared_ptr<BluetoothClassicClient> self) {
        // Starts as the failure answer, so a thrown error and a refusal both end in the single
        // answer below the try block.
        bool unpaired = false;
        try {
            unpaired = self->xpc().unpairDevice(address);
        } catch (const std::exception& error) {
            self->logger_.log(std::string("Unpairing failed: ") + error.what());
        }
        answerOn(queue, completion, unpaired);
    }, [=] { answerOn(queue, completion, false); });
}

void BluetoothClassicClient::fetchName(const WCBluetoothAddress& address,
                                       std::function<void(std::optional<std::string>)> completion) {
    const auto queue = mainQueue_;
    background([=](std::shared_ptr<BluetoothClassicClient> self) {
        std::optional<std::string> name;
        try {
            name = self->xpc().fetchNameForDevice(address);
        } catch (const std::exception& error) {
            self->logger_.log(std::string("Fetching the name failed: ") + error.what());
        }
        // No value means either that the service gave no name or that the call failed.
        answerOn(queue, completion, std::move(name));
    }, [=] { answerOn(queue, completion, std::optional<std::string>()); });
}

void BluetoothClassicClient::setName(const std::string& name, const WCBluetoothAddress& address,
                                     std::function<void(bool)> completion) {
    const auto queue = mainQueue_;
    background([=](std::shared_ptr<BluetoothClassicClient> self) {
        bool renamed = false;
        try {
            renamed = self->xpc().setName(name, address);
        } catch (const std::exception& error) {
            self->logger_.log(std::string("Renaming failed: ") + error.what());
        }
        answerOn(queue, completion, renamed);
    }, [=] { answerOn(queue, completion, false); });
}

void BluetoothClassicClient::fetchProfile(
    const WCBluetoothAddress& address, bool skipCache,
    std::function<void(std::variant<BluetoothDeviceProfile, std::exception_ptr>)> completion) {
    using Result = std::variant<BluetoothDeviceProfile, std::exception_ptr>;
    const auto queue = mainQueue_;
    background([=](std::shared_ptr<BluetoothClassicClient> self) {
        // Starts with a default-constructed profile, which is never delivered: either the try or
        // the catch replaces it.
        Result result;
        try {
            // Picks the blocking overload by its two arguments, so a missing profile arrives here
            // as a thrown error too.
            result = self->fetchProfile(address, skipCache);
        } catch (...) {
            // Keeps the original exception, so the receiver can rethrow it and tell a bus error
            // from profile-not-found.
            result = std::current_exception();
        }
        answerOn(queue, completion, std::move(result));
    }, [=] {
        // No exception is being handled here, so std::current_exception() would give null; the
        // error has to be built.
        answerOn(queue, completion,
                 Result(std::make_exception_ptr(platform::xpc::XPCError(platform::xpc::XPCError::Code::invalid,
                                                                         "The classic client was released"))));
    });
}

} // namespace WexClassic
