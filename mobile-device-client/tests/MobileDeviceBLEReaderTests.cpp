#include "mobile-device-client/LE/MobileDeviceBLEReader.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"

#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/bluetooth/le/ReplayFormat.hpp"
#include "platform/bluetooth/le/ScriptedGattClient.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

namespace WexIMDClient {
namespace {

namespace le = platform::bluetooth::le;
namespace bt = platform::bluetooth;
using platform::dispatch::ManualClock;
using LinkState = MobileDeviceBLEData::ConnectionState;
using namespace std::chrono_literals;

const WexBase::Data kPhoneAdvertisement{0x4C, 0x00, 0x10, 0x05, 0x01, 0x18};

struct Phone {
    std::string address;
    WexBase::UUID identifier;
    WexFoundation::WCBluetoothAddress bluetoothAddress;
};

Phone phone(const std::string& address) {
    return {address, le::peripheralIdentifier(*bt::BluetoothAddress::fromString(address), bt::AddressType::random),
            WexFoundation::WCBluetoothAddress(address)};
}

const Phone kPhone = phone("5A:11:22:33:44:55");
const Phone kOtherPhone = phone("5A:11:22:33:44:66");

// Waits (bounded) until the condition holds.
bool eventually(const std::function<bool()>& condition) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

le::GattService batteryService() { return {.uuid = "180F", .characteristics = std::vector<std::string>{"2A19"}}; }
le::GattService informationService() { return {.uuid = "180A", .characteristics = std::vector<std::string>{"2A24"}}; }

class BLEReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        group = platform::defaults::Defaults::open("group", folder.path());
        standard = platform::defaults::Defaults::open("standard", folder.path());
        gatt = std::make_shared<le::ScriptedGattClient>(clock);
    }
    void TearDown() override {
        if (reader) reader->invalidate();
        for (auto& pending : fetches) pending.wait();
        gatt->drain();
        // Handlers still running on the reader's queue hold it; the stores
        // they write must outlive them.
        EXPECT_TRUE(eventually([&] { return reader.use_count() <= 1; }));
        reader.reset();
    }

    // A phone that answers: battery `level`, model `model`.
    void addPhone(const Phone& which, std::uint8_t level, const std::string& model = "iPhone15,2", bool connected = false) {
        gatt->add({.identifier = which.identifier,
                   .address = {*bt::BluetoothAddress::fromString(which.address), bt::AddressType::random},
                   .name = "Phone",
                   .connected = connected,
                   .services = {batteryService(), informationService()},
                   .values = {{"2A19", WexBase::Data{level}}, {"2A24", WexBase::Data(model.begin(), model.end())}}});
    }

    // The phone advertises once a second from t = 1 s.
    void advertise(const Phone& which, const WexBase::Data& mfg = kPhoneAdvertisement,
                   std::optional<std::string> name = "Phone") {
        for (int second = 1; second <= 60; ++second) {
            lines.push_back({.t = double(second),
                             .event = le::ReplayAdvertisement{.address = *bt::BluetoothAddress::fromString(which.address),
                                                              .type = bt::AddressType::random,
                                                              .rssi = -50,
                                                              .manufacturerData = mfg,
                                                              .name = name}});
        }
    }

    std::shared_ptr<MobileDeviceBLEReader> makeReader(double timeout = 20) {
        auto configuration = MobileDevicesControllerConfiguration::defaultValue().updated(
            [&](MobileDevicesControllerConfiguration& c) { c.bluetoothScanTimeoutInSeconds = timeout; });
        std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
        // An earlier reader's scan may still be winding down: scanning() must
        // wait for this reader's own backend, not see the old one scanning.
        std::atomic_store(&central, std::shared_ptr<le::ReplayCentral>());
        reader = MobileDeviceBLEReader::make(
            configuration, {.makeBackend =
                                [this] {
                                    ++backends;
                                    auto replay = std::make_shared<le::ReplayCentral>(lines, clock);
                                    replay->begin();
                                    std::atomic_store(&central, replay);
                                    return MobileDeviceBLEBackend{replay, gatt};
                                },
                            .defaults = group.get(),
                            .standardDefaults = standard.get(),
                            .clock = &clock,
                            .now = [this] { return WexBase::Date{7.0e8 + std::chrono::duration<double>(clock.now().time_since_epoch()).count()}; }});
        return reader;
    }

