#pragma once

// The LE battery reader: reads a nearby phone's battery level (and, on the
// way, its model number) over Bluetooth LE, for the mobile devices
// controller, when the lockdown road is closed.
//
// A fetch finds the phone's peripheral (remembered, known to the LE layer by
// its identifier or as a connected device, or found by a scan), connects it,
// reads the Battery Level and Model Number String characteristics and returns
// the phone's record as soon as a fresh battery reading arrives, or fails at
// the configured time limit. Peripherals that prove unable to answer are
// remembered in the app-group defaults and ignored from then on (a mark for a
// missing service or characteristic for 24 hours, one for an unsupported
// model for good).
//
// GUARANTEES
// - Fetches of one address are joined: callers during a fetch share its
//   outcome. A fetch fails with TimeoutError at the limit and with
//   CancellationError when invalidate() ends it.
// - A phone is connected only when the LE layer reports it connected already
//   (it is read at once) or right after the scan saw an advertisement from
//   it; the reader disconnects only links it made, when the fetch ends.
// - The scan runs only while a fetch needs it; the last fetch to end stops it.
// - Every handler of the LE layer's events runs on the reader's concurrent
//   queue and acts only while a fetch waits for the peripheral's address.
//   Each record's read, change and write happen under one hold of its lock.
// - invalidate() cancels every fetch, forgets every record and drops the
//   backend; a later fetch makes a new one. The unsupported list stays.
//
//   auto reader = MobileDeviceBLEReader::make(MobileDevicesControllerConfiguration::defaultValue());
//   auto data = reader->fetchData(address, std::nullopt);   // blocks; throws at the limit

#include "mobile-device-client/LE/MobileDeviceBLEController.hpp"
#include "mobile-device-client/LE/MobileDeviceBLEData.hpp"

#include "platform/bluetooth/le/Central.hpp"
#include "platform/bluetooth/le/GattClient.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexFoundation/Concurrency/AsyncBroadcastSubject.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace WexIMDClient {

// The LE layer the reader works on: scanning and the radio's state, and
// connections and GATT reads.
struct MobileDeviceBLEBackend {
    std::shared_ptr<platform::bluetooth::le::Central> central;
    std::shared_ptr<platform::bluetooth::le::GattClient> gatt;
};

// The reader over BlueZ, on one shared client of the system bus.
MobileDeviceBLEBackend makeBluezMobileDeviceBLEBackend();

struct MobileDeviceBLEReaderOptions {
    // Makes the backend on first use and after invalidate(); BlueZ when null.
    std::function<MobileDeviceBLEBackend()> makeBackend = nullptr;
    // Where the unsupported list is kept; the app-group suite when null.
    platform::defaults::Defaults* defaults = nullptr;
    // Where "ResetUnsupportedMobilePeripherals" is read; the standard defaults when null.
    platform::defaults::Defaults* standardDefaults = nullptr;
    // Time limits; the steady clock when null. Copied.
    platform::dispatch::Clock* clock = nullptr;
    // The time of records and marks; the system time when null.
    std::function<WexBase::Date()> now = nullptr;
};

