#include "WexFoundation/Notifications/SystemNotification.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

namespace WexFoundation {

namespace {

using platform::notify::NotifyError;

// The notification library's status number of a failure: the one place that
// numbers the layer's errors.
std::uint32_t statusNumber(NotifyError::Code code) {
    switch (code) {
    case NotifyError::Code::invalidName: return 1;
    case NotifyError::Code::invalidToken: return 2;
    case NotifyError::Code::invalidFile: return 4;
    case NotifyError::Code::serverNotFound: return 9;
    case NotifyError::Code::nullInput: return 10;
    }
    return 6; // invalid request
}

// Runs the call; its failure becomes the LibNotifyError with its number.
template <class Call>
auto checked(Call call) {
    try {
        return call();
    } catch (const NotifyError& error) {
        throw SystemNotification::LibNotifyError(statusNumber(error.code()));
    }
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
    const int token = checked([&] {
        return center_->registerHandler(name_, [self] { self->queue_.async([self] {
            if (const auto callback = self->callback()) callback(*self);
        }); });
    });
    token_.setValue(token);
}

std::uint64_t SystemNotification::getState() const {
    return checked([&] { return center_->getState(notificationToken()); });
}

void SystemNotification::setState(std::uint64_t state) {
    checked([&] { center_->setState(notificationToken(), state); });
}

void SystemNotification::post() { checked([&] { center_->post(name_); }); }

void SystemNotification::invalidate() {
    const int token = token_.withLock([](int& slot) { return std::exchange(slot, 0); });
    // The token is this object's own live registration, which nothing else cancels.
    if (token != 0) (void)center_->cancel(token);
}

} // namespace WexFoundation