    std::shared_future<MobileDeviceBLEData> fetch(const Phone& which, std::optional<WexBase::UUID> identifier = std::nullopt) {
        // The future keeps its function: it must not keep the reader.
        auto pending = std::async(std::launch::async, [reader = reader.get(), which, identifier] {
                           return reader->fetchData(which.bluetoothAddress, identifier);
                       }).share();
        fetches.push_back(pending);
        return pending;
    }

    bool scanning() {
        return eventually([&] {
            auto current = std::atomic_load(&central);
            return current && current->isScanning();
        });
    }

    // A scanning reader whose fetch of kPhone stays pending: the phone never
    // answers a connection.
    void makeReaderWithSilentPhone() {
        gatt->add({.identifier = kPhone.identifier,
                   .address = {*bt::BluetoothAddress::fromString(kPhone.address), bt::AddressType::random},
                   .answersConnect = false});
        makeReader();
        fetch(kPhone);
    }

    // Lets the scan see the advertisements of the next second.
    void nextSecond() { clock.advance(1s); }

    static bool ready(const std::shared_future<MobileDeviceBLEData>& pending, std::chrono::milliseconds bound = 10s) {
        return pending.wait_for(bound) == std::future_status::ready;
    }

    template <class Error>
    static bool failsWith(const std::shared_future<MobileDeviceBLEData>& pending) {
        try {
            pending.get();
        } catch (const Error&) {
            return true;
        } catch (...) {
        }
        return false;
    }

    Testing::CapturedMobileDeviceLog log;
    WexTesting::TemporaryFolder folder;
    ManualClock clock;
    std::shared_ptr<platform::defaults::Defaults> group, standard;
    std::shared_ptr<le::ScriptedGattClient> gatt;
    std::vector<le::ReplayLine> lines;
    std::shared_ptr<le::ReplayCentral> central;
    std::atomic<int> backends{0};
    std::shared_ptr<MobileDeviceBLEReader> reader;
    std::vector<std::shared_future<MobileDeviceBLEData>> fetches;
};

// A scan finds the phone, reads it and ends; the scan stops and the link
// this reader made is dropped.
TEST_F(BLEReaderTest, ScanFindsReadsAndLetsGo) {
    addPhone(kPhone, 80);
    advertise(kPhone);
    makeReader();
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(scanning());
    nextSecond();
    ASSERT_TRUE(ready(pending));
    const auto data = pending.get();
    EXPECT_EQ(data.batteryLevel, 80);
    EXPECT_FALSE(data.batteryCharging);
    EXPECT_EQ(data.address, kPhone.bluetoothAddress);
    EXPECT_EQ(data.name, "Phone");
    EXPECT_EQ(data.mfg, kPhoneAdvertisement);
    EXPECT_TRUE(log.waitForCount("Central scan stopped", 1));
    EXPECT_FALSE(central->isScanning());
    EXPECT_FALSE(gatt->isConnected(kPhone.identifier));
    EXPECT_EQ(log.count("Fetch data for 334455 with timeout 20 sec"), 1u);
    EXPECT_EQ(log.count("✅ Fetch succeeded for device 334455: state=connected,batteryLevel=80"), 1u);
}

TEST_F(BLEReaderTest, CallsForOneAddressShareOneFetch) {
    addPhone(kPhone, 70);
    advertise(kPhone);
    makeReader();
    const auto first = fetch(kPhone);
    ASSERT_TRUE(scanning());
    ASSERT_TRUE(eventually([&] { return reader->existingFetchTask(kPhone.bluetoothAddress).has_value(); }));
    const auto second = fetch(kPhone);
    // The second call has joined once it waits on the task; give it a moment.
    std::this_thread::sleep_for(200ms);
    nextSecond();
    ASSERT_TRUE(ready(first));
    ASSERT_TRUE(ready(second));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(log.count("Fetch data for "), 1u);
    const auto calls = gatt->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "connect " + kPhone.identifier.uuidString().substr(0, 8)), 1);
}

