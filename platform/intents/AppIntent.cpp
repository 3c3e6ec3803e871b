#include "platform/intents/AppIntent.hpp"

namespace platform::intents {

std::future<void> performInBackground(std::shared_ptr<AppIntent> intent) {
    // std::async's future waits for the worker when it is dropped, so no
    // perform() outlives whoever asked for it.
    return std::async(std::launch::async, [intent = std::move(intent)] { intent->perform(); });
}

} // namespace platform::intents
