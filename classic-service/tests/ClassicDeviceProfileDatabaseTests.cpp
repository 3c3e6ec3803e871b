// The device profile database: reading the hardware report, the refresh
// throttle, stored profiles and firmware versions, fetches, and the Device
// ID identity fallback.

#include "classic-service/Profiles/ClassicDeviceProfileDatabase.hpp"
#include "classic-service/Profiles/SDPDeviceIDFallback.hpp"
#include "classic-service/tests/ProfileFixtures.hpp"
#include "classic-service/tests/PeerFixtures.hpp"

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include "WexBase/ValueFormatError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <sstream>

using namespace ClassicPeerAgent;
using WexBase::Value;
using WexClassic::BluetoothDeviceProfile;
using WexFoundation::WCBluetoothAddress;
using ClassicPeerAgentTesting::Identity;
using ClassicPeerAgentTesting::identityOf;
using ClassicPeerAgentTesting::ScriptedReport;

namespace {

WexBase::Data addressData(std::string_view text) { return WCBluetoothAddress(text).dataRepresentation(); }

// A file that can't be opened gives an empty text and no error here, so a wrong fixture directory
// shows up later, in the test that decodes the text.
std::string fixtureText(const std::string& name) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One device object of a device list.
std::string reportDevice(const std::string& address, const std::string& firmware, const std::string& productID = "0x200E") {
    // The serial number is built from the address, as in "SN-40:00:00:00:00:01", so a test can
    // tell whose profile was applied. The identifiers are hexadecimal text, as the decoder expects
    // to parse them.
    return R"({"Buds":{"device_address":")" + address + R"(","device_firmwareVersion":")" + firmware +
           R"(","device_serialNumber":"SN-)" + address + R"(","device_vendorID":"0x004C","device_productID":")" +
           productID + R"("}})";
}

// A report whose controller element holds `members`.
std::string reportWith(const std::string& members) { return R"({"SPBluetoothDataType":[{)" + members + "}]}"; }

// Holds no entries, so the decoded profiles depend on the report alone.
std::shared_ptr<WexFoundation::DeviceKnowledgeManager> emptyCatalogue() {
    return std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
}

// The addresses of the profiles decoded from `json`.
std::vector<std::string> decodedAddresses(const std::string& json) {
    // Errors from the decoder pass through to the caller, which the test of refused reports relies
    // on.
    const SPBluetoothDataTypeDecoder decoder(emptyCatalogue());
    std::vector<std::string> addresses;
    for (const auto& profile : decoder.decode(WexBase::Data(json.begin(), json.end()))) {
        // Profiles hold the address as bytes; turning it back into text lets the cases compare
        // readable values, in the order the decoder returned them.
        addresses.push_back(WCBluetoothAddress(profile.address).stringRepresentation());
    }
    return addresses;
}

} // namespace

TEST(SPBluetoothDataTypeDecoder, ReadsEveryUsableDeviceDictionary) {
    const auto connected = reportDevice("40:00:00:00:00:01", "1A");
    const auto other = reportDevice("40:00:00:00:00:02", "1B");
    const struct {
        const char* name;
        std::string json;
        std::vector<std::string> addresses;
    } cases[] = {
        {"devices_list", reportWith(R"("devices_list":[)" + connected + "," + other + "]"),
         {"40:00:00:00:00:01", "40:00:00:00:00:02"}},
        {"devices_list wins", reportWith(R"("devices_list":[)" + other + R"(],"device_connected":[)" + connected + "]"),
         {"40:00:00:00:00:02"}},
        {"connected first", reportWith(R"("device_not_connected":[)" + other + R"(],"device_connected":[)" + connected + "]"),
         {"40:00:00:00:00:01", "40:00:00:00:00:02"}},
        {"connected only", reportWith(R"("device_connected":[)" + connected + "]"), {"40:00:00:00:00:01"}},
        {"not connected only", reportWith(R"("device_not_connected":[)" + other + "]"), {"40:00:00:00:00:02"}},
        {"a devices_list of the wrong kind falls back",
         reportWith(R"("devices_list":{"a":1},"device_connected":[)" + connected + "]"), {"40:00:00:00:00:01"}},
        {"empty lists", reportWith(R"("device_connected":[],"device_not_connected":[])"), {}},
        {"bad address, identifier over 16 bits, missing firmware and a non-text member are skipped",
         reportWith(R"("device_connected":[)" + reportDevice("40:00:00:00:00", "1A") + "," +
                reportDevice("40:00:00:00:00:03", "1A", "0x1200E") + "," +
                R"({"X":{"device_address":"40:00:00:00:00:04","device_serialNumber":"S","device_vendorID":"1","device_productID":"1"}},)" +
                R"({"Y":{"device_address":"40:00:00:00:00:05","device_firmwareVersion":7}},)" + connected + "]"),
         {"40:00:00:00:00:01"}},
        {"the recorded report", fixtureText("bluetooth-report.json"), {"40:00:00:00:00:01", "40:00:00:00:00:02"}},
    };
    // A usable "devices_list" is taken alone, and the connected devices beside it are ignored.
    // Otherwise the connected devices come first and the others follow, whatever their order in
    // the report. One unusable entry doesn't spoil the rest: of the five entries in the mixed
    // case, the last is still decoded, while 0x1200E is dropped for exceeding 0xFFFF.
    for (const auto& c : cases) {
        EXPECT_EQ(decodedAddresses(c.json), c.addresses) << c.name;
    }
}

