#pragma once

// Intents of the intents layer: an action with named, titled parameters and
// a perform() that blocks until the action is done and throws what failed.
// performInBackground() runs perform() on a worker thread of its own and
// hands the outcome over through a future, whose end waits for perform() to
// return; the intent is kept alive until then.
//
//   struct Show : AppIntent {
//       IntentParameter<std::string> device{"Device Identifier"};
//       void perform() override { open(device.value.value_or("")); }
//   };
//   auto done = performInBackground(std::make_shared<Show>());
//   done.get();   // rethrows perform()'s error

#include <future>
#include <memory>
#include <optional>
#include <string>

namespace platform::intents {

// One parameter: its title as the user sees it and its value, none until set.
template <class T>
struct IntentParameter {
    explicit IntentParameter(std::string parameterTitle) : title(std::move(parameterTitle)) {}
    IntentParameter(std::string parameterTitle, T initial) : title(std::move(parameterTitle)), value(std::move(initial)) {}

    std::string title;
    std::optional<T> value;
};

class AppIntent {
public:
    virtual ~AppIntent() = default;
    // Blocking; throws the action's failure.
    virtual void perform() = 0;
};

std::future<void> performInBackground(std::shared_ptr<AppIntent> intent);

} // namespace platform::intents
