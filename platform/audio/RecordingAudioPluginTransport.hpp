#pragma once

// A plug-in transport for tests: it records the connections made and every
// message sent, and lets the test deliver events on a connection's queue as
// the plug-in would, or have each sent message answered by a script.

#include "platform/audio/AudioPluginTransport.hpp"

#include "WexBase/UnfairLock.hpp"

#include <vector>

namespace platform::audio {

class RecordingAudioPluginTransport final : public AudioPluginTransport {
public:
    // Called for each message sent, on the sending thread; may deliver().
    using Responder = std::function<void(const WexBase::Value& message)>;

    std::shared_ptr<AudioPluginConnection> connect(const std::string& serviceName,
                                                   dispatch::DispatchQueue queue) override;

    // Every message sent on any connection, in order.
    std::vector<WexBase::Value> sent() const;
    void clearSent();
    std::size_t connectionCount() const;
    std::size_t cancelledCount() const;
    std::vector<std::string> serviceNames() const;
    void setResponder(Responder responder);

    // Hands the event to the newest active connection's handler, on its queue.
    // False when there is no active connection.
    bool deliver(const WexBase::Value& event);

private:
    class Connection;
    friend class Connection;

    mutable WexBase::UnfairLock lock_;
    std::vector<std::shared_ptr<Connection>> connections_ WEX_GUARDED_BY(lock_);
    std::vector<WexBase::Value> sent_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> serviceNames_ WEX_GUARDED_BY(lock_);
    Responder responder_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::audio
