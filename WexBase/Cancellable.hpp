#pragma once

// A registration token: destroying it (or calling cancel()) ends the
// registration it stands for, once. Move-only.
//
//   WexBase::Cancellable token = subject.sink([](const int& value) { use(value); });
//   token.cancel();                 // or let it go out of scope

#include <functional>
#include <utility>
#include <vector>

namespace WexBase {

class [[nodiscard]] Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Cancellable(Cancellable&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

    // Moves the token into `tokens`, which then keeps the registration.
    void store(std::vector<Cancellable>& tokens) && { tokens.push_back(std::move(*this)); }

private:
    std::function<void()> cancel_;
};

} // namespace WexBase
