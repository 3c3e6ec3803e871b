#pragma once

// A registration that ends when the token is destroyed or cancel() is
// called. After cancel() returns no new delivery starts; one already running
// on another thread may still finish. Move-only.
//
//   auto token = defaults.observe("volume", [](const std::string&, const auto& value) { ... });
//   token.cancel(); // or let it go out of scope

#include <functional>
#include <utility>

namespace platform::defaults {

class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Observation(Observation&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Observation& operator=(Observation&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

private:
    std::function<void()> cancel_;
};

} // namespace platform::defaults
