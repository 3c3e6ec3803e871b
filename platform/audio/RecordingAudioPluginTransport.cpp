#include "platform/audio/RecordingAudioPluginTransport.hpp"

namespace platform::audio {

class RecordingAudioPluginTransport::Connection final : public AudioPluginConnection {
public:
    Connection(RecordingAudioPluginTransport& owner, dispatch::DispatchQueue queue)
        : owner_(owner), queue_(std::move(queue)) {}

    void setEventHandler(EventHandler handler) override {
        WexBase::UnfairLockGuard guard(lock_);
        handler_ = std::move(handler);
    }
    void activate() override {
        WexBase::UnfairLockGuard guard(lock_);
        active_ = true;
    }
    void send(const WexBase::Value& message) override {
        Responder responder;
        {
            WexBase::UnfairLockGuard guard(owner_.lock_);
            owner_.sent_.push_back(message);
            responder = owner_.responder_;
        }
        if (responder) responder(message);
    }
    void cancel() override {
        WexBase::UnfairLockGuard guard(lock_);
        cancelled_ = true;
        active_ = false;
        handler_ = nullptr;
    }

    bool deliver(const WexBase::Value& event) {
        EventHandler handler;
        {
            WexBase::UnfairLockGuard guard(lock_);
            if (!active_ || !handler_) return false;
            handler = handler_;
        }
        queue_.async([handler, event] { handler(event); });
        return true;
    }
    bool isActive() const {
        WexBase::UnfairLockGuard guard(lock_);
        return active_;
    }
    bool isCancelled() const {
        WexBase::UnfairLockGuard guard(lock_);
        return cancelled_;
    }

private:
    RecordingAudioPluginTransport& owner_;
    dispatch::DispatchQueue queue_;
    mutable WexBase::UnfairLock lock_;
    EventHandler handler_ WEX_GUARDED_BY(lock_);
    bool active_ WEX_GUARDED_BY(lock_) = false;
    bool cancelled_ WEX_GUARDED_BY(lock_) = false;
};

std::shared_ptr<AudioPluginConnection> RecordingAudioPluginTransport::connect(const std::string& serviceName,
                                                                              dispatch::DispatchQueue queue) {
    auto connection = std::make_shared<Connection>(*this, std::move(queue));
    WexBase::UnfairLockGuard guard(lock_);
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
    for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        if ((*it)->isActive()) return (*it)->deliver(event);
    }
    return false;
}

} // namespace platform::audio
