/*
 * Turns a list of replay lines into JSON lines on standard output, along one of four roads chosen
 * by the output option. Each road builds its services around a virtual clock that moves only when
 * the road advances it, so a reported time depends on the replay and not on the machine's speed.
 * Except on the plain report road, the loop is the same: advance to the next stop, wait until the
 * queues and the scanner have caught up, print, and only then advance again. Teardown runs in the
 * opposite direction, from the consumers down to the backend and last its clock.
 */
#include "WexCore/tools/ReplayToolRuntime.hpp"

#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"
#include "WexCore/Discovery/ProximityConversions.hpp"
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>
#include <string_view>

namespace le = platform::bluetooth::le;
using nlohmann::ordered_json;

namespace {

void printLine(const ordered_json& line) {
    // The indent of -1 keeps the object on a single line. The replace handler substitutes bytes
    // that are not valid UTF-8, such as a damaged device name, where the default handler would
    // throw and end the replay.
    std::cout << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

// Fractions survive because the duration is converted to double: 1500 ms after the origin gives
// 1.5.
double secondsSince(platform::dispatch::Clock::TimePoint origin, platform::dispatch::Clock::TimePoint time) {
    return std::chrono::duration<double>(time - origin).count();
}

// Needs neither device knowledge nor the LE central, since it prints what the backend delivers.
// The clock is declared before the backend, so it is destroyed after it.
int printReports(std::vector<le::ReplayLine> lines) {
    platform::dispatch::ManualClock clock;
    const auto origin = clock.now();
    le::ReplayCentral replay(std::move(lines), clock);
    // Observing comes before start(), so the first report already has a listener. The returned
    // value stays in a local until the playback is over.
    auto reports = replay.observeAdvertisements([origin](const le::Advertisement& report) {
        ordered_json line;
        // Takes the time stamped on the report itself, not the clock's current time.
        line["t"] = secondsSince(origin, report.receivedAt);
        line["peripheral"] = report.peripheral.uuidString();
        line["address"] = report.address.string();
        line["type"] = platform::bluetooth::rawValue(report.addressType);
        line["rssi"] = report.rssi;
        line["mfg"] = le::hexString(report.manufacturerData);
        // Without a name the key is left out, so a reader can tell a missing name from an empty
        // one.
        if (report.name) line["name"] = *report.name;
        printLine(line);
    });
    replay.start({.acceptFindMy = true, .acceptOtherTypes = true});
    replay.playToEnd(clock);
    return 0;
}

// Every event gets its time and case name; the branches add fields for the cases that carry
// something to show, and any other case prints just those two. The aggregator comes from the
// caller and is handed on to the battery conversion, so one instance serves the whole run.
ordered_json eventLine(double t, const WexCore::BLEScanEvent& event, WexCore::HeadsetStatusAggregator& aggregator) {
    using E = WexCore::BLEScanEvent;
    ordered_json line;
    line["t"] = t;
    line["event"] = event.caseName();
    if (const auto* started = std::get_if<E::ScanStarted>(&event.value)) {
        line["parameters"] = started->parameters.description();
    } else if (const auto* pairing = std::get_if<E::ProximityPairingData>(&event.value)) {
        const auto& advertisement = pairing->advertisement.record;
        line["peripheral"] = pairing->peripheral.identifier.uuidString();
        line["rssi"] = pairing->rawRSSI;
        line["pid"] = advertisement.pid();
        line["status"] = WexCore::headsetStatus(advertisement).debugDescription();
        // The payload layouts differ in which level fields they carry; these answers tell
        // makeBatteries which of them it may read.
        const auto has = [&](WexCore::ProximityPayloadLayout layout) { return pairing->advertisement.has(layout); };
        // Levels from the clear bytes, as if the headset had a charging case.
        ordered_json batteries = ordered_json::array();
        for (const auto& battery : WexCore::makeBatteries(
                 advertisement, has(WexCore::ProximityPayloadLayout::primaryLevel),
                 has(WexCore::ProximityPayloadLayout::budLevels), has(WexCore::ProximityPayloadLayout::allLevels), true,
                 false, pairing->peripheral.identifier.uuidString(), WexCore::BatteryLevelEncoding::clearNibbles,
                 aggregator)) {
            batteries.push_back({{"position", std::string(WexFoundation::description(battery.position()))},
                                 {"level", battery.level()},
                                 {"charging", battery.isCharging()}});
        }
        line["batteries"] = batteries;
        line["mfg"] = le::hexString(pairing->advertisement.bytes);
    } else if (const auto* smartCase = std::get_if<E::ChargingCaseFindMy>(&event.value)) {
        line["case"] = smartCase->chargingCase.description();
    } else if (const auto* peers = std::get_if<E::FindMyPeers>(&event.value)) {
        // Prints the number of peers, not the peers themselves.
        line["peers"] = peers->peers.size();
    } else if (const auto* other = std::get_if<E::DovezAdvertisement>(&event.value)) {
        line["peripheral"] = other->peripheralID.uuidString();
        line["rssi"] = other->rssi;
        line["mfg"] = le::hexString(other->mfgData);
    }
    return line;
}

using Knowledge = std::shared_ptr<WexFoundation::DeviceKnowledgeManager>;

// The replay backend, the pairing identities (the replay's paired devices
// answer identity requests; no classic service) and the LE central, on one
// virtual clock.
struct ReplayRoad {
    // Members are initialised in declaration order, so the clock exists before anything that takes
    // its address. The directory pointer shares ownership with the backend: whoever holds the
    // directory keeps the whole backend alive. The central is given this->knowledge because the
    // parameter of the same name has already been moved from.
    ReplayRoad(std::vector<le::ReplayLine> lines, Knowledge knowledge)
        : knowledge(std::move(knowledge)), replay(std::make_shared<le::ReplayCentral>(std::move(lines), clock)),
          identities(WexCore::PairingIdentitiesManager::make(
              nullptr, {.classicClient = std::make_shared<WexCore::DisconnectedClassicDeviceClient>(),
                        .directory = std::shared_ptr<platform::bluetooth::PairedDeviceDirectory>(replay, &replay->directory()),
                        .clock = &clock})),
          central(WexCore::CoreBluetoothBLECentral::make(
              identities, replay, {.clock = &clock, .lowPowerMode = false, .knowledge = this->knowledge})) {}
    // The backend must be gone before its clock. The central's end waits for
    // its identity-manager tasks, and invalidate() then leaves no work of the
    // identities behind, so nothing else holds them (and, through their
    // directory, the backend) by the end; the bounded wait is a safety net.
    ~ReplayRoad() {
        // A weak reference lets the destructor see whether others still hold the backend after its
        // own reference is dropped.
        const std::weak_ptr<le::ReplayCentral> backend = replay;
        central.reset();
        identities->invalidate();
        identities.reset();
        replay.reset();
        // Measured in real time, because the virtual clock stands still here and a deadline on it
        // would never come.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (!backend.expired()) std::cerr << "wexlo-le-replay: waiting for the replay backend to go\n";
        while (!backend.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The services hold the address of this object's clock, which a copy would not share.
    ReplayRoad(const ReplayRoad&) = delete;
    ReplayRoad& operator=(const ReplayRoad&) = delete;

    // Declared first, so destroyed last, after the members that were given it.
    platform::dispatch::ManualClock clock;
    // The zero point for each printed time, read before any service can advance the clock.
    const platform::dispatch::Clock::TimePoint origin = clock.now();
    const Knowledge knowledge;
    std::shared_ptr<le::ReplayCentral> replay;
    std::shared_ptr<WexCore::PairingIdentitiesManager> identities;
    std::shared_ptr<WexCore::CoreBluetoothBLECentral> central;
    WexCore::HeadsetStatusAggregator aggregator{clock};
};

// Plays the file through the central alone. The clock stops at each line's time and the events are
// drained there, so an event is printed with the time of the line that led to it.
int printEvents(std::vector<le::ReplayLine> lines, Knowledge knowledge) {
    ReplayRoad road(std::move(lines), std::move(knowledge));
    auto events = road.central->scan();
    const auto flush = [&] {
        // tryNext() does not wait, so the central's queued work has to finish first; otherwise a
        // late event would be printed at a later stop with the wrong time.
        road.central->waitForQueuedWork();
        while (auto event = events.tryNext()) {
            printLine(eventLine(secondsSince(road.origin, road.clock.now()), *event, road.aggregator));
        }
    };
    // Prints what starting the scan produced, before the file begins to play.
    flush();
    road.replay->begin();
    flush();
    while (const auto next = road.replay->nextLineTime()) {
        // advance() takes a distance, not a time: at 2 s with the next line at 5 s it moves by 3
        // s.
        road.clock.advance(*next - road.clock.now());
        flush();
    }
    road.central->stopScan();
    flush();
    return 0;
}

// The pairing observer of a replay: pairings come from the file's directory.
class ReplayPairingObserver final : public WexCore::BLEDevicePairingObserver {
public:
    // The handler is dropped, so this observer never reports a pairing.
    void activate(std::function<void(const WexClassic::BluetoothClassicDevice&)>) override {}
    void invalidate() override {}
};

// Adds the device scanner behind the central. Its handlers only collect lines; this function
// prints them after each stop of the clock, once everything up to that time has been handled.
int printScannerReports(std::vector<le::ReplayLine> lines, Knowledge knowledge) {
    ReplayRoad road(std::move(lines), std::move(knowledge));
    const auto settings = WexCore::BLEProximityEngineSettings::defaultValue();
    // The scanner gets the road's own clock and aggregator, so its loss timing follows the same
    // virtual time as the replay.
    auto scanner = WexCore::ModernBLEDeviceScanner::make(settings, road.central, std::make_shared<ReplayPairingObserver>(),
                                                         nullptr,
                                                         {.clock = &road.clock,
                                                          .aggregator = &road.aggregator,
                                                          .lowPowerMode = [] { return false; },
                                                          // A replay sends no telemetry.
                                                          .sendTelemetry = [](const auto&) {},
                                                          .knowledge = road.knowledge});
    // Reports arrive on the main queue; each is stamped with the virtual time.
    struct Pending {
        // The handlers append on the main queue while print() reads from the function's own
        // thread.
        WexBase::UnfairLock lock;
        std::vector<ordered_json> lines WEX_GUARDED_BY(lock);
    } pending;
    // The time is read when the handler runs, so the clock must not move before flush() has
    // drained the main queue. The JSON is built before the lock is taken, which keeps the locked
    // part to one append.
    const auto report = [&](const char* kind, const WexFoundation::Device& device) {
        ordered_json line;
        line["t"] = secondsSince(road.origin, road.clock.now());
        line["event"] = kind;
        // Parsed back from text so that the device nests as an object instead of an escaped
        // string.
        line["device"] = ordered_json::parse(WexFoundation::Coding::toJSON(device));
        WexBase::UnfairLockGuard lock(pending.lock);
        pending.lines.push_back(std::move(line));
    };
    scanner->setDeviceFound([&](const WexFoundation::Device& device) { report("found", device); });
    scanner->setDeviceChanged([&](const WexFoundation::Device&, const WexFoundation::Device& device,
                                  const WexCore::DeviceChanges&) { report("changed", device); });
    scanner->setDeviceLost([&](const WexFoundation::Device& device) { report("lost", device); });

    const auto print = [&] {
        WexBase::UnfairLockGuard lock(pending.lock);
        for (const auto& line : pending.lines) printLine(line);
        pending.lines.clear();
    };
    const auto flush = [&] {
        // Work follows the order central, scanner, main queue. The wait on the central comes first
        // so that its sent count covers the queued work, and the scanner is then awaited up to
        // that count. A second round picks up work that the first one's later steps handed back to
        // an earlier stage.
        for (int round = 0; round < 2; ++round) {
            road.central->waitForQueuedWork();
            if (!scanner->waitForHandledScanEvents(road.central->sentEventCount(), std::chrono::seconds(30)))
                std::cerr << "wexlo-le-replay: the scanner fell 30 s behind; later reports may carry later times\n";
            // The empty block returns once the blocks queued on the main queue before it have run,
            // reports included.
            platform::dispatch::waitOnMain([] {});
        }
        print();
    };
    // The clock stops at every line and every tick of the loss timer, so each
    // report carries the time it was made at.
    const auto tick = std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
        std::chrono::duration<double>(settings.deviceTimeoutDuringNormalScan));
    auto nextTick = road.clock.now() + tick;
    // With a tick of 10 s, going from 8 s to 25 s stops at 10, 20 and 25 s and leaves the next
    // tick at 30 s.
    const auto advanceTo = [&](platform::dispatch::Clock::TimePoint target) {
        while (road.clock.now() < target) {
            const auto step = std::min(target, nextTick);
            road.clock.advance(step - road.clock.now());
            // Also needed when the target falls exactly on a tick: a tick left at the current time
            // would make the next step zero long, and the loop would never get past it.
            if (step == nextTick) nextTick += tick;
            flush();
        }
    };
    scanner->activate();
    flush();
    // Playing begins after the scanner is active and its start-up work is drained, so it is
    // listening when the first line comes.
    road.replay->begin();
    flush();
    while (const auto next = road.replay->nextLineTime()) advanceTo(*next);
    // A span of two ticks holds two timer stops wherever it starts. With a 10 s tick and the last
    // line at 12 s, it runs to 32 s and stops at 20 and 30 s; at 20 s the device has been silent
    // for just 8 s.
    advanceTo(road.clock.now() + 2 * tick);
    // The handlers refer to locals of this function, so the scanner is ended and the queues
    // drained before those go. The last print() then writes reports that arrived during the
    // shutdown.
    scanner->invalidate();
    road.central->waitForQueuedWork();
    platform::dispatch::waitOnMain([] {});
    print();
    return 0;
}

// Builds the line for one feed event. Optional parts, such as the source and the changes, are left
// out when absent.
ordered_json feedEventLine(double t, const WexCore::HeadsetDeviceFeed::DeviceEvent& event) {
    using E = WexCore::HeadsetDeviceFeed::DeviceEvent;
    const auto device = [](const WexFoundation::Device& value) {
        return ordered_json::parse(WexFoundation::Coding::toJSON(value));
    };
    ordered_json line;
    line["t"] = t;
    line["event"] = event.caseName();
    if (const auto* found = std::get_if<E::Found>(&event.value)) {
        if (found->source) line["source"] = WexCore::description(*found->source);
        line["device"] = device(found->device);
    } else if (const auto* changed = std::get_if<E::Changed>(&event.value)) {
        if (changed->changes && changed->changes->headsetScanSource) {
            line["source"] = WexCore::description(*changed->changes->headsetScanSource);
        }
        if (changed->changes) line["changes"] = changed->changes->description();
        line["previous"] = device(changed->previous);
        line["device"] = device(changed->current);
    } else {
        // Treats whatever is neither found nor changed as lost; std::get throws if a further case
        // is ever added to the event.
        line["device"] = device(std::get<E::Lost>(event.value).device);
    }
    return line;
}

// Does not use ReplayRoad, because the feed owns its central and scanner. Clock and aggregator are
// declared before the backend and the feed, and so outlive them.
int printFeedEvents(std::vector<le::ReplayLine> lines, Knowledge knowledge) {
    platform::dispatch::ManualClock clock;
    const auto origin = clock.now();
    WexCore::HeadsetStatusAggregator aggregator(clock);
    auto replay = std::make_shared<le::ReplayCentral>(std::move(lines), clock);
    const auto settings = WexCore::BLEProximityEngineSettings::defaultValue();
    // No classic service on a replay, and no telemetry.
    auto feed = WexCore::HeadsetDeviceFeed::make(settings, std::make_shared<WexCore::EmptyDeviceRegistry>(),
                                                 WexCore::HeadsetDeviceFeed::replayOptions(replay, clock, aggregator,
                                                                                           std::move(knowledge)));
    // The event stream is taken before the feed starts, so events from the start-up are printed
    // too.
    auto events = feed->events();
    const auto flush = [&] {
        for (int round = 0; round < 2; ++round) {
            feed->central()->waitForQueuedWork();
            if (!feed->leScanner()->waitForHandledScanEvents(feed->central()->sentEventCount(), std::chrono::seconds(30))) {
                std::fputs("the scanner did not handle every event in time; the output is incomplete\n", stderr);
            }
            platform::dispatch::waitOnMain([] {});
        }
        while (auto event = events.tryNext()) printLine(feedEventLine(secondsSince(origin, clock.now()), *event));
    };
    // As --scanner: the clock stops at every line and every loss tick.
    const auto tick = std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
        std::chrono::duration<double>(settings.deviceTimeoutDuringNormalScan));
    auto nextTick = clock.now() + tick;
    const auto advanceTo = [&](platform::dispatch::Clock::TimePoint target) {
        while (clock.now() < target) {
            const auto step = std::min(target, nextTick);
            clock.advance(step - clock.now());
            if (step == nextTick) nextTick += tick;
            flush();
        }
    };
    // Starting, stopping and releasing the feed all happen on the main queue, and each call waits
    // until its block is done.
    platform::dispatch::waitOnMain([&] { feed->start(); });
    flush();
    replay->begin();
    flush();
    while (const auto next = replay->nextLineTime()) advanceTo(*next);
    advanceTo(clock.now() + 2 * tick);
    // The stopped scanner handles no more scan events: only the queues drain.
    platform::dispatch::waitOnMain([&] { feed->stop(); });
    // Lets events already under way reach the stream before the last drain below.
    feed->central()->waitForQueuedWork();
    platform::dispatch::waitOnMain([] {});
    while (auto event = events.tryNext()) printLine(feedEventLine(secondsSince(origin, clock.now()), *event));
    // The feed (and the LE road it owns) ends before the backend and its clock.
    const std::weak_ptr<le::ReplayCentral> backend = replay;
    platform::dispatch::waitOnMain([&] { feed.reset(); });
    // Drops this function's own reference; the loop below then waits, for at most 10 s of real
    // time, for any other holder to let go.
    replay.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!backend.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

} // namespace

namespace WexCore {

// The header's declaration order matters here: the knowledge is created before it is installed as
// the shared instance, and both come after the threads.
ReplayToolRuntime::ReplayToolRuntime(Options options)
    : output_(options.output), lines_(std::move(options.lines)),
      knowledge_(WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider())),
      installedKnowledge_(WexFoundation::DeviceKnowledgeManager::sharedInstance().install(knowledge_)) {
    WexFoundation::DeviceKnowledgeManager::catalogueMobileDeviceClasses();
}

ReplayToolRuntime::~ReplayToolRuntime() { stop(); }

// Moves the lines out, so a second call would have nothing to play. Must come before stop(), which
// releases the knowledge that three of the roads are given.
int ReplayToolRuntime::run() {
    switch (output_) {
    case Output::reports: return printReports(std::move(lines_));
    case Output::events: return printEvents(std::move(lines_), knowledge_);
    case Output::scannerReports: return printScannerReports(std::move(lines_), knowledge_);
    case Output::feedEvents: return printFeedEvents(std::move(lines_), knowledge_);
    }
    // Reached only if the output holds a value outside the four enumerators.
    return 2;
}

// The installation goes first, so the process no longer points to this knowledge when the
// reference to it is dropped. The threads stop last, since releasing the knowledge may still need
// them.
void ReplayToolRuntime::stop() {
    installedKnowledge_.reset();
    knowledge_.reset();
    threads_.stop();
}

} // namespace WexCore
