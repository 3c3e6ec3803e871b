/*
 * Brings device records up to date from lists of accessory power sources. A published list arrives
 * through the sink set in activate(), moves to the data queue and reaches
 * handlePowerSourcesChanged(), which matches it against each tracked record, asks needsUpdate()
 * and, on a difference, applies the matches to a copy, reports that and stores it. needsUpdate()
 * and apply() pick entries with the same helpers, so a rule changed in one must change in the
 * other. The parsed identifiers and the last index are caches kept between calls without a lock,
 * which is why their use must stay on that one queue.
 */
#include "classic-service/PowerSources/PowerSourceApplier.hpp"

#include <stdexcept>

#include "classic-service/Peers/TrimmedText.hpp"

#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>

namespace ClassicPeerAgent {

namespace {

using WexClassic::AccessoryPowerSourceData;
using Part = AccessoryPowerSourceData::Part;
using Entries = PowerSourceApplier::Entries;
using Record = PowerSourceApplier::Record;
using WexFoundation::ClassicAccessoryCategory;

// Ranks the parts that compete to fill an identity field: the lowest is asked first, so a single
// entry's name (0) wins over a left one's (3). A value outside the enumerators ranks as other, 2.
int orderKey(Part part) {
    switch (part) {
    case Part::single: return 0;
    case Part::combined: return 1;
    case Part::other: return 2;
    case Part::left: return 3;
    case Part::right: return 4;
    case Part::chargingCase: return 5;
    }
    return 2;
}

using EntryRefs = PowerSourceApplier::EntryRefs;

// The pointers lead into `entries`, so that vector must outlive the result and must not be resized
// meanwhile.
EntryRefs refsOf(const Entries& entries) {
    EntryRefs refs;
    refs.reserve(entries.size());
    for (const auto& entry : entries) refs.push_back(&entry);
    return refs;
}

// All entries in part order; stable, ties by power source id.
EntryRefs fullList(EntryRefs list) {
    std::ranges::stable_sort(list, [](const auto* a, const auto* b) {
        // The id decides only within one part: right with id 4, left with id 9 and single with id
        // 12 become single, left, right.
        if (orderKey(a->partID) != orderKey(b->partID)) return orderKey(a->partID) < orderKey(b->partID);
        return a->powerSourceID < b->powerSourceID;
    });
    return list;
}

// The full list without the charging case: the entries that speak for the device itself.
EntryRefs bodyList(const EntryRefs& full) {
    EntryRefs list;
    list.reserve(full.size());
    // Filtering keeps the order of `full`, so the front of the result is still its best-ranked
    // entry.
    std::ranges::copy_if(full, std::back_inserter(list), [](const auto* entry) { return entry->partID != Part::chargingCase; });
    return list;
}

// `text` upper-cased equals `identifier`; compared in place, as every entry
// is compared with every record at each merge.
bool equalsUpperCased(std::string_view identifier, std::string_view text) {
    // Only `text` is upper-cased: identifier "AB" equals text "ab", but identifier "ab" equals
    // neither "ab" nor "AB".
    return identifier.size() == text.size() && std::ranges::equal(identifier, text, [](char a, char b) {
               // std::toupper is undefined for negative values other than EOF, hence the cast to
               // unsigned char first.
               return a == static_cast<char>(std::toupper(static_cast<unsigned char>(b)));
           });
}


bool isNameMissing(const std::optional<std::string>& name) { return !name || trimmedText(*name).empty(); }
// Either value leaves the product open to be filled from an entry; any other value is kept.
bool isProductMissing(std::int64_t productID) { return productID == 0 || productID == -9; }
// The bounds are those of a non-zero 16-bit number, so apply() can narrow the value without loss;
// 65536 would otherwise become 0.
bool isUsableVendor(const std::optional<std::int64_t>& vendorID) { return vendorID && *vendorID >= 1 && *vendorID <= 0xFFFF; }
bool isCategoryMissing(const std::optional<std::string>& category) { return !category || *category == "Unknown"; }

// Takes the first hit, so the caller must pass a list already in part order; null when every name
// trims to nothing. The three finders below work the same way on their own field.
const AccessoryPowerSourceData* firstNamed(const std::vector<const AccessoryPowerSourceData*>& list) {
    const auto found = std::ranges::find_if(list, [](const auto* entry) { return !trimmedText(entry->name).empty(); });
    return found == list.end() ? nullptr : *found;
}
const AccessoryPowerSourceData* firstCategorised(const std::vector<const AccessoryPowerSourceData*>& list) {
    const auto found =
        std::ranges::find_if(list, [](const auto* entry) { return entry->category != ClassicAccessoryCategory::unknown; });
    return found == list.end() ? nullptr : *found;
}
const AccessoryPowerSourceData* firstWithVendor(const std::vector<const AccessoryPowerSourceData*>& list) {
    const auto found = std::ranges::find_if(list, [](const auto* entry) { return isUsableVendor(entry->vendorID); });
    return found == list.end() ? nullptr : *found;
}
const AccessoryPowerSourceData* firstWithProduct(const std::vector<const AccessoryPowerSourceData*>& list) {
    // A missing product counts as 0 and fails the test together with zero and negative ones.
    const auto found = std::ranges::find_if(list, [](const auto* entry) { return entry->productID.value_or(0) > 0; });
    return found == list.end() ? nullptr : *found;
}

// The four batteries of a record and the entry that feeds each: the last
// matching entry of its part. Main entries (single, other, combined) feed the
// main battery only while the matches hold no left and no right entry.
struct BatteryFields {
    // Pointers to members let one loop read or write any of the four batteries, as in
    // record.*fields.level.
    WexFoundation::FiniteDouble Record::*level;
    std::int64_t Record::*state;
};
// The order is tied to the slots feedingEntries() fills: 0 main, 1 left, 2 right, 3 case.
// Reordering one without the other would write levels to the wrong battery.
constexpr BatteryFields kBatteries[] = {
    {&Record::batteryLevelMain, &Record::batteryStateMain},
    {&Record::batteryLevelLeft, &Record::batteryStateLeft},
    {&Record::batteryLevelRight, &Record::batteryStateRight},
    {&Record::batteryLevelCase, &Record::batteryStateCase},
};

// Expects the matches in list order, not part order, because a later entry of the same part
// replaces an earlier one.
std::array<const AccessoryPowerSourceData*, 4> feedingEntries(const EntryRefs& matching) {
    // Settled before the loop, so a combined entry listed ahead of the left one is held back too.
    // With combined, left and right entries, slots 1 and 2 are filled and slot 0 stays null.
    const bool hasBuds = std::ranges::any_of(
        matching, [](const auto* entry) { return entry->partID == Part::left || entry->partID == Part::right; });
    // Starts with four null pointers; a slot still null at the end means that battery of the
    // record is left as it is.
    std::array<const AccessoryPowerSourceData*, 4> feeding{};
    for (const auto* entry : matching) {
        switch (entry->partID) {
        case Part::left: feeding[1] = entry; break;
        case Part::right: feeding[2] = entry; break;
        case Part::chargingCase: feeding[3] = entry; break;
        case Part::single:
        case Part::other:
        case Part::combined:
            if (!hasBuds) feeding[0] = entry;
            break;
        }
    }
    return feeding;
}

} // namespace

std::shared_ptr<PowerSourceApplier> PowerSourceApplier::create(Options options) {
    // Both checks come before the constructor, which dereferences the two options unchecked.
    if (!options.provider) throw std::invalid_argument("PowerSourceApplier needs an accessory power sources provider");
    if (!options.queue) throw std::invalid_argument("PowerSourceApplier needs the classic device data queue");
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is needed
    // for weak_from_this() in activate().
    return std::shared_ptr<PowerSourceApplier>(new PowerSourceApplier(std::move(options)));
}

PowerSourceApplier::PowerSourceApplier(Options options)
    : logger_(WexClassic::classicServerLog().prefixed("PowerSourceApplier")),
      provider_(*options.provider),
      queue_(*options.queue) {}

void PowerSourceApplier::activate() {
    provider_.activate();
    // The closure holds its own copy of the queue and only a weak pointer, so a delivery neither
    // touches a destroyed applier nor keeps one alive.
    cancellables_.push_back(provider_.sinkCurrentAccessoryData([weak = weak_from_this(), queue = queue_](const Entries& list) {
        // The list is copied into the block, which may run after the provider's reference has
        // ended.
        queue.async([weak, list] {
            if (const auto self = weak.lock()) self->handlePowerSourcesChanged(list);
        });
    }));
}

Entries PowerSourceApplier::matchingPowerSources(const Record& record, const std::optional<Entries>& entries) {
    const auto matchesIn = [&](const Entries& list) {
        Entries matching;
        for (std::size_t position = 0; position < list.size(); ++position) {
            // The position is passed along because belongsTo() uses it as the slot of its parse
            // cache.
            if (belongsTo(list[position], position, record)) matching.push_back(list[position]);
        }
        return matching;
    };
    // A list handed in is final: even an empty one does not lead to the provider.
    if (entries) return matchesIn(*entries);
    // Every merge looks through the whole list: read it where it is kept.
    auto matching = provider_.withCurrentAccessoryData([&](const Entries& list) -> std::optional<Entries> {
        // No value means the provider holds no entries, which leads to the fetch below. A list
        // with entries but no match gives an empty result instead, and nothing is fetched.
        if (list.empty()) return std::nullopt;
        return matchesIn(list);
    });
    if (matching) return std::move(*matching);
    // A fetch that yields nothing is treated as an empty list, so the record simply has no
    // matches.
    return matchesIn(provider_.fetchAccessoryPowerSourcesData().value_or(Entries{}));
}

std::shared_ptr<const PowerSourceEntryIndex> PowerSourceApplier::currentEntryIndex() {
    // False until a first index exists, so returning lastIndex_ as unchanged cannot return null.
    const auto unchanged = [this](const Entries& list) { return lastIndex_ && lastIndex_->entries() == list; };
    // Compared where the provider keeps it: an unchanged list is neither copied nor indexed again.
    auto list = provider_.withCurrentAccessoryData([&](const Entries& current) -> std::optional<Entries> {
        if (unchanged(current)) return std::nullopt;
        return current;
    });
    if (!list) return lastIndex_;
    if (list->empty()) list = provider_.fetchAccessoryPowerSourcesData().value_or(Entries{});
    // Compared again because a fetched list may equal the indexed one. A changed list gets a new
    // index object rather than altering the old one, so callers still holding that one keep valid
    // entry pointers.
    if (!unchanged(*list)) lastIndex_ = std::make_shared<const PowerSourceEntryIndex>(std::move(*list));
    return lastIndex_;
}

bool PowerSourceApplier::belongsTo(const WexClassic::AccessoryPowerSourceData& entry, std::size_t position,
                                   const Record& record) {
    if (entry.identifier && equalsUpperCased(record.identifier, *entry.identifier)) return true;
    if (entry.groupIdentifier && equalsUpperCased(record.identifier, *entry.groupIdentifier)) return true;
    // Neither text matched, so only the address is left to compare; that takes an identifier to
    // parse and a record address of exactly six bytes.
    if (!entry.identifier || record.address.size() != 6) return false;
    // Every merge compares every entry of the same list: parse each
    // identifier text once, kept at its entry's position (re-parsed when the
    // text there differs), which needs no hashing.
    if (position >= parsedIdentifiers_.size()) parsedIdentifiers_.resize(position + 1);
    // Taken after the resize, which may move the elements and would leave an earlier reference
    // dangling.
    auto& parsed = parsedIdentifiers_[position];
    if (!parsed.text || *parsed.text != *entry.identifier) {
        parsed.text = *entry.identifier;
        // Cleared before parsing, so a text that is no address does not inherit the previous
        // one's. The text is remembered either way, and a failed parse is not repeated for it.
        parsed.address.reset();
        if (const auto bytes = WexFoundation::macAddressData(*entry.identifier)) {
            parsed.address.emplace();
            std::ranges::copy(*bytes, parsed.address->begin());
        }
    }
    return parsed.address && std::ranges::equal(*parsed.address, record.address);
}

bool PowerSourceApplier::needsUpdate(const Record& record, const Entries& entries) {
    if (!record.isConnectedOverBluetoothOrUSB()) return false;
    // apply() sets this flag, so the first match counts as a change even if all values agree.
    if (!record.isAccessoryPowerSourceBacked) return true;
    const auto matching = refsOf(entries);
    const auto full = fullList(matching);
    const auto body = bodyList(full);
    // From here each test mirrors a condition under which apply() writes a field.
    if (!record.transportType && !body.empty()) return true;
    if (isCategoryMissing(record.category) && firstCategorised(body)) return true;
    if (isNameMissing(record.name) && firstNamed(body)) return true;
    if (record.resolvedVendorType() == WexFoundation::VendorType::unknown && firstWithVendor(full)) return true;
    if (isProductMissing(record.productID) && firstWithProduct(full)) return true;
    const auto feeding = feedingEntries(matching);
    for (std::size_t i = 0; i < feeding.size(); ++i) {
        // A part that no entry reports is no change, and its last known battery stays in the
        // record.
        if (!feeding[i]) continue;
        const auto& fields = kBatteries[i];
        // A level that does not compare equal, NaN included, is a change.
        if (record.*fields.state != (feeding[i]->isCharging ? 1 : 0) ||
            !((record.*fields.level).value() == feeding[i]->batteryLevel)) {
            return true;
        }
    }
    return false;
}

void PowerSourceApplier::apply(const Entries& matching, Record& record) { apply(refsOf(matching), record); }

// Identity fields are filled only where the record lacks them, while reported batteries are
// overwritten each time. Transport, category and name come from the body list, so a charging case
// cannot describe the device; vendor and product may come from the case when no earlier entry has
// them.
void PowerSourceApplier::apply(const EntryRefs& matching, Record& record) {
    record.isAccessoryPowerSourceBacked = true;
    const auto full = fullList(matching);
    const auto body = bodyList(full);
    if (!record.transportType && !body.empty()) {
        record.transportType = std::string(WexFoundation::rawValue(body.front()->transport));
    }
    if (isCategoryMissing(record.category)) {
        if (const auto* entry = firstCategorised(body)) {
            record.category = std::string(WexFoundation::rawValue(entry->category));
            record.categoryOrigin = WexFoundation::ClassicAccessoryCategoryOrigin::powerSource;
        }
    }
    if (isNameMissing(record.name)) {
        if (const auto* entry = firstNamed(body)) record.name = std::string(trimmedText(entry->name));
    }
    if (record.resolvedVendorType() == WexFoundation::VendorType::unknown) {
        if (const auto* entry = firstWithVendor(full)) {
            record.vendorID = static_cast<std::uint16_t>(*entry->vendorID);
            const auto source = entry->vendorIDSource;
            // The source must fit a byte: 255 is kept, while 256, a negative or a missing one
            // becomes 2.
            record.vendorIDSource = source && *source >= 0 && *source <= 255 ? static_cast<std::uint8_t>(*source) : 2;
        }
    }
    if (isProductMissing(record.productID)) {
        if (const auto* entry = firstWithProduct(full)) record.productID = *entry->productID;
    }
    // Uses the matches in list order; the sorted list would let the highest id win among entries
    // of one part, not the last listed.
    const auto feeding = feedingEntries(matching);
    for (std::size_t i = 0; i < feeding.size(); ++i) {
        if (!feeding[i]) continue;
        record.*kBatteries[i].state = feeding[i]->isCharging ? 1 : 0;
        record.*kBatteries[i].level = feeding[i]->batteryLevel;
    }
    // Computed after the writes and over all four batteries, including those this list left alone.
    // One level above 0 is enough.
    record.isReportingBatteryPercent = record.batteryLevelMain.value() > 0 || record.batteryLevelCase.value() > 0 ||
                                       record.batteryLevelLeft.value() > 0 || record.batteryLevelRight.value() > 0;
}

void PowerSourceApplier::handlePowerSourcesChanged(const Entries& entries) {
    if (entries.empty()) return;
    // Iterates over a copy, because the callback and the store below may change trackedDevices
    // during the loop.
    const auto snapshot = trackedDevices;
    for (const auto& [identifier, record] : snapshot) {
        const auto matching = matchingPowerSources(record, entries);
        // The empty check must come first: for a connected record not yet backed, needsUpdate()
        // returns true even without matches.
        if (matching.empty() || !needsUpdate(record, matching)) continue;
        auto copy = record;
        apply(matching, copy);
        logger_.log("Power sources changed " + copy.conciseBatteriesDescription() + " of " + copy.description());
        // Runs before the store, so during the callback trackedDevices still holds the previous
        // record.
        devicePowerSourceStateChanged(copy);
        trackedDevices.insert_or_assign(identifier, std::move(copy));
    }
}

} // namespace ClassicPeerAgent
