/*
 * Reads HID battery supplies, keeps the latest reading per address and fills device records from
 * them. Queued udev events and sweeps over all folders both end in handleService, which reads
 * through readLogged, stores the result and calls deviceDataChanged if it is new or different.
 * apply() goes the other way: it uses a held reading, or for keyboards, mice and trackpads a fresh
 * one from liveDeviceData. The maps and flags have no lock, so code that touches them must run on
 * queue_. refresh() does nothing until activate() has run its body.
 */
#include "classic-service/HID/WCDovezHIDRepository.hpp"

#include "classic-service/HID/DovezHIDServices.hpp"

#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/power/HIDBatterySupplies.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ClassicPeerAgent {

namespace {

using platform::power::HIDBatterySupplies;
using platform::power::HIDBatterySupply;
using WexFoundation::ClassicAccessoryCategory;
using WexFoundation::WCBluetoothAddress;
using DataError = WCDovezHIDRepository::DataError;

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string addressText(const WexBase::Data& address) { return WCBluetoothAddress(address).stringRepresentation(); }

// The supply's identity and files, or why they could not be read.
HIDBatterySupply readSupply(const std::filesystem::path& folder) {
    // A failed read carries no reason, so the lines below work one out for the error text.
    if (auto supply = HIDBatterySupplies::read(folder)) return std::move(*supply);
    std::error_code error;
    const auto uevent = folder / "device" / "uevent";
    // exists() sets the error code when the path could not be examined, but leaves it clear when
    // the file is simply absent; hence the fixed text for the second case.
    if (!std::filesystem::exists(uevent, error)) {
        throw DataError::kernel(uevent.string() + ": " + (error ? error.message() : "No such file or directory"));
    }
    throw DataError::kernel(uevent.string() + ": no HID_ID");
}

// The order of the checks decides what gets logged. A wired supply without an address is turned
// away as an unsupported transport, which stays silent; left to fromProperties it would fail as a
// missing property and write a log line at each read.
WCDovezHIDDeviceData readingOf(const HIDBatterySupply& supply) {
    const auto properties = dovezHIDServiceProperties(supply);
    if (!properties) throw DataError::dictionaryCast();
    const auto* transport = properties->find("Transport");
    // A Transport that is missing or not a string passes this test on purpose of the next step:
    // fromProperties throws for it with the key's name.
    if (transport && transport->stringValue()) {
        const auto& text = *transport->stringValue();
        if (text == "SPI" || text == "Internal") throw DataError::unsupportedTransport(text, supply.name);
        // A wired accessory whose kernel gives no address cannot be matched to a record.
        if (text == "USB" && !properties->find("DeviceAddress")) throw DataError::unsupportedTransport(text, supply.name);
    }
    try {
        return WCDovezHIDDeviceData::fromProperties(*properties);
    } catch (const WCDovezHIDDeviceData::InitError& error) {
        // Wrapped because readLogged catches DataError alone; a bare InitError would escape it and
        // end a whole sweep.
        throw DataError::propertyRead(error);
    }
}

bool isLiveDataCategory(ClassicAccessoryCategory category) {
    return category == ClassicAccessoryCategory::mouse || category == ClassicAccessoryCategory::keyboard ||
           category == ClassicAccessoryCategory::trackpad;
}

// A product name without a known category leaves the record's category and its origin as they
// were.
void setCategory(WCDovezHIDRepository::Record& record, const std::string& product) {
    const auto category = WCDovezHIDRepository::productCategory(product);
    if (!category) return;
    record.category = std::string(WexFoundation::rawValue(*category));
    record.categoryOrigin = WexFoundation::ClassicAccessoryCategoryOrigin::deviceMetadata;
}

} // namespace

DataError DataError::kernel(const std::string& description) {
    return DataError(Case::kernel, "Failed to create CFProperties for entry. Error: " + description);
}
DataError DataError::propertyRead(const WCDovezHIDDeviceData::InitError& error) {
    return DataError(Case::propertyRead, "Property read failed. " + error.errorDescription());
}
DataError DataError::unsupportedTransport(const std::string& transport, const std::string& product) {
    return DataError(Case::unsupportedTransport, "Unsupported transport " + inQuotes(transport) + " for product " + inQuotes(product));
}
DataError DataError::dictionaryCast() { return DataError(Case::dictionaryCast, "Failed to cast CFDictionary from properties"); }
DataError DataError::debugHIDFilter() { return DataError(Case::debugHIDFilter, "Device ignored by debug HID filter."); }