TEST_F(BLEReaderTest, ScanRunsUntilTheLastFetchEnds) {
    addPhone(kPhone, 60);
    advertise(kPhone);
    makeReader(5);
    const auto found = fetch(kPhone);
    const auto missing = fetch(kOtherPhone);
    ASSERT_TRUE(scanning());
    // Both fetches listen before the advertisements arrive: either one may
    // have started the scan.
    ASSERT_TRUE(log.waitForCount("scan is required", 2));
    nextSecond();
    ASSERT_TRUE(ready(found));
    EXPECT_TRUE(central->isScanning()) << "another fetch still needs the scan";
    EXPECT_EQ(log.count("Central scan stopped"), 0u);
    clock.advance(5s);
    ASSERT_TRUE(ready(missing));
    EXPECT_TRUE(failsWith<WexFoundation::TimeoutError>(missing));
    EXPECT_TRUE(log.waitForCount("Central scan stopped", 1));
    EXPECT_TRUE(log.waitForCount("🟥 Timed out attempting to find device 334466", 1));
    EXPECT_FALSE(central->isScanning());
}

TEST_F(BLEReaderTest, TimeLimitIsTruncatedToMilliseconds) {
    const std::pair<double, const char*> rows[] = {{1.2345, "with timeout 1 sec, 234 ms"}, {20, "with timeout 20 sec"}};
    for (const auto& [seconds, text] : rows) {
        makeReader(seconds);
        const auto pending = fetch(kOtherPhone);
        ASSERT_TRUE(scanning());
        clock.advance(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
        ASSERT_TRUE(ready(pending)) << seconds;
        EXPECT_TRUE(failsWith<WexFoundation::TimeoutError>(pending));
        EXPECT_EQ(log.count(text), 1u) << seconds;
        reader->invalidate();
    }
}

// The discovery filter takes a phone only when each test passes in order.
TEST_F(BLEReaderTest, DiscoveryTakesOnlyNamedPhoneAdvertisementsOfAPendingFetch) {
    makeReaderWithSilentPhone();
    ASSERT_TRUE(scanning());
    struct Row {
        const char* name;
        WexBase::Data mfg;
        std::optional<std::string> advertisedName;
        const Phone& who;
        bool taken;
    };
    const Row rows[] = {
        {"proximity pairing 07", {0x4C, 0x00, 0x07, 0x19}, "Phone", kPhone, false},
        {"two bytes", {0x4C, 0x00}, "Phone", kPhone, false},
        {"other company", {0x06, 0x00, 0x10, 0x05}, "Phone", kPhone, false},
        {"no name", {0x4C, 0x00, 0x10, 0x05}, std::nullopt, kPhone, false},
        {"no pending fetch", {0x4C, 0x00, 0x10, 0x05}, "Phone", kOtherPhone, false},
        {"nearby 0C", {0x4C, 0x00, 0x0C, 0x0E}, "Phone", kPhone, true},
        {"nearby 10, recorded already", {0x4C, 0x00, 0x10, 0x05}, "Other", kPhone, true},
    };
    for (const auto& row : rows) {
        reader->centralDidDiscover({.peripheral = row.who.identifier,
                                    .address = *bt::BluetoothAddress::fromString(row.who.address),
                                    .addressType = bt::AddressType::random,
                                    .manufacturerData = row.mfg,
                                    .name = row.advertisedName});
        const auto record = reader->recordForTesting(row.who.identifier);
        EXPECT_EQ(record.has_value(), row.taken) << row.name;
    }
    // The first accepted advertisement made the record; the second changed nothing.
    const auto record = reader->recordForTesting(kPhone.identifier);
    EXPECT_EQ(record->mfg, (WexBase::Data{0x4C, 0x00, 0x0C, 0x0E}));
    EXPECT_EQ(record->name, "Phone");
    gatt->drain();
    const auto calls = gatt->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("connect"); }), 1);
}