class MobileDeviceBLEReader final : public MobileDeviceBLEController,
                                    public std::enable_shared_from_this<MobileDeviceBLEReader> {
public:
    using CentralState = platform::bluetooth::le::CentralState;
    using Address = WexFoundation::WCBluetoothAddress;
    using UUID = WexBase::UUID;

    using Options = MobileDeviceBLEReaderOptions;

    static constexpr const char* unsupportedPeripheralIdentifiersKey = "unsupportedMobileDevicePeripheralIdentifiers";
    // When each expiring mark was made: identifier text → date.
    static constexpr const char* unsupportedPeripheralMarkDatesKey = "unsupportedMobileDevicePeripheralMarkDates";
    static constexpr const char* resetUnsupportedPeripheralsKey = "ResetUnsupportedMobilePeripherals";
    // A mark for a missing service or characteristic lasts this long.
    static constexpr double unsupportedMarkLifetime = 24 * 60 * 60;
    // A battery reading older than this is not announced.
    static constexpr double batteryDataFreshnessInterval = 30;

    static constexpr const char* batteryServiceUUID = "180F";
    static constexpr const char* deviceInformationServiceUUID = "180A";
    static constexpr const char* batteryLevelCharacteristicUUID = "2A19";
    static constexpr const char* modelNumberCharacteristicUUID = "2A24";
    static const std::vector<std::string>& serviceUUIDs();
    static constexpr std::array<std::uint8_t, 2> manufacturerDataPrefix{0x4C, 0x00};
    static const std::set<std::uint8_t>& acceptedAdvertisementTypes();
    static const std::set<std::string>& unsupportedModelPrefixes();
    // False when the model begins with one of unsupportedModelPrefixes().
    static bool isSupportedModel(std::string_view model);

    static std::shared_ptr<MobileDeviceBLEReader> make(const MobileDevicesControllerConfiguration& configuration,
                                                       Options options = {});
    ~MobileDeviceBLEReader() override;

    // Every state the backend reports (newest 1 kept per subscriber).
    const WexFoundation::AsyncBroadcastSubject<CentralState>& centralStateStream() const { return centralStateStream_; }
    // Every record that qualifies for announcement (newest 16 kept).
    const WexFoundation::AsyncBroadcastSubject<MobileDeviceBLEData>& deviceDataStream() const { return deviceDataStream_; }

    MobileDeviceBLEData fetchData(const Address& address, const std::optional<UUID>& peripheralIdentifier) override;
    void invalidate() override;

    // The backend, made on first use.
    MobileDeviceBLEBackend central();

    void loadUnsupportedPeripheralIdentifiers();
    // Persists the mark (expiring unless `forGood`) and drops the link.
    void markPeripheralNotSupported(const UUID& peripheral, bool forGood = false);
    std::set<UUID> unsupportedPeripheralIdentifiers() const;

    std::optional<WexFoundation::Task<MobileDeviceBLEData>> existingFetchTask(const Address& address) const;
    bool hasPendingFetch(const UUID& peripheral) const;
    std::optional<UUID> knownPeripheral(const Address& address, const std::optional<UUID>& peripheralIdentifier);
    // Returns once the backend is powered on or `stop` is requested.
    void waitForPoweredOn(std::stop_token stop);
    void connect(const UUID& peripheral);
    void stopScanIfIdle();
    void disconnectPeripheral(const Address& address);
    void updateData(const UUID& peripheral, bool notify, const std::function<void(MobileDeviceBLEData&)>& change);

    // The discovery filter, for each advertisement the backend reports.
    void centralDidDiscover(const platform::bluetooth::le::Advertisement& advertisement);

    std::optional<MobileDeviceBLEData> recordForTesting(const UUID& peripheral) const;
    std::optional<MobileDeviceBLEData> recordForTesting(const Address& address) const;

private:
    struct PendingFetch {
        std::uint64_t id = 0;
        WexFoundation::Task<MobileDeviceBLEData> task;
    };
    // A record with the number of its update, so that the copy by address
    // never goes back to an older update of overlapping ones.
    struct Versioned {
        std::uint64_t version = 0;
        MobileDeviceBLEData data;
    };
    struct LiveBackend {
        MobileDeviceBLEBackend backend;
        std::vector<WexBase::Cancellable> tokens;
    };

    MobileDeviceBLEReader(const MobileDevicesControllerConfiguration& configuration, Options options);

    MobileDeviceBLEData performFetch(const Address& address, const std::optional<UUID>& peripheralIdentifier,
                                     WexBase::Date startedAt, std::uint64_t fetchId, std::stop_token stop);
    void endFetch(const Address& address, std::uint64_t fetchId);
    std::optional<MobileDeviceBLEBackend> existingCentral() const;
    std::optional<Address> addressOf(const UUID& peripheral, const MobileDeviceBLEBackend& backend) const;
    bool isUnsupported(const UUID& peripheral);
    void record(const UUID& peripheral, const Address& address, std::string name, WexBase::Data mfg);
    WexBase::Date now() const;

    // Backend events, on centralQueue_.
    void centralDidUpdateState(CentralState state);
    void handle(const platform::bluetooth::le::GattEvent& event);
    void didConnect(const UUID& peripheral);
    void didFailToConnect(const UUID& peripheral, const std::optional<platform::bluetooth::BluezCallError>& error);
    void didDisconnect(const platform::bluetooth::le::GattEvent& event);
    void didModifyServices(const UUID& peripheral);
    void discoverServices(const UUID& peripheral);
    void didDiscoverServices(const UUID& peripheral, const platform::bluetooth::le::GattServices& services);
    void didDiscoverCharacteristics(const UUID& peripheral, const platform::bluetooth::le::GattService& service);
    void didUpdateValue(const platform::bluetooth::le::GattEvent& event);

    const Options options_;
    platform::defaults::Defaults& defaults_;
    platform::dispatch::Clock clock_;
    const WexFoundation::DiskLog logger_;
    platform::dispatch::DispatchQueue centralQueue_;
    const WexFoundation::AsyncBroadcastSubject<CentralState> centralStateStream_;
    const WexFoundation::AsyncBroadcastSubject<MobileDeviceBLEData> deviceDataStream_;

    mutable WexBase::UnfairLock unsupportedLock_;
    // Identifier → when an expiring mark was made (none: for good).
    std::map<UUID, std::optional<WexBase::Date>> unsupported_ WEX_GUARDED_BY(unsupportedLock_);

    const WexFoundation::ThreadSafe<std::unordered_map<UUID, Versioned>> dataByPeripheralID_;
    const WexFoundation::ThreadSafe<std::unordered_map<Address, Versioned>> dataByAddress_;
    const WexFoundation::ThreadSafe<std::unordered_map<Address, UUID>> peripheralByAddress_;
    // Known peripherals, not connected, waiting for an advertisement before
    // they are connected.
    const WexFoundation::ThreadSafe<std::set<UUID>> awaitingAdvertisement_;
    const WexFoundation::ThreadSafe<std::unordered_map<Address, PendingFetch>> fetchDataTaskByAddress_;
    std::atomic<std::uint64_t> nextFetchId_{0};

    mutable WexBase::UnfairLock centralLock_;
    std::shared_ptr<LiveBackend> central_ WEX_GUARDED_BY(centralLock_);
    bool madeCentral_ WEX_GUARDED_BY(centralLock_) = false;
};

} // namespace WexIMDClient
