// Wi-Fi power from NetworkManager on the system bus.

#include "platform/dispatch/MainQueue.hpp"
#include "platform/network/PowerChangeNotification.hpp"
#include "platform/network/WiFiPower.hpp"
#include "platform/session/detail/BusClient.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace platform::network {

namespace {

using platform::session::detail::BusClient;

constexpr auto kNetworkManager = "org.freedesktop.NetworkManager";
constexpr auto kManagerPath = "/org/freedesktop/NetworkManager";
constexpr auto kDevice = "org.freedesktop.NetworkManager.Device";
constexpr std::uint32_t kWiFiDeviceType = 2;

// Answers from NetworkManager's properties, read anew on each state() call, and turns its signals
// into change notifications. Nothing is cached, so there is no earlier state to compare with: a
// relevant signal is passed on even when the power is as before.
class NetworkManagerWiFiPower final : public WiFiPower {
public:
    explicit NetworkManagerWiFiPower(const Options& options)
        : queue_(options.queue ? *options.queue : platform::dispatch::mainQueue()) {}

    // The bus is stopped before any member goes: its handlers capture this and post to changes_,
    // which is declared after bus_ and therefore destroyed before it.
    ~NetworkManagerWiFiPower() override { bus_.stop(); }

    // False when NetworkManager does not own its name.
    bool start() {
        bus_.open(true);
        if (!bus_.connected()) return false;
        // A change of the name's owner is reported as well, since what state() can read depends on
        // NetworkManager being there.
        bus_.watchOwners({kNetworkManager}, [this](const std::string&) { powerChanged(); });
        // Both forms of property change: the standard one and NetworkManager's own.
        bus_.match("type='signal',sender='org.freedesktop.NetworkManager',interface='org.freedesktop.DBus.Properties',"
                   "member='PropertiesChanged',path_namespace='/org/freedesktop/NetworkManager'",
                   [this](sdbus::Message& message) {
                       if (!bus_.fromOwner(message, kNetworkManager)) return;
                       std::string interface;
                       platform::session::detail::Changed changed;
                       std::vector<std::string> invalidated;
                       if (!platform::session::detail::readChanged(message, interface, changed, invalidated)) return;
                       // Other interfaces below the path, such as those of single devices, also
                       // match the rule and are dropped here.
                       if (interface == kNetworkManager && relevant(changed)) powerChanged();
                   });
        // This rule names no member, so the handler sorts the signals itself. Added and removed
        // devices count without a look at their contents, because state() takes the interface from
        // the device list.
        bus_.match("type='signal',sender='org.freedesktop.NetworkManager',interface='org.freedesktop.NetworkManager'",
                   [this](sdbus::Message& message) {
                       if (!bus_.fromOwner(message, kNetworkManager)) return;
                       const auto member = message.getMemberName();
                       if (member == "DeviceAdded" || member == "DeviceRemoved") return powerChanged();
                       if (member != "PropertiesChanged") return;
                       platform::session::detail::Changed changed;
                       // A body of another type makes the extraction throw; that signal is then
                       // ignored.
                       try {
                           message >> changed;
                       } catch (const sdbus::Error&) {
                           return;
                       }
                       if (relevant(changed)) powerChanged();
                   });
        // Asked after the handlers are registered, so an owner change around this moment is
        // covered by the watch. The result decides whether make() keeps this object.
        const bool present = !bus_.askOwner(kNetworkManager).empty();
        bus_.start(platform::log::Logger(WexBase::BuildIdentity::identifier("Network"), "NetworkManagerWiFiPower"));
        return present;
    }

    WiFiState state() const override {
        WiFiState state;
        std::vector<sdbus::ObjectPath> devices;
        if (auto reply = bus_.call(kNetworkManager, kManagerPath, kNetworkManager, "GetDevices")) {
            try {
                *reply >> devices;
            } catch (const sdbus::Error&) {
                devices.clear();
            }
        }
        for (const auto& device : devices) {
            // A device whose type cannot be read compares unequal too and is skipped.
            if (bus_.property<std::uint32_t>(kNetworkManager, device, kDevice, "DeviceType") != kWiFiDeviceType) continue;
            state.interfaceName = bus_.property<std::string>(kNetworkManager, device, kDevice, "Interface");
            // A Wi-Fi device without a readable interface name does not end the search. With an
            // Ethernet device, a nameless Wi-Fi device and then wlan0, the result is wlan0.
            if (state.interfaceName) break;
        }
        const bool enabled = bus_.property<bool>(kNetworkManager, kManagerPath, kNetworkManager, "WirelessEnabled").value_or(false);
        const bool hardware =
            bus_.property<bool>(kNetworkManager, kManagerPath, kNetworkManager, "WirelessHardwareEnabled").value_or(false);
        // Both switches must be on and an interface found. A property that cannot be read counts
        // as off, so a failing bus gives "off" and not an error.
        state.poweredOn = enabled && hardware && state.interfaceName.has_value();
        return state;
    }

    WexBase::Cancellable observePowerChanges(std::function<void(const std::string&)> observer) override {
        return observePowerChangeNotifications(changes_, queue_, std::move(observer));
    }

    void enable() override {
        std::string failure;
        // Set takes the interface, the property name and the value wrapped in a variant. A reply
        // means that the request was accepted; observers hear of the new state through the
        // signals.
        auto reply = bus_.call(kNetworkManager, kManagerPath, platform::session::detail::kProperties, "Set",
                               [](sdbus::MethodCall& message) {
                                   message << std::string(kNetworkManager) << std::string("WirelessEnabled")
                                           << sdbus::Variant(true);
                               },
                               &failure);
        if (!reply) throw NetworkError("NetworkManager refused to enable Wi-Fi: " + failure);
    }

private:
    // These are the properties state() depends on at manager level; Devices is among them because
    // it can change the interface name.
    static bool relevant(const platform::session::detail::Changed& changed) {
        return changed.count("WirelessEnabled") || changed.count("WirelessHardwareEnabled") || changed.count("Devices");
    }

    // Observers get an empty name when no Wi-Fi interface is found.
    void powerChanged() { postPowerChange(changes_, state().interfaceName.value_or("")); }

    platform::dispatch::DispatchQueue queue_;
    // Mutable because the const state() makes its calls through it.
    mutable BusClient bus_;
    platform::dispatch::NotificationCenter changes_;
};

} // namespace

std::shared_ptr<WiFiPower> WiFiPower::make(const Options& options) {
    // The choice is made once: if NetworkManager is absent now, the caller gets the kernel
    // version, which cannot enable Wi-Fi, and keeps it even if NetworkManager starts later.
    auto networkManager = std::make_shared<NetworkManagerWiFiPower>(options);
    if (networkManager->start()) return networkManager;
    return makeKernel(options);
}

} // namespace platform::network