TEST_F(BLEReaderTest, RecordsOfAnotherAddressOrFromBeforeTheFetchDoNotEndIt) {
    makeReader(10);
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(scanning());
    auto foreign = MobileDeviceBLEData::make(kOtherPhone.identifier, kOtherPhone.bluetoothAddress, WexBase::Date{7.0e8}, "Phone", {});
    foreign.batteryLevel = 50;
    foreign.batteryUpdateTime = WexBase::Date{7.0e8 + 1};
    auto stale = MobileDeviceBLEData::make(kPhone.identifier, kPhone.bluetoothAddress, WexBase::Date{7.0e8}, "Phone", {});
    stale.batteryLevel = 50;
    stale.batteryUpdateTime = WexBase::Date{7.0e8 - 1};
    auto unread = stale;
    unread.batteryUpdateTime.reset();
    for (const auto& record : {foreign, stale, unread}) reader->deviceDataStream().send(record);
    EXPECT_FALSE(ready(pending, 100ms));
    auto fresh = stale;
    fresh.batteryUpdateTime = WexBase::Date{7.0e8};
    reader->deviceDataStream().send(fresh);
    ASSERT_TRUE(ready(pending));
    EXPECT_EQ(pending.get(), fresh);
}

TEST_F(BLEReaderTest, BatteryReadingsAndChargingFromTheRiseOfTheLevel) {
    struct Row {
        WexBase::Data value;
        std::optional<std::int64_t> level;
        bool charging;
    };
    // One fetch per reading; each reconnects once the phone advertises again.
    const Row rows[] = {{{40}, 40, false},       {{50}, 50, true},  {{50}, 50, false},
                        {{0x32, 0x00}, 50, false}, {{45}, 45, false}, {{100}, 100, true}};
    addPhone(kPhone, 0);
    advertise(kPhone);
    makeReader();
    for (const auto& row : rows) {
        gatt->setValue(kPhone.identifier, "2A19", row.value);
        const auto pending = fetch(kPhone);
        ASSERT_TRUE(scanning());
        nextSecond();
        ASSERT_TRUE(ready(pending));
        const auto data = pending.get();
        EXPECT_EQ(data.batteryLevel, row.level) << WexFoundation::Data(row.value).size();
        EXPECT_EQ(data.batteryCharging, row.charging) << *row.level;
        ASSERT_TRUE(log.waitForCount("Central scan stopped", fetches.size()));
    }
    EXPECT_EQ(log.count("Retrieve data for "), std::size(rows));
}

TEST_F(BLEReaderTest, BogusLevelChangesNothingAndTheFetchTimesOut) {
    addPhone(kPhone, 101);
    advertise(kPhone);
    makeReader(5);
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(scanning());
    nextSecond();
    ASSERT_TRUE(log.waitForCount("Received bogus battery level 101 for ", 1));
    EXPECT_FALSE(reader->recordForTesting(kPhone.identifier)->batteryLevel);
    clock.advance(5s);
    ASSERT_TRUE(ready(pending));
    EXPECT_TRUE(failsWith<WexFoundation::TimeoutError>(pending));
}

TEST_F(BLEReaderTest, ModelsOfOtherDeviceClassesAreNotSupported) {
    const std::pair<const char*, bool> rows[] = {{"Watch6,1", false},    {"MacBookPro18,1", false}, {"iMac21,1", false},
                                                 {"DovezTV14,1", false}, {"AudioAccessory5,1", false},
                                                 {"iPhone15,2", true},   {"iPad13,4", true},        {"watch6,1", true}};
    for (const auto& [model, supported] : rows) EXPECT_EQ(MobileDeviceBLEReader::isSupportedModel(model), supported) << model;
}