// The constructor is private, so this is the way to get an instance, and it is always owned by a
// shared_ptr, as weak_from_this() in activate() needs. The queue is checked first because the
// constructor dereferences it.
std::shared_ptr<WCDovezHIDRepository> WCDovezHIDRepository::create(Options options) {
    if (!options.queue) throw std::invalid_argument("WCDovezHIDRepository needs the classic device data queue");
    return std::shared_ptr<WCDovezHIDRepository>(new WCDovezHIDRepository(std::move(options)));
}

WCDovezHIDRepository::WCDovezHIDRepository(Options options)
    : supplyRoot_(std::move(options.supplyRoot)),
      events_(options.events ? std::move(options.events) : udevDeviceEvents()),
      queue_(*options.queue) {}

const WexFoundation::DiskLog& WCDovezHIDRepository::logger() const {
    static const auto logger = WexClassic::classicServerLog().prefixed("HIDRepository");
    return logger;
}

std::optional<WexFoundation::ClassicAccessoryCategory> WCDovezHIDRepository::productCategory(std::string_view product) {
    std::string lower(product);
    // The unsigned char parameter matters: tolower() is undefined for negative values, which bytes
    // of non-ASCII names can be where char is signed.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("keyboard") != std::string::npos) return ClassicAccessoryCategory::keyboard;
    if (lower.find("mouse") != std::string::npos) return ClassicAccessoryCategory::mouse;
    if (lower.find("trackpad") != std::string::npos) return ClassicAccessoryCategory::trackpad;
    return std::nullopt;
}

void WCDovezHIDRepository::activate() {
    logger().log("Activate");
    // The body and the event callbacks hold weak pointers, so neither pending work nor the udev
    // following keeps the repository alive.
    auto body = [weak = weak_from_this()] {
        const auto self = weak.lock();
        // A call whose following failed leaves notification_ empty, so a later call gets past this
        // line and tries again; matching_ below then keeps it from repeating the first sweep.
        if (!self || self->stopped_ || self->notification_) return;
        auto token = self->events_({"power_supply"}, [weak, queue = self->queue_](const platform::display::DeviceEvent& event) {
            queue.async([weak, event] {
                // An event udev delivered while its following ended is dropped.
                if (const auto self = weak.lock(); self && !self->stopped_) self->handleEvent(event);
            });
        });
        // Without udev the supplies are still read now and on each refresh.
        if (token) {
            self->notification_ = std::move(token);
        } else {
            self->logger().errorLog("Failed to create IONotificationPort");
        }
        if (self->matching_) return;
        self->matching_ = true;
        std::error_code error;
        // The sweep comes after the following has begun, so a supply that appears in between is
        // not missed. One that is seen twice costs only a second read, since handleService reports
        // changes alone.
        for (const auto& folder : HIDBatterySupplies(self->supplyRoot_).folders(error)) self->handleService(folder, true);
    };
    if (queue_.isCurrent()) {
        body();
    } else {
        queue_.async(std::move(body));
    }
}

// Both steps wait on the queue, so a call from the queue itself would wait for itself. stopped_ is
// set before the token is released: handlers that udev queues meanwhile find the flag and do
// nothing, and the empty second sync returns once they have run.
void WCDovezHIDRepository::stop() {
    queue_.sync([this] {
        stopped_ = true;
        notification_.reset();
    });
    // What udev delivered while its following ended.
    queue_.sync([] {});
}

void WCDovezHIDRepository::handleEvent(const platform::display::DeviceEvent& event) {
    if (!HIDBatterySupplies::isHIDBatteryName(event.name)) return;
    const auto folder = supplyRoot_ / event.name;
    if (event.action == "remove") {
        // The folder may be gone by now and can no longer give its address, so the entry is found
        // by its path. The held reading stays: if the supply returns with the same values it is
        // followed again, but deviceDataChanged is not called.
        std::erase_if(interestNotifications_, [&](const auto& entry) { return entry.second == folder; });
        return;
    }
    if (event.action == "add" || event.action == "change") handleService(folder, true);
}

void WCDovezHIDRepository::refresh() {
    if (!matching_) {
        logger().errorLog("Received refresh request, but matching dictionary is not available");
        return;
    }
    std::error_code error;
    const auto folders = HIDBatterySupplies(supplyRoot_).folders(error);
    if (error) {
        logger().errorLog("Error creating iterator: " + supplyRoot_.string() + ": " + error.message());
        return;
    }
    for (const auto& folder : folders) handleService(folder, false);
}

// Turns a DataError into an empty result, so that one unreadable supply does not stop the others
// in a sweep from being read.
std::optional<WCDovezHIDDeviceData> WCDovezHIDRepository::readLogged(const Service& service) const {
    try {
        return readDeviceData(service);
    } catch (const DataError& error) {
        // Another kernel's supply (not one of Dovez's) is no service of ours: say nothing.
        if (error.isLogged() && error.kind() != DataError::Case::dictionaryCast) {
            logger().errorLog("HID device data parsing failed. " + error.errorDescription());
        }
        return std::nullopt;
    }
}

