#include "WexUI/Shell/WidgetManagerClient.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include <future>
#include <variant>

namespace WexUI {

WidgetManagerClient::WidgetManagerClient(Options options) : options_(std::move(options)) {
    if (!options_.host) options_.host = platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID() + ".Widgets");
}

void WidgetManagerClient::setConfigurationUIVisible(bool visible) {
    WexUILog::modernWidget().log(std::string("Widget configuration interface ") + (visible ? "shown" : "hidden") +
                                 ": the widget host has none of its own here");
}

bool WidgetManagerClient::resetWidgets() {
    // The bus connection is made by the first request that needs it.
    if (!options_.transport) options_.transport = platform::xpc::Transport::sessionBus();
    const auto timeout = options_.timeout;
    auto owner = std::make_shared<std::promise<std::string>>();
    auto answer = owner->get_future();
    options_.transport->resolveName(options_.host->name(), false, timeout, [owner](auto result) {
        const auto* name = std::get_if<std::string>(&result);
        owner->set_value(name ? *name : std::string());
    });
    if (answer.wait_for(timeout + std::chrono::seconds(1)) != std::future_status::ready) return false;
    const auto name = answer.get();
    if (name.empty()) return false;
    options_.transport->send(name, platform::xpc::kServiceObjectPath, "ReloadAllTimelines", {});
    return true;
}

} // namespace WexUI
