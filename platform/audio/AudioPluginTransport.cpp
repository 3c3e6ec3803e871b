/*
 * Keeps a connection's handler and state flags under one lock and passes events to the handler
 * through the queue.
 */
#include "platform/audio/AudioPluginTransport.hpp"

namespace platform::audio {

void QueuedAudioPluginConnection::setEventHandler(EventHandler handler) {
    WexBase::UnfairLockGuard guard(lock_);
    handler_ = std::move(handler);
}

void QueuedAudioPluginConnection::activate() {
    WexBase::UnfairLockGuard guard(lock_);
    // Cancellation is final: activating afterwards leaves the connection inactive.
    active_ = !cancelled_;
}

void QueuedAudioPluginConnection::cancel() {
    WexBase::UnfairLockGuard guard(lock_);
    cancelled_ = true;
    active_ = false;
    handler_ = nullptr;
}

bool QueuedAudioPluginConnection::isActive() const {
    WexBase::UnfairLockGuard guard(lock_);
    return active_;
}

bool QueuedAudioPluginConnection::isCancelled() const {
    WexBase::UnfairLockGuard guard(lock_);
    return cancelled_;
}

bool QueuedAudioPluginConnection::deliver(WexBase::Value event) {
    EventHandler handler;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (!active_ || !handler_) return false;
        handler = handler_;
    }
    // The handler was copied under the lock and runs from the queue without it, so it may call
    // back into this connection without deadlocking.
    queue_.async([handler = std::move(handler), event = std::move(event)] { handler(event); });
    return true;
}

} // namespace platform::audio
