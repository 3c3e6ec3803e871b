#pragma once

// Typed observation on the main queue: a handler for the values of one type
// that notifications carry in their `object`.
//
// GUARANTEES
// - The handler runs on the main queue in force when the observer was added
//   (mainQueue()), asynchronously, in posting order, for every notification
//   of that name from any sender whose object holds a T, or a
//   std::optional<T> with a value. Other notifications (no object, another
//   type, an empty optional) are ignored.
// - The token ends the registration as NotificationCenter's tokens do: no
//   delivery starts after it is cancelled or destroyed.
//
// The system uses three variants, one per value type: the dark-wake state,
// Bool (the Boolean state observations) and the suppression state.
//
//   auto token = addMainQueueObserver<bool>(center, "ScreenLockedChanged", [](const bool& locked) { ... });
//   center.post(Notification{.name = "ScreenLockedChanged", .object = true});

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/Cancellable.hpp"

#include <any>
#include <functional>
#include <optional>
#include <string>

namespace platform::dispatch {

template <class T>
[[nodiscard]] WexBase::Cancellable addMainQueueObserver(NotificationCenter& center, std::string name,
                                                        std::function<void(const T&)> handler) {
    return center.addObserver(std::move(name), nullptr, mainQueue(),
                              [handler = std::move(handler)](const Notification& notification) {
                                  if (const auto* value = std::any_cast<T>(&notification.object)) {
                                      handler(*value);
                                  } else if (const auto* optional = std::any_cast<std::optional<T>>(&notification.object);
                                             optional != nullptr && optional->has_value()) {
                                      handler(**optional);
                                  }
                              });
}

} // namespace platform::dispatch
