// The device data aggregator's work on a list that has not changed: 50
// device records through updateDevices() and one merge each, against 100
// accessory power-source entries, the profile database and the identity
// fallback; no event may result. Yardstick: the same lists (records, listed
// records, power-source entries) copied once, each record compared with
// every entry's identifier and with its listed copy. Both enter the queue the
// same way, two sync() calls on the idle queue (the second waits for
// anything the first left queued); the queue runs such work on the calling
// thread, so neither pays a hand-over to the queue's thread that the other
// does not. Target: at most 3 times the yardstick.

#include "BenchSummary.hpp"

#include "classic-service/Aggregator/ClassicDeviceDataAggregator.hpp"
#include "classic-service/HID/WCDovezHIDRepository.hpp"
#include "classic-service/Profiles/ClassicDeviceProfileDatabase.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

using Record = WexClassic::BluetoothClassicDeviceData;
using WexBase::Value;

constexpr int kDevices = 50;
// Twice the number of devices: entries 0 to 49 carry a device's address, 50 to 99 belong to no
// device.
constexpr int kEntries = 100;

// Two hex digits for the index: 10 gives 50:00:00:00:00:0A. Records and power-source entries both
// take their address from here, which is what lets them meet.
std::string addressText(int index) { return fmt::format("50:00:00:00:00:{:02X}", index); }

// Two parts (left, right) for each device, and as many strangers again.
class BenchPowerSources final : public platform::power::AccessoryPowerSources {
public:
    // Returns the same content on each call, so reading again never brings a change by itself.
    std::optional<std::vector<Value::Dictionary>> read() override {
        std::vector<Value::Dictionary> list;
        for (int index = 0; index < kEntries; ++index) {
            // Entry 7 carries device 7's address, is a Right part and has capacity 47. Entry 57
            // also maps to 7 and gets the same capacity, but its identifier ends in 39, hex for
            // 57, and matches no device.
            const int device = index % kDevices;
            const bool stranger = index >= kDevices;
            list.push_back(Value::Dictionary{
                {"Accessory Identifier", stranger ? fmt::format("6B1F0A0E-0000-0000-0000-0000000000{:02X}", index)
                                                  : addressText(device)},
                {"Transport Type", "Bluetooth"}, {"Type", "Accessory Source"}, {"Name", "Buds"},
                {"Power Source ID", index}, {"Power Source State", "Battery Power"},
                {"Current Capacity", 40 + device % 50}, {"Max Capacity", 100},
                {"Part Identifier", index % 2 == 0 ? "Left" : "Right"}});
        }
        return list;
    }
};

struct Fixture {
    Fixture() {
        std::filesystem::create_directories(folder);
        for (int index = 0; index < kDevices; ++index) {
            records.push_back(Record{.identifier = fmt::format("DEVICE-{}", index), .name = "Buds",
                                     .address = WexFoundation::WCBluetoothAddress(addressText(index)).dataRepresentation(),
                                     .vendorID = 0x004C, .vendorIDSource = 1, .productID = 0x200E, .isPaired = true,
                                     .connectionState = 2});
        }
        auto options = ClassicPeerAgent::ClassicDeviceDataAggregatorOptions{};
        // The list lives in the fixture and not in the aggregator, which reads and replaces it
        // through these two functions. That way the yardstick can copy the same list.
        options.deviceDataGetter = [this] { return list.value(); };
        options.deviceDataSetter = [this](ClassicPeerAgent::ClassicDeviceDataAggregatorOptions::List devices) {
            list.setValue(std::move(devices));
        };
        // All three callbacks raise one counter, as any of them firing on an unchanged list is a
        // failure.
        options.deviceFound = [this](const Record&) { ++events; };
        options.deviceChanged = [this](const Record&, const Record&) { ++events; };
        options.deviceLost = [this](const Record&) { ++events; };
        // Passed as a plain pointer, like the provider and the defaults elsewhere in this fixture:
        // their owners must outlive the objects that use them.
        options.psObserver = &observer;
        options.queue = queue;
        options.powerSourceApplier = applier;
        // The events function returns an empty optional, so the repository gets no subscription
        // for supply changes.
        options.hidRepo = ClassicPeerAgent::HIDBatteryRepository::over(
            ClassicPeerAgent::WCDovezHIDRepository::create({.supplyRoot = folder / "power_supply",
                 .events = [](const auto&, auto) { return std::optional<WexBase::Cancellable>{}; },
                 .queue = queue}));
        options.profileDatabase = profiles;
        options.backend = std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
        aggregator = ClassicPeerAgent::ClassicDeviceDataAggregator::create(std::move(options));
        // Loads the power-source entries on the provider's own queue before the first update, so
        // the first merge already has them.
        queue.sync([this] { provider.refresh(); });
        // Firmware for device 1 only; the key is its address with dashes in place of colons. It is
        // stored before the updates below, which must take it in while events still do not count.
        defaults->setValue(Value(Value::Dictionary{{"50-00-00-00-00-01", "1A"}}),
                           ClassicPeerAgent::ClassicDeviceProfileDatabase::firmwareVersionsKey);
        update(); // lists every record
        update(); // and fills in the stored firmware version of a known one
        // Lets what the two updates left on the main queue run first. Resetting the counter
        // earlier could count a setup event against the benchmark.
        platform::dispatch::mainQueue().sync([] {});
        events = 0;
    }

