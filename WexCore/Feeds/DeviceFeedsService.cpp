/*
 * Serves the current devices, the mobile-device requests and a stream of device events to other
 * processes through one XPC server. publish() applies an event to the live devices store, which
 * also answers the devices request, and then pushes it to the subscribed clients. Each Subscriber
 * limits how far its client may lag and tells it to resync once it has caught up. lock_ guards
 * server_ and subscribers_, and a null server_ means not serving: that holds before resume() and
 * after invalidate().
 */
#include "WexCore/Feeds/DeviceFeedsService.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Outcome.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

namespace WexCore {

using platform::xpc::CallResult;
using platform::xpc::XPCError;
using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCRemoteObject;
using platform::xpc::XPCReply;

namespace {

const platform::log::Logger& feedsServiceLog() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "DeviceFeedsService");
    return logger;
}

} // namespace

// One subscribed client. Its events go one-way, except every confirmEvery-th,
// which is a call: its answer confirms it and every event sent before it
// (the bus keeps one sender's messages in order and the client handles them
// in order). A client too far past its last confirmation is skipped, not
// waited for.
struct DeviceFeedsService::Subscriber : std::enable_shared_from_this<Subscriber> {
    Subscriber(XPCRemoteObject client, std::size_t maxBehind, std::chrono::milliseconds timeout)
        : client(std::move(client)), maxBehind(maxBehind), confirmEvery(std::max<std::size_t>(1, maxBehind / 4)),
          timeout(timeout) {}

    const XPCRemoteObject client;
    const std::size_t maxBehind;
    // A quarter of maxBehind: with 100, every 25th event is a call. Below 4 the division gives 0,
    // which is raised to 1, so push() does not divide by zero and every event is a call.
    const std::size_t confirmEvery;
    const std::chrono::milliseconds timeout;
    WexBase::UnfairLock lock;
    // Counts the events handed to the client; skipped events and resyncs are not counted.
    // confirmed takes its values from earlier values of sent, so it is never the larger and their
    // difference cannot wrap.
    std::uint64_t sent WEX_GUARDED_BY(lock) = 0;
    std::uint64_t confirmed WEX_GUARDED_BY(lock) = 0;
    std::size_t unansweredCalls WEX_GUARDED_BY(lock) = 0;
    bool behind WEX_GUARDED_BY(lock) = false;

    // With maxBehind 8, events 2, 4, 6 and 8 are calls. If none is answered, the ninth event finds
    // 8 - 0 >= 8, sets behind and is dropped, as are those after it. For a maxBehind of at least 1
    // some call is still out at that moment, and its answer is what brings the client back.
    void push(const std::string& member, XPCObject::Array arguments) {
        WexBase::UnfairLockGuard guard(lock);
        if (behind) return;
        if (sent - confirmed >= maxBehind) {
            behind = true;
            feedsServiceLog().notice(fmt::format("{} is {} events behind: skipping it until it catches up",
                                                 client.endpoint().busName, sent - confirmed));
            return;
        }
        if (++sent % confirmEvery == 0) return call(member, std::move(arguments));
        client.send(member, std::move(arguments));
    }

private:
    // Sent under the lock, so the client gets its pushes in the order taken.
    // An error answer (timed out, gone) confirms too; answers arrive on the
    // server's delivery queue, never inside callAsync.
    void call(const std::string& member, XPCObject::Array arguments) WEX_REQUIRES(lock) {
        // The callback owns a reference to the subscriber, so an answer that comes after it was
        // replaced or removed still finds it alive. upTo is the count at the time of sending, not
        // when the answer arrives.
        ++unansweredCalls;
        client.callAsync(member, std::move(arguments), timeout,
                         [self = shared_from_this(), upTo = sent](const CallResult&) { self->answered(upTo); });
    }

    void answered(std::uint64_t upTo) {
        WexBase::UnfairLockGuard guard(lock);
        --unansweredCalls;
        // The maximum keeps a late answer to an older call from lowering the count.
        confirmed = std::max(confirmed, upTo);
        // Resuming waits for the last outstanding answer: with four calls out, the first three
        // only raise confirmed and the fourth leads to the resync.
        if (!behind || unansweredCalls != 0) return;
        // Caught up: one resync in place of what was skipped, before any
        // later event; its answer confirms what went before it.
        behind = false;
        call("resync", {});
    }
};

// Refusing a null store here lets devices() and publish() use it unchecked.
DeviceFeedsService::DeviceFeedsService(Options options) : options_(std::move(options)) {
    if (!options_.liveDevices) throw std::invalid_argument("DeviceFeedsService needs a live devices store");
}

DeviceFeedsService::~DeviceFeedsService() { invalidate(); }

void DeviceFeedsService::resume() {
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    options_.extraMembers(*object);
    registerMembers(*object);
    auto server = std::make_unique<platform::xpc::XPCServer>(WexFoundation::XPCServiceID::WexloHelper(), object, nullptr,
                                                             options_.server);
    if (options_.onInvalidated) server->setInvalidationHandler(options_.onInvalidated);
    server->resume();
    // The lock is taken only now, so requests are not held up while the server starts. server_ is
    // set after resume() has returned, so a throw leaves it as it was.
    WexBase::UnfairLockGuard guard(lock_);
    server_ = std::move(server);
}

