/*
 * Sends dictionaries to the audio plug-in over one connection and publishes what comes back. Each
 * public operation builds its arguments and goes through send(), which connects on demand;
 * incoming events reach handle(), which publishes the parsed message and, on an error text, drops
 * the connection so that the next send makes a new one. unhide() is the blocking operation: it
 * listens to the same published messages and sleeps on an UnhideWait until one outcome is set.
 * lock_ covers conn_ and activated_, and is not held while messages are published or sent.
 */
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"

#include "audio/Routes/HeadsetAddressText.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <stdexcept>

namespace WexAudio {

using WexBase::Value;
using WexFoundation::WCBluetoothAddress;

namespace {

constexpr const char* kMessageID = "kBTAudioMsgId";
constexpr const char* kDeviceUID = "kBTAudioMsgDeviceUid";
constexpr const char* kArguments = "kBTAudioMsgArgs";
constexpr const char* kErrorDescription = "XPCErrorDescription";
constexpr const char* kIsHidden = "kBTAudioMsgPropertyIsHidden";
// The raw value of BTAudioMsgIdPropertyChanged; send() puts it into every outgoing message.
constexpr std::int64_t kPropertyChanged = 3;

// One unhide wait: the first message with the argument or with an error ends
// it, and so do its time-out and the caller's stop.
struct UnhideWait {
    enum class Outcome { pending, answered, failed, timedOut, stopped };
    WexBase::UnfairLock lock;
    std::condition_variable_any changed;
    Outcome outcome WEX_GUARDED_BY(lock) = Outcome::pending;
    std::string error WEX_GUARDED_BY(lock);

    // The first result wins. If an answer arrives and the timer fires just after, the second call
    // finds the outcome no longer pending and leaves both it and the error text alone.
    void finish(Outcome result, std::string text = {}) {
        {
            WexBase::UnfairLockGuard guard(lock);
            if (outcome != Outcome::pending) return;
            outcome = result;
            error = std::move(text);
        }
        // Notified after the guard is released, so the woken waiter does not at once block on the
        // same lock. The outcome was set under the lock, so the wake-up cannot be missed.
        changed.notify_all();
    }
};

} // namespace

const std::string& kWexAudioSubsystemName() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid; C++ makes this initialisation thread-safe.
    static const std::string name = WexBase::BuildIdentity::identifier("Wexlo.WexAudio");
    return name;
}

std::string_view rawValue(BTAudioHALClient::ConnectionType connection) {
    switch (connection) {
    case BTAudioHALClient::ConnectionType::A2DP: return "tacl";
    case BTAudioHALClient::ConnectionType::SCO: return "tsco";
    case BTAudioHALClient::ConnectionType::LEA: return "tlea";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return "tacl";
}

// Inverts rawValue() by trying each type, so the texts are written in one place. The match is
// exact: "tsco" fails on A2DP and then gives SCO, while "TSCO" gives nothing.
std::optional<BTAudioHALClient::ConnectionType> connectionTypeFromRawValue(std::string_view raw) {
    for (const auto type : {BTAudioHALClient::ConnectionType::A2DP, BTAudioHALClient::ConnectionType::SCO,
                            BTAudioHALClient::ConnectionType::LEA}) {
        if (rawValue(type) == raw) return type;
    }
    return std::nullopt;
}

std::shared_ptr<BTAudioHALClient> BTAudioHALClient::make(Options options) {
    if (!options.transport) throw std::invalid_argument("BTAudioHALClient needs the plug-in transport");
    // The constructor is private, which std::make_shared could not reach. The client has to be
    // owned by a shared_ptr, because activate() takes a weak pointer to it.
    return std::shared_ptr<BTAudioHALClient>(new BTAudioHALClient(std::move(options)));
}

BTAudioHALClient::BTAudioHALClient(Options options)
    : transport_(std::move(options.transport)),
      queue_(options.queue ? *options.queue : platform::dispatch::DispatchQueue("BTAudioHALClient")),
      clock_(options.clock ? *options.clock : platform::dispatch::Clock::steady()),
      unhideTimeout_(options.unhideTimeout), unhidePause_(options.unhidePause),
      logger_(kWexAudioSubsystemName(), "BTAudioHALClient") {}

BTAudioHALClient::~BTAudioHALClient() {
    WexBase::UnfairLockGuard guard(lock_);
    // The event handler holds the client only weakly, so a live connection does not prevent this
    // destructor from running.
    if (conn_) conn_->cancel();
}

std::string BTAudioHALClient::deviceIdentifier(const WCBluetoothAddress& address, ConnectionType connection) {
    // With SCO the example address gives "00:1A:7D:DA:71:13-tsco", so each link of one headset has
    // its own identifier.
    return fmt::format("{}-{}", upperCasedColonText(address), rawValue(connection));
}

void BTAudioHALClient::activate() {
    WexBase::UnfairLockGuard guard(lock_);
    if (activated_) return;
    activated_ = true;
    logger_.debug("🚧 activate()");
    if (!conn_) conn_ = transport_->connect(kServiceName, queue_);
    // Both captures are weak: the connection stores the handler, so a strong pointer to the
    // connection would be a cycle that never frees it, and one to the client would keep the client
    // alive.
    std::weak_ptr<BTAudioHALClient> weak = weak_from_this();
    std::weak_ptr<platform::audio::AudioPluginConnection> connection = conn_;
    // Each handler passes on the connection it was installed on, which lets handle() tell an error
    // of an old connection from one of the current connection.
    conn_->setEventHandler([weak, connection](const Value& event) {
        if (auto client = weak.lock()) client->handle(event, connection.lock());
    });
    conn_->activate();
}

void BTAudioHALClient::send(const WCBluetoothAddress& address, ConnectionType connection,
                            Value::Dictionary arguments) {
    const Value message = Value::Dictionary{{kMessageID, kPropertyChanged},
                                            {kDeviceUID, deviceIdentifier(address, connection)},
                                            {kArguments, std::move(arguments)}};
    activate();
    std::shared_ptr<platform::audio::AudioPluginConnection> current;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // The copy keeps the connection alive while it sends outside the lock. It can be null if
        // an error event reset conn_ after activate() returned; the message is then dropped.
        current = conn_;
    }
    if (current) current->send(message);
}

