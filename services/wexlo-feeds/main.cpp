// wexlo-feeds [--replay FILE]: hosts the headset feed (BlueZ, or a replay
// file played on a virtual clock), the mobile device feed (through the
// mobile-device service) and, once BlueZ is on the system bus, the classic
// accessory client (through the classic service, ClassicPeerAgent); serves
// them under the helper's name (DeviceFeedsService) and prints each event on
// standard output as one JSON line {"t", "feed", "event", "device"}. Standard
// error says, at start and on each change, what each source is doing.
//
// wexlo-feeds --watch: a client in another process printing the same lines
// (the devices present when it subscribes come first, as "present").
//
// Ends with status 0 on SIGINT or SIGTERM.

#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/Discovery/HeadsetStatusAggregator.hpp"
#include "WexCore/Feeds/BluetoothClassicClientAdapters.hpp"
#include "WexCore/Feeds/BluetoothHIDClient.hpp"
#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexCore/Feeds/MobileDeviceFeed.hpp"
#include "services/wexlo-feeds/FeedsStatusLines.hpp"

#include "WexIMD/Source/Runner/IMDSystemBUID.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/Rfkill.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/ExitRequest.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <nlohmann/json.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace le = platform::bluetooth::le;
using nlohmann::ordered_json;
using WexCore::DeviceEventKind;
using WexCore::DeviceFeedEvent;
using WexCore::DeviceFeedKind;

