#pragma once

// One kind of widget's reload request to the widget host, sent once per
// burst of changes: the first request arms one send Options::coalescing
// later; requests before it is sent add nothing.
//
// GUARANTEES
// - Sends run on the reload's own serial queue (they block on the bus).
// - request() may be called from any thread, also from inside a lock of the
//   caller's: it only arms a timer.
// - stop() (and the end) drops a send not yet started and waits for one
//   under way; nothing is sent after it.
//
//   CoalescedWidgetReload reload({.name = "BatteriesWidgetReloads", .reload = ask});
//   reload.request();   // one send 250 ms on

#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace WexloHelper {

class CoalescedWidgetReload {
public:
    struct Options {
        // The queue's name, for the logs.
        std::string name;
        // Asks the host to reload the kind; may block.
        std::function<void()> reload;
        std::chrono::milliseconds coalescing{250};
        // The coalescing's clock; the steady clock when null (tests move a manual one).
        platform::dispatch::Clock* clock = nullptr;
    };

    explicit CoalescedWidgetReload(Options options);
    ~CoalescedWidgetReload();
    CoalescedWidgetReload(const CoalescedWidgetReload&) = delete;
    CoalescedWidgetReload& operator=(const CoalescedWidgetReload&) = delete;

    void request();
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace WexloHelper
