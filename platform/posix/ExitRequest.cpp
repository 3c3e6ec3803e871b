#include "platform/posix/ExitRequest.hpp"

#include "platform/posix/PosixError.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cerrno>
#include <condition_variable>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace platform::posix {

// Shared with the watcher thread and the requesters, which may outlive the owner.
struct ExitRequest::State {
    sigset_t signals{};
    WexBase::UnfairLock lock;
    std::condition_variable_any requested;
    std::optional<int> status WEX_GUARDED_BY(lock);
    // Set by the owner's end: a signal the watcher takes then runs no handler.
    bool closing WEX_GUARDED_BY(lock) = false;

    void request(int value) {
        {
            WexBase::UnfairLockGuard guard(lock);
            if (!status) status = value;
        }
        requested.notify_all();
    }

    int wait() {
        WexBase::UnfairUniqueLock guard(lock);
        while (!status) requested.wait(guard);
        return *status;
    }
};

ExitRequest::ExitRequest(std::initializer_list<int> signals) : state_(std::make_shared<State>()) {
    sigemptyset(&state_->signals);
    for (const int signal : signals) {
        if (sigaddset(&state_->signals, signal) != 0) throw PosixError("sigaddset " + std::to_string(signal), errno);
        if (wakeSignal_ == 0) wakeSignal_ = signal;
    }
    if (const int error = pthread_sigmask(SIG_BLOCK, &state_->signals, nullptr); error != 0) {
        throw PosixError("pthread_sigmask", error);
    }
}

ExitRequest::~ExitRequest() { endWatch(); }

void ExitRequest::endWatch() {
    if (!watcher_.joinable()) return;
    if (wakeSignal_ == 0) {
        // No signal to take: its sigwait never returns.
        watcher_.detach();
        return;
    }
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        state_->closing = true;
    }
    // Wakes a watcher still in sigwait (one that took its signal has ended);
    // the signal stays with that thread, so it never reaches another.
    (void)pthread_kill(watcher_.native_handle(), wakeSignal_);
    watcher_.join();
}

void ExitRequest::watch() {
    watch([state = state_](int) { state->request(0); });
}

void ExitRequest::watch(std::function<void(int signal)> onSignal) {
    if (watching_) throw std::logic_error("ExitRequest::watch called twice");
    watching_ = true;
    watcher_ = std::thread([state = state_, onSignal = std::move(onSignal)] {
        int received = 0;
        if (sigwait(&state->signals, &received) != 0) return;
        {
            WexBase::UnfairLockGuard guard(state->lock);
            if (state->closing) return;
        }
        onSignal(received);
    });
    // Named, so that a process's threads can be told apart (tests, ps -L).
    pthread_setname_np(watcher_.native_handle(), "ExitRequest");
}

void ExitRequest::request(int status) { state_->request(status); }

std::function<void()> ExitRequest::requester(int status) const {
    return [state = state_, status] { state->request(status); };
}

int ExitRequest::wait() { return state_->wait(); }

} // namespace platform::posix
