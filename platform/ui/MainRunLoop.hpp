#pragma once

// Work for the main thread's event loop.

#include <functional>

namespace platform::ui {

// Queues the action on the main queue and returns at once, from any thread.
// Under a UiApplication the Qt event loop runs it on the main thread on a
// later pass (nested loops of modal panels included), never inside this
// call.
void onNextMainRunLoop(std::function<void()> action);

} // namespace platform::ui