// A watch answers with its model: marked for good, cut off, and ignored by
// later fetches even a day on.
TEST_F(BLEReaderTest, UnsupportedModelIsMarkedForGood) {
    gatt->add({.identifier = kPhone.identifier,
               .address = {*bt::BluetoothAddress::fromString(kPhone.address), bt::AddressType::random},
               .name = "Watch",
               .services = {informationService()},
               .values = {{"2A24", WexBase::Data{'W', 'a', 't', 'c', 'h', '6', ',', '1'}}}});
    advertise(kPhone);
    makeReader(5);
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(scanning());
    nextSecond();
    ASSERT_TRUE(log.waitForCount("model not supported", 1));
    ASSERT_TRUE(log.waitForCount("Persisting peripheral not supported for " + kPhone.identifier.uuidString().substr(0, 8), 1));
    ASSERT_TRUE(eventually([&] { return group->arrayForKey(MobileDeviceBLEReader::unsupportedPeripheralIdentifiersKey).has_value(); }));
    EXPECT_TRUE(eventually([&] { return !gatt->isConnected(kPhone.identifier); })) << "cut off";
    clock.advance(5s);
    ASSERT_TRUE(ready(pending));
    EXPECT_TRUE(failsWith<WexFoundation::TimeoutError>(pending));
    EXPECT_EQ(group->arrayForKey(MobileDeviceBLEReader::unsupportedPeripheralIdentifiersKey),
              (WexBase::Value::Array{WexBase::Value(kPhone.identifier.uuidString())}));
    EXPECT_FALSE(group->dictionaryForKey(MobileDeviceBLEReader::unsupportedPeripheralMarkDatesKey));

    clock.advance(48h);
    makeReader(5);
    EXPECT_EQ(reader->unsupportedPeripheralIdentifiers(), std::set<WexBase::UUID>{kPhone.identifier});
    const auto later = fetch(kPhone);
    ASSERT_TRUE(scanning());
    nextSecond();
    clock.advance(5s);
    ASSERT_TRUE(ready(later));
    EXPECT_FALSE(reader->recordForTesting(kPhone.identifier)) << "ignored at discovery";
}

// A notSupported record keeps its state through a later battery reading,
// stores the level and is not announced.
TEST_F(BLEReaderTest, NotSupportedStaysAndIsNeverAnnounced) {
    // Connected by another user, so the mark leaves the link up; no battery yet.
    gatt->add({.identifier = kPhone.identifier,
               .address = {*bt::BluetoothAddress::fromString(kPhone.address), bt::AddressType::random},
               .name = "Phone",
               .connected = true,
               .services = {informationService()},
               .values = {{"2A24", WexBase::Data{'i', 'P', 'h', 'o', 'n', 'e'}}, {"2A19", WexBase::Data{30}}}});
    makeReader(5);
    auto announced = reader->deviceDataStream().subscribe();
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(eventually([&] {
        const auto record = reader->recordForTesting(kPhone.bluetoothAddress);
        return record && record->model == "iPhone";
    }));
    reader->updateData(kPhone.identifier, false, [](MobileDeviceBLEData& data) { data.state = LinkState::notSupported; });
    gatt->modifyServices(kPhone.identifier, {informationService(), batteryService()});
    ASSERT_TRUE(eventually([&] { return reader->recordForTesting(kPhone.identifier)->batteryLevel == 30; }));
    const auto record = reader->recordForTesting(kPhone.identifier);
    EXPECT_EQ(record->state, LinkState::notSupported);
    EXPECT_TRUE(log.contains("Peripheral didModifyServices: "));
    clock.advance(5s);
    ASSERT_TRUE(ready(pending));
    EXPECT_TRUE(failsWith<WexFoundation::TimeoutError>(pending));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(announced.next(stopped.get_token()));
    EXPECT_TRUE(gatt->isConnected(kPhone.identifier)) << "a link this reader did not make stays";
}

// A missing characteristic may be a passing fault of the phone: its mark
// lasts a day.
TEST_F(BLEReaderTest, MarkForAMissingCharacteristicExpiresAfterADay) {
    gatt->add({.identifier = kPhone.identifier,
               .address = {*bt::BluetoothAddress::fromString(kPhone.address), bt::AddressType::random},
               .name = "Phone",
               .services = {{.uuid = "180F", .characteristics = std::vector<std::string>{"2A1A"}}}});
    advertise(kPhone);
    makeReader(5);
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(scanning());
    nextSecond();
    ASSERT_TRUE(eventually([&] { return group->dictionaryForKey(MobileDeviceBLEReader::unsupportedPeripheralMarkDatesKey).has_value(); }));
    clock.advance(5s);
    ASSERT_TRUE(ready(pending));

    clock.advance(23h);
    EXPECT_EQ(makeReader()->unsupportedPeripheralIdentifiers().size(), 1u);
    clock.advance(2h);
    EXPECT_TRUE(makeReader()->unsupportedPeripheralIdentifiers().empty());
    EXPECT_EQ(group->arrayForKey(MobileDeviceBLEReader::unsupportedPeripheralIdentifiersKey), WexBase::Value::Array{});
}

