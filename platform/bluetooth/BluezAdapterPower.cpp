#include "platform/bluetooth/BluezAdapterPower.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>

namespace platform::bluetooth {

void powerOnFirstAdapter(BluezObjectManager& bluez, std::function<void(const std::optional<std::string>& failure)> done) {
    auto adapters = bluez.adapters();
    if (adapters.empty()) return done(std::string("no Bluetooth adapter"));
    const auto first = std::min_element(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    bluez.call(
        first->path, "org.freedesktop.DBus.Properties", "Set",
        [](sdbus::MethodCall& message) { message << std::string("org.bluez.Adapter1") << std::string("Powered") << sdbus::Variant(true); },
        [done = std::move(done)](const CallOutcome& outcome) {
            if (!outcome) return done(std::nullopt);
            done(outcome->name.empty() ? std::string("the call failed") : outcome->name);
        });
}

} // namespace platform::bluetooth
