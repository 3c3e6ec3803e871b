#pragma once

// The batteries of attached and connected accessories, one description per
// accessory, in the form of the platform's accessory power-source
// descriptions (text keys: "Name", "Type", "Transport Type", "Power Source ID",
// "Power Source State", "Current Capacity", "Max Capacity", "Is Charging",
// "Part Identifier", "Accessory Identifier", "Vendor ID", "Product ID" ...).
//
// Sources, read afresh at every call, one entry per accessory:
// - BlueZ's Battery1 of each device, as the shared BlueZ client
//   (platform::bluetooth::BluezObjectManager) knows it once it has caught up
//   with BlueZ: the address as identifier, vendor and product from a
//   "bluetooth:" or "usb:" Modalias, transport "Bluetooth";
// - UPower's peripheral devices (PowerSupply false; org.freedesktop.UPower
//   on the system bus), with the category of their kind, when UPower
//   answers; else the kernel's power supplies with scope "Device"
//   (/sys/class/power_supply, or a given root). Either is left out for an
//   accessory whose address BlueZ described already.
// - the sources this process published (PublishedPowerSources), first;
//   the kernel's supplies of the HID devices claimed there (and UPower's
//   entries for those supplies) are left out.
// Linux reports one level per accessory: every entry is "Max Capacity" 100
// and "Part Identifier" "Single".
//
//   SystemAccessoryPowerSources sources({.powerSupplyRoot = root});
//   if (auto descriptions = sources.read()) ...   // none: the read failed

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

namespace platform::bluetooth {
class BluezObjectManager;
}
namespace platform::dispatch {
class Clock;
}
namespace platform::notify {
class NotifyCenter;
}

namespace platform::power {

class PublishedPowerSources;

// The names posted (platform::notify) when the accessory sources change:
// one arrived or went; a level or charging state changed; the time left
// changed (with every level change: Linux gives no time of its own).
inline constexpr const char* kAccessoryPowerSourceAttachNotification = "com.dovez.system.accpowersources.attach";
inline constexpr const char* kAccessoryPowerSourceNotification = "com.dovez.system.accpowersources.source";
inline constexpr const char* kAccessoryPowerSourceTimeRemainingNotification =
    "com.dovez.system.accpowersources.timeremaining";

class AccessoryPowerSources {
public:
    virtual ~AccessoryPowerSources() = default;
    // The current descriptions; none when the sources could not be read.
    virtual std::optional<std::vector<WexBase::Value::Dictionary>> read() = 0;
    // Calls `changed` (on any thread, without arguments: read() tells what)
    // whenever a source announces a change of its own, until the token goes.
    // Sources that announce nothing are only read; this default observes nothing.
    virtual WexBase::Cancellable observeChanges(std::function<void()> changed);
};

struct AccessoryPowerSourcesOptions {
    std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
    // Off: the kernel's supplies alone.
    bool useSystemBus = true;
    std::chrono::milliseconds busTimeout{1000};
    // The BlueZ client to read; when null, one is connected at the first read.
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez{};
    // The sources this process publishes itself (listed first, the supplies
    // of the devices they claim left out); null when it publishes none. Must
    // outlive these sources.
    const PublishedPowerSources* published = nullptr;
};

class SystemAccessoryPowerSources final : public AccessoryPowerSources {
public:
    explicit SystemAccessoryPowerSources(AccessoryPowerSourcesOptions options = {});
    // None when the supply folder cannot be listed; BlueZ not running counts
    // as no Bluetooth batteries.
    std::optional<std::vector<WexBase::Value::Dictionary>> read() override;
    // BlueZ announces its batteries: a device's Battery1 added, changed or
    // removed, a device with one added or removed, BlueZ gone or back. The
    // kernel's supplies and UPower are only read.
    WexBase::Cancellable observeChanges(std::function<void()> changed) override;

private:
    // The BlueZ client, connected now when there is none; null without a system bus.
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez();

    // The client, shared by copies of these sources.
    struct Client {
        WexBase::UnfairLock lock;
        std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez WEX_GUARDED_BY(lock);
    };

    AccessoryPowerSourcesOptions options_;
    std::shared_ptr<Client> client_;
};

// Reads the sources every interval (on the clock given, the steady clock by
// default), and at once whenever they announce a change (observeChanges:
// a battery BlueZ reports reaches the posts without waiting for the next
// interval), and posts the names above for what changed since the last
// read. Announcements that come while a read waits to run make that one
// read. A failed read changes nothing. Nothing is posted for the first read
// unless it found accessories (an attach).
class AccessoryPowerSourceMonitor {
public:
    struct Options {
        std::chrono::milliseconds interval{std::chrono::seconds(30)};
        platform::dispatch::Clock* clock = nullptr;
    };

    // Posts through `center`. Throws std::invalid_argument when sources or center is null.
    AccessoryPowerSourceMonitor(std::shared_ptr<AccessoryPowerSources> sources,
                                std::shared_ptr<platform::notify::NotifyCenter> center, Options options);
    // Stops.
    ~AccessoryPowerSourceMonitor();

    // Reads now, then every interval and at each announced change, until stop().
    void start();
    void stop();
    // One read and its notifications, now, on the calling thread.
    void check();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::power