std::pair<platform::xpc::XPCEndpoint, WexBase::Cancellable> DeviceFeedsService::exportObject(
    std::shared_ptr<platform::xpc::XPCExportedObject> object) {
    WexBase::UnfairLockGuard guard(lock_);
    if (!server_) throw XPCError(XPCError::Code::invalid, "The service is not serving.");
    // Called under the lock, so invalidate() cannot take the server away during the call.
    // emitSignal() and clients() do the same.
    return server_->exportObject(std::move(object));
}

void DeviceFeedsService::emitSignal(const std::string& member) {
    WexBase::UnfairLockGuard guard(lock_);
    if (!server_) throw XPCError(XPCError::Code::invalid, "The service is not serving.");
    server_->emitSignal(member);
}

std::vector<platform::xpc::XPCRemoteObject> DeviceFeedsService::clients() const {
    WexBase::UnfairLockGuard guard(lock_);
    if (!server_) throw XPCError(XPCError::Code::invalid, "The service is not serving.");
    return server_->clients();
}

void DeviceFeedsService::invalidate() {
    std::unique_ptr<platform::xpc::XPCServer> server;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // The server is moved out under the lock but ended outside it: subscribe takes lock_ too,
        // and ending the server while holding it could block both. A second call finds null and
        // does nothing, so the destructor may follow an explicit call.
        server = std::move(server_);
        subscribers_.clear();
    }
    if (server) server->invalidate();
}

std::vector<FeedDevice> DeviceFeedsService::devices() const { return options_.liveDevices->feedDevices(); }

void DeviceFeedsService::publish(const DeviceFeedEvent& event) {
    if (event.devices.empty()) return;
    // The store is updated even while nothing is served, so a later devices request includes this
    // event. A coalesced event changes no subscriber's count, as it is not pushed.
    if (options_.liveDevices->apply(event) == LiveDevicesStore::Applied::coalesced) return;
    std::vector<std::shared_ptr<Subscriber>> targets;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (!server_) return;
        // Subscribers that left are dropped here.
        std::set<std::string> connected;
        for (const auto& client : server_->clients()) connected.insert(client.endpoint().busName);
        // With A and B subscribed but only B still among the server's clients, A is erased here
        // and gets no push.
        std::erase_if(subscribers_, [&](const auto& entry) { return connected.count(entry.first) == 0; });
        for (const auto& [name, subscriber] : subscribers_) targets.push_back(subscriber);
    }
    // Encoded once for all targets and pushed outside lock_, so pushing does not hold up
    // subscribe. The shared pointers in targets keep a subscriber alive even if it is replaced
    // meanwhile.
    const auto wire = event.toWire();
    for (const auto& subscriber : targets) subscriber->push("deviceEvent", {wire});
}

const std::string& DeviceFeedsService::errorDomain() {
    static const std::string domain = WexBase::BuildIdentity::identifier("DeviceFeeds");
    return domain;
}

WexBase::DomainError DeviceFeedsService::noMobileServiceEndpoint(std::string message) {
    return WexBase::DomainError(errorDomain(), ErrorCode::noMobileServiceEndpoint, std::move(message));
}

// The handlers hold a bare this, which is why the destructor invalidates the server before the
// members go.
void DeviceFeedsService::registerMembers(platform::xpc::XPCExportedObject& object) {
    object.handle("devices", [this](const XPCMessage&, XPCReply reply) {
        XPCObject::Array listed;
        for (const auto& entry : devices()) listed.push_back(entry.toWire());
        // The reply has one argument, the array: two devices make one argument with two elements,
        // and no devices make an empty array.
        reply({XPCObject::array(std::move(listed))});
    });
    object.handle("mobileStateSnapshot", [this](const XPCMessage&, XPCReply reply) {
        reply({XPCObject::data(
            WexFoundation::Coding::toPropertyList(options_.mobileStateSnapshot(), WexBase::PropertyListFormat::binary))});
    });
    object.handle("mobileServiceEndpoint", [this](const XPCMessage&, XPCReply reply) {
        // The completion may run after this handler has returned, so it keeps its own copy of
        // reply. The outcome holds either an endpoint or an error, and each path answers once.
        options_.mobileServiceEndpoint([reply](WexBase::Outcome<platform::xpc::XPCEndpoint> endpoint) {
            if (const auto* given = endpoint.value()) return reply({XPCObject::endpoint(*given)});
            reply.fail(XPCError::withCause(*endpoint.error()));
        });
    });
    object.handle("subscribe", [this](const XPCMessage& message, XPCReply reply) {
        WexBase::UnfairLockGuard guard(lock_);
        if (!server_) return reply.fail(XPCError(XPCError::Code::invalid, "The service is not serving."));
        for (const auto& client : server_->clients()) {
            if (client.endpoint().busName != message.sender.busName) continue;
            // Subscribing again replaces the entry, so the client starts with fresh counts and is
            // no longer marked behind.
            subscribers_.insert_or_assign(message.sender.busName, std::make_shared<Subscriber>(
                                                                      client, options_.maxEventsBehind, options_.pushTimeout));
            // Answered while lock_ is still held: publish() needs that lock to see the new
            // subscriber, so this reply is given before the first event is pushed to it.
            return reply();
        }
        reply.fail(XPCError(XPCError::Code::invalid, "Subscribing needs a client object."));
    });
}

} // namespace WexCore
