#pragma once

// Helpers of the scanner tests: a scripted LE central, a recording pairing
// observer, a registry of charging-case links, the scanner's reports as they
// reach the main queue, a headset catalogue, and a run of wexlo-le-replay.

#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"

#include "DiscoveryTestSupport.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "platform/defaults/Defaults.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace WexCoreTesting {

// Headset 0x200E ("ZorPods Pro", with a case whose smart case is 0x2024),
// headset 0x2019 (Pento-capable, no smart case) and the smart case 0x2024.
inline std::shared_ptr<WexFoundation::InMemoryDeviceKnowledgeManager> scannerKnowledge() {
    WexFoundation::DeviceCharacteristicsMap map;
    WexFoundation::HeadsetProperties pro;
    pro.marketingName = "ZorPods Pro";
    pro.hasChargingCase = true;
    pro.productID = 0x200E;
    pro.chargingCaseProductID = 0x2024;
    map.headsets["Device1,8206"] = pro;
    WexFoundation::HeadsetProperties pento;
    pento.marketingName = "ZorPods 4";
    pento.hasChargingCase = true;
    pento.productID = 0x2019;
    pento.supportsPento = true;
    map.headsets["Device1,8217"] = pento;
    map.chargingCases[std::to_string(0x2024)] = {0x2024, 0x200E, "ZorPods Pro Case", false};
    auto knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
    knowledge->setMap(map);
    return knowledge;
}

// A central whose events the test sends. Identity answers come from
// `identities` (by peripheral); with `holdIdentity` set, each identity call
// waits until the test releases it.
class ScriptedCentral final : public WexCore::BLECentral {
public:
    std::map<WexBase::UUID, WexCore::DevicePairingInfo> identities;
    WexTesting::Inbox<std::string> calls;
    std::atomic<bool> holdIdentity{false};

    WexFoundation::AsyncStream<platform::bluetooth::le::CentralState> state() override {
        return WexFoundation::AsyncStream<platform::bluetooth::le::CentralState>::make().first;
    }
    WexFoundation::AsyncStream<WexCore::BLEScanEvent> scan() override {
        auto made = WexFoundation::AsyncStream<WexCore::BLEScanEvent>::make();
        std::lock_guard lock(mutex_);
        feeds_.push_back(made.second);
        calls.push("scan");
        return std::move(made.first);
    }
    void update(const std::function<void(WexCore::BLEScanParameters&)>& edit) override {
        std::lock_guard lock(mutex_);
        edit(parameters_);
    }
    void stopScan() override { calls.push("stopScan"); }
    std::optional<WexCore::DevicePairingInfo> identity(const WexCore::BLEIdentityRequest& request) override {
        calls.push("identity");
        if (holdIdentity.load()) {
            std::unique_lock lock(mutex_);
            ++heldIdentityCalls_;
            changed_.notify_all();
            // A release that never comes ends the hold after the bound.
            if (changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_ > 0; })) --released_;
        }
        std::lock_guard lock(mutex_);
        const auto found = identities.find(request.peripheral.identifier);
        if (found == identities.end()) return std::nullopt;
        return found->second;
    }
    void invalidateCachedIdentities() override {}
    void invalidateCachedIdentity(const WexBase::UUID&) override { calls.push("invalidateOne"); }

    // Sends to every stream; returns how many events have been sent.
    std::uint64_t send(const WexCore::BLEScanEvent& event) {
        std::vector<WexFoundation::AsyncStream<WexCore::BLEScanEvent>::Feed> feeds;
        {
            std::lock_guard lock(mutex_);
            feeds = feeds_;
        }
        const auto count = ++sent_;
        for (const auto& feed : feeds) feed.yield(event);
        return count;
    }
    std::uint64_t sent() const { return sent_.load(); }
    WexCore::BLEScanParameters parameters() {
        std::lock_guard lock(mutex_);
        return parameters_;
    }
    // Waits until an identity call is held.
    bool waitForHeldIdentity() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return heldIdentityCalls_ > 0; });
    }
    void releaseIdentity() {
        std::lock_guard lock(mutex_);
        --heldIdentityCalls_;
        ++released_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WexFoundation::AsyncStream<WexCore::BLEScanEvent>::Feed> feeds_;
    WexCore::BLEScanParameters parameters_;
    std::atomic<std::uint64_t> sent_{0};
    int heldIdentityCalls_ = 0;
    int released_ = 0;
};

class RecordingPairingObserver final : public WexCore::BLEDevicePairingObserver {
public:
    WexTesting::Inbox<std::string> calls;
    void activate(std::function<void(const WexClassic::BluetoothClassicDevice&)> callback) override {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
        calls.push("activate");
    }
    void invalidate() override {
        std::lock_guard lock(mutex_);
        callback_ = nullptr;
        calls.push("invalidate");
    }
    // Tells the scanner a device was paired, as the classic client would.
    void devicePaired() {
        std::function<void(const WexClassic::BluetoothClassicDevice&)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
        }
        if (callback) callback(WexClassic::BluetoothClassicDevice{});
    }

private:
    std::mutex mutex_;
    std::function<void(const WexClassic::BluetoothClassicDevice&)> callback_;
};