namespace {

WexBase::UnfairLock outputLock;
const auto startTime = std::chrono::steady_clock::now();

void printEvent(const char* event, DeviceFeedKind feed, const WexFoundation::Device& device) {
    ordered_json line;
    line["t"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    line["feed"] = WexCore::name(feed);
    line["event"] = event;
    line["device"] = ordered_json::parse(WexFoundation::Coding::toJSON(device));
    const auto text = line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    WexBase::UnfairLockGuard guard(outputLock);
    std::cout << text << std::endl;
}

void printEvent(const DeviceFeedEvent& event) {
    printEvent(std::string(WexCore::name(event.event)).c_str(), event.feed, event.device());
}

// One write per line: the process's log lines go to standard error from
// other threads, and pieces written apart would interleave with them.
void say(const std::string& line) {
    const std::string text = "wexlo-feeds: " + line + "\n";
    WexBase::UnfairLockGuard guard(outputLock);
    std::size_t written = 0;
    while (written < text.size()) {
        const auto count = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

// SIGINT and SIGTERM end the process at once, also while it is still
// reaching its services (the bus may take seconds to start them): after any
// line being written, with status 0; its threads and shared objects go with it.
[[noreturn]] void endOnSignal(int) {
    WexBase::UnfairLockGuard guard(outputLock);
    std::cout.flush();
    std::_Exit(0);
}

DeviceFeedEvent headsetFeedEvent(const WexCore::HeadsetDeviceFeed::DeviceEvent& event) {
    using E = WexCore::HeadsetDeviceFeed::DeviceEvent;
    if (const auto* found = std::get_if<E::Found>(&event.value)) {
        return {.feed = DeviceFeedKind::headset, .event = DeviceEventKind::found, .devices = {found->device},
                .source = found->source};
    }
    if (const auto* changed = std::get_if<E::Changed>(&event.value)) {
        return {.feed = DeviceFeedKind::headset, .event = DeviceEventKind::changed,
                .devices = {changed->previous, changed->current}, .changes = changed->changes};
    }
    return {.feed = DeviceFeedKind::headset, .event = DeviceEventKind::lost,
            .devices = {std::get<E::Lost>(event.value).device}};
}

DeviceFeedEvent mobileFeedEvent(const WexCore::MobileDeviceFeed::DeviceEvent& event) {
    using E = WexCore::MobileDeviceFeed::DeviceEvent;
    if (const auto* found = std::get_if<E::Found>(&event.value)) {
        return {.feed = DeviceFeedKind::mobile, .event = DeviceEventKind::found, .devices = {found->device}};
    }
    if (const auto* changed = std::get_if<E::Changed>(&event.value)) {
        return {.feed = DeviceFeedKind::mobile, .event = DeviceEventKind::changed,
                .devices = {changed->previous, changed->current}};
    }
    return {.feed = DeviceFeedKind::mobile, .event = DeviceEventKind::lost, .devices = {std::get<E::Lost>(event.value).device}};
}

// Whether the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) takes a connection.
bool systemBusAnswers() {
    try {
        auto connection = sdbus::createSystemBusConnection();
        return true;
    } catch (const sdbus::Error&) {
        return false;
    }
}

// The Bluetooth line for a central state, with what BlueZ and rfkill say
// when the central does not scan.
std::string bluetoothLine(le::CentralState state, std::shared_ptr<platform::bluetooth::BluezObjectManager>& bluez) {
    FeedsStatus::BluetoothFacts facts{.state = state};
    if (state == le::CentralState::poweredOff) facts.blocked = platform::bluetooth::isBluetoothBlocked();
    if (state == le::CentralState::unsupported) {
        try {
            if (!bluez) bluez = platform::bluetooth::BluezObjectManager::connect();
            (void)bluez->waitUntilCurrent(std::chrono::seconds(2));
            facts.bluez = bluez->status();
            facts.adapters = bluez->adapters().size();
        } catch (const std::exception&) {
            // No system bus after all: the state says enough.
        }
    }
    return FeedsStatus::bluetoothStatusLine(facts);
}

// Says the phones' line at start and whenever it changes: the preference,
// whether usbmuxd answers (asked again every few seconds: it starts when a
// phone is plugged in) and how many devices the mobile feed reports.
class PhoneStatus {
public:
    // Says the first line and follows changes from then on; once only.
    void start(bool enabled) {
        {
            WexBase::UnfairLockGuard guard(lock_);
            enabled_ = enabled;
        }
        std::thread([this] { run(); }).detach();
    }
    void found(const std::string& id) {
        WexBase::UnfairLockGuard guard(lock_);
        attached_.insert(id);
        changed_.notify_one();
    }
    void lost(const std::string& id) {
        WexBase::UnfairLockGuard guard(lock_);
        attached_.erase(id);
        changed_.notify_one();
    }

private:
    void run() {
        std::string last;
        while (true) {
            FeedsStatus::PhoneFacts facts;
            {
                WexBase::UnfairLockGuard guard(lock_);
                facts.enabled = enabled_;
                facts.attached = attached_.size();
            }
            facts.usbmuxdAnswers = facts.enabled && WexIMD::IMDCopySystemBUID().has_value();
            const auto line = FeedsStatus::phonesStatusLine(facts);
            if (line != last) say(line);
            last = line;
            if (!facts.enabled) return;
            WexBase::UnfairUniqueLock lock(lock_);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (attached_.size() == facts.attached &&
                   changed_.wait_until(lock, deadline) != std::cv_status::timeout) {
            }
        }
    }

    WexBase::UnfairLock lock_;
    std::condition_variable_any changed_;
    bool enabled_ WEX_GUARDED_BY(lock_) = true;
    std::set<std::string> attached_ WEX_GUARDED_BY(lock_);
};

// Says the accessories' line at start and whenever BlueZ comes or goes, and
// starts the accessory client on the main queue the first time BlueZ is
// there: the classic service it talks to reads BlueZ, and follows BlueZ's
// restarts itself from then on.
class AccessoryStatus {
public:
    // Once only; `startAccessories` runs at most once, on the main queue.
    // Without a system bus it says so and starts nothing.
    void start(std::function<void()> startAccessories) {
        try {
            bluez_ = platform::bluetooth::BluezObjectManager::connect();
        } catch (const std::exception&) {
            say(FeedsStatus::accessoriesStatusLine({.systemBus = false}));
            return;
        }
        {
            WexBase::UnfairLockGuard guard(lock_);
            startAccessories_ = std::move(startAccessories);
        }
        token_ = bluez_->observe([this](const platform::bluetooth::BluezEvent& event) {
            if (event.kind == platform::bluetooth::BluezEvent::Kind::serviceChanged) update();
        });
        (void)bluez_->waitUntilCurrent(std::chrono::seconds(2));
        update();
    }

private:
    void update() {
        const auto status = bluez_->status();
        const auto line = FeedsStatus::accessoriesStatusLine({.bluez = status});
        std::function<void()> startNow;
        bool changed = false;
        {
            WexBase::UnfairLockGuard guard(lock_);
            changed = line != last_;
            last_ = line;
            if (status == platform::bluetooth::ServiceStatus::present) startNow = std::exchange(startAccessories_, nullptr);
        }
        if (changed) say(line);
        if (startNow) platform::dispatch::postToMain(std::move(startNow));
    }

    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez_;
    WexBase::Cancellable token_;
    WexBase::UnfairLock lock_;
    std::string last_ WEX_GUARDED_BY(lock_);
    std::function<void()> startAccessories_ WEX_GUARDED_BY(lock_);
};

int watch() {
    // SIGINT and SIGTERM end the process (status 0); blocked in every thread started after.
    platform::posix::ExitRequest exitRequest({SIGINT, SIGTERM});
    exitRequest.watch(endOnSignal);
    WexCore::DeviceFeedsClient client({});
    auto events = client.events();
    std::thread([&events] {
        while (const auto update = events.next()) {
            if (const auto* snapshot = std::get_if<WexCore::DeviceFeedsClient::Snapshot>(&*update)) {
                for (const auto& entry : snapshot->devices) printEvent("present", entry.feed, entry.device);
            } else {
                printEvent(std::get<DeviceFeedEvent>(*update));
            }
        }
    }).detach();
    const int status = exitRequest.wait();
    // The reading thread still holds the stream: end without unwinding.
    std::cout.flush();
    std::_Exit(status);
}

int host(const std::optional<std::string>& replayPath) {
    std::vector<le::ReplayLine> replayLines;
    if (replayPath) {
        std::ifstream file(*replayPath);
        if (!file) {
            std::cerr << "wexlo-feeds: cannot open " << *replayPath << "\n";
            return 2;
        }
        try {
            replayLines = le::parseReplay(file, *replayPath);
        } catch (const le::ReplayFormatError& error) {
            std::cerr << "wexlo-feeds: " << error.errorDescription() << "\n";
            return 2;
        }
    }
    // SIGINT and SIGTERM end the process (status 0); blocked in every thread started after.
    platform::posix::ExitRequest exitRequest({SIGINT, SIGTERM});
    exitRequest.watch(endOnSignal);

    auto& controller = WexIMDClient::MobileDevicesController::shared();
    WexCore::DeviceFeedsService service({
        .mobileStateSnapshot = [&controller] {
            return platform::dispatch::waitOnMain([&controller] { return controller.stateSnapshot(); });
        },
        .mobileServiceEndpoint = [&controller](WexCore::DeviceFeedsService::EndpointCompletion done) {
            controller.getServiceEndpoint([done](auto endpoint, auto error) {
                done(endpoint, error ? std::optional<std::string>("The mobile-device service gave no endpoint.")
                                     : std::nullopt);
            });
        },
    });
    try {
        service.resume();
    } catch (const std::exception& error) {
        std::cerr << "wexlo-feeds: cannot serve the device feeds: " << error.what() << "\n";
        return 1;
    }
    const auto publish = [&service](const DeviceFeedEvent& event) {
        service.publish(event);
        printEvent(event);
    };

    const bool systemBus = systemBusAnswers();

    // The headset feed: a replay on a virtual clock, or BlueZ.
    platform::dispatch::ManualClock replayClock;
    WexCore::HeadsetStatusAggregator aggregator(replayClock);
    std::shared_ptr<le::ReplayCentral> replay;
    std::shared_ptr<WexCore::HeadsetDeviceFeed> headsets;
    const auto settings = WexCore::BLEProximityEngineSettings::defaultValue();
    if (replayPath) {
        replay = std::make_shared<le::ReplayCentral>(std::move(replayLines), replayClock);
        headsets = WexCore::HeadsetDeviceFeed::make(settings, std::make_shared<WexCore::EmptyDeviceRegistry>(),
                                                    WexCore::HeadsetDeviceFeed::replayOptions(replay, replayClock, aggregator));
        say("Bluetooth: replaying " + *replayPath + " (no adapter used)");
    } else if (!systemBus) {
        say(FeedsStatus::bluetoothStatusLine({.systemBus = false}));
    } else {
        headsets = WexCore::HeadsetDeviceFeed::make(settings, std::make_shared<WexCore::EmptyDeviceRegistry>());
        std::thread([states = headsets->central()->state()]() mutable {
            std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez;
            std::string last;
            while (const auto state = states.next()) {
                const auto line = bluetoothLine(*state, bluez);
                if (line != last) say(line);
                last = line;
            }
        }).detach();
    }
    if (headsets) {
        std::thread([events = headsets->events(), publish]() mutable {
            while (const auto event = events.next()) publish(headsetFeedEvent(*event));
        }).detach();
        platform::dispatch::waitOnMain([&] { headsets->start(); });
    }
    if (replay) {
        // Plays the file to its last line; the devices then stay.
        std::thread([replay, headsets, &replayClock] {
            replay->begin();
            while (const auto next = replay->nextLineTime()) {
                headsets->central()->waitForQueuedWork();
                platform::dispatch::waitOnMain([] {});
                replayClock.advance(*next - replayClock.now());
            }
            headsets->central()->waitForQueuedWork();
        }).detach();
    }

    // Phones, iPads and Watches through the mobile-device service.
    auto& mobile = WexCore::MobileDeviceFeed::shared();
    // Lives until the process ends (_Exit): its threads hold it by reference.
    static PhoneStatus phones;
    std::thread([events = mobile.events(), publish]() mutable {
        while (const auto event = events.next()) {
            const auto feedEvent = mobileFeedEvent(*event);
            publish(feedEvent);
            if (feedEvent.event == DeviceEventKind::found) phones.found(feedEvent.device().id);
            if (feedEvent.event == DeviceEventKind::lost) phones.lost(feedEvent.device().id);
        }
    }).detach();
    phones.start(platform::dispatch::waitOnMain([&] {
        mobile.activate(WexIMDClient::MobileDevicesControllerConfiguration::defaultValue());
        return mobile.activated();
    }));

    // Accessories through the classic service, which the session bus starts
    // on the first request.
    WexCore::installSharedClassicDeviceClient();
    auto& accessories = WexCore::BluetoothHIDClient::shared();
    accessories.setDeviceFound([publish](const auto& device) {
        publish({.feed = DeviceFeedKind::accessory, .event = DeviceEventKind::found, .devices = {device}});
    });
    accessories.setDeviceChanged([publish](const auto& previous, const auto& device) {
        publish({.feed = DeviceFeedKind::accessory, .event = DeviceEventKind::changed, .devices = {previous, device}});
    });
    accessories.setDeviceLost([publish](const auto& device) {
        publish({.feed = DeviceFeedKind::accessory, .event = DeviceEventKind::lost, .devices = {device}});
    });
    // Lives until the process ends (_Exit): the bus thread calls it.
    static AccessoryStatus accessoryStatus;
    accessoryStatus.start([&accessories] { accessories.start(); });

    const int status = exitRequest.wait();
    // Ends promptly: the process's threads and shared objects go with it.
    std::cout.flush();
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "--watch") return watch();
    if (arguments.empty()) return host(std::nullopt);
    if (arguments.size() == 2 && arguments[0] == "--replay") return host(arguments[1]);
    std::cerr << "usage: wexlo-feeds [--replay FILE | --watch]\n";
    return 2;
}
