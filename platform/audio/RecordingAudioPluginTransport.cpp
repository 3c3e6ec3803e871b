/*
 * Messages and events pass through here in opposite directions. A connection's send() logs into
 * the transport's shared list and then runs the responder, while the transport's deliver() picks a
 * connection and hands it the event. One lock guards the lists and the responder, but neither the
 * responder nor a connection's deliver() is called while it is held.
 */
#include "platform/audio/RecordingAudioPluginTransport.hpp"

namespace platform::audio {

class RecordingAudioPluginTransport::Connection final : public QueuedAudioPluginConnection {
public:
    Connection(RecordingAudioPluginTransport& owner, dispatch::DispatchQueue queue)
        : QueuedAudioPluginConnection(std::move(queue)), owner_(owner) {}

    void send(const WexBase::Value& message) override {
        Responder responder;
        {
            WexBase::UnfairLockGuard guard(owner_.lock_);
            owner_.sent_.push_back(message);
            // Copied under the lock and called after its release, because the responder may call
            // deliver(), which takes the same lock. The message is already logged by then, so the
            // responder finds it in sent().
            responder = owner_.responder_;
        }
        if (responder) responder(message);
    }
    using QueuedAudioPluginConnection::deliver;

private:
    // A plain reference: the transport must outlive any connection that still sends.
    RecordingAudioPluginTransport& owner_;
};

std::shared_ptr<AudioPluginConnection> RecordingAudioPluginTransport::connect(const std::string& serviceName,
                                                                              dispatch::DispatchQueue queue) {
    auto connection = std::make_shared<Connection>(*this, std::move(queue));
    WexBase::UnfairLockGuard guard(lock_);
    // Connections are not removed after cancelling, which is what lets cancelledCount() find them.
    connections_.push_back(connection);
    serviceNames_.push_back(serviceName);
    return connection;
}

std::vector<WexBase::Value> RecordingAudioPluginTransport::sent() const {
    WexBase::UnfairLockGuard guard(lock_);
    return sent_;
}

void RecordingAudioPluginTransport::clearSent() {
    WexBase::UnfairLockGuard guard(lock_);
    // Only the message log is emptied; connections, service names and the responder stay.
    sent_.clear();
}

std::size_t RecordingAudioPluginTransport::connectionCount() const {
    WexBase::UnfairLockGuard guard(lock_);
    return connections_.size();
}

std::size_t RecordingAudioPluginTransport::cancelledCount() const {
    WexBase::UnfairLockGuard guard(lock_);
    std::size_t count = 0;
    for (const auto& connection : connections_) count += connection->isCancelled() ? 1 : 0;
    return count;
}

std::vector<std::string> RecordingAudioPluginTransport::serviceNames() const {
    WexBase::UnfairLockGuard guard(lock_);
    return serviceNames_;
}

void RecordingAudioPluginTransport::setResponder(Responder responder) {
    WexBase::UnfairLockGuard guard(lock_);
    responder_ = std::move(responder);
}

bool RecordingAudioPluginTransport::deliver(const WexBase::Value& event) {
    std::vector<std::shared_ptr<Connection>> connections;
    {
        WexBase::UnfairLockGuard guard(lock_);
        connections = connections_;
    }
    // Newest first: with A, B and C made in that order and C inactive, the event goes to B alone.
    for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        if ((*it)->isActive()) return (*it)->deliver(event);
    }
    return false;
}

} // namespace platform::audio
