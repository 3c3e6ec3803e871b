#pragma once

// The connection to the system's Bluetooth audio plug-in service, by its
// service name: messages go out as dictionaries of the value tree, events
// (messages of the plug-in, and errors as a dictionary holding
// "XPCErrorDescription") come back on the queue the caller names.
//
// GUARANTEES
// - Nothing is delivered before activate() nor after cancel().
// - Events reach the handler on the given queue, in the order they arose.
// - send() never blocks on the plug-in and never fails; a message the
//   plug-in cannot take is answered, if at all, by an error event.
//
//   auto connection = transport->connect("com.dovez.BTAudioHALPlugin.xpc", queue);
//   connection->setEventHandler([](const WexBase::Value& event) { ... });
//   connection->activate();
//   connection->send(message);

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <functional>
#include <memory>
#include <string>

namespace platform::audio {

class AudioPluginConnection {
public:
    using EventHandler = std::function<void(const WexBase::Value& event)>;

    virtual ~AudioPluginConnection() = default;
    // Set before activate().
    virtual void setEventHandler(EventHandler handler) = 0;
    virtual void activate() = 0;
    virtual void send(const WexBase::Value& message) = 0;
    // Ends the connection; the handler is dropped.
    virtual void cancel() = 0;
};

// The handler, activation and queued delivery that every connection shares.
class QueuedAudioPluginConnection : public AudioPluginConnection {
public:
    explicit QueuedAudioPluginConnection(dispatch::DispatchQueue queue) : queue_(std::move(queue)) {}
    void setEventHandler(EventHandler handler) override;
    void activate() override;
    void cancel() override;
    bool isActive() const;
    bool isCancelled() const;

protected:
    // Hands the event to the handler on the queue; false when not active.
    bool deliver(WexBase::Value event);

private:
    const dispatch::DispatchQueue queue_;
    mutable WexBase::UnfairLock lock_;
    EventHandler handler_ WEX_GUARDED_BY(lock_);
    bool active_ WEX_GUARDED_BY(lock_) = false;
    bool cancelled_ WEX_GUARDED_BY(lock_) = false;
};

class AudioPluginTransport {
public:
    virtual ~AudioPluginTransport() = default;
    // A new connection to the service; events will arrive on `queue`.
    virtual std::shared_ptr<AudioPluginConnection> connect(const std::string& serviceName,
                                                           dispatch::DispatchQueue queue) = 0;
};

} // namespace platform::audio