TEST_F(BLEReaderTest, StoredListLoadsValidIdentifiersOrIsResetBySwitch) {
    group->setValue(WexBase::Value(WexBase::Value::Array{WexBase::Value("not a uuid"), WexBase::Value(kPhone.identifier.uuidString())}),
                    MobileDeviceBLEReader::unsupportedPeripheralIdentifiersKey);
    EXPECT_EQ(makeReader()->unsupportedPeripheralIdentifiers(), std::set<WexBase::UUID>{kPhone.identifier});
    standard->setValue(WexBase::Value(true), MobileDeviceBLEReader::resetUnsupportedPeripheralsKey);
    EXPECT_TRUE(makeReader()->unsupportedPeripheralIdentifiers().empty());
    EXPECT_FALSE(group->value(MobileDeviceBLEReader::unsupportedPeripheralIdentifiersKey));
    EXPECT_EQ(log.count("Resetting unsupported peripheral identifiers (ResetUnsupportedMobilePeripherals)"), 1u);
}

// A phone whose link is up already (another user of it) is read at once,
// without a scan, and left connected.
TEST_F(BLEReaderTest, ConnectedPhoneIsReadAtOnceAndLeftConnected) {
    addPhone(kPhone, 90, "iPhone15,2", true);
    makeReader();
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(ready(pending));
    EXPECT_EQ(pending.get().batteryLevel, 90);
    EXPECT_TRUE(log.contains("scan is not required"));
    EXPECT_FALSE(log.contains("Starting central scan"));
    EXPECT_TRUE(gatt->isConnected(kPhone.identifier));
}

// A known phone that is not connected waits for its advertisement before
// it is connected; its record comes from the known-peripheral road.
TEST_F(BLEReaderTest, KnownPhoneIsConnectedOnlyAfterItAdvertises) {
    addPhone(kPhone, 35);
    advertise(kPhone);
    makeReader();
    const auto pending = fetch(kPhone, kPhone.identifier);
    ASSERT_TRUE(scanning());
    EXPECT_TRUE(gatt->calls().empty()) << "nothing connected before the advertisement";
    EXPECT_EQ(reader->recordForTesting(kPhone.identifier)->mfg, WexBase::Data{});
    nextSecond();
    ASSERT_TRUE(ready(pending));
    EXPECT_EQ(pending.get().batteryLevel, 35);
    EXPECT_EQ(pending.get().name, "Phone");
}

TEST_F(BLEReaderTest, InvalidateEndsAFetchWithoutMakingANewBackend) {
    makeReader();
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(scanning());
    reader->invalidate();
    ASSERT_TRUE(ready(pending));
    EXPECT_TRUE(failsWith<WexFoundation::CancellationError>(pending));
    EXPECT_TRUE(log.waitForCount("🟥 Timed out attempting to find device 334455", 1));
    EXPECT_EQ(backends.load(), 1);
    EXPECT_FALSE(reader->existingFetchTask(kPhone.bluetoothAddress));
    // A later fetch works on a new backend.
    addPhone(kPhone, 20, "iPhone15,2", true);
    const auto later = fetch(kPhone);
    ASSERT_TRUE(ready(later));
    EXPECT_EQ(later.get().batteryLevel, 20);
    EXPECT_EQ(backends.load(), 2);
    EXPECT_TRUE(log.contains("Recreated central"));
}

// The wait for powered-on runs inside the time limit.
TEST_F(BLEReaderTest, BluetoothOffEndsByTheTimeLimit) {
    lines.push_back({.t = 0, .event = le::CentralState::poweredOff});
    makeReader(3);
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(log.waitForCount("Waiting for central powered on (currently poweredOff)", 1));
    clock.advance(3s);
    ASSERT_TRUE(ready(pending));
    EXPECT_TRUE(failsWith<WexFoundation::TimeoutError>(pending));
}

} // namespace
} // namespace WexIMDClient

