#pragma once

// A serial queue that the Qt event loop of the main thread drives: the main
// queue of a process with a user interface (UiApplication installs one), and
// of tests that need it on their own clock.
//
// GUARANTEES
// - Items run on the main thread, in submission order, from the Qt event
//   loop, nested loops (modal dialogs) included; isCurrent() is true there.
// - One posted event per wake, coalesced: items queued while a wake is
//   pending run in that wake's drain. So an event posted to the application
//   after an item runs after it, and one posted while the queue was empty
//   runs before the items queued after it.
// - When the returned pointer (the installed instance) ends, posted wakes do
//   nothing more: items still queued on remaining handles never run.
// - Made on the main thread, with the QApplication in place.
//
//   platform::dispatch::ManualClock clock;
//   auto scope = mainQueueInstance().install(makeEventLoopQueue("main", &clock));

#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>
#include <string>

namespace platform::ui {

std::shared_ptr<platform::dispatch::DispatchQueue> makeEventLoopQueue(std::string label,
                                                                      platform::dispatch::Clock* clock = nullptr);

} // namespace platform::ui