TEST(SPBluetoothDataTypeDecoder, RefusesReportsWithoutADeviceList) {
    const struct {
        const char* name;
        std::string json;
        // The refusals share one error code, so the logged line is what tells at which step the
        // decoder gave up.
        const char* logged;
    } cases[] = {
        {"root is a list", R"([{"SPBluetoothDataType":[]}])", "Failed to read root profiles dictionary"},
        {"no data type", R"({"SPUSBDataType":[{}]})", "Failed to read SPBluetoothDataType element"},
        {"empty data type", R"({"SPBluetoothDataType":[]})", "Failed to read SPBluetoothDataType element"},
        {"data type of objects only", R"({"SPBluetoothDataType":[1]})", "Failed to read SPBluetoothDataType element"},
        {"no device list", reportWith(R"("controller_properties":{})"), "Failed to read devices list element"},
        {"device list of texts", reportWith(R"("device_connected":["a"])"), "Failed to read devices list element"},
    };
    // An empty device list is accepted as a report of no devices, but a list holding just texts is
    // refused like a missing one.
    for (const auto& c : cases) {
        // A new capture for each case, so a line logged by an earlier case can't satisfy the
        // check.
        WexTesting::LogLines log;
        try {
            (void)decodedAddresses(c.json);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const WexFoundation::CodableError& error) {
            EXPECT_EQ(error.code(), propertyListReadCorruptError) << c.name;
        }
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
    }
    // Text that isn't complete JSON fails in the parser, before any of the structure checks, and
    // so surfaces as a different exception type.
    EXPECT_THROW((void)decodedAddresses("{\"SPBluetoothDataType\": ["), WexBase::ValueFormatError);
}

