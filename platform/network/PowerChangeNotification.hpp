#pragma once

// The power changes of a WiFiPower, as notifications of a centre of its own
// that carry the default interface's name and reach each observer on its
// queue, in order.

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/Cancellable.hpp"

#include <any>
#include <functional>
#include <string>

namespace platform::network {

inline constexpr auto kPowerChangeNotification = "WiFiPowerChanged";

inline WexBase::Cancellable observePowerChangeNotifications(platform::dispatch::NotificationCenter& center,
                                                            const platform::dispatch::DispatchQueue& queue,
                                                            std::function<void(const std::string&)> observer) {
    return center.addObserver(kPowerChangeNotification, nullptr, queue,
                              [observer = std::move(observer)](const platform::dispatch::Notification& notification) {
                                  if (const auto* name = std::any_cast<std::string>(&notification.object)) observer(*name);
                              });
}

inline void postPowerChange(const platform::dispatch::NotificationCenter& center, std::string interfaceName) {
    center.post(platform::dispatch::Notification{.name = kPowerChangeNotification, .object = std::move(interfaceName)});
}

} // namespace platform::network
