#pragma once

// One named system-wide notification (platform::notify): a registration with
// a callback, plus posting and the name's 64-bit state.
//
// GUARANTEES
// - The callback runs on the given queue, once per delivery, with this object.
// - While registered, the registration keeps the object alive; invalidate()
//   ends it. activate() after invalidate() registers again.
// - A failed call throws LibNotifyError and leaves the object as it was.
//
// EXAMPLE
//   auto hud = SystemNotification::make("org.wexlo.hud", queue, [](SystemNotification& note) {
//       apply(note.getState());
//   }, center);
//   hud->activate();
//   hud->setState(1);
//   hud->post();
//   hud->invalidate();

#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace WexFoundation {

class SystemNotification : public std::enable_shared_from_this<SystemNotification> {
public:
    using Callback = std::function<void(SystemNotification&)>;

    // "Notify error <code> (<status name>)", e.g. "Notify error 9
    // (NOTIFY_STATUS_SERVER_NOT_FOUND)"; codes without a name read "unknown".
    class LibNotifyError : public Error {
    public:
        explicit LibNotifyError(std::uint32_t status);
        std::uint32_t status() const { return status_; }

    private:
        std::uint32_t status_;
    };

    // The center is required (std::invalid_argument when null).
    static std::shared_ptr<SystemNotification> make(
        std::string name, platform::dispatch::DispatchQueue queue, Callback callback,
        std::shared_ptr<platform::notify::NotifyCenter> center);
    // A callback that does not need the notification.
    static std::shared_ptr<SystemNotification> make(
        std::string name, platform::dispatch::DispatchQueue queue, std::function<void()> callback,
        std::shared_ptr<platform::notify::NotifyCenter> center);
    ~SystemNotification();
    SystemNotification(const SystemNotification&) = delete;
    SystemNotification& operator=(const SystemNotification&) = delete;

    const std::string& name() const { return name_; }
    const platform::dispatch::DispatchQueue& queue() const { return queue_; }
    Callback callback() const { return callback_.value(); }
    void setCallback(Callback callback) { callback_.setValue(std::move(callback)); }
    // 0 while not registered.
    int notificationToken() const { return token_.value(); }
    bool isActivated() const { return notificationToken() != 0; }

    // Registers for delivery; does nothing when registered already.
    void activate();
    // The state of the name through the registration.
    std::uint64_t getState() const;
    void setState(std::uint64_t state);
    // Posts the name; needs no registration.
    void post();
    // Ends the registration, if there is one.
    void invalidate();

private:
    SystemNotification(std::string name, platform::dispatch::DispatchQueue queue, Callback callback,
                       std::shared_ptr<platform::notify::NotifyCenter> center)
        : name_(std::move(name)), queue_(std::move(queue)), callback_(std::move(callback)), center_(std::move(center)) {}

    const std::string name_;
    const platform::dispatch::DispatchQueue queue_;
    ThreadSafe<Callback> callback_;
    const std::shared_ptr<platform::notify::NotifyCenter> center_;
    ThreadSafe<int> token_{0};
};

} // namespace WexFoundation
