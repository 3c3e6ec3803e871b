#pragma once

// A scripted device search for the pairing tests: the inquiry records what it
// is asked ("length 30", "type 3", "start", "stop") and whether the main
// queue asked it, and the test plays its reports from its own thread, as the
// bus thread would. The harness serves a discovery with a server whose
// pairing backend makes that inquiry, and records the discovery's log lines
// with their levels.

#include "classic-service/Pairing/BTPairingDiscovery.hpp"
#include "classic-service/tests/ServerFixtures.hpp"

#include "platform/bluetooth/classic/ClassicPairingBackend.hpp"
#include "platform/log/Logger.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace ClassicPeerAgentTesting {

using platform::bluetooth::classic::InquiryStatus;

class ScriptedInquiry final : public platform::bluetooth::classic::DeviceInquiry {
public:
    void setDelegate(std::weak_ptr<platform::bluetooth::classic::DeviceInquiryDelegate> delegate) override {
        std::lock_guard held(lock_);
        delegate_ = std::move(delegate);
    }
    void setInquiryLength(std::uint32_t seconds) override { note("length " + std::to_string(seconds)); }
    void setSearchType(std::uint32_t searchType) override { note("type " + std::to_string(searchType)); }
    void start() override {
        note("start");
        std::lock_guard held(lock_);
        if (startFailure) throw platform::bluetooth::classic::InquiryStartError(*startFailure);
    }
    void stop() override { note("stop"); }

    std::vector<std::string> calls() {
        std::lock_guard held(lock_);
        return calls_;
    }
    std::size_t count(const std::string& call) {
        const auto all = calls();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), call));
    }
    // Every call came from the main queue.
    bool allOnMain() {
        std::lock_guard held(lock_);
        return allOnMain_;
    }
    // The reports, from the caller's thread; nothing when no delegate is set.
    void started() {
        if (auto d = delegate()) d->deviceInquiryStarted();
    }
    void found(const platform::bluetooth::BluezDevice& device) {
        if (auto d = delegate()) d->deviceInquiryDeviceFound(device);
    }
    void complete(platform::bluetooth::classic::InquiryStatus status, bool aborted) {
        if (auto d = delegate()) d->deviceInquiryComplete(status, aborted);
    }

    // What start() throws; set before the discovery starts.
    std::optional<platform::bluetooth::classic::InquiryStartError::Code> startFailure;

private:
    std::shared_ptr<platform::bluetooth::classic::DeviceInquiryDelegate> delegate() {
        std::lock_guard held(lock_);
        return delegate_.lock();
    }
    void note(std::string call) {
        const bool onMain = platform::dispatch::mainQueue().isCurrent();
        std::lock_guard held(lock_);
        calls_.push_back(std::move(call));
        allOnMain_ = allOnMain_ && onMain;
    }

    std::mutex lock_;
    std::weak_ptr<platform::bluetooth::classic::DeviceInquiryDelegate> delegate_;
    std::vector<std::string> calls_;
    bool allOnMain_ = true;
};

// Makes the one scripted inquiry (none when `inquiry` is null); pairs nothing.
class ScriptedInquiryBackend final : public platform::bluetooth::classic::ClassicPairingBackend {
public:
    std::shared_ptr<platform::bluetooth::classic::DevicePairing> pairWithDevice(const std::string&) override {
        return nullptr;
    }
    std::shared_ptr<platform::bluetooth::classic::DeviceInquiry> makeInquiry() override {
        ++made;
        return inquiry;
    }

    std::shared_ptr<ScriptedInquiry> inquiry = std::make_shared<ScriptedInquiry>();
    std::atomic<int> made{0};
};

// "<level> <message>" of each line the discovery logs.
class DiscoveryLogLines {
public:
    DiscoveryLogLines() {
        platform::log::setSinkForTesting([record = record_](const platform::log::Entry& entry) {
            if (entry.category != "BTPairingDiscovery") return;
            static const char* const levels[] = {"debug", "info", "default", "error", "fault"};
            const std::lock_guard held(record->mutex);
            record->lines.push_back(std::string(levels[static_cast<int>(entry.level)]) + " " +
                                    std::string(entry.message));
        });
    }
    ~DiscoveryLogLines() { platform::log::setSinkForTesting(nullptr); }
    DiscoveryLogLines(const DiscoveryLogLines&) = delete;
    DiscoveryLogLines& operator=(const DiscoveryLogLines&) = delete;

    std::vector<std::string> lines() {
        const std::lock_guard held(record_->mutex);
        return record_->lines;
    }

private:
    struct Record {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

struct DiscoveryHarness {
    DiscoveryHarness() {
        backend->add(headset);
        integration = std::make_shared<ScriptedIntegration>(backend);
        server = ClassicPeerAgent::BTClassicXPCServer::make(
            integration, {.backend = backend,
                          .pairing = pairing,
                          .profiles = reportlessProfiles(),
                          .service = platform::xpc::BusServiceAddress::xpcService("org.wexlo.Wexlo.PairingDiscoveryTest"),
                          .xpc = {.transport = bus->transportFactory()}});
    }
    ~DiscoveryHarness() {
        settle();
        discovery.reset();
    }

    // Makes the discovery on the main queue with handlers that record what
    // reaches them ("found <address> <name>", "failed <status>"), and whether
    // each ran on the main queue.
    void makeDiscovery() {
        main->sync([&] {
            discovery = ClassicPeerAgent::BTPairingDiscovery::make(server);
            discovery->deviceFound = [this](const Record& record) {
                handledOnMain = handledOnMain && main->isCurrent();
                reports.push("found " + WCBluetoothAddress(record.address).stringRepresentation() + " " +
                             record.name.value_or("-"));
            };
            discovery->inquiryFailed = [this](platform::bluetooth::classic::InquiryStatus status) {
                handledOnMain = handledOnMain && main->isCurrent();
                reports.push("failed " + std::to_string(rawValue(status)));
            };
        });
    }
    void settle() {
        for (int round = 0; round < 3; ++round) main->sync([] {});
    }
    bool activated() {
        return main->sync([&] { return discovery->isActivated(); });
    }
    ScriptedInquiry& inquiry() { return *pairing->inquiry; }

    platform::dispatch::ManualClock mainClock;
    std::shared_ptr<platform::dispatch::DispatchQueue> main =
        std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &mainClock});
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(main);
    DiscoveryLogLines log;
    platform::bluetooth::BluezDevice headset = [] {
        auto peer = classicPeer("AA:BB:CC:00:00:01", "Buds");
        peer.paired = false;
        return peer;
    }();
    std::shared_ptr<platform::bluetooth::classic::MemoryClassicPeerBackend> backend =
        std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
    std::shared_ptr<ScriptedInquiryBackend> pairing = std::make_shared<ScriptedInquiryBackend>();
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    std::shared_ptr<ScriptedIntegration> integration;
    std::shared_ptr<ClassicPeerAgent::BTClassicXPCServer> server;
    std::shared_ptr<ClassicPeerAgent::BTPairingDiscovery> discovery;
    WexTesting::Inbox<std::string> reports;
    std::atomic<bool> handledOnMain{true};
};

} // namespace ClassicPeerAgentTesting
