#pragma once

// Keeps the service's device records in step with the accessory power
// sources: batteries part by part (left, right, case, main) and the identity
// fields a record lacks (transport, category, name, vendor, product).
//
// Everything but activate() runs on the "ClassicDeviceData" queue, which is
// also the owner's: trackedDevices and the callback need no lock. The owner
// registers each record it adds or refreshes in trackedDevices (keyed by
// identifier), applies the current matches to it itself, and removes records
// it drops; each later list updates the tracked records that it changes and
// hands the new record to devicePowerSourceStateChanged.
//
//   auto applier = PowerSourceApplier::create({.provider = &provider, .queue = classicData});
//   applier->devicePowerSourceStateChanged = [](const auto& record) { publish(record); };
//   applier->activate();

#include "classic-service/PowerSources/PowerSourceEntryIndex.hpp"

#include "WexClassic/PowerSources/AccessoryPowerSourceData.hpp"
#include "WexClassic/PowerSources/AccessoryPowerSourcesProvider.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ClassicPeerAgent {

class PowerSourceApplier : public std::enable_shared_from_this<PowerSourceApplier> {
public:
    using Entries = std::vector<WexClassic::AccessoryPowerSourceData>;
    using EntryRefs = PowerSourceEntryIndex::EntryRefs;
    using Record = WexClassic::BluetoothClassicDeviceData;

    struct Options {
        // Required; must outlive the applier.
        WexClassic::AccessoryPowerSourcesProvider* provider = nullptr;
        // The classic device data queue; required.
        std::optional<platform::dispatch::DispatchQueue> queue{};
    };

    // Shared, so that deliveries after the applier is gone do nothing.
    // Throws std::invalid_argument without a provider or a queue.
    static std::shared_ptr<PowerSourceApplier> create(Options options);

    // Activates the provider (waits for its queue: call from elsewhere) and
    // follows every list it publishes, the current one first.
    void activate();

    // The entries that belong to `record`, in list order: the identifier
    // (upper-cased) or the group identifier (upper-cased) equals the record's
    // identifier, or the identifier is an address text naming the record's
    // address. Without a list: the provider's current list, else one read.
    Entries matchingPowerSources(const Record& record, const std::optional<Entries>& entries = std::nullopt);
    // The list matchingPowerSources() reads without one (the provider's
    // current list, else one read), indexed for a batch of records; the
    // last index again while the list is unchanged.
    std::shared_ptr<const PowerSourceEntryIndex> currentEntryIndex();
    // Writes the matches (non-empty, in list order) into the record.
    static void apply(const Entries& matching, Record& record);
    static void apply(const EntryRefs& matching, Record& record);
    // Whether apply() would change a connected record, or it was never backed.
    static bool needsUpdate(const Record& record, const Entries& matching);
    // Updates and reports the tracked records that `entries` change; an empty
    // list changes nothing.
    void handlePowerSourcesChanged(const Entries& entries);

    // The provider whose lists the applier follows.
    WexClassic::AccessoryPowerSourcesProvider& provider() const { return provider_; }

    std::map<std::string, Record> trackedDevices;
    std::function<void(const Record&)> devicePowerSourceStateChanged = [](const Record&) {};

private:
    explicit PowerSourceApplier(Options options);

    // The entry's identifier or group identifier is the record's
    // (upper-cased), or its identifier is an address text naming the
    // record's address.
    bool belongsTo(const WexClassic::AccessoryPowerSourceData& entry, std::size_t position, const Record& record);

    const WexFoundation::DiskLog logger_;
    WexClassic::AccessoryPowerSourcesProvider& provider_;
    std::vector<WexBase::Cancellable> cancellables_;
    const platform::dispatch::DispatchQueue queue_;
    // By position in the last list matched: the entry's identifier text and
    // the address it names (none: not an address); on the queue only.
    using Address = std::array<std::uint8_t, 6>;
    struct ParsedIdentifier {
        std::optional<std::string> text;
        std::optional<Address> address;
    };
    std::vector<ParsedIdentifier> parsedIdentifiers_;
    // The last list indexed; on the queue only.
    std::shared_ptr<const PowerSourceEntryIndex> lastIndex_;
};

} // namespace ClassicPeerAgent
