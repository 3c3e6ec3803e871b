// The power-source applier: which entries belong to a record, what applying
// them writes, when a record needs it, and the updates that follow new lists.

#include "classic-service/PowerSources/PowerSourceApplier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>

using namespace ClassicPeerAgent;
using WexBase::Value;
using WexClassic::AccessoryPowerSourceData;
using Part = AccessoryPowerSourceData::Part;
using Record = PowerSourceApplier::Record;
using Entries = PowerSourceApplier::Entries;
using WexFoundation::ClassicAccessoryCategory;
using WexFoundation::ClassicAccessoryTransport;

namespace {

// The same six bytes that entry() spells as text, in the same order, so a record can be matched by
// address when its own identifier is not one.
const WexBase::Data kAddress{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Sets battery values and an address but no transport, category, name, vendor or product. A row
// that tests one of those adds it through with(), so nothing else in the entry fills the record's
// identity.
AccessoryPowerSourceData entry(Part part, double level, bool charging = false, std::int64_t powerSourceID = 1) {
    AccessoryPowerSourceData data;
    data.partID = part;
    data.batteryLevel = level;
    data.isCharging = charging;
    data.powerSourceID = powerSourceID;
    data.identifier = "aa:bb:cc:dd:ee:ff";
    return data;
}

template <typename T, typename F>
T with(T data, F change) {
    change(data);
    return data;
}

// A connected record that knows nothing yet.
Record connected() {
    Record record;
    record.identifier = "AA:BB:CC:DD:EE:FF";
    record.address = kAddress;
    record.connectionState = 2;
    return record;
}

// A connected record already backed, with its identity complete and a main
// battery of 0.5, not charging.
Record settled() {
    auto record = connected();
    record.isAccessoryPowerSourceBacked = true;
    record.transportType = "Bluetooth";
    record.category = "Headphone";
    record.name = "Pad";
    record.vendorID = 76;
    record.vendorIDSource = 1;
    record.productID = 0x200E;
    // Equals the level of entry(Part::single, 0.5), so applying that entry leaves the main battery
    // as it is and a row can test another field alone.
    record.batteryLevelMain = 0.5;
    record.isReportingBatteryPercent = true;
    return record;
}

// Scripted sources: each read takes the next answer; the last one stays.
class ScriptedSources : public platform::power::AccessoryPowerSources {
public:
    // Starts with one empty list rather than no answers, because read() takes the front directly.
    // A test that assigns its own answers must give at least one.
    std::deque<std::vector<Value::Dictionary>> answers = std::deque<std::vector<Value::Dictionary>>(1);
    std::optional<std::vector<Value::Dictionary>> read() override {
        auto answer = answers.front();
        // The answer is copied out before the pop, and the last one is kept: with answers A, B, C,
        // four reads give A, B, C, C.
        if (answers.size() > 1) answers.pop_front();
        return answer;
    }
};

// One accessory's single battery as the platform describes it.
Value::Dictionary description(const char* identifier, std::int64_t percent, bool charging) {
    // The percentage stands against a maximum of 100, so 50 reaches a record as the level 0.5.
    // Charging travels in Is Charging alone, as Power Source State is the same either way, and
    // accessories differ by Accessory Identifier because the source ID is fixed at 1.
    return Value::Dictionary{
        {"Accessory Identifier", identifier}, {"Transport Type", "Bluetooth"}, {"Type", "Accessory Source"},
        {"Name", "Pad"}, {"Power Source ID", std::int64_t{1}}, {"Power Source State", "Battery Power"},
        {"Part Identifier", "Single"}, {"Current Capacity", percent}, {"Max Capacity", std::int64_t{100}},
        {"Is Charging", charging}};
}

} // namespace

// The entry's identifier or group is upper-cased and compared with the record's identifier as it
// stands, which is why PAD-7 does not match pad-7. An identifier that reads as an address, with
// colons or dashes, is also compared by its bytes; pad-7 has no such bytes, so kAddress does not
// help it.
TEST(PowerSourceApplier, EntriesMatchByIdentifierGroupOrAddress) {
    const struct {
        const char* name;
        std::optional<std::string> identifier;
        std::optional<std::string> group;
        std::string recordIdentifier;
        WexBase::Data recordAddress;
        bool matches;
    } cases[] = {
        {"address text, lower case, by text", "aa:bb:cc:dd:ee:ff", {}, "AA:BB:CC:DD:EE:FF", {}, true},
        {"address text, by address", "aa:bb:cc:dd:ee:ff", {}, "PERIPHERAL-1", kAddress, true},
        {"dash address text, by address", "AA-BB-CC-DD-EE-FF", {}, "PERIPHERAL-1", kAddress, true},
        {"address text, other address", "aa:bb:cc:dd:ee:00", {}, "PERIPHERAL-1", kAddress, false},
        {"plain identifier, by text", "pad-7", {}, "PAD-7", kAddress, true},
        {"plain identifier never by address", "pad-7", {}, "PAD-8", kAddress, false},
        {"identifier compared as given upper-cased", "PAD-7", {}, "pad-7", {}, false},
        {"group identifier", "pad-7", "buds-1", "BUDS-1", {}, true},
        {"neither", {}, {}, "AA:BB:CC:DD:EE:FF", kAddress, false},
        {"identifier, group and address all name it", "aa:bb:cc:dd:ee:ff", "AA:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:FF",
         kAddress, true},
    };
    auto sources = std::make_shared<ScriptedSources>();
    const platform::dispatch::DispatchQueue queue("ApplierTests");
    WexClassic::AccessoryPowerSourcesProvider provider(sources, queue);
    const auto applier = PowerSourceApplier::create({.provider = &provider, .queue = queue});
    for (const auto& c : cases) {
        auto source = entry(Part::single, 0.5);
        source.identifier = c.identifier;
        source.groupIdentifier = c.group;
        Record record;
        record.identifier = c.recordIdentifier;
        record.address = c.recordAddress;
        const auto other = with(entry(Part::single, 0.1), [](auto& e) { e.identifier = "elsewhere"; });
        // Equal entries are not merged, so both copies of the source come back. The last row names
        // the record in three ways and still expects 2: an entry is taken once per place in the
        // list, not once per way of matching.
        const auto matching = applier->matchingPowerSources(record, Entries{other, source, source});
        EXPECT_EQ(matching.size(), c.matches ? 2u : 0u) << c.name;
        // The index a batch of merges uses answers the same, in list order, each entry once.
        EXPECT_EQ(PowerSourceEntryIndex(Entries{other, source, source}).matching(record), matching) << c.name;
    }
}

// Each row names the fields that should move, and the rest must stay equal. In the first row left
// 0.5 and right 0.7 are written while the single entry's 0.9 is ignored, because the main level is
// left alone when left or right entries are present, so it keeps 0.5.
TEST(PowerSourceApplier, ApplyingWritesBatteriesAndFillsOnlyMissingIdentity) {
    using Change = std::function<void(Record&)>;
    // Keeps the settled level of 0.5, so only the name can change. Where two entries are named,
    // Other is first in the list and has the lower ID, 3 against 7, yet Single wins: the search
    // follows the order of parts, not of the list or the IDs.
    const auto named = [](Part part, const char* name, std::int64_t id) {
        return with(entry(part, 0.5, false, id), [&](auto& e) { e.name = name; });
    };
    // Covers the ranges: 0 counts as unknown and 70,000 is past the 65,535 that sixteen bits hold,
    // so both leave the record alone. A source of 300 is past 255 and an absent one has no value,
    // so either is stored as 2.
    const auto vendor = [](std::optional<std::int64_t> id, std::optional<std::int64_t> source) {
        return with(entry(Part::single, 0.5), [&](auto& e) { e.vendorID = id; e.vendorIDSource = source; });
    };
    // In the row that starts at product -9, the entries offer 5 on the case, -1 on single and 9 on
    // other. The search passes over -1 and stops at 9 before it reaches the case, although the
    // case is first in the list.
    const auto product = [](Part part, std::int64_t id, std::int64_t psid) {
        return with(entry(part, 0.5, false, psid), [&](auto& e) { e.productID = id; });
    };
    const struct {
        const char* name;
        Record record;
        Entries entries;
        Change expected; // applied to the record as it was
    } cases[] = {
        {"left and right set, main kept beside them",
         settled(),
         {entry(Part::left, 0.5, true), entry(Part::right, 0.7), entry(Part::single, 0.9)},
         [](Record& r) { r.batteryLevelLeft = 0.5; r.batteryStateLeft = 1; r.batteryLevelRight = 0.7; }},
        {"single and charging case",
         with(settled(), [](Record& r) { r.batteryStateMain = 1; }),
         {entry(Part::single, 0.4), entry(Part::chargingCase, 0.8, true)},
         [](Record& r) { r.batteryLevelMain = 0.4; r.batteryStateMain = 0; r.batteryLevelCase = 0.8; r.batteryStateCase = 1; }},
        {"the later of two singles wins, whatever their ids",
         settled(),
         {entry(Part::single, 0.2, false, 1), entry(Part::single, 0.6, false, 0)},
         [](Record& r) { r.batteryLevelMain = 0.6; }},
        {"name from the first body entry in part order, trimmed",
         with(settled(), [](Record& r) { r.name = " \n"; }),
         {named(Part::other, "Other", 3), named(Part::single, " Single\n", 7)},
         [](Record& r) { r.name = "Single"; }},
        {"a known name stays",
         settled(),
         {named(Part::single, "Else", 1)},
         [](Record&) {}},
        {"transport, category and name never from the case; vendor and product may",
         connected(),
         {with(entry(Part::chargingCase, 0.3), [](auto& e) {
             e.transport = ClassicAccessoryTransport::usb; e.category = ClassicAccessoryCategory::headphone;
             e.name = "Case"; e.vendorID = 76; e.vendorIDSource = 1; e.productID = 0x200E; })},
         [](Record& r) {
             // Transport, category and name are left out here, so taking one of them from the case
             // entry would make the whole-record comparison fail.
             r.isAccessoryPowerSourceBacked = true; r.vendorID = 76; r.vendorIDSource = 1; r.productID = 0x200E;
             r.batteryLevelCase = 0.3; r.isReportingBatteryPercent = true; }},
        {"transport and category from the body list in part order",
         with(connected(), [](Record& r) { r.category = "Unknown"; }),
         {with(entry(Part::other, 0.1, false, 1), [](auto& e) { e.transport = ClassicAccessoryTransport::usb; e.category = ClassicAccessoryCategory::headphone; }),
          with(entry(Part::single, 0.1, false, 9), [](auto& e) { e.transport = ClassicAccessoryTransport::bluetoothLE; })},
         [](Record& r) {
             // The two fields come from different entries because each is searched on its own.
             // Single is first in part order and gives Bluetooth LE but has no category, so that
             // search goes on to other; the IDs 9 and 1 play no part.
             r.isAccessoryPowerSourceBacked = true; r.transportType = "Bluetooth LE"; r.category = "Headphone";
             r.categoryOrigin = WexFoundation::ClassicAccessoryCategoryOrigin::powerSource;
             r.batteryLevelMain = 0.1; r.isReportingBatteryPercent = true; }},
        {"vendor identifiers 0 and 70,000 are never applied",
         with(settled(), [](Record& r) { r.vendorID = 0; r.vendorIDSource = 0; }),
         {vendor(0, 1), vendor(70000, 1)},
         [](Record&) {}},
        {"a vendor without a source is stored with source 2",
         with(settled(), [](Record& r) { r.vendorID = 0; r.vendorIDSource = 0; }),
         {vendor(0x054C, std::nullopt)},
         [](Record& r) { r.vendorID = 0x054C; r.vendorIDSource = 2; }},
        {"a vendor source beyond a byte is stored as 2",
         with(settled(), [](Record& r) { r.vendorID = 0; r.vendorIDSource = 0; }),
         {vendor(0x054C, 300)},
         [](Record& r) { r.vendorID = 0x054C; r.vendorIDSource = 2; }},
        {"a known product stays",
         with(settled(), [](Record& r) { r.productID = 37; }),
         {product(Part::single, 9, 1)},
         [](Record&) {}},
        {"a placeholder product takes the first positive one of the full list",
         with(settled(), [](Record& r) { r.productID = -9; }),
         {product(Part::chargingCase, 5, 1), product(Part::single, -1, 2), product(Part::other, 9, 3)},
         [](Record& r) { r.productID = 9; r.batteryLevelCase = 0.5; }},
        {"all levels 0 report no percentage",
         settled(),
         {entry(Part::single, 0)},
         [](Record& r) { r.batteryLevelMain = 0; r.isReportingBatteryPercent = false; }},
    };
    for (const auto& c : cases) {
        auto record = c.record;
        PowerSourceApplier::apply(c.entries, record);
        auto expected = c.record;
        // Applying entries marks the record as backed. This matters for rows that start from
        // connected(), since a settled record holds the flag already.
        expected.isAccessoryPowerSourceBacked = true;
        c.expected(expected);
        EXPECT_EQ(record, expected) << c.name;
        // Once applied, the same entries change nothing more.
        EXPECT_FALSE(PowerSourceApplier::needsUpdate(record, c.entries)) << c.name;
    }
}

// The connection check comes first: the row in state 1 on Bluetooth is offered a level of 0.9 and
// still answers false. After that, a gap asks for an update only if an entry can fill it. A blank
// name beside a blank entry, or an unknown vendor beside 70,000, answers false; otherwise such a
// record would need an update with each new list and never settle.
TEST(PowerSourceApplier, RecordsNeedAnUpdateOnlyWhenApplyingWouldChangeThem) {
    // Agrees with settled() in level and charging, so in rows that start there a true answer comes
    // from the one thing that differs.
    const auto single = entry(Part::single, 0.5);
    const struct {
        const char* name;
        Record record;
        Entries entries;
        bool needsUpdate;
    } cases[] = {
        {"not connected, not on USB", with(connected(), [](Record& r) { r.connectionState = 1; r.transportType = "Bluetooth"; }), {entry(Part::single, 0.9)}, false},
        {"not connected but on USB", with(connected(), [](Record& r) { r.connectionState = 0; r.transportType = "USB"; }), {single}, true},
        {"never backed", with(settled(), [](Record& r) { r.isAccessoryPowerSourceBacked = false; }), {single}, true},
        {"settled and equal", settled(), {single}, false},
        {"level differs", settled(), {entry(Part::single, 0.6)}, true},
        {"charging differs", settled(), {entry(Part::single, 0.5, true)}, true},
        {"NaN level counts as different", settled(), {entry(Part::single, std::nan(""))}, true},
        {"main ignored beside a left entry", settled(), {entry(Part::left, 0), entry(Part::other, 0.9)}, false},
        {"case compared on its own", settled(), {single, entry(Part::chargingCase, 0.2)}, true},
        {"missing transport, body entry", with(settled(), [](Record& r) { r.transportType.reset(); }), {single}, true},
        {"missing transport, case entry only", with(settled(), [](Record& r) { r.transportType.reset(); }), {entry(Part::chargingCase, 0)}, false},
        {"unknown category, categorised entry", with(settled(), [](Record& r) { r.category = "Unknown"; }), {with(single, [](auto& e) { e.category = ClassicAccessoryCategory::headphone; })}, true},
        {"unknown category, uncategorised entry", with(settled(), [](Record& r) { r.category = "Unknown"; }), {single}, false},
        {"blank name, named entry", with(settled(), [](Record& r) { r.name = "  "; }), {with(single, [](auto& e) { e.name = "Pad"; })}, true},
        {"blank name, blank entry", with(settled(), [](Record& r) { r.name.reset(); }), {with(single, [](auto& e) { e.name = " \t"; })}, false},
        {"unknown vendor, unusable entry vendor", with(settled(), [](Record& r) { r.vendorID = 0; r.vendorIDSource = 0; }), {with(single, [](auto& e) { e.vendorID = 70000; })}, false},
        {"unknown vendor, usable vendor on the case", with(settled(), [](Record& r) { r.vendorID = 0; r.vendorIDSource = 0; }), {single, with(entry(Part::chargingCase, 0), [](auto& e) { e.vendorID = 1; })}, true},
        {"placeholder product, positive entry product", with(settled(), [](Record& r) { r.productID = -9; }), {with(single, [](auto& e) { e.productID = 5; })}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PowerSourceApplier::needsUpdate(c.record, c.entries), c.needsUpdate) << c.name;
    }
}

TEST(PowerSourceApplier, NewListsUpdateTrackedRecordsThatChangeAndReportTheCopies) {
    const platform::dispatch::DispatchQueue queue("ApplierTests");
    auto sources = std::make_shared<ScriptedSources>();
    // The first list moves the second record from 0.5 to 0.8, and the last moves it on to 0.3 and
    // to charging. The first accessory stays at 50 in both, so it gives no report.
    sources->answers = {
        {description("aa:bb:cc:dd:ee:ff", 50, false), description("11:22:33:44:55:66", 80, false)},
        {},                                                                             // empty: nothing happens
        {description("aa:bb:cc:dd:ee:ff", 50, false), description("11:22:33:44:55:66", 30, true)}, // only the second changes
    };
    WexClassic::AccessoryPowerSourcesProvider provider(sources, queue);
    auto applier = PowerSourceApplier::create({.provider = &provider, .queue = queue});
    std::vector<Record> reported;
    // Starts at 0.5 like the first record, so 80 percent is a change. The address is replaced
    // along with the identifier, because keeping kAddress would let the first accessory's entry
    // match this record too.
    auto second = with(settled(), [](Record& r) {
        r.identifier = "11:22:33:44:55:66";
        r.address = WexBase::Data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    });
    // Shares the second record's identifier, so the same entry matches it, but state 0 without a
    // USB transport stops the update. A match alone is not enough.
    auto idle = with(connected(), [](Record& r) { r.identifier = "11:22:33:44:55:66"; r.connectionState = 0; });
    // The callback and the records are set on the queue where lists are delivered, and before
    // activate(), so the first list finds both in place.
    queue.sync([&] {
        applier->devicePowerSourceStateChanged = [&](const Record& record) { reported.push_back(record); };
        applier->trackedDevices = {{"first", settled()}, {"second", second}, {"idle", idle}};
    });

    applier->activate();
    queue.sync([] {}); // the first list, delivered on the queue
    queue.sync([&] {
        ASSERT_EQ(reported.size(), 1u); // the first record is settled at 50 %, the idle one never changes
        EXPECT_EQ(reported[0].identifier, "11:22:33:44:55:66");
        EXPECT_EQ(reported[0].batteryLevelMain.value(), 0.8);
        // The stored record is updated as well as the reported copy; otherwise the next list would
        // be compared with the old level of 0.5.
        EXPECT_EQ(applier->trackedDevices.at("second"), reported[0]);
        EXPECT_EQ(applier->trackedDevices.at("idle"), idle);
        provider.refresh();
    });
    queue.sync([&] { provider.refresh(); });
    queue.sync([&] {
        // One report from the first list, none from the empty one and one from the last. An empty
        // list that cleared the batteries would show here as an extra report.
        ASSERT_EQ(reported.size(), 2u);
        EXPECT_EQ(reported[1].batteryLevelMain.value(), 0.3);
        EXPECT_EQ(reported[1].batteryStateMain, 1);
        EXPECT_EQ(applier->trackedDevices.at("first"), settled());
    });

    // Lists delivered after the applier is gone do nothing.
    applier.reset();
    queue.sync([&] { provider.refresh(); });
    queue.sync([] {});
    EXPECT_EQ(reported.size(), 2u);
}

// A batch's index is made again only when the list changed, and always
// over the list as it is now (read from the sources while none is kept).
TEST(PowerSourceApplier, TheBatchIndexFollowsTheCurrentList) {
    const platform::dispatch::DispatchQueue queue("ApplierTests");
    auto sources = std::make_shared<ScriptedSources>();
    // The first two lists are equal and the third differs in level and charging, which separates a
    // refresh that brings nothing new from one that must replace the index.
    sources->answers = {{description("aa:bb:cc:dd:ee:ff", 50, false)},
                        {description("aa:bb:cc:dd:ee:ff", 50, false)},
                        {description("aa:bb:cc:dd:ee:ff", 20, true)}};
    WexClassic::AccessoryPowerSourcesProvider provider(sources, queue);
    const auto applier = PowerSourceApplier::create({.provider = &provider, .queue = queue});
    Record record;
    // This is not an address, so the entry can be found only through the record's address bytes.
    record.identifier = "PERIPHERAL-1";
    record.address = kAddress;
    queue.sync([&] {
        const auto read = applier->currentEntryIndex(); // nothing kept yet: one read
        ASSERT_EQ(read->matching(record).size(), 1u);
        provider.refresh(); // the same list
    });
    queue.sync([&] {
        const auto first = applier->currentEntryIndex();
        EXPECT_EQ(first->entries(), provider.currentAccessoryData());
        // Compares the pointers, not the entries: while the list stays the same, the index already
        // built is handed out again.
        EXPECT_EQ(applier->currentEntryIndex(), first);
        provider.refresh(); // a changed list
    });
    queue.sync([&] {
        const auto changed = applier->currentEntryIndex();
        EXPECT_EQ(changed->entries(), provider.currentAccessoryData());
        ASSERT_EQ(changed->matching(record).size(), 1u);
        // The entry now holds 0.2 and charging, so an index kept from the earlier list would
        // answer with one that differs from the provider's.
        EXPECT_EQ(changed->matching(record)[0], provider.currentAccessoryData()[0]);
    });
}