namespace {

class ProfileDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // The report is in place before the database exists, but is read only when a test
        // refreshes or fetches.
        source->set(reportWith(R"("device_connected":[)" + reportDevice(kBuds, "1A") + "]"));
        database = ClassicDeviceProfileDatabase::create(
            {.source = source, .knowledge = emptyCatalogue(), .defaults = defaults.get(), .clock = &clock});
        // The callbacks record the firmware version alone, so "added 1A" and "updated 2B" show
        // both the kind of event and which report it came from.
        database->setDeviceProfileAdded([this](const BluetoothDeviceProfile& p) { events.push_back("added " + p.firmwareVersion); });
        database->setDeviceProfileUpdated(
            [this](const BluetoothDeviceProfile& p) { events.push_back("updated " + p.firmwareVersion); });
    }

    // Lets the database's queue, then the main queue, run what is queued.
    void settle() {
        // The order matters: work on the database's queue posts its callbacks to the main queue,
        // so draining the main queue first would miss them.
        database->queue().sync([] {});
        platform::dispatch::mainQueue().sync([] {});
    }

    // The coalesced run that refresh() asks for once profiles are stored.
    void runCoalesced() {
        database->queue().sync([] {});
        // The timer has to be armed before the clock moves. Advancing earlier would start its
        // delay from the later time, and the run would not come due.
        clock.waitForPendingTimers(1);
        clock.advance(std::chrono::milliseconds(500));
        settle();
    }

    std::optional<BluetoothDeviceProfile> fetch(const char* address, bool skipCache) {
        std::optional<BluetoothDeviceProfile> answer;
        std::atomic<int> answers{0};
        // The callback writes to locals by reference, so it has to have run before this function
        // returns; settle() sees to that.
        database->fetchProfile(WCBluetoothAddress(address), skipCache, [&](const auto& profile) {
            answer = profile;
            ++answers;
        });
        settle();
        // Holds for hits, misses and unknown addresses alike: a fetch answers once, with an empty
        // profile when there is none.
        EXPECT_EQ(answers.load(), 1);
        return answer;
    }

    static constexpr const char* kBuds = "40:00:00:00:00:01";
    static constexpr const char* kKeyboard = "40:00:00:00:00:02";
    platform::dispatch::ManualClock clock;
    // The main queue has a clock of its own, so advancing the database's clock by hours doesn't
    // touch timers on the main queue.
    platform::dispatch::ManualClock mainClock;
    platform::dispatch::DispatchQueue main{"main", {.clock = &mainClock}};
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>(main));
    // A folder for each test keeps stored firmware versions from leaking into the next one. It is
    // declared before the store that is opened in it, and so is removed after the store is gone.
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("service", folder.path());
    std::shared_ptr<ScriptedReport> source = std::make_shared<ScriptedReport>();
    // Declared after the clock and the store because it is given plain pointers to both; it is
    // destroyed before them.
    std::shared_ptr<ClassicDeviceProfileDatabase> database;
    std::vector<std::string> events; // on the main queue
};

} // namespace

TEST_F(ProfileDatabase, RefreshRunsOncePerEightHoursUnlessForced) {
    WexTesting::LogLines log;
    // Nothing is stored yet, so this refresh runs without the coalescing delay and settle() is
    // enough.
    database->refresh(false);
    settle();
    EXPECT_EQ(source->reads.load(), 1);
    EXPECT_EQ(events, std::vector<std::string>{"added 1A"});

    // One second short of the interval, so the request is dropped and the report is not read.
    clock.advance(ClassicDeviceProfileDatabase::refreshInterval - std::chrono::seconds(1));
    database->refresh(false);
    settle();
    EXPECT_EQ(source->reads.load(), 1);
    EXPECT_TRUE(log.contains("Refresh throttled"));

    // Forcing gets past the throttle but not past the coalescing, which applies now that a profile
    // is stored.
    database->refresh(true);
    runCoalesced();
    EXPECT_EQ(source->reads.load(), 2);
    EXPECT_EQ(events.size(), 1u) << "the same report stores nothing new";

    // Counted from the forced refresh and not from the first one. By the first one's time the
    // interval has long passed, so a database that ignored forced runs would read the report here.
    clock.advance(ClassicDeviceProfileDatabase::refreshInterval - std::chrono::seconds(1));
    database->refresh(false);
    settle();
    EXPECT_EQ(source->reads.load(), 2) << "the forced refresh counts as the last one";
    clock.advance(std::chrono::seconds(1));
    // One known device with a new version and one new device, so a single run has to raise both
    // kinds of event, in report order.
    source->set(reportWith(R"("device_connected":[)" + reportDevice(kBuds, "2B") + "," + reportDevice(kKeyboard, "9") + "]"));
    database->refresh(false);
    runCoalesced();
    EXPECT_EQ(source->reads.load(), 3);
    EXPECT_EQ(events, (std::vector<std::string>{"added 1A", "updated 2B", "added 9"}));
}

