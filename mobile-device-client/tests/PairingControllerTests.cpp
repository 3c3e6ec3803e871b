// The pairing controller against scripted service clients: listing attached
// devices, following connection events, merging refreshes, activations and
// invalidation.

#include "mobile-device-client/Pairing/MobileDevicesPairingController.hpp"

#include "ReplyTestSupport.hpp"
#include "ScriptedServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace WexIMDClient {
namespace {

using namespace Testing;
using namespace std::chrono_literals;

constexpr const char* kListedA = "00008030-00000000000000AA";
constexpr const char* kListedPaired = "00008030-00000000000000BB";
constexpr const char* kListedBroken = "00008030-00000000000000CC";

ReplyDictionary unpairedInfo(std::int64_t state) {
    return ReplyDictionary{{"PairingState", state},     {"DeviceName", "Test iPhone"}, {"DeviceClass", "iPhone"},
                           {"ProductType", "iPhone10,3"}, {"HardwareModel", "D22AP"}};
}

Reply deviceListReply(const std::vector<std::string>& udids) {
    WexBase::Value::Array devices;
    for (const auto& udid : udids) devices.emplace_back(ReplyDictionary{{"UDID", udid}, {"Connection", 1}});
    return okReply({{"Devices", WexBase::Value(std::move(devices))}});
}

// Waits (bounded) until condition holds, looked at on the main queue: the
// controller changes its lists and sends their events there in one block, so
// a look from another thread could see a list changed and its event not yet sent.
template <class Condition>
bool eventually(Condition condition) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (platform::dispatch::mainQueue().sync([&] { return static_cast<bool>(condition()); })) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class PairingControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<MobileDevicesPairingController> makeController() {
        // The clients share the script, not the fixture: work a controller
        // still has on the task pool may answer after the test has ended.
        return MobileDevicesPairingController::make(
            std::nullopt, {.makeClient = [script = script_](std::optional<platform::xpc::XPCEndpoint>) {
                               auto client = std::make_shared<ScriptedServiceClient>();
                               client->respond = [weakScript = std::weak_ptr<Script>(script)](const ScriptedCall& call) {
                                   const auto alive = weakScript.lock();
                                   return alive ? alive->reply(call) : deviceGoneReply();
                               };
                               const std::lock_guard lock(script->mutex);
                               script->clients.push_back(client);
                               return client;
                           },
                           .sessionOptions = {.wireless = wireless_,
                                              .unignoreDevice = [](const std::string&, const auto&) { return false; }}});
    }
    std::shared_ptr<ScriptedServiceClient> client(std::size_t index) {
        const std::lock_guard lock(script_->mutex);
        return index < script_->clients.size() ? script_->clients[index] : nullptr;
    }
    std::size_t clientCount() {
        const std::lock_guard lock(script_->mutex);
        return script_->clients.size();
    }
    void script(Reply list, std::map<std::string, Reply> infos) {
        const std::lock_guard lock(script_->mutex);
        script_->listReply = std::move(list);
        script_->infos = std::move(infos);
    }
    static std::vector<std::string> ids(const std::vector<UnpairedMobileDevice>& devices) {
        std::vector<std::string> all;
        for (const auto& device : devices) all.push_back(device.id);
        return all;
    }

    // What the scripted service answers, and the clients made so far.
    struct Script {
        std::mutex mutex;
        std::vector<std::shared_ptr<ScriptedServiceClient>> clients;
        Reply listReply = deviceListReply({});
        std::map<std::string, Reply> infos;

        Reply reply(const ScriptedCall& call) {
            const std::lock_guard lock(mutex);
            if (call.kind == "list") return listReply;
            const auto found = infos.find(call.arguments.at(0));
            return found == infos.end() ? deviceGoneReply() : found->second;
        }
    };

    CapturedMobileDeviceLog log_;
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    WexTesting::TemporaryFolder folder_;
    std::shared_ptr<platform::defaults::Defaults> suite_ =
        platform::defaults::Defaults::open(IMDWirelessConnection::kDefaultsSuiteName, folder_.path());
    std::shared_ptr<IMDWirelessConnection> wireless_ =
        std::make_shared<IMDWirelessConnection>(IMDWirelessConnectionOptions{.defaults = suite_.get()});
};

// Activation subscribes once and lists the attached devices with their state
// (a paired one too, to be troubleshot), one whose information fails keeps
// only its stub. A second activate() does nothing.
TEST_F(PairingControllerTest, ActivationListsAttachedDevicesWithTheirState) {
    script(deviceListReply({kListedA, kListedPaired, kListedBroken}),
           {{kListedA, okReply(unpairedInfo(1))}, {kListedPaired, okReply(unpairedInfo(4))}});
    auto controller = makeController();
    std::vector<std::string> stubsAdded, added;
    auto stubToken = controller->onStubAdded().sink([&](const MobileDeviceStub& stub) { stubsAdded.push_back(stub.id); });
    auto addedToken = controller->onDeviceAdded().sink([&](const UnpairedMobileDevice& device) { added.push_back(device.id); });

    controller->activate();
    controller->activate();
    EXPECT_TRUE(controller->activated());
    ASSERT_TRUE(eventually([&] { return client(1) && client(1)->count("info") == 3 && controller->stubs().size() == 3; }));
    EXPECT_EQ(clientCount(), 2u) << "the placeholder and one activation's client";
    EXPECT_EQ(client(1)->count("subscribe"), 1u);
    EXPECT_EQ(client(1)->calls("info")[0].arguments, (std::vector<std::string>{kListedA, "-", "1"}));
    ASSERT_TRUE(eventually([&] { return controller->devices().size() == 2; }));
    const auto devices = controller->devicesByID();
    EXPECT_EQ(devices.at(kListedA).pairingState, MobileDevicePairingState::waitingForResponse);
    EXPECT_EQ(devices.at(kListedPaired).pairingState, MobileDevicePairingState::paired);
    EXPECT_FALSE(devices.contains(kListedBroken));
    EXPECT_EQ(stubsAdded, (std::vector<std::string>{kListedA, kListedPaired, kListedBroken}));
    EXPECT_EQ(added.size(), 2u);
    EXPECT_TRUE(log_.waitForCount("Error processing stub 00000000000000CC - ", 1));
}

