#pragma once

// Ending an object that others may still hold for a moment: a runtime makes
// the object with an end it can wait for, lets go of it, and waits until the
// last holder (a queue's worker, say) has let go and the destructor has run
// to its end, so that what the object ran (its threads, its bus loop) has
// ended when the wait returns. (A weak pointer expires before the
// destructor runs, so it cannot tell.)
//
//   auto backend = WexBase::AwaitedEnd<Backend>::make(std::make_unique<Backend>());
//   use(backend.object);
//   const bool gone = backend.releaseAndWait(std::chrono::seconds(10));

#include <chrono>
#include <future>
#include <memory>

namespace WexBase {

template <class T>
struct AwaitedEnd {
    std::shared_ptr<T> object;
    // Ready once the object's destructor has returned.
    std::shared_future<void> ended;

    static AwaitedEnd make(std::unique_ptr<T> object) {
        if (!object) return {};
        auto end = std::make_shared<std::promise<void>>();
        AwaitedEnd result{.object = {}, .ended = end->get_future().share()};
        result.object = std::shared_ptr<T>(object.release(), [end](T* ending) {
            delete ending;
            end->set_value();
        });
        return result;
    }

    // Lets go of the object and waits up to bound for its destructor to
    // return. True when it did (or there was no object).
    bool releaseAndWait(std::chrono::milliseconds bound) {
        object.reset();
        return !ended.valid() || ended.wait_for(bound) == std::future_status::ready;
    }
};

} // namespace WexBase