TEST_F(ProfileDatabase, StoresFirmwareVersionsByAddressAndAppliesThem) {
    // Keys are addresses written with dashes. The number 8 stands where a text belongs, which
    // makes that entry unreadable as a firmware version.
    defaults->setValue(Value(Value::Dictionary{{"40-00-00-00-00-09", "0.9"}, {"40-00-00-00-00-08", 8}}),
                       ClassicDeviceProfileDatabase::firmwareVersionsKey);
    database->refresh(false);
    settle();
    // "1A" comes from the refresh and "0.9" was stored beforehand. The entry with the number is
    // left out of the answer, although it stays in the store.
    EXPECT_EQ(database->cachedFirmwareVersions(),
              (std::map<std::string, std::string>{{"40-00-00-00-00-01", "1A"}, {"40-00-00-00-00-09", "0.9"}}));
    EXPECT_EQ(defaults->dictionaryForKey(ClassicDeviceProfileDatabase::firmwareVersionsKey)->size(), 3u)
        << "entries this build cannot read are kept as stored";

    // Starts with a version of its own, to show that the cached profile replaces it and doesn't
    // merely fill a gap.
    WexClassic::BluetoothClassicDeviceData buds{.identifier = "buds", .address = addressData(kBuds), .firmwareVersion = "0"};
    database->apply(buds);
    EXPECT_EQ(buds.firmwareVersion, "1A");
    EXPECT_EQ(buds.serialNumber, std::string("SN-") + kBuds);

    // Known only from an earlier run, in the stored versions.
    WexClassic::BluetoothClassicDeviceData earlier{.identifier = "x", .address = addressData("40:00:00:00:00:09")};
    database->apply(earlier);
    EXPECT_EQ(earlier.firmwareVersion, "0.9");
    // Just the firmware version is kept in the store, so a device known from there gets no serial
    // number.
    EXPECT_EQ(earlier.serialNumber, std::nullopt);

    // This address has the unreadable entry, which counts as no version at all: the record keeps
    // what it had.
    WexClassic::BluetoothClassicDeviceData unknown{.identifier = "y", .address = addressData("40:00:00:00:00:08"),
                                                   .firmwareVersion = "kept"};
    database->apply(unknown);
    EXPECT_EQ(unknown.firmwareVersion, "kept");

    // A batch reads the stored versions once and applies them alike; only
    // the key text the lookup writes names an address.
    defaults->setValue(Value(Value::Dictionary{{"40-00-00-00-00-0a", "lower"}, {"40-00-00-00-00-0B", "upper"}}),
                       ClassicDeviceProfileDatabase::firmwareVersionsKey);
    const auto batch = database->storedFirmwareVersions();
    // The lookup writes the address with lower-case digits, so the key ending in "0a" is found and
    // the one ending in "0B" is not, although both name valid addresses.
    for (const auto& [address, expected] : std::vector<std::pair<const char*, std::optional<std::string>>>{
             {"40:00:00:00:00:0A", "lower"}, {"40:00:00:00:00:0B", std::nullopt}}) {
        WexClassic::BluetoothClassicDeviceData single{.identifier = "z", .address = addressData(address)};
        // Copied before either call, so both ways of applying start from the same record and their
        // results can be compared whole.
        auto batched = single;
        database->apply(single);
        database->apply(batched, *batch);
        EXPECT_EQ(single.firmwareVersion, expected) << address;
        EXPECT_EQ(batched, single) << address;
    }

    // A stored value of the wrong kind is read as no versions and raises no error.
    defaults->setValue(Value("not a dictionary"), ClassicDeviceProfileDatabase::firmwareVersionsKey);
    EXPECT_TRUE(database->cachedFirmwareVersions().empty());
}

