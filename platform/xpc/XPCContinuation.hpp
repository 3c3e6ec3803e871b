#pragma once

// The continuation that XPCClient::withContinuation() hands to its body: the
// body resumes it once with the result (or an error); the waiting caller then
// returns it (or throws). Later resumes do nothing. A lost connection resumes
// it with the connection's error.

#include "platform/xpc/XPCError.hpp"

#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace platform::xpc {

namespace detail {

class ContinuationState {
public:
    explicit ContinuationState(std::string function) : function_(std::move(function)) {}
    virtual ~ContinuationState() = default;

    // Ends the wait with error unless it has ended.
    void fail(const XPCError& error) { finish(std::make_exception_ptr(error)); }

protected:
    // True when this call ended the wait.
    bool finish(std::exception_ptr error) {
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (done_) return false;
            done_ = true;
            error_ = std::move(error);
        }
        condition_.notify_all();
        return true;
    }

    void waitFor(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        WexBase::UnfairUniqueLock lock(mutex_);
        while (!done_ && condition_.wait_until(lock, deadline) == std::cv_status::no_timeout) {
        }
        if (!done_) {
            done_ = true;
            error_ = std::make_exception_ptr(XPCError(XPCError::Code::timedOut, function_ + " timed out"));
        }
        if (error_) std::rethrow_exception(error_);
    }

    WexBase::UnfairLock mutex_;

private:
    std::string function_;
    std::condition_variable_any condition_;
    bool done_ WEX_GUARDED_BY(mutex_) = false;
    std::exception_ptr error_ WEX_GUARDED_BY(mutex_);
};

} // namespace detail

template <class T>
class XPCContinuation {
public:
    class State : public detail::ContinuationState {
    public:
        using ContinuationState::ContinuationState;

        template <class U = T>
            requires(!std::is_void_v<U>)
        void resume(std::type_identity_t<U> value) {
            {
                WexBase::UnfairLockGuard lock(mutex_);
                if (!value_) value_ = std::move(value);
            }
            finish(nullptr);
        }
        void resume()
            requires std::is_void_v<T>
        {
            finish(nullptr);
        }
        void resume(std::exception_ptr error) { finish(std::move(error)); }

        T wait(std::chrono::milliseconds timeout) {
            waitFor(timeout);
            if constexpr (!std::is_void_v<T>) {
                WexBase::UnfairLockGuard lock(mutex_);
                return std::move(*value_);
            }
        }

    private:
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value_ WEX_GUARDED_BY(mutex_);
    };

    explicit XPCContinuation(std::shared_ptr<State> state) : state_(std::move(state)) {}

    template <class U = T>
        requires(!std::is_void_v<U>)
    void resume(std::type_identity_t<U> value) const {
        state_->resume(std::move(value));
    }
    void resume() const
        requires std::is_void_v<T>
    {
        state_->resume();
    }
    void fail(const XPCError& error) const { state_->fail(error); }
    // Ends the wait with any exception (the caller rethrows it).
    void fail(std::exception_ptr error) const { state_->resume(std::move(error)); }

private:
    std::shared_ptr<State> state_;
};

} // namespace platform::xpc
