/*
 * Keeps the shared list of classic device records current: each record is overlaid with
 * power-source, HID, profile and SDP data, and found, changed and lost devices are reported on the
 * main queue. Whole lists enter through updateDevices(); news from a single source enters through
 * the callbacks set in create() and is queued as a merge. Both paths end in merge() on the one
 * queue, so their steps of copying the list and replacing it do not interleave. create() only
 * wires the callbacks; activate() starts the sources.
 */
#include "classic-service/Aggregator/ClassicDeviceDataAggregator.hpp"

#include "classic-service/HID/WCDovezHIDRepository.hpp"
#include "classic-service/Profiles/SDPDeviceIDFallback.hpp"

#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string_view>

namespace ClassicPeerAgent {

namespace {

using Record = ClassicDeviceDataAggregator::Record;

// merge() lists a record with this product ID but announces no event for it.
constexpr std::int64_t kUnfilledProductID = -9;

std::string nameOrAddress(const Record& record) {
    return LodoFoundation::quoted(
        record.name ? *record.name : WexFoundation::WCBluetoothAddress(record.address).stringRepresentation());
}

} // namespace

// The object must be owned by a shared_ptr, because its queued work relies on weak_from_this().
// The callbacks hold weak pointers too: they do not keep the aggregator alive, and do nothing once
// it is gone.
std::shared_ptr<ClassicDeviceDataAggregator> ClassicDeviceDataAggregator::create(Options options) {
    // Checked here because the constructor dereferences the queue in its initialiser list, before
    // its body could check anything.
    if (!options.queue) throw std::invalid_argument("ClassicDeviceDataAggregator needs the classic device data queue");
    std::shared_ptr<ClassicDeviceDataAggregator> aggregator(new ClassicDeviceDataAggregator(std::move(options)));
    const std::weak_ptr<ClassicDeviceDataAggregator> weak = aggregator;
    auto& sources = aggregator->options_;
    sources.powerSourceApplier->devicePowerSourceStateChanged = [weak](const Record& record) {
        if (const auto self = weak.lock()) self->process(record);
    };
    // HID readings and profiles identify a device by address only, so the listed record has to be
    // looked up first; the power-source callback above brings the record itself.
    sources.hidRepo->setDeviceDataChanged([weak](const WCDovezHIDDeviceData& reading) {
        if (const auto self = weak.lock()) self->processListedRecord(reading.address);
    });
    sources.profileDatabase->setDeviceProfileAdded([weak](const WexClassic::BluetoothDeviceProfile& profile) {
        if (const auto self = weak.lock()) self->processListedRecord(profile.address);
    });
    return aggregator;
}

ClassicDeviceDataAggregator::ClassicDeviceDataAggregator(Options options)
    : logger_(WexClassic::classicServerLog().prefixed("Aggregator")),
      queue_(*options.queue), options_(std::move(options)) {
    // Looks at options_, as the parameter has been moved from by now.
    if (!options_.psObserver || !options_.powerSourceApplier || !options_.hidRepo || !options_.profileDatabase ||
        !options_.backend) {
        throw std::invalid_argument("ClassicDeviceDataAggregator needs its power-source observer, applier, HID "
                                    "repository, profile database and classic backend");
    }
}

void ClassicDeviceDataAggregator::activate() {
    logger_.log("Activate");
    options_.powerSourceApplier->activate();
    options_.hidRepo->activate();
    options_.profileDatabase->refresh(false);
    // A burst of notifications becomes one refresh, delivered on queue_ as refreshPowerSources()
    // asserts.
    const auto debounced =
        WexFoundation::debounce(options_.psObserver->notifications(), powerSourceDebounce, queue_);
    cancellables_.push_back(debounced.sink([weak = weak_from_this()](const std::string&) {
        if (const auto self = weak.lock()) self->refreshPowerSources();
    }));
    // Comes last, so that the subscription above is in place for notifications sent as soon as the
    // observer starts.
    options_.psObserver->activate();
}

// Changes no record itself: merges follow when the sources call back through the handlers set in
// create().
void ClassicDeviceDataAggregator::refreshPowerSources() {
    WEX_ASSERT_ON_QUEUE(queue_);
    options_.powerSourceApplier->provider().refresh();
    options_.hidRepo->refresh();
}

// Takes the complete new list: a listed device missing from it is dropped and reported lost,
// unless a live source still shows it on USB, and then each given record is merged.
void ClassicDeviceDataAggregator::updateDevices(std::vector<Record> devices) {
    WEX_ASSERT_ON_QUEUE(queue_);
    std::vector<Record> removed;
    const auto listedBefore = options_.deviceDataGetter();
    // Mostly the listed records again, in the same order: then none is removed.
    const bool sameIdentifiers = std::ranges::equal(*listedBefore, devices, {}, &Record::identifier, &Record::identifier);
    // A list that was only reordered gets in here too, but leaves nothing to remove.
    if (!sameIdentifiers) {
        // Views of the fresh records' identifiers, which stay in place until the merges below.
        std::set<std::string_view> fresh;
        for (const auto& device : devices) fresh.insert(device.identifier);
        for (const auto& listed : *listedBefore) {
            if (!fresh.contains(listed.identifier)) removed.push_back(listed);
        }
    }
    if (!removed.empty()) logger_.log(std::to_string(removed.size()) + " device(s) removed");

    for (const auto& copy : removed) {
        if (copy.isConnectedOverUSB()) {
            // The record's own "USB" may be stale: only a live source keeps it.
            if (isStillOnUSB(copy)) {
                logger_.log("Ignoring removal of device " + nameOrAddress(copy) + " because it is connected over USB");
                continue;
            }
            logger_.log("Removing device " + nameOrAddress(copy) + ": no longer connected over USB");
        }
        // Fetched again for each device, since the previous pass has replaced the shared list. The
        // published list is const, so a changed copy takes its place and holders of the old one
        // see no change.
        auto list = *options_.deviceDataGetter();
        const auto found = std::ranges::find(list, copy.identifier, &Record::identifier);
        if (found != list.end()) list.erase(found);
        options_.deviceDataSetter(std::make_shared<const std::vector<Record>>(std::move(list)));
        options_.powerSourceApplier->trackedDevices.erase(copy.identifier);
        // The callback and the record are captured by value, so the task needs neither the
        // aggregator nor the list when it runs.
        platform::dispatch::mainQueue().async([lost = options_.deviceLost, copy] { lost(copy); });
    }

    // Merged in this turn: queued behind merges already waiting, these
    // records would put older states back over newer ones. The settings
    // file and the power-source list are read once for them all.
    const BatchSources batch{options_.profileDatabase->storedFirmwareVersions(),
                             options_.powerSourceApplier->currentEntryIndex()};
    // The index is a guess at the record's place in the list. With A, B, C listed and A, C given,
    // removing B leaves C at index 1, as guessed; if USB keeps B, C is at 2 and merge() searches
    // for it.
    for (std::size_t index = 0; index < devices.size(); ++index) merge(std::move(devices[index]), &batch, index);
}

// The record is copied because the merge runs in a later turn of the queue, when the caller's
// reference may be gone.
void ClassicDeviceDataAggregator::process(const Record& record) {
    queue_.async([weak = weak_from_this(), record] {
        if (const auto self = weak.lock()) self->merge(record);
    });
}

// Overlays the sources in a fixed order, power sources, HID, profile, then SDP, so a later one
// works on what the earlier ones left. The result is compared with the listed record, and if they
// are equal nothing is stored or announced. The tracked copy is taken before the overlay and holds
// the record as passed in.
void ClassicDeviceDataAggregator::merge(Record record, const BatchSources* batch, std::size_t position) {
    WEX_ASSERT_ON_QUEUE(queue_);
    // Copied only when it changed: a list is merged again and again unchanged.
    auto& tracked = options_.powerSourceApplier->trackedDevices;
    if (const auto known = tracked.find(record.identifier); known == tracked.end()) {
        tracked.emplace(record.identifier, record);
    } else if (!(known->second == record)) {
        known->second = record;
    }
    const auto listed = options_.deviceDataGetter();
    // Identifiers are listed once each: the record at the expected position
    // is the one a search would find.
    const auto found = position < listed->size() && (*listed)[position].identifier == record.identifier
                           ? listed->begin() + static_cast<std::ptrdiff_t>(position)
                           : std::ranges::find(*listed, record.identifier, &Record::identifier);
    // Points into the list that `listed` keeps alive, so it can still be read for the announcement
    // after the setter has replaced the shared list.
    const Record* old = found == listed->end() ? nullptr : &*found;

    applyPowerSources(record, batch);
    options_.hidRepo->apply(record);
    // Only known accessories: a new one's found event carries no profile.
    if (old) {
        if (batch) {
            options_.profileDatabase->apply(record, *batch->firmwareVersions);
        } else {
            options_.profileDatabase->apply(record);
        }
    }
    applySDPDeviceIDFallback(record, options_.backend);
    if (old && record == *old) return;

    auto list = *listed;
    if (old) {
        // The copy has the same order as `listed`, so the offset found there fits here.
        list[static_cast<std::size_t>(found - listed->begin())] = record;
    } else {
        list.push_back(record);
    }
    options_.deviceDataSetter(std::make_shared<const std::vector<Record>>(std::move(list)));

    // Tested after storing: the record stays listed, where later merges find it as the old one,
    // and only the event is left out.
    if (record.productID == kUnfilledProductID) {
        logger_.log("Ignoring device for now because it has invalid vendor data: " + record.shortDescriptionWithVendor());
        return;
    }
    announce(old, record);
}

// A null `old` means the device was not listed before, which makes it a found event instead of a
// changed one. Both records are copied into the task, as the pointer does not outlive the merge.
void ClassicDeviceDataAggregator::announce(const Record* old, const Record& record) {
    if (old) {
        platform::dispatch::mainQueue().async(
            [changed = options_.deviceChanged, old = *old, record] { changed(old, record); });
    } else {
        platform::dispatch::mainQueue().async([found = options_.deviceFound, record] { found(record); });
    }
}

// In a batch, matches come from the index read once for the whole list; otherwise the applier is
// asked now. Without a match the record keeps the power values it came with.
void ClassicDeviceDataAggregator::applyPowerSources(Record& record, const BatchSources* batch) {
    if (batch) {
        // The batch holds the index, and with it the entries these point to.
        const auto matching = batch->powerSources->matchingEntries(record);
        if (!matching.empty()) PowerSourceApplier::apply(matching, record);
        return;
    }
    const auto matching = options_.powerSourceApplier->matchingPowerSources(record);
    if (!matching.empty()) PowerSourceApplier::apply(matching, record);
}

// Either source is enough. A HID reading with another transport does not settle it: a matching
// power source on USB still makes this true.
bool ClassicDeviceDataAggregator::isStillOnUSB(const Record& record) {
    const auto reading = options_.hidRepo->liveDeviceData(record);
    if (reading && reading->transportType == "USB") return true;
    const auto matching = options_.powerSourceApplier->matchingPowerSources(record);
    return std::ranges::any_of(matching, [](const WexClassic::AccessoryPowerSourceData& entry) {
        return entry.transport == WexFoundation::ClassicAccessoryTransport::usb;
    });
}

// The look-up waits for the queue, so it sees the list as it stands in that turn. An address that
// is not listed is dropped, so a HID reading or profile cannot add a device.
void ClassicDeviceDataAggregator::processListedRecord(const WexBase::Data& address) {
    queue_.async([weak = weak_from_this(), address] {
        const auto self = weak.lock();
        if (!self) return;
        const auto list = self->options_.deviceDataGetter();
        const auto found = std::ranges::find(*list, address, &Record::address);
        if (found != list->end()) self->process(*found);
    });
}

} // namespace ClassicPeerAgent
