#include "WexFoundation/Notifications/SystemNotification.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

namespace WexFoundation {

namespace {

using platform::notify::Status;

void check(Status status) {
    if (status != Status::ok) throw SystemNotification::LibNotifyError(static_cast<std::uint32_t>(status));
}

std::string_view statusName(std::uint32_t status) {
    static constexpr std::array<std::string_view, 11> kNames = {
        "NOTIFY_STATUS_OK",           "NOTIFY_STATUS_INVALID_NAME",   "NOTIFY_STATUS_INVALID_TOKEN",
        "NOTIFY_STATUS_INVALID_PORT", "NOTIFY_STATUS_INVALID_FILE",   "NOTIFY_STATUS_INVALID_SIGNAL",
        "NOTIFY_STATUS_INVALID_REQUEST", "NOTIFY_STATUS_NOT_AUTHORIZED", "NOTIFY_STATUS_OPT_DISABLE",
        "NOTIFY_STATUS_SERVER_NOT_FOUND", "NOTIFY_STATUS_NULL_INPUT",
    };
    return status < kNames.size() ? kNames[status] : "unknown";
}

} // namespace

SystemNotification::LibNotifyError::LibNotifyError(std::uint32_t status)
    : Error("Notify error " + std::to_string(status) + " (" + std::string(statusName(status)) + ")"),
      status_(status) {}

std::shared_ptr<SystemNotification> SystemNotification::make(std::string name, platform::dispatch::DispatchQueue queue,
                                                             Callback callback,
                                                             std::shared_ptr<platform::notify::NotifyCenter> center) {
    if (!center) throw std::invalid_argument("SystemNotification needs a notification center");
    return std::shared_ptr<SystemNotification>(
        new SystemNotification(std::move(name), std::move(queue), std::move(callback), std::move(center)));
}

std::shared_ptr<SystemNotification> SystemNotification::make(std::string name, platform::dispatch::DispatchQueue queue,
                                                             std::function<void()> callback,
                                                             std::shared_ptr<platform::notify::NotifyCenter> center) {
    return make(std::move(name), std::move(queue),
                Callback([callback = std::move(callback)](SystemNotification&) { callback(); }), std::move(center));
}

SystemNotification::~SystemNotification() { invalidate(); }

void SystemNotification::activate() {
    if (isActivated()) return;
    // The registration holds this object until it is cancelled.
    auto self = shared_from_this();
    int token = 0;
    check(center_->registerHandler(
        name_, [self] { self->queue_.async([self] {
            if (const auto callback = self->callback()) callback(*self);
        }); },
        &token));
    token_.setValue(token);
}

std::uint64_t SystemNotification::getState() const {
    std::uint64_t state = 0;
    check(center_->getState(notificationToken(), &state));
    return state;
}

void SystemNotification::setState(std::uint64_t state) { check(center_->setState(notificationToken(), state)); }

void SystemNotification::post() { check(center_->post(name_)); }

void SystemNotification::invalidate() {
    const int token = token_.withLock([](int& slot) { return std::exchange(slot, 0); });
    // The token is this object's own live registration, which nothing else cancels.
    if (token != 0) (void)center_->cancel(token);
}

} // namespace WexFoundation