// Batches read the stored versions only after the store announced a change:
// at once for this process's writes, once its watch reports them for another
// process's (a second store object on the same file stands for one).
TEST_F(ProfileDatabase, StoredVersionsAreReadAgainAfterEachAnnouncedChange) {
    const auto key = ClassicDeviceProfileDatabase::firmwareVersionsKey;
    const auto unchanged = database->storedFirmwareVersions();
    // With nothing stored the answer is an empty map that can still be dereferenced, not a null
    // one.
    EXPECT_TRUE(unchanged->empty());
    EXPECT_EQ(database->storedFirmwareVersions(), unchanged) << "nothing changed: the same versions, not read again";

    defaults->setValue(Value(Value::Dictionary{{"40-00-00-00-00-0a", "own"}}), key);
    // No waiting is needed after a write through the same store. The batch form is keyed by
    // address bytes, unlike the dashed text in the store.
    EXPECT_EQ(*database->storedFirmwareVersions(),
              (ClassicDeviceProfileDatabase::StoredFirmwareVersions{{addressData("40:00:00:00:00:0A"), "own"}}));

    // The announcement of another store's write may come on a different thread, so the flag is
    // guarded and waited for.
    std::mutex mutex;
    std::condition_variable arrived;
    bool heard = false;
    // Registered after the database's own observer, so heard after it.
    const auto token = defaults->observe(key, [&](const std::string&, const std::optional<Value>&) {
        const std::lock_guard lock(mutex);
        heard = true;
        arrived.notify_all();
    });
    const auto otherProcess = platform::defaults::Defaults::open("service", folder.path());
    otherProcess->setValue(Value(Value::Dictionary{{"40-00-00-00-00-0b", "other"}}), key);
    {
        std::unique_lock lock(mutex);
        // The flag is the condition, so an announcement that arrives before the wait begins isn't
        // lost and a spurious wake-up doesn't end it. Ten seconds is only the limit for failing.
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return heard; }));
    }
    // The new dictionary replaces the old one, so the "own" entry is gone and not merged with
    // "other".
    EXPECT_EQ(*database->storedFirmwareVersions(),
              (ClassicDeviceProfileDatabase::StoredFirmwareVersions{{addressData("40:00:00:00:00:0B"), "other"}}));
}

TEST_F(ProfileDatabase, AnUnreadableOrMissingReportKeepsTheCache) {
    // Fills the cache with version 1A, which each case below then tries to disturb.
    database->refresh(false);
    settle();
    const struct {
        const char* name;
        std::optional<std::string> json;
        bool fault;
    } cases[] = {
        {"root is a list", "[1, 2]", true},
        {"not JSON", "{", true},
        {"empty device lists", reportWith(R"("device_connected":[])"), false},
        {"no report on this system", std::nullopt, false},
    };
    for (const auto& c : cases) {
        WexTesting::LogLines log;
        source->set(c.json);
        // Forced because the cases are half a second apart on the clock, far inside the refresh
        // interval.
        database->refresh(true);
        runCoalesced();
        EXPECT_EQ(database->cachedProfile(addressData(kBuds))->firmwareVersion, "1A") << c.name;
        // Only a report that can't be read is logged as a failure. Empty device lists and the lack
        // of a report are normal answers, yet they too leave the cached profile in place.
        EXPECT_EQ(log.contains("Failed to decode profiles"), c.fault) << c.name;
    }
    // No case may add, update or remove anything, so the event of the first refresh stays the
    // single one.
    EXPECT_EQ(events, std::vector<std::string>{"added 1A"});
    EXPECT_EQ(database->cachedFirmwareVersions().at("40-00-00-00-00-01"), "1A");
}

TEST_F(ProfileDatabase, FetchAnswersFromTheCacheOrARecentRun) {
    EXPECT_EQ(fetch(kBuds, false)->firmwareVersion, "1A") << "a cache miss runs the report";
    EXPECT_EQ(source->reads.load(), 1);
    EXPECT_FALSE(database->cachedProfile(addressData(kBuds))) << "a fetch stores nothing";

    // Not throttled, although a fetch has just run the report: fetches don't count as refreshes.
    database->refresh(false);
    settle();
    EXPECT_EQ(source->reads.load(), 2);
    // The report changes while the cache and the last run still say "1A", so the answers below
    // reveal where each came from.
    source->set(reportWith(R"("device_connected":[)" + reportDevice(kBuds, "2B") + "]"));
    EXPECT_EQ(fetch(kBuds, false)->firmwareVersion, "1A");
    EXPECT_EQ(fetch(kBuds, true)->firmwareVersion, "1A") << "the refresh ran less than a minute ago";
    EXPECT_EQ(source->reads.load(), 2);

    // Reaching the interval exactly is enough for the earlier run to be too old to reuse.
    clock.advance(ClassicDeviceProfileDatabase::fetchReuseInterval);
    EXPECT_EQ(fetch(kBuds, true)->firmwareVersion, "2B");
    // Served from the run that the line above caused, which is why the count stops at 3 and
    // doesn't reach 4.
    EXPECT_EQ(fetch(kBuds, true)->firmwareVersion, "2B");
    EXPECT_EQ(source->reads.load(), 3);
    EXPECT_EQ(database->cachedProfile(addressData(kBuds))->firmwareVersion, "1A") << "skipping the cache leaves it as it was";
    // The keyboard is not in the report, so the fetch answers with no profile.
    EXPECT_EQ(fetch(kKeyboard, true), std::nullopt);
    // Fetches raise no events, even when they read a newer version than the cached one.
    EXPECT_EQ(events, std::vector<std::string>{"added 1A"});
}