// Charging-case links and a few descriptions.
class CaseLinkRegistry final : public WexFoundation::DeviceDescriptionsStorage {
public:
    std::vector<WexFoundation::DeviceDescription> devices() const override {
        std::lock_guard lock(mutex_);
        return descriptions_;
    }
    std::optional<WexFoundation::DeviceDescription> fetch(const std::string& id,
                                                          const std::optional<WexBase::Data>&) const override {
        std::lock_guard lock(mutex_);
        for (const auto& description : descriptions_)
            if (description.id == id) return description;
        return std::nullopt;
    }
    std::map<WexBase::UUID, WexBase::UUID> knownChargingCaseIDByDeviceID() const override {
        std::lock_guard lock(mutex_);
        return caseByDevice_;
    }
    std::map<WexBase::UUID, WexBase::UUID> deviceIDByKnownChargingCaseID() const override {
        std::lock_guard lock(mutex_);
        return deviceByCase_;
    }
    void registerChargingCase(const WexBase::UUID& caseID, const WexBase::UUID& deviceID) override {
        std::lock_guard lock(mutex_);
        caseByDevice_[deviceID] = caseID;
        deviceByCase_[caseID] = deviceID;
        ++registrations;
    }
    void add(WexFoundation::DeviceDescription description) {
        std::lock_guard lock(mutex_);
        descriptions_.push_back(std::move(description));
    }
    int registrations = 0;

private:
    mutable std::mutex mutex_;
    std::vector<WexFoundation::DeviceDescription> descriptions_;
    std::map<WexBase::UUID, WexBase::UUID> caseByDevice_;
    std::map<WexBase::UUID, WexBase::UUID> deviceByCase_;
};

// Waits (bounded) until the last owner elsewhere, such as a task still on
// the task pool, has let the object go: a replay backend must be gone before
// the clock it reads.
template <class T>
bool waitUntilReleased(std::weak_ptr<T> object, std::chrono::seconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!object.expired()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One report of the scanner, as it reached the main queue.
struct ScannerReport {
    std::string kind;  // "found", "changed", "lost"
    WexFoundation::Device device;
    std::optional<WexFoundation::Device> old{};
    WexCore::DeviceChanges changes{};
    bool onMainQueue = false;
};

inline void recordScannerReports(WexCore::ModernBLEDeviceScanner& scanner, WexTesting::Inbox<ScannerReport>& inbox) {
    const auto onMain = [] { return platform::dispatch::mainQueue().isCurrent(); };
    scanner.setDeviceFound([&inbox, onMain](const WexFoundation::Device& device) {
        inbox.push({"found", device, std::nullopt, {}, onMain()});
    });
    scanner.setDeviceChanged([&inbox, onMain](const WexFoundation::Device& old, const WexFoundation::Device& device,
                                              const WexCore::DeviceChanges& changes) {
        inbox.push({"changed", device, old, changes, onMain()});
    });
    scanner.setDeviceLost([&inbox, onMain](const WexFoundation::Device& device) {
        inbox.push({"lost", device, std::nullopt, {}, onMain()});
    });
}

inline std::vector<std::string> reportKinds(const std::vector<ScannerReport>& reports) {
    std::vector<std::string> kinds;
    for (const auto& report : reports) kinds.push_back(report.kind);
    return kinds;
}

// What every scanner test sets up beside its central: switches in a
// temporary folder, the headset catalogue, a virtual clock with its own
// aggregator, the pairing observer, the registry and the reports.
struct ScannerTestEnvironment {
    std::vector<std::string> kinds() { return reportKinds(reports.values()); }
    WexCore::ModernBLEDeviceScanner::Options scannerOptions() {
        return {.clock = &clock,
                .aggregator = &aggregator,
                .standardDefaults = switches.get(),
                .lowPowerMode = [] { return false; },
                .sendTelemetry = [](const WexCore::PentoTriggeredSignal&) {},
                .knowledge = knowledge};
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> switches = platform::defaults::Defaults::open("switches", folder.path());
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge = scannerKnowledge();
    platform::dispatch::ManualClock clock;
    const platform::dispatch::Clock::TimePoint origin = clock.now();
    WexCore::HeadsetStatusAggregator aggregator{clock};
    std::shared_ptr<RecordingPairingObserver> observer = std::make_shared<RecordingPairingObserver>();
    std::shared_ptr<CaseLinkRegistry> registry = std::make_shared<CaseLinkRegistry>();
    WexTesting::Inbox<ScannerReport> reports;
};

// Runs wexlo-le-replay with an option on a fixture of the tests' folder:
// its output lines as JSON, or none when it did not end with status 0.
inline std::optional<std::vector<nlohmann::ordered_json>> replayToolOutput(const std::string& option,
                                                                            const std::string& fixture) {
    const auto child =
        WexTesting::spawnWithOutput({WEXLO_LE_REPLAY, option, std::string(WEXLO_TEST_FIXTURES) + "/" + fixture});
    const auto output = WexTesting::readOutput(child.output, std::chrono::seconds(30));
    close(child.output);
    const auto status = WexTesting::waitForExit(child.pid, std::chrono::seconds(20));
    EXPECT_TRUE(status) << "wexlo-le-replay did not exit; killed";
    if (!status || !output || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    std::vector<nlohmann::ordered_json> lines;
    std::istringstream text(*output);
    for (std::string line; std::getline(text, line);) lines.push_back(nlohmann::ordered_json::parse(line));
    return lines;
}

} // namespace WexCoreTesting
