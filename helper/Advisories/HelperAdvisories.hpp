#pragma once

// The advisories of this computer's state in the helper, for the tray:
// Bluetooth's power and permission (BlueZ), the Wi-Fi radio (NetworkManager,
// else the kernel's switches) and Host Swap's switch, from which
// WexCore::InoperableStateAdvisoryManager chooses the current one.
//
// The buttons as they work here: an advisory about Bluetooth being off
// offers "Turn On Bluetooth", which powers BlueZ's adapter (when BlueZ
// refuses, the desktop's Bluetooth settings open instead and the reason is
// said); "Enable WiFi" asks NetworkManager, and without it the Wi-Fi
// advisory has no button: its message says what to do. The permission
// advisory opens the Bluetooth settings.
//
// GUARANTEES
// - Made anywhere; activate(), advisory() and the observers on the main
//   queue; the destructor on the main queue too, after activate() if any.
//
//   HelperAdvisories advisories({.multiHostEnabled = prefs->isMultiHostEnabled().projectedValue()});
//   advisories.activate();
//   auto token = advisories.observeAdvisory([&](const auto& advisory) { tray.showAdvisory(advisory); });

#include "WexCore/Wireless/InoperableStateAdvisory.hpp"
#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::bluetooth {
class BluezObjectManager;
}
namespace platform::network {
class WiFiPower;
}

namespace WexloHelper {

class HelperAdvisories {
public:
    struct Options {
        // Required: Host Swap's switch.
        std::shared_ptr<WexFoundation::TracksChanges<bool>> multiHostEnabled{};
        // Default: the system bus's BlueZ (none without a system bus).
        std::function<std::shared_ptr<platform::bluetooth::BluezObjectManager>()> connectBluez{};
        // Default: WiFiPower::make on the main queue.
        std::shared_ptr<platform::network::WiFiPower> wifi{};
        // Default: the process information's answer.
        std::function<bool()> isVirtualMachine{};
        std::function<void(std::string_view)> say = [](std::string_view) {};
    };

    explicit HelperAdvisories(Options options);
    ~HelperAdvisories();
    HelperAdvisories(const HelperAdvisories&) = delete;
    HelperAdvisories& operator=(const HelperAdvisories&) = delete;

    void activate();
    // The current advisory with its buttons as they work here.
    std::optional<WexCore::InoperableStateAdvisory> advisory() const;
    // Each change of advisory().
    [[nodiscard]] WexBase::Cancellable observeAdvisory(
        std::function<void(const std::optional<WexCore::InoperableStateAdvisory>&)> observer);

    struct Parts;

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace WexloHelper
