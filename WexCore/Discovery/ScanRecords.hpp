#pragma once

// The small records the LE discovery road passes between its stages: the
// advertisement counters and running RSSI statistics of a peripheral, the
// pairing identity found for it, the latest proximity-pairing advertisement
// the scanner remembers, and what changed about a device between reports.

#include "WexCore/Discovery/Peripheral.hpp"
#include "WexCore/Discovery/ProximityPairingAdvertisement.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/Distance.hpp"
#include "WexFoundation/Device/ppairmfg.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/UUID.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexCore {

// received always equals accepted plus dropped.
struct BLEDeviceAdvertisementStats {
    WexBase::UUID id{};
    std::int64_t received = 0;
    std::int64_t accepted = 0;
    std::int64_t dropped = 0;

    friend bool operator==(const BLEDeviceAdvertisementStats&, const BLEDeviceAdvertisementStats&) = default;
};

// Running RSSI statistics in dBm: extremes for ever, the mean of a window of
// at most 32 readings (truncated toward zero), the last reading.
struct BLEDeviceRSSIData {
    std::int64_t floor = 0;
    std::int64_t ceiling = 0;
    std::int64_t smoothed = 0;
    std::int64_t current = 0;
    std::int64_t sum = 0;
    std::int64_t nSamples = 0;

    static BLEDeviceRSSIData make(std::int64_t floor, std::int64_t ceiling, std::int64_t smoothed, std::int64_t current) {
        return {floor, ceiling, smoothed, current, 0, 0};
    }
    // The record a peripheral starts with: ceiling at minus the largest
    // 64-bit integer, everything else 0.
    static BLEDeviceRSSIData initial();

    // Adds one reading; the 33rd reading of a window starts a new window of one.
    void addReading(std::int64_t reading);

    friend bool operator==(const BLEDeviceRSSIData&, const BLEDeviceRSSIData&) = default;
};

// The distance band of the ceiling (useCeiling) or of the smoothed value:
// -100…-70 far, -69…-50 immediate, -49…0 near, anything else unknown.
WexFoundation::Distance distance(const BLEDeviceRSSIData& rssi, bool useCeiling);

// A copy of the device with smoothedRSSI, rssiFloor, rssiCeiling and distance replaced.
WexFoundation::Device updatingRSSI(const WexFoundation::Device& device, const BLEDeviceRSSIData& rssi,
                                   WexFoundation::Distance distance);

// The pairing identity of a peripheral. isVerified is false when the answer
// rests on a guess (a paired device of the same product, or the connected
// one), not on the stack tying the advertisement to the device.
struct DevicePairingInfo {
    std::optional<std::string> name{};
    WexFoundation::WCBluetoothAddress address{WexBase::Data{}};
    bool isPaired = false;
    bool isVerified = true;

    // For logs: the name redacted, the address shortened.
    std::string description() const;

    friend bool operator==(const DevicePairingInfo&, const DevicePairingInfo&) = default;
};

// What the scanner remembers of the latest proximity-pairing advertisement of a peripheral.
struct ProximityPairingAdvertisementInfo {
    Peripheral peripheral{};
    std::optional<WexBase::Data> mfgData{};
    std::int64_t rawRSSI = 0;
    std::optional<WexFoundation::ppairmfg> advertisement{};
    // How far the payload of mfgData reaches into the battery fields.
    ProximityPayloadLayout layout = ProximityPayloadLayout::noLevels;
    BLEDeviceRSSIData rssiData{};
    std::optional<DevicePairingInfo> pairingInfo{};
    std::optional<WexFoundation::Device> device{};

    friend bool operator==(const ProximityPairingAdvertisementInfo&, const ProximityPairingAdvertisementInfo&) = default;
};

enum class HeadsetScanSource { bleScan, classicScan };

// What changed about a device: bit 0 the advertisement data, bit 1 the RSSI,
// and which scan reported it. Equality and hashing take the raw value alone;
// every set operation drops the source.
struct DeviceChanges {
    std::int64_t rawValue = 0;
    std::optional<HeadsetScanSource> headsetScanSource{};

    static DeviceChanges fromRawValue(std::int64_t raw) { return {raw, std::nullopt}; }
    static DeviceChanges make(bool rssi, bool advertisement) {
        return fromRawValue((rssi ? 2 : 0) + (advertisement ? 1 : 0));
    }
    static const DeviceChanges advertisementData;
    static const DeviceChanges rssi;
    static const DeviceChanges all;
    static const DeviceChanges advertisementDataFromBLE;
    static const DeviceChanges advertisementDataFromClassic;

    bool contains(const DeviceChanges& other) const { return (rawValue & other.rawValue) == other.rawValue; }
    bool isEmpty() const { return rawValue == 0; }
    DeviceChanges operator|(const DeviceChanges& other) const { return fromRawValue(rawValue | other.rawValue); }
    DeviceChanges operator&(const DeviceChanges& other) const { return fromRawValue(rawValue & other.rawValue); }
    DeviceChanges operator^(const DeviceChanges& other) const { return fromRawValue(rawValue ^ other.rawValue); }
    DeviceChanges subtracting(const DeviceChanges& other) const { return fromRawValue(rawValue & ~other.rawValue); }
    void insert(const DeviceChanges& other) { *this = *this | other; }
    void remove(const DeviceChanges& other) { *this = subtracting(other); }

    // "(RSSI, Data)", "(RSSI)", "(Data)" or "(<Empty>)".
    std::string description() const;
    std::string debugDescription() const { return description(); }

    friend bool operator==(const DeviceChanges& a, const DeviceChanges& b) { return a.rawValue == b.rawValue; }
};

inline const DeviceChanges DeviceChanges::advertisementData{1, std::nullopt};
inline const DeviceChanges DeviceChanges::rssi{2, std::nullopt};
inline const DeviceChanges DeviceChanges::all{3, std::nullopt};
inline const DeviceChanges DeviceChanges::advertisementDataFromBLE{1, HeadsetScanSource::bleScan};
inline const DeviceChanges DeviceChanges::advertisementDataFromClassic{1, HeadsetScanSource::classicScan};

// "<id> (<model> - "<redacted>")", for log lines: the display name is
// never logged.
std::string briefDescription(const WexFoundation::Device& device);

} // namespace WexCore

template <>
struct std::hash<WexCore::DeviceChanges> {
    std::size_t operator()(const WexCore::DeviceChanges& changes) const noexcept {
        return std::hash<std::int64_t>{}(changes.rawValue);
    }
};