// An event that is no dictionary, has no integer identifier or has one outside the table, such as
// 18, gives nothing. Missing arguments are accepted: identifier 3 alone gives a message with empty
// args and no error.
std::optional<BTAudioHALClient::XPCMessage> BTAudioHALClient::messageFromEvent(const Value& event) {
    if (!event.dictionaryValue()) return std::nullopt;
    const auto raw = event[kMessageID].integerValue();
    if (!raw) return std::nullopt;
    const auto id = WexFoundation::fromRawValue<BTAudioHALMessageID>(*raw);
    if (!id) return std::nullopt;
    XPCMessage message{.id = *id};
    if (const auto* arguments = event[kArguments].dictionaryValue()) message.args = *arguments;
    if (const auto* error = event[kErrorDescription].stringValue()) message.error = *error;
    return message;
}

void BTAudioHALClient::handle(const Value& event, const std::shared_ptr<platform::audio::AudioPluginConnection>& from) {
    // One event can be both a message and an error. It is published before the connection is torn
    // down, so subscribers see the error text in the message.
    if (auto message = messageFromEvent(event)) subject_.send(*message);
    const auto* error = event[kErrorDescription].stringValue();
    if (!error) return;
    logger_.error(fmt::format("🚧 {}", *error));
    if (from) from->cancel();
    WexBase::UnfairLockGuard guard(lock_);
    // A newer connection made meanwhile stays.
    if (conn_ == from) {
        conn_.reset();
        // Cleared together with conn_: activate() returns early while the flag is set, so leaving
        // it true would keep later sends without a connection.
        activated_ = false;
    }
}

void BTAudioHALClient::sendOwnership(const WCBluetoothAddress& address, ConnectionType connection, bool state) {
    send(address, connection,
         Value::Dictionary{{"kBTAudioMsgPropertyOwnershipStateChanged",
                            Value::Dictionary{{"kBTAudioMsgPropertyOwnershipState", state},
                                              {"kBTAudioMsgPropertyOwnershipStateAddr",
                                               upperCasedColonText(address)}}}});
}

void BTAudioHALClient::sendHijack(const WCBluetoothAddress& address, ConnectionType connection, bool ownershipHijack) {
    send(address, connection, Value::Dictionary{{"kBTAudioMsgPropertyOwnershipHijack", ownershipHijack}});
}

void BTAudioHALClient::ping(const WCBluetoothAddress& address, ConnectionType connection) {
    // Empty arguments still make a full message with identifier and device, and the send connects
    // if needed.
    send(address, connection, Value::Dictionary{});
}

std::vector<std::string> BTAudioHALClient::read(const std::vector<std::string>& properties,
                                                const WCBluetoothAddress& address, ConnectionType connection) {
    Value::Array names(properties.begin(), properties.end());
    send(address, connection, Value::Dictionary{{"kBTAudioMsgArgDeviceProperties", std::move(names)}});
    return {};
}

void BTAudioHALClient::unhide(const WCBluetoothAddress& address, ConnectionType connection, bool waitForResponse,
                              std::stop_token stop) {
    using Outcome = UnhideWait::Outcome;
    // Shared with the subscription, the timer and the stop callback, so a callback that runs late
    // still finds valid state.
    const auto wait = std::make_shared<UnhideWait>();
    // Subscribed before sending, so an answer right after the request is
    // seen. Without waitForResponse the answer (or the plug-in's error) only
    // cuts the pause short: the plug-in is done, and the pause is its bound.
    WexBase::Cancellable subscription = subject_.sink([wait](const XPCMessage& message) {
        // The error is tested first, so a message with both an error and the hidden property
        // counts as failed.
        if (message.error) wait->finish(Outcome::failed, *message.error);
        else if (message.args.find(kIsHidden)) wait->finish(Outcome::answered);
    });
    send(address, connection, Value::Dictionary{{kIsHidden, false}});

    const auto bound = waitForResponse ? unhideTimeout_ : unhidePause_;
    const auto timer = clock_.schedule(clock_.now() + bound, [wait] { wait->finish(Outcome::timedOut); });
    // If stop was already requested, the callback runs inside this constructor and the wait below
    // ends at once; the request has been sent by then.
    std::stop_callback onStop(stop, [wait] { wait->finish(Outcome::stopped); });
    Outcome outcome;
    std::string error;
    {
        // The outcome is tested under the lock before each sleep, so a result set before this
        // point is seen and a spurious wake-up only loops again.
        WexBase::UnfairUniqueLock guard(wait->lock);
        while (wait->outcome == Outcome::pending) wait->changed.wait(guard);
        outcome = wait->outcome;
        error = wait->error;
    }
    clock_.cancel(timer);
    if (!waitForResponse) {
        if (outcome == Outcome::stopped) throw WexFoundation::CancellationError();
        return;
    }
    switch (outcome) {
    case Outcome::failed: throw WexBase::DomainError("NSCocoaErrorDomain", 4099, error);
    case Outcome::timedOut:
        logger_.error(fmt::format("🚧 No answer to unhide for {}", deviceIdentifier(address, connection)));
        throw WexFoundation::TimeoutError();
    // Answered and stopped end here. Pending cannot, because the loop above ends only once
    // finish() has set a result.
    default: return;
    }
}

} // namespace WexAudio