void WCDovezHIDRepository::handleService(const Service& service, bool armInterest) {
    const auto reading = readLogged(service);
    if (!reading) return;
    const auto previous = dataByAddress_.find(reading->address);
    // Must be worked out before insert_or_assign, which overwrites the entry that previous points
    // to; compared afterwards, the two would always be equal. A level going from 80 to 79 counts
    // as a change, a second 79 does not.
    const bool changed = previous == dataByAddress_.end() || !(previous->second == *reading);
    dataByAddress_.insert_or_assign(reading->address, *reading);
    // Called after the store, so an owner that calls apply() from the handler already finds the
    // new reading.
    if (changed) deviceDataChanged(*reading);
    // The first folder seen for an address keeps its place until a "remove" event for that folder
    // erases it.
    if (armInterest && !interestNotifications_.contains(reading->address)) {
        interestNotifications_.emplace(reading->address, service);
    }
}

WCDovezHIDDeviceData WCDovezHIDRepository::readDeviceData(const Service& service) const {
    return readingOf(readSupply(service));
}

std::optional<WCDovezHIDDeviceData> WCDovezHIDRepository::liveDeviceData(const Record& record) const {
    std::error_code error;
    const auto folders = HIDBatterySupplies(supplyRoot_).folders(error);
    if (error) {
        logger().errorLog("Error creating iterator: " + supplyRoot_.string() + ": " + error.message());
        return std::nullopt;
    }
    const WCBluetoothAddress wanted(record.address);
    for (const auto& folder : folders) {
        // Only the supplies that carry the record's address are read, as a match on the address would.
        const auto supply = HIDBatterySupplies::read(folder);
        // The text is validated before an address is built from it, so a supply with an empty or
        // malformed uniq is skipped, not compared.
        if (!supply || !WCBluetoothAddress::isValidMACAddress(supply->uniq) || !(WCBluetoothAddress(supply->uniq) == wanted)) {
            continue;
        }
        // The supply is read a second time here, so the address is compared again. If this read
        // fails or differs, the search goes on with the next folder.
        if (auto reading = readLogged(folder); reading && reading->address == record.address) return reading;
    }
    return std::nullopt;
}

void WCDovezHIDRepository::apply(Record& record) const {
    std::optional<ClassicAccessoryCategory> category;
    if (record.category) category = WexFoundation::fromRawValue<ClassicAccessoryCategory>(*record.category);
    // The product name is consulted only when the record has no category or one that fromRawValue
    // does not know.
    if (!category && record.productName) category = productCategory(*record.productName);
    if (category && isLiveDataCategory(*category)) {
        // There is no fallback to the held reading: when the live read finds nothing, the record
        // stays as it is.
        applyLiveData(record);
        return;
    }
    const auto held = dataByAddress_.find(record.address);
    if (held == dataByAddress_.end()) return;
    const auto& reading = held->second;
    // A level the record already has wins over the held one: 0.5 stays, while 0 with a held 80
    // becomes 0.8. The product name is replaced in both cases, and the charging state is not
    // touched on this path.
    if (record.batteryLevelMain.value() <= 0) {
        record.batteryLevelMain = static_cast<double>(reading.batteryPercent) / 100;
        record.isReportingBatteryPercent = record.batteryLevelMain.value() > 0;
    }
    record.productName = reading.product;
    setCategory(record, reading.product);
}

void WCDovezHIDRepository::applyLiveData(Record& record) const {
    const auto reading = liveDeviceData(record);
    if (!reading) {
        logger().errorLog("Couldn't find live data for enriching device " +
                          inQuotes(record.name ? *record.name : addressText(record.address)));
        return;
    }
    // Has to come before the level is assigned, because isReportingBatteryPercent is overwritten
    // below. With the flag unset, connectionState 0 and a reading of 55, the transport becomes
    // "USB", the level 0.55 and the flag true, so a second pass over the same record skips this
    // block.
    if (!record.isReportingBatteryPercent && record.connectionState != 2 && reading->batteryPercent > 0) {
        logger().log("Assigning USB transport to " + addressText(record.address) + " - " +
                     (record.productName ? inQuotes(*record.productName) : "<nil>") + ".");
        record.transportType = "USB";
    }
    record.batteryLevelMain = static_cast<double>(reading->batteryPercent) / 100;
    // A reading of 0 gives level 0 and marks the record as not reporting, so 0 is treated as no
    // level known.
    record.isReportingBatteryPercent = record.batteryLevelMain.value() > 0;
    record.batteryStateMain = reading->isCharging() ? 1 : 0;
    record.productName = reading->product;
    setCategory(record, reading->product);
}

} // namespace ClassicPeerAgent