// Events keep the list current: unplugging removes a device, plugging it in
// again (its stub went with it) runs a full refresh, a device that becomes
// paired stays listed as paired; a broken line is logged and dropped.
TEST_F(PairingControllerTest, ConnectionEventsKeepTheListCurrent) {
    script(deviceListReply({kListedA}), {{kListedA, okReply(unpairedInfo(1))}});
    auto controller = makeController();
    std::vector<std::string> removed;
    auto removedToken = controller->onDeviceRemoved().sink([&](const UnpairedMobileDevice& device) { removed.push_back(device.id); });
    controller->activate();
    ASSERT_TRUE(eventually([&] { return controller->devices().size() == 1 && client(1)->hasEventHandler(); }));

    client(1)->emitEvent(std::string("2,1,") + kListedA);
    ASSERT_TRUE(eventually([&] { return controller->devices().empty(); }));
    EXPECT_EQ(removed, std::vector<std::string>{kListedA});
    EXPECT_TRUE(controller->stubs().empty());

    client(1)->emitEvent(std::string("1,1,") + kListedA);
    ASSERT_TRUE(eventually([&] { return controller->devices().size() == 1; }));
    EXPECT_TRUE(log_.contains("Stub not found for 00000000000000AA, triggering full refresh"));
    EXPECT_EQ(client(1)->count("list"), 2u);

    script(deviceListReply({kListedA}), {{kListedA, okReply(unpairedInfo(4))}});
    client(1)->emitEvent(std::string("3,1,") + kListedA);
    ASSERT_TRUE(eventually([&] {
        const auto devices = controller->devices();
        return devices.size() == 1 && devices[0].pairingState == MobileDevicePairingState::paired;
    }));
    EXPECT_TRUE(log_.contains("Found stub for 00000000000000AA, doing localized refresh"));
    EXPECT_EQ(removed.size(), 1u) << "only the unplugging removed it";

    client(1)->emitEvent("not an event");
    ASSERT_TRUE(eventually([&] { return log_.contains("Error handling connection event - "); }));
    controller->invalidate();
}

// Refreshes asked for while one runs are merged into one follow-up run,
// whose error reaches every caller it served; other keys run on their own.
TEST(RefreshCoalescerTest, CallsDuringARunShareOneFollowUp) {
    RefreshCoalescer coalescer;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    std::atomic<int> runs{0};
    const auto body = [&] {
        const int run = ++runs;
        std::unique_lock lock(gateMutex);
        gateChanged.wait_for(lock, 20s, [&] { return open; });
        if (run == 2) throw std::runtime_error("second run failed");
    };
    std::atomic<int> failures{0};
    const auto call = [&] {
        try {
            coalescer.run("full", body);
        } catch (const std::runtime_error&) {
            ++failures;
        }
    };
    std::vector<std::jthread> callers;
    callers.emplace_back(call);
    ASSERT_TRUE(eventually([&] { return runs == 1; }));
    for (int index = 0; index < 3; ++index) callers.emplace_back(call);
    ASSERT_TRUE(eventually([&] { return coalescer.callCountForTesting("full") == 4; }));
    bool otherRan = false;
    coalescer.run("other", [&] { otherRan = true; }); // not held up by "full"
    EXPECT_TRUE(otherRan);
    {
        const std::lock_guard lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    callers.clear();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(failures, 3) << "the follow-up's error reaches the three callers it served";
}

// An invalidate() right after activate() leaves the subscription flag clear
// whenever the start-up task runs, so the next activation subscribes again;
// each activation has a client of its own, and invalidation drops the
// current one without ending the service.
TEST_F(PairingControllerTest, EveryActivationSubscribesOnce) {
    auto controller = makeController();
    for (int round = 1; round <= 3; ++round) {
        controller->activate();
        controller->invalidate();
    }
    controller->activate();
    ASSERT_TRUE(eventually([&] { return client(4) && client(4)->count("subscribe") == 1; }));
    controller->invalidate();
    controller->invalidate();
    EXPECT_FALSE(controller->activated());
    EXPECT_EQ(client(4)->calls("invalidate").size(), 1u);
    EXPECT_EQ(client(4)->calls("invalidate")[0].arguments, std::vector<std::string>{"keep"});
    EXPECT_EQ(log_.count("Invalidate"), 4u);
}

// A session gets a client of its own, made from the current one (the
// placeholder before activation); releasing the controller invalidates its
// client.
TEST_F(PairingControllerTest, SessionsGetTheirOwnClientAndReleaseInvalidates) {
    auto controller = makeController();
    const UnpairedMobileDevice device{.id = kListedA, .deviceClass = WexFoundation::MobileDeviceClass("iPhone")};
    const auto session = controller->pairingSession(device);
    EXPECT_EQ(session->device().id, kListedA);
    EXPECT_EQ(client(0)->siblingsMade(), 1);
    EXPECT_NE(session->client(), client(0));
    const auto placeholder = client(0);
    controller.reset();
    EXPECT_EQ(placeholder->invalidations(), 1);
}

} // namespace
} // namespace WexIMDClient
