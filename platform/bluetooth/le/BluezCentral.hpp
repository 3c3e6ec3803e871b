#pragma once

// The LE backend over BlueZ (see Central.hpp for the contract).
//
// STATE
//   unknown       before BlueZ's owner is known, or while its objects load
//   resetting     org.bluez lost its owner after having one (bluetoothd
//                 restarting), for up to resettingGrace; then unsupported
//   unsupported   nobody owns org.bluez, or no adapter
//   unauthorized  the bus refused us BlueZ's objects or its discovery
//   poweredOff    the adapter is off, or a Bluetooth rfkill switch is on
//   poweredOn     the adapter is on
// The adapter is the first one by object path (hci0 before hci1).
//
// SCANNING
// - With an advertisement monitor manager on the adapter (or_patterns), a
//   normal scan registers one monitor for manufacturer data 4C 00 07 (plus
//   4C 00 12 with Find My, and 4C 00 with other types). Between DeviceFound
//   and DeviceLost each found device's last advertisement is repeated every
//   presenceRefresh, flagged as a refresh. Monitor calls are taken only from
//   the owner of org.bluez.
// - Without one, a normal scan runs filtered discovery (Transport "le",
//   DuplicateData true) in windows: `window` long, starting every `period`
//   (lowPowerWindow / lowPowerPeriod in low power).
// - An aggressive scan (not in low power) runs continuous filtered discovery
//   for aggressiveOn, then a normal scan for aggressiveOff, and again, for as
//   long as it is asked for.
// - A request for every advertiser runs continuous filtered discovery
//   (Transport "le", DuplicateData true) for as long as it is in force.
// - Reports come from Device1's ManufacturerData and RSSI as BlueZ updates
//   them (and its ServiceData, for every-advertiser requests); a change of
//   the data alone keeps the last RSSI.
// - Everything runs on the object manager's bus thread; timers read the
//   clock of the options.

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/Central.hpp"

#include <chrono>
#include <filesystem>
#include <memory>

namespace platform::bluetooth::le {

struct BluezCentralOptions {
    // Timers and report times; the boot-time clock when null. Copied: the holder keeps it alive.
    platform::dispatch::Clock* clock = nullptr;
    std::filesystem::path rfkillRoot = "/sys/class/rfkill";
    std::chrono::milliseconds window{4000};
    std::chrono::milliseconds period{12000};
    std::chrono::milliseconds lowPowerWindow{2000};
    std::chrono::milliseconds lowPowerPeriod{20000};
    std::chrono::milliseconds aggressiveOn{30000};
    std::chrono::milliseconds aggressiveOff{30000};
    std::chrono::milliseconds presenceRefresh{10000};
    std::chrono::milliseconds resettingGrace{10000};
    // The most peripherals whose address is kept; the oldest go first.
    std::size_t peripheralCapacity = 1024;
    // Where the monitor objects are exported.
    std::string monitorPath = "/org/wexlo/bluetooth/le";
    // BlueZ knows no Find My peripherals: an empty source unless one is given.
    std::shared_ptr<FindMySource> findMy = nullptr;
};

class BluezCentral final : public Central {
public:
    static std::shared_ptr<BluezCentral> create(std::shared_ptr<BluezObjectManager> bluez,
                                                BluezCentralOptions options = {});
    ~BluezCentral() override;

    WexBase::Cancellable observeState(std::function<void(CentralState)> handler) override;
    CentralState state() const override;
    void start(const ScanRequest& request) override;
    void stop() override;
    bool isScanning() const override;
    WexBase::Cancellable observeAdvertisements(std::function<void(const Advertisement&)> handler) override;
    std::optional<PeripheralAddress> address(const WexBase::UUID& peripheral) const override;
    FindMySource& findMy() override { return *findMy_; }

    // How the radio scans now, for tests and diagnostics: "idle", "monitor",
    // "windows" or "continuous".
    std::string scanMode() const;
    // For tests: monitor calls dropped because they came from someone else.
    std::size_t refusedMonitorCallCount() const;

private:
    BluezCentral() = default;
    struct Impl;
    std::shared_ptr<Impl> impl_;
    std::shared_ptr<FindMySource> findMy_;
};

} // namespace platform::bluetooth::le