TEST(SDPDeviceIDFallback, TakesTheIdentityOfClassicDevicesFromTheirModalias) {
    using ClassicPeerAgentTesting::classicPeer;
    using ClassicPeerAgentTesting::lePeripheral;
    auto backend = std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
    // Takes the peer by value and returns the altered copy, so each fixture can be built within
    // one call.
    auto withModalias = [](platform::bluetooth::BluezDevice peer, const char* modalias) {
        peer.modalias = modalias;
        return peer;
    };
    // The prefix chooses the vendor ID source: "bluetooth" gives 1 and "usb" gives 2. The digits
    // after "v" and "p" are the vendor and product in hexadecimal, so the USB entry below becomes
    // 0x05AC, 2, 0x0265.
    backend->add(withModalias(classicPeer("40:00:00:00:00:01"), "bluetooth:v004Cp200Ed0100"));
    backend->add(withModalias(classicPeer("40:00:00:00:00:02"), "usb:v05ACp0265d0100"));
    // This one has a usable Modalias on purpose, so it is the kind of device, and not missing
    // data, that keeps its record as it was.
    backend->add(withModalias(lePeripheral("40:00:00:00:00:03"), "bluetooth:v004Cp0267d0100"));
    backend->add(withModalias(classicPeer("40:00:00:00:00:04"), "pci:v8086"));
    backend->add(classicPeer("40:00:00:00:00:05"));

    const struct {
        const char* name;
        const char* address;
        Identity before;
        std::optional<std::string> transport;
        Identity after;
    } cases[] = {
        {"Bluetooth SIG identity", "40:00:00:00:00:01", {0, 2, 0}, {}, {0x004C, 1, 0x200E}},
        {"USB identity", "40:00:00:00:00:02", {0, 0, 0}, {}, {0x05AC, 2, 0x0265}},
        {"LE record stays", "40:00:00:00:00:03", {0xFFF7, 0, -9}, {}, {0xFFF7, 0, -9}},
        {"other bus", "40:00:00:00:00:04", {0, 2, 0}, {}, {0, 2, 0}},
        {"no Modalias", "40:00:00:00:00:05", {0, 2, 0}, {}, {0, 2, 0}},
        {"unknown device", "40:00:00:00:00:06", {0, 2, 0}, {}, {0, 2, 0}},
        {"connected over USB", "40:00:00:00:00:01", {0, 2, 0}, "USB", {0, 2, 0}},
        {"identity complete", "40:00:00:00:00:01", {0x004C, 1, 0x2014}, {}, {0x004C, 1, 0x2014}},
        {"all-zero address", "00:00:00:00:00:00", {0, 2, 0}, {}, {0, 2, 0}},
    };
    // Three cases share the first peer and differ in the record alone. A missing identity is
    // filled with 0x200E, a record connected over USB is left alone, and a complete identity keeps
    // its product 0x2014 although the Modalias says otherwise.
    for (const auto& c : cases) {
        WexClassic::BluetoothClassicDeviceData record{.identifier = c.address,
                                                      .address = addressData(c.address),
                                                      .vendorID = c.before.vendorID,
                                                      .vendorIDSource = c.before.source,
                                                      .productID = c.before.productID,
                                                      .transportType = c.transport};
        // The record is changed in place, and a device that the backend doesn't know leaves it
        // untouched.
        applySDPDeviceIDFallback(record, backend);
        EXPECT_EQ(identityOf(record), c.after) << c.name;
    }
}
