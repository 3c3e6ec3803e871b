#pragma once

// Merges what the classic service learns of each accessory into one record:
// the peer's own record, its accessory power sources, the Dovez HID battery
// reading, the stored profile and firmware version, and the Device ID
// identity fallback. Keeps the owner's device list (through its getter and
// setter) and tells the owner which accessories were found, changed or lost.
//
// GUARANTEES
// - Merges, removals and every list read and write run on the queue (the
//   classic device data queue), one at a time; process() and the sources'
//   handlers only schedule a merge there. A scheduled merge holds the
//   aggregator weakly: once its owner lets go, the merges still queued do
//   nothing, so a backlog (a flood of peer updates) never delays the end.
// - A new accessory takes power sources, the HID reading and the identity
//   fallback; a known one power sources, the HID reading, its profile and
//   firmware, then the identity fallback. A merge equal to the listed record
//   writes and reports nothing.
// - A record whose product is still -9 is listed but never announced; once a
//   source fills its identity it is announced as changed.
// - found, changed and lost are raised asynchronously on the main queue, in
//   the order the merges raised them: an accessory is never heard lost
//   before it was heard found.
// - A removed record connected over USB stays listed while a live source
//   (the HID repository's live reading, the power sources) still shows it on
//   USB; at a removal where none does, it is removed and reported lost.
//
//   auto aggregator = ClassicDeviceDataAggregator::create({.deviceDataGetter = ..., .queue = classicData, ...});
//   aggregator->activate();
//   aggregator->queue().async([=] { aggregator->updateDevices(std::move(records)); });

#include "classic-service/Aggregator/HIDBatteryRepository.hpp"
#include "classic-service/PowerSources/PowerSourceApplier.hpp"
#include "classic-service/Profiles/ClassicDeviceProfileDatabase.hpp"

#include "WexClassic/PowerSources/PSNotificationObserver.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ClassicPeerAgent {

struct ClassicDeviceDataAggregatorOptions {
    using Record = WexClassic::BluetoothClassicDeviceData;

    using List = std::shared_ptr<const std::vector<Record>>;

    // The owner's list as one immutable snapshot (never null), and its
    // replacement: a merge that changes nothing copies nothing.
    std::function<List()> deviceDataGetter = [] { return std::make_shared<const std::vector<Record>>(); };
    std::function<void(List)> deviceDataSetter = [](List) {};
    std::function<void(const Record&)> deviceFound = [](const Record&) {};
    std::function<void(const Record& old, const Record& now)> deviceChanged = [](const Record&, const Record&) {};
    std::function<void(const Record&)> deviceLost = [](const Record&) {};
    // Required; must outlive the aggregator.
    WexClassic::PSNotificationObserver* psObserver = nullptr;
    // The classic device data queue, required; its clock times the debounce.
    std::optional<platform::dispatch::DispatchQueue> queue{};
    // The sources, all required: the applier, the HID repository, the
    // profile database and the process's classic backend (for the identity
    // fallback).
    std::shared_ptr<PowerSourceApplier> powerSourceApplier{};
    std::shared_ptr<HIDBatteryRepository> hidRepo{};
    std::shared_ptr<ClassicDeviceProfileDatabase> profileDatabase{};
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend{};
};

class ClassicDeviceDataAggregator : public std::enable_shared_from_this<ClassicDeviceDataAggregator> {
public:
    using Options = ClassicDeviceDataAggregatorOptions;
    using Record = WexClassic::BluetoothClassicDeviceData;

    static constexpr std::chrono::milliseconds powerSourceDebounce{200};

    // Throws std::invalid_argument without a required source or the queue.
    static std::shared_ptr<ClassicDeviceDataAggregator> create(Options options);

    // Once, off the queue: activates the applier and the HID repository, asks
    // the profile database to refresh, and follows the power-source
    // notifications (debounced) with a refresh of the power sources and the
    // HID readings.
    void activate();
    // On the queue: removes (and reports lost) the listed records that the
    // fresh list lacks, then merges each fresh record (moved, not copied).
    void updateDevices(std::vector<Record> devices);
    // Schedules a merge of the record on the queue.
    void process(const Record& record);

    const platform::dispatch::DispatchQueue& queue() const { return queue_; }

private:
    explicit ClassicDeviceDataAggregator(Options options);

    // What a batch of merges reads once instead of once per record.
    struct BatchSources {
        std::shared_ptr<const ClassicDeviceProfileDatabase::StoredFirmwareVersions> firmwareVersions;
        std::shared_ptr<const PowerSourceEntryIndex> powerSources;
    };
    // With a batch's sources, or reading them for this record alone;
    // position is where the record is expected in the list (a batch's
    // records mostly keep their places), looked at before a search.
    void merge(Record record, const BatchSources* batch = nullptr, std::size_t position = SIZE_MAX);
    void announce(const Record* old, const Record& record);
    bool isStillOnUSB(const Record& record);
    void applyPowerSources(Record& record, const BatchSources* batch);
    void processListedRecord(const WexBase::Data& address);
    void refreshPowerSources();

    const WexFoundation::DiskLog logger_;
    const platform::dispatch::DispatchQueue queue_;
    Options options_;
    std::vector<WexBase::Cancellable> cancellables_;
};

} // namespace ClassicPeerAgent