    void update() {
        // Hands over the same records each time, so after the setup the aggregator meets a list
        // equal to the one it holds.
        queue.sync([this] { aggregator->updateDevices(records); });
        queue.sync([] {});
    }

    // The process number keeps two runs at the same time out of each other's files.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("classic-merge-bench-{}", static_cast<long>(::getpid()));
    // Members are initialized in declaration order, so the folder and the queue must stay above
    // the members that take them.
    platform::dispatch::DispatchQueue queue{"ClassicDeviceData"};
    WexClassic::AccessoryPowerSourcesProvider provider{std::make_shared<BenchPowerSources>(), queue};
    std::shared_ptr<ClassicPeerAgent::PowerSourceApplier> applier =
        ClassicPeerAgent::PowerSourceApplier::create({.provider = &provider, .queue = queue});
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("bench", folder);
    std::shared_ptr<ClassicPeerAgent::ClassicDeviceProfileDatabase> profiles =
        ClassicPeerAgent::ClassicDeviceProfileDatabase::create(
            {.knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(), .defaults = defaults.get()});
    WexClassic::PSNotificationObserver observer{platform::notify::NotifyCenter::open(folder / "notify"), queue};
    std::vector<Record> records;
    // Holds a pointer to a constant vector: a reader keeps its snapshot while a writer puts a new
    // one in place. It starts with an empty vector and not a null pointer, so it can be
    // dereferenced from the start.
    WexFoundation::ThreadSafe<std::shared_ptr<const std::vector<Record>>> list{std::make_shared<const std::vector<Record>>()};
    // Atomic because the callbacks may raise it on another thread than the one that reads it.
    std::atomic<int> events{0};
    // Declared last, so it is released before the observer, provider and database it was given.
    std::shared_ptr<ClassicPeerAgent::ClassicDeviceDataAggregator> aggregator;
};

Fixture& fixture() {
    static auto* made = [] {
        auto* fixture = new Fixture();
        // atexit() takes a plain function, so its lambda cannot capture and needs a static. As
        // this copy is initialized before the handler is registered, it is destroyed only after
        // the handler has run.
        static const auto folder = fixture->folder;
        std::atexit([] {
            // With an error code, remove_all reports a failure there and does not throw while the
            // process is exiting.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return fixture;
    }();
    return *made;
}

void BM_UnchangedListThroughTheAggregator(benchmark::State& state) {
    auto& bench = fixture();
    for (auto _ : state) bench.update();
    // Brings in events still waiting on the main queue before the counter is read. The counter is
    // cleared only in the fixture, so an event from an earlier round of this benchmark also shows
    // here.
    platform::dispatch::mainQueue().sync([] {});
    if (bench.events.load() != 0) state.SkipWithError("an unchanged list raised events");
}
// Wall time, so that work done on another thread while this one waits counts as well.
BENCHMARK(BM_UnchangedListThroughTheAggregator)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CopyAndCompareTheLists(benchmark::State& state) {
    auto& bench = fixture();
    for (auto _ : state) {
        // Runs on the aggregator's queue, so no merge can replace the list or the entries while
        // they are copied.
        bench.queue.sync([&bench] {
            // Dereferencing copies the vector itself, all 50 records, and not just the shared
            // pointer.
            const auto listed = *bench.list.value();
            const auto fresh = bench.records;
            const auto entries = bench.provider.currentAccessoryData();
            benchmark::DoNotOptimize(entries.data());
            int differing = 0;
            int matching = 0;
            for (std::size_t index = 0; index < fresh.size(); ++index) {
                // 50 records against 100 entries make 5,000 identifier comparisons per pass.
                for (const auto& entry : entries) matching += entry.identifier == fresh[index].identifier ? 1 : 0;
                // Compares by position, which needs the listed records to be at least as many as
                // the fresh ones and in the same order.
                differing += fresh[index] == listed[index] ? 0 : 1;
            }
            // Both counts exist only to keep the comparisons from being optimized away.
            benchmark::DoNotOptimize(differing);
            benchmark::DoNotOptimize(matching);
        });
        bench.queue.sync([] {});
    }
}
BENCHMARK(BM_CopyAndCompareTheLists)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // The yardstick's name comes first: 20 us there and 50 us for the aggregator give 2.5, within
    // the target.
    summary.printRatio("unchanged list merge / copy and compare (target <= 3)", "BM_CopyAndCompareTheLists",
                       "BM_UnchangedListThroughTheAggregator");
})
