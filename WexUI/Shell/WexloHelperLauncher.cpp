/*
 * Brings the helper up by registering its login agent and then asking the bus repeatedly whether
 * the helper's name has an owner. Each asynchronous look-up is made blocking with a promise and a
 * future, and one deadline governs the loop. A transport created by the first attempt stays in the
 * options for later attempts.
 */
#include "WexUI/Shell/WexloHelperLauncher.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include <future>
#include <stdexcept>
#include <thread>
#include <variant>

namespace WexUI {

WexloHelperLauncher::WexloHelperLauncher(Options options) : options_(std::move(options)) {
    if (!options_.agent) throw std::invalid_argument("WexloHelperLauncher needs the helper's login agent");
    if (options_.helperName.empty()) options_.helperName = WexFoundation::kHelperAppBundleID();
}

void WexloHelperLauncher::attemptConnection() {
    try {
        options_.agent->registerAgent();
    } catch (const WexBase::Error& error) {
        throw Error("The helper's login agent could not be started: " + error.errorDescription());
    }
    // The bus connection is made here, by the attempt that needs it.
    if (!options_.transport) options_.transport = platform::xpc::Transport::sessionBus();
    // The clock starts after registration, so time spent starting the agent does not count. A
    // steady clock keeps changes of the system time out of the wait.
    const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (nameHasOwner(left)) return;
        // The pause never exceeds the time measured as left: with 40 ms left and an interval of
        // 100 ms it is 40 ms.
        std::this_thread::sleep_for(std::min(options_.pollInterval, left));
    }
    throw Error("The helper did not come up within " + std::to_string(options_.timeout.count()) + " ms");
}

bool WexloHelperLauncher::nameHasOwner(std::chrono::milliseconds timeout) const {
    // The callback shares ownership of the promise, so an answer that arrives after this method
    // gave up still has somewhere to go.
    auto answer = std::make_shared<std::promise<bool>>();
    auto owned = answer->get_future();
    options_.transport->resolveName(options_.helperName, false, timeout, [answer](auto result) {
        answer->set_value(std::holds_alternative<std::string>(result) && !std::get<std::string>(result).empty());
    });
    // The extra second lets the transport report its own timeout first.
    if (owned.wait_for(timeout + std::chrono::seconds(1)) != std::future_status::ready) return false;
    return owned.get();
}

} // namespace WexUI
