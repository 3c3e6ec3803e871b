#pragma once

// Work for the main thread's event loop.

#include <functional>

namespace platform::ui {

// Queues the action on the main event loop and returns at once, from any
// thread. The action runs on the main thread on a later pass of the loop
// (nested loops of modal panels included), never inside this call. Needs
// the application object; without one the action is dropped.
void onNextMainRunLoop(std::function<void()> action);

} // namespace platform::ui
