/*
 * Passes the action to the main queue; an empty function is dropped.
 */
#include "platform/ui/MainRunLoop.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace platform::ui {

void onNextMainRunLoop(std::function<void()> action) {
    if (action) platform::dispatch::mainQueue().async(std::move(action));
}

} // namespace platform::ui