namespace WexIMDClient {
namespace {

// From a replay file: a read error leaves the record as it was, a lost link
// makes it disconnected, and the fetch ends by its limit.
TEST_F(BLEReaderTest, ReadErrorAndLostLinkDoNotEndTheFetch) {
    std::istringstream script(
        "{\"t\": 0, \"gatt\": {\"address\": \"5A:11:22:33:44:55\", \"type\": \"random\", \"name\": \"Phone\", "
        "\"services\": {\"180F\": {\"2A19\": \"50\"}}, \"readErrors\": {\"2A19\": \"org.bluez.Error.Failed\"}}}\n"
        "{\"t\": 3, \"linkLost\": \"5A:11:22:33:44:55\"}\n");
    gatt->play(le::parseReplay(script, "phone.jsonl"));
    advertise(kPhone);
    makeReader(5);
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(scanning());
    nextSecond();
    ASSERT_TRUE(log.waitForCount("Error updating value for " + kPhone.identifier.uuidString().substr(0, 8) +
                                     "/180F/2A19 - org.bluez.Error.Failed", 1));
    const auto connected = reader->recordForTesting(kPhone.identifier);
    EXPECT_EQ(connected->state, LinkState::connected);
    EXPECT_FALSE(connected->batteryLevel);
    clock.advance(2s);
    ASSERT_TRUE(eventually([&] { return reader->recordForTesting(kPhone.identifier)->state == LinkState::disconnected; }));
    EXPECT_TRUE(log.contains("(isReconnecting = false)"));
    clock.advance(2s);
    ASSERT_TRUE(ready(pending));
    EXPECT_TRUE(failsWith<WexFoundation::TimeoutError>(pending));
}

TEST_F(BLEReaderTest, RefusedConnectionFailsTheRecordWithoutRetrying) {
    gatt->add({.identifier = kPhone.identifier,
               .address = {*bt::BluetoothAddress::fromString(kPhone.address), bt::AddressType::random},
               .connectError = bt::BluezCallError::withCode(bt::BluezCallError::Code::failed)});
    advertise(kPhone);
    makeReader(5);
    const auto pending = fetch(kPhone);
    ASSERT_TRUE(scanning());
    nextSecond();
    ASSERT_TRUE(log.waitForCount("Connection failed for " + kPhone.identifier.uuidString().substr(0, 8) +
                                     " - org.bluez.Error.Failed", 1));
    ASSERT_TRUE(eventually([&] { return reader->recordForTesting(kPhone.identifier)->state == LinkState::failed; }));
    clock.advance(4s);
    ASSERT_TRUE(ready(pending));
    EXPECT_TRUE(failsWith<WexFoundation::TimeoutError>(pending));
    const auto calls = gatt->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("connect"); }), 1);
}

// Handlers of one phone may overlap on the concurrent queue: no update of
// its record is lost.
TEST_F(BLEReaderTest, OverlappingUpdatesOfOneRecordKeepEveryChange) {
    makeReaderWithSilentPhone();
    ASSERT_TRUE(scanning());
    reader->centralDidDiscover({.peripheral = kPhone.identifier,
                                .address = *bt::BluetoothAddress::fromString(kPhone.address),
                                .addressType = bt::AddressType::random,
                                .manufacturerData = kPhoneAdvertisement,
                                .name = "Phone"});
    ASSERT_TRUE(reader->recordForTesting(kPhone.identifier));
    constexpr int kThreads = 8, kUpdates = 200;
    std::vector<std::thread> writers;
    for (int n = 0; n < kThreads; ++n) {
        writers.emplace_back([&] {
            for (int i = 0; i < kUpdates; ++i) {
                reader->updateData(kPhone.identifier, false, [](MobileDeviceBLEData& data) {
                    data.batteryLevel = data.batteryLevel.value_or(0) + 1;
                });
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(reader->recordForTesting(kPhone.identifier)->batteryLevel, kThreads * kUpdates);
    EXPECT_EQ(reader->recordForTesting(kPhone.bluetoothAddress)->batteryLevel, kThreads * kUpdates);
}

} // namespace
} // namespace WexIMDClient
