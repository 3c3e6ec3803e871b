/*
 * Turns a bus name look-up that answers by callback into a blocking call, and sends the reload
 * message only if an owner was found.
 */
#include "Wexlo/Shell/WidgetTimelines.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"

#include "platform/xpc/BusServiceAddress.hpp"

#include <future>

namespace Wexlo {

bool reloadAllWidgetTimelines(platform::xpc::Transport& transport) {
    constexpr auto timeout = std::chrono::seconds(5);
    // Shared with the callback, so an answer that comes after this function gave up still has a
    // promise to set.
    auto owner = std::make_shared<std::promise<std::string>>();
    auto answer = owner->get_future();
    transport.resolveName(WexFoundation::kDesktopWidgetsUIServiceName(), false, timeout, [owner](auto result) {
        const auto* name = std::get_if<std::string>(&result);
        owner->set_value(name ? *name : std::string());
    });
    // The look-up gets its own 5 s and one more to report back, so the wait ends after 6 s at
    // most.
    if (answer.wait_for(timeout + std::chrono::seconds(1)) != std::future_status::ready) return false;
    const auto name = answer.get();
    if (name.empty()) return false;
    transport.send(name, platform::xpc::kServiceObjectPath, "ReloadAllTimelines", {});
    return true;
}

} // namespace Wexlo
