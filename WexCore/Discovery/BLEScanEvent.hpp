#pragma once

// The values on the road from the LE central to the scanner: scan
// parameters, scan events, the interfaces between scanner, LE central and
// identity manager, and the LE central's decoder of Dovez manufacturer data.

#include "WexCore/Discovery/FindMyPeer.hpp"
#include "WexCore/Discovery/Peripheral.hpp"
#include "WexCore/Discovery/ProximityPairingAdvertisement.hpp"
#include "WexCore/Discovery/ScanRecords.hpp"

#include "WexFoundation/Concurrency/AsyncStream.hpp"
#include "WexFoundation/Device/SmartChargingCase.hpp"
#include "WexFoundation/Device/WCProximityPairingParser.hpp"
#include "platform/bluetooth/le/Central.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/UUID.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace WexCore {

class WexCentralManager;

struct BLEScanParameters {
    enum class AggressiveScanReason { priorityDevice, rssiUpdates, forced, devicePaired };

    std::set<AggressiveScanReason> aggressiveReasons{};
    bool lowPowerMode = false;
    std::set<WexBase::UUID> priorityDeviceIDs{};
    bool allowAnyDovezAdvertisementType = false;

    void insertAggressiveReason(AggressiveScanReason reason) { aggressiveReasons.insert(reason); }
    // A non-empty set joins the priority devices and adds priorityDevice; an
    // empty one clears both.
    void mergePriorityDeviceIDs(const std::set<WexBase::UUID>& identifiers);

    // "(normal)", "(rssiUpdates, low power)", "(priorityDevice, priority: 1A2B3C4D, allow unsupported)".
    std::string description() const;

    friend bool operator==(const BLEScanParameters&, const BLEScanParameters&) = default;
};

// "priorityDevice", "rssiUpdates", "forced", "devicePaired".
std::string rawValue(BLEScanParameters::AggressiveScanReason reason);
std::optional<BLEScanParameters::AggressiveScanReason> aggressiveScanReasonFromRawValue(std::string_view text);

// The central manager's scan options for the parameters: duplicates and active
// scanning when aggressive, priority peripherals when usePriorityFilter.
struct CentralScanOptions;
CentralScanOptions scanOptions(const BLEScanParameters& parameters, bool usePriorityFilter);

struct BLEScanEvent {
    struct ProximityPairingData {
        Peripheral peripheral{};
        // Decoded once by the central manager.
        ProximityPairingAdvertisement advertisement{};
        std::int64_t rawRSSI = 0;
        // The backend repeated the last advertisement to say the peripheral
        // is still there; it keeps a tracked headset present and is no new
        // advertisement.
        bool isRefresh = false;
        friend bool operator==(const ProximityPairingData&, const ProximityPairingData&) = default;
    };
    struct ScanStarted {
        BLEScanParameters parameters;
        friend bool operator==(const ScanStarted&, const ScanStarted&) = default;
    };
    struct ChargingCaseFindMy {
        WexFoundation::SmartChargingCase chargingCase;
        friend bool operator==(const ChargingCaseFindMy&, const ChargingCaseFindMy&) = default;
    };
    struct FindMyPeers {
        std::vector<FindMyPeer> peers;
        friend bool operator==(const FindMyPeers&, const FindMyPeers&) = default;
    };
    struct DovezAdvertisement {
        WexBase::UUID peripheralID{};
        std::int64_t rssi = 0;
        WexBase::Data mfgData{};
        friend bool operator==(const DovezAdvertisement&, const DovezAdvertisement&) = default;
    };
    struct ScanStopped {
        friend bool operator==(const ScanStopped&, const ScanStopped&) = default;
    };
    struct DenyListReset {
        friend bool operator==(const DenyListReset&, const DenyListReset&) = default;
    };

    using Value = std::variant<ScanStarted, ProximityPairingData, ChargingCaseFindMy, FindMyPeers, DovezAdvertisement,
                               ScanStopped, DenyListReset>;
    Value value;

    // "scanStarted", "proximityPairing", ...
    std::string caseName() const;

    friend bool operator==(const BLEScanEvent&, const BLEScanEvent&) = default;
};

// What an identity request carries; only the peripheral and the
// manufacturer data (for the paired-device directory's product match) are read.
struct BLEIdentityRequest {
    WexBase::Data data{};
    WexFoundation::ppairmfg advertisement{};
    Peripheral peripheral{};
    std::int64_t rssi = 0;
};

class BLEIdentityProvider {
public:
    virtual ~BLEIdentityProvider() = default;
    // Blocking; runs on the provider's own executor.
    virtual std::optional<DevicePairingInfo> identity(const BLEIdentityRequest& request) = 0;
    // The same answer, shared instead of copied (null when there is none),
    // for a caller that asks for every advertisement. By default a copy of
    // identity()'s answer; a provider with a cache hands out its entry.
    virtual std::shared_ptr<const DevicePairingInfo> sharedIdentity(const BLEIdentityRequest& request) {
        auto found = identity(request);
        return found ? std::make_shared<const DevicePairingInfo>(std::move(*found)) : nullptr;
    }
    virtual void invalidateCachedIdentities() = 0;
    virtual void invalidateCachedIdentity(const WexBase::UUID& peripheral) = 0;
    // The serial queue that owns the identity table, when there is one: the
    // scanner keeps its own tables there too, so a look-up from its event
    // handling runs in place instead of waiting for a second queue.
    virtual std::optional<platform::dispatch::DispatchQueue> tableQueue() const { return std::nullopt; }
};

class CoreBluetoothBLEIdentityManager : public BLEIdentityProvider {
public:
    virtual void activate() = 0;
    virtual void invalidate() = 0;
    virtual void attach(std::shared_ptr<WexCentralManager> central) = 0;
};

class BLECentral : public BLEIdentityProvider {
public:
    virtual WexFoundation::AsyncStream<platform::bluetooth::le::CentralState> state() = 0;
    virtual WexFoundation::AsyncStream<BLEScanEvent> scan() = 0;
    virtual void update(const std::function<void(BLEScanParameters&)>& edit) = 0;
    virtual void stopScan() = 0;
};

// Decodes Dovez manufacturer data into a proximity-pairing record, a
// charging-case record, or nothing. The company bytes are not checked (the
// central manager has done so).
class DovezManufacturerAdvertisementParser {
public:
    using Result = std::variant<std::monostate, WexFoundation::ppairmfg, WexFoundation::casemfg>;
    // Tells charging cases by the knowledge manager's products (non-null).
    explicit DovezManufacturerAdvertisementParser(std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge);
    Result parse(const WexBase::Data& data) const;

private:
    WexFoundation::WCProximityPairingParser parser_;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
};

// The byte count, the length byte (index 3) when present, and the bytes
// after the 4-byte header.
struct DovezAdvertisementPayloadLengths {
    std::size_t total = 0;
    std::optional<std::uint8_t> declared{};
    std::size_t afterHeader = 0;
    // The smaller of the length byte (0 when absent) and the bytes after the header.
    std::size_t payloadLength() const { return std::min<std::size_t>(declared.value_or(0), afterHeader); }
};
DovezAdvertisementPayloadLengths dovezAdvertisementPayloadLengths(const WexBase::Data& data);

} // namespace WexCore
