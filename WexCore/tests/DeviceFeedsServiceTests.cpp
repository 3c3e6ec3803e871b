// The device feeds on a private session bus: the service in this process,
// clients in this process (own bus connections) and in a child process (this
// executable again, running the child half below).

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexCore/Feeds/DeviceFeedsService.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

using namespace WexCore;
using platform::xpc::XPCObject;
using namespace std::chrono_literals;

namespace {

// Everything but the id and the name is fixed, so two calls with equal arguments give equal
// devices and whole events can be compared. The same id with another name serves as the two states
// of a changed device.
WexFoundation::Device feedsHeadset(std::string id, std::string name = "Kim's ZorPods") {
    return WexFoundation::Device{.source = WexFoundation::DeviceSource::local(), .kind = WexFoundation::DeviceKind::headset,
                                 .id = std::move(id), .productId = 0x200E, .name = std::move(name),
                                 .model = "Device1,8206", .isPaired = true,
                                 .address = WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x01}};
}

// The scan source goes only with the headset feed; an event for the mobile feed is built without
// one.
DeviceFeedEvent foundEvent(std::string id, DeviceFeedKind feed = DeviceFeedKind::headset) {
    return {.feed = feed, .event = DeviceEventKind::found, .devices = {feedsHeadset(std::move(id))},
            .source = feed == DeviceFeedKind::headset ? std::optional(HeadsetScanSource::bleScan) : std::nullopt};
}

// One line per update: "snapshot feed:id ..." or "<event> <feed> <id>".
std::string describe(const DeviceFeedsClient::Update& update) {
    std::ostringstream line;
    if (const auto* snapshot = std::get_if<DeviceFeedsClient::Snapshot>(&update)) {
        line << "snapshot";
        // The entries are printed in the order received, so the expected texts also fix the order
        // of the devices. An empty list leaves the bare word "snapshot".
        for (const auto& entry : snapshot->devices) line << ' ' << name(entry.feed) << ':' << entry.device.id;
    } else {
        const auto& event = std::get<DeviceFeedEvent>(update);
        line << name(event.event) << ' ' << name(event.feed) << ' ' << event.device().id;
    }
    return line.str();
}

// Set only for the child process. Its value is the mode that the child half runs, and its absence
// makes that half skip itself.
const char* const kChildVariable = "WEXLO_DEVICE_FEEDS_CHILD";

// Gives each test its own bus, with the service in the test's process. Locals of a test body, such
// as clients, are gone by the time TearDown runs.
class DeviceFeedsBus : public ::testing::Test {
protected:
    // Clients start the helper's name through the bus, which needs a service
    // file even when the name is owned already; this one starts nothing.
    void SetUp() override {
        const auto services = folder_.path() / "services";
        std::filesystem::create_directories(services);
        const auto name = WexFoundation::XPCServiceID::WexloHelper().name();
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before the bus is started on the folder.
        std::ofstream(services / (name + ".service")) << "[D-BUS Service]\nName=" << name << "\nExec=/bin/false\n";
        bus_.emplace(folder_.path(), services.string());
    }
    void TearDown() override {
        // The service goes first, so that it can still leave a running bus.
        service_.reset();
        EXPECT_TRUE(bus_->stop());
    }
    // A service serves only after resume(). The reference stays valid until service_ is reset or
    // this is called again, which a test does to play a restart.
    DeviceFeedsService& startService(DeviceFeedsService::Options options = {}) {
        service_ = std::make_unique<DeviceFeedsService>(std::move(options));
        service_->resume();
        return *service_;
    }
    // Runs the child half with `mode`; gives its "FEED " lines once it has
    // printed `lines` of them (the child then goes on until killed or done).
    struct Child {
        WexTesting::SpawnedChild process;
        // Output already read but not yet handed out. One read may bring several lines or end
        // inside one, so the rest must last from one feedLines call to the next.
        std::string pending;
    };
    // The variable is set only around the start: the child inherits it, while the child half still
    // skips itself when it runs in this process. The filter limits the child to that half, so it
    // does not run the whole suite again.
    Child spawnChild(const std::string& mode) {
        ::setenv(kChildVariable, mode.c_str(), 1);
        auto child = WexTesting::spawnWithOutput(
            {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=DeviceFeedsChild.*"});
        ::unsetenv(kChildVariable);
        return {child, {}};
    }
    // Gives fewer lines than asked for when the output ends or the time is up between two reads.
    // Callers therefore compare the whole vector and do not index into it.
    std::vector<std::string> feedLines(Child& child, std::size_t count) {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            const auto end = child.pending.find('\n');
            if (end == std::string::npos) {
                char buffer[4096];
                const auto got = ::read(child.process.output, buffer, sizeof buffer);
                // Zero means that the child has closed its output, a negative value a failed read;
                // what has been gathered so far is returned.
                if (got <= 0) break;
                child.pending.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            const auto line = child.pending.substr(0, end);
            child.pending.erase(0, end + 1);
            // The child also prints the test framework's own lines, which are dropped here. The
            // five characters of the mark are cut off, so "FEED pong" becomes "pong".
            if (line.rfind("FEED ", 0) == 0) lines.push_back(line.substr(5));
        }
        return lines;
    }
    // Waits before closing, because the child still prints the framework's closing lines and its
    // writes could fail once nobody can read them.
    void endChild(Child& child) {
        WexTesting::waitForExit(child.process.pid, 20s);
        ::close(child.process.output);
    }

    // Members are destroyed in reverse order: the service before its bus, and the bus before the
    // folder that holds its files.
    WexTesting::TemporaryFolder folder_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::unique_ptr<DeviceFeedsService> service_;
};

} // namespace

// The child half: prints what a client in another process sees.
TEST(DeviceFeedsChild, PrintsWhatItReceives) {
    const char* mode = std::getenv(kChildVariable);
    if (mode == nullptr) GTEST_SKIP() << "runs as a child only";
    DeviceFeedsClient client({});
    const std::string what(mode);
    // std::endl flushes each line. Output to a pipe is buffered otherwise, and the parent would
    // wait for a line that the child has already written.
    const auto print = [](const std::string& line) { std::cout << "FEED " << line << std::endl; };
    if (what.rfind("events ", 0) == 0) {
        auto events = client.events();
        // Printed only once events() has returned. The parent waits for this line before
        // publishing, so that later events arrive as events and are not folded into the first
        // snapshot.
        print("subscribed");
        // The number after "events " counts updates, the opening snapshot included: "events 5"
        // reads one snapshot and four events, then the child ends by itself.
        for (int left = std::stoi(what.substr(7)); left > 0; --left) {
            const auto update = events.next();
            if (!update) break;
            print(describe(*update));
        }
    } else if (what == "devices") {
        // Wrapped as a snapshot only to get the same line format as the event stream.
        print(describe(DeviceFeedsClient::Snapshot{client.devices()}));
    } else if (what == "snapshot") {
        std::string line = "udids";
        for (const auto& [udid, device] : client.mobileStateSnapshot().devicesByUDID) line += ' ' + udid + '=' + device.name;
        print(line);
    } else if (what == "endpoint") {
        // The endpoint names an object of another connection: reach it directly.
        const auto endpoint = client.mobileServiceEndpoint();
        platform::xpc::XPCClient direct(platform::xpc::BusServiceAddress::endpoint(endpoint), {.reconnectAutomatically = false});
        direct.connect();
        const auto service = direct.serviceObject();
        // The answer comes from the object behind the endpoint, not from the feeds service, so the
        // expected "pong" shows that the endpoint works from another process.
        print(service ? *service->call("ping", {}, 10s).at(0).stringValue() : "unreachable");
    } else if (what == "refused") {
        try {
            client.devices();
            print("answered");
        } catch (const platform::xpc::XPCError& error) {
            // An error other than a refusal is printed with its text, so it appears in the
            // parent's failed comparison instead of passing as a refusal.
            print(error.errorCode() == platform::xpc::XPCError::Code::refused ? "refused" : error.errorDescription());
        }
    }
}

// What is written must come back equal, and a message with any part missing, unknown or of the
// wrong type must give an empty result, not a partly filled event.
TEST(DeviceFeedEventWire, RoundTripsAndRefusesMalformedMessages) {
    // A change carries two devices, the old state and then the new one. The equality check below
    // covers their order as well.
    auto changed = DeviceFeedEvent{.feed = DeviceFeedKind::headset, .event = DeviceEventKind::changed,
                                   .devices = {feedsHeadset("A"), feedsHeadset("A", "Renamed")},
                                   .changes = DeviceChanges::advertisementDataFromClassic};
    const auto back = DeviceFeedEvent::fromWire(changed.toWire());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, changed);
    // The scan source inside the changes has to survive the trip too; this preset stands for a
    // classic scan.
    EXPECT_EQ(back->changes->headsetScanSource, HeadsetScanSource::classicScan);
    EXPECT_EQ(DeviceFeedEvent::fromWire(foundEvent("B", DeviceFeedKind::mobile).toWire()), foundEvent("B", DeviceFeedKind::mobile));

    // Starts from a valid message each time and applies a single edit, so a refusal can only come
    // from that edit.
    const auto edited = [&](const std::function<void(XPCObject::Dictionary&)>& edit) {
        auto entries = *foundEvent("C").toWire().dictionaryEntries();
        edit(entries);
        return DeviceFeedEvent::fromWire(XPCObject::dictionary(std::move(entries)));
    };
    // The number of devices depends on the event: a found event takes exactly one, so both an
    // empty list and two devices are refused.
    const std::vector<std::pair<std::string, std::function<void(XPCObject::Dictionary&)>>> malformed{
        {"no feed", [](auto& e) { e.erase("feed"); }},
        {"unknown feed", [](auto& e) { e["feed"] = XPCObject::string("printer"); }},
        {"unknown event", [](auto& e) { e["event"] = XPCObject::string("moved"); }},
        {"bytes that are no device", [](auto& e) { e["devices"] = XPCObject::array({XPCObject::data({1, 2, 3})}); }},
        {"two devices for found", [](auto& e) { e["devices"] = XPCObject::array({e["devices"].arrayElements()->at(0),
                                                                              e["devices"].arrayElements()->at(0)}); }},
        {"no device", [](auto& e) { e["devices"] = XPCObject::array(); }},
        {"unknown source", [](auto& e) { e["source"] = XPCObject::int64(7); }},
        {"changes of text", [](auto& e) { e["changes"] = XPCObject::string("all"); }},
    };
    for (const auto& [what, edit] : malformed) EXPECT_FALSE(edited(edit)) << what;
    EXPECT_FALSE(DeviceFeedEvent::fromWire(XPCObject::string("found")));
}

// A feed's event as it travels: the devices in order, and only what the
// event carries of source and changes (the mobile feed's carry neither).
TEST(DeviceFeedEventWire, MadeFromAFeedsEvent) {
    const auto a = feedsHeadset("A");
    const auto renamed = feedsHeadset("A", "Renamed");
    using E = DeviceEvent;
    const auto classic = DeviceChanges::advertisementDataFromClassic;
    // The expected events leave the feed open; the loop below fills it in, which checks the five
    // events for both feeds.
    const std::vector<std::pair<DeviceEvent, DeviceFeedEvent>> cases{
        {{E::Found{a, HeadsetScanSource::bleScan}},
         {.event = DeviceEventKind::found, .devices = {a}, .source = HeadsetScanSource::bleScan}},
        {{E::Changed{a, renamed, classic}},
         {.event = DeviceEventKind::changed, .devices = {a, renamed}, .changes = classic}},
        {{E::Lost{a}}, {.event = DeviceEventKind::lost, .devices = {a}}},
        {{E::Found{a}}, {.event = DeviceEventKind::found, .devices = {a}}},
        {{E::Changed{a, renamed}}, {.event = DeviceEventKind::changed, .devices = {a, renamed}}},
    };
    for (const auto& [event, expected] : cases) {
        for (const auto feed : {DeviceFeedKind::headset, DeviceFeedKind::mobile}) {
            auto wanted = expected;
            wanted.feed = feed;
            // The feed is only attached. The source and changes are taken from the event as they
            // are, even when a headset's event is given the mobile feed.
            EXPECT_EQ(DeviceFeedEvent::from(feed, event), wanted) << event.caseName() << " " << name(feed);
        }
    }
}

// Order from a feed to another process, then what a client started later
// reads: the devices held now, the snapshot, and the endpoint it can use.
TEST_F(DeviceFeedsBus, AnotherProcessReceivesEventsInOrderAndReadsTheRest) {
    WexIMDClient::MobileDevicesController::StateSnapshot snapshot;
    snapshot.devicesByUDID.emplace("00008110-000A", WexIMDClient::MobileDevice{
        .id = "00008110-000A", .name = "Kim's iPhone", .deviceClass = WexFoundation::MobileDeviceClass::builtIn("iPhone")});
    auto pinged = std::make_shared<platform::xpc::XPCExportedObject>();
    pinged->handle("ping", [](const auto&, platform::xpc::XPCReply reply) { reply({XPCObject::string("pong")}); });
    std::optional<platform::xpc::XPCServer> other;
    // A second server under its own name, so the endpoint handed out belongs to a connection other
    // than that of the feeds.
    other.emplace(platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.FeedsTestEndpoint")),
                  pinged, nullptr, platform::xpc::XPCServer::Options{});
    other->resume();
    auto& service = startService({.mobileStateSnapshot = [&] { return snapshot; },
                                  .mobileServiceEndpoint = [&](DeviceFeedsService::EndpointCompletion done) {
                                      // The endpoint is passed to a completion and not returned,
                                      // so a provider may answer later; here it answers at once.
                                      done(other->getEndpoint());
                                  }});
    // Published before any client exists, so it can reach the child only as part of the first
    // snapshot.
    service.publish(foundEvent("early"));

    auto watcher = spawnChild("events 5");
    // Nothing more may be published before this line arrives. If A were sent earlier, it could
    // appear in the snapshot, and the lines expected below would be off by one.
    ASSERT_EQ(feedLines(watcher, 1), std::vector<std::string>{"subscribed"});
    EXPECT_EQ(feedLines(watcher, 1), std::vector<std::string>{"snapshot headset:early"});
    service.publish(foundEvent("A"));
    // An event of the other feed between two headset events, so the expected order holds across
    // the feeds and not just within one.
    service.publish(foundEvent("P", DeviceFeedKind::mobile));
    service.publish({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::changed,
                     .devices = {feedsHeadset("A"), feedsHeadset("A", "Renamed")}, .changes = DeviceChanges::all});
    service.publish({.feed = DeviceFeedKind::headset, .event = DeviceEventKind::lost, .devices = {feedsHeadset("early")}});
    EXPECT_EQ(feedLines(watcher, 4),
              (std::vector<std::string>{"found headset A", "found mobile P", "changed headset A", "lost headset early"}));
    // The child has now seen its five updates, the snapshot and four events, and ends without
    // being killed.
    endChild(watcher);

    auto reader = spawnChild("devices");
    // The held devices follow from the events: the lost one is gone, the changed one is still held
    // under its id, and the mobile one remains.
    EXPECT_EQ(feedLines(reader, 1), std::vector<std::string>{"snapshot headset:A mobile:P"});
    endChild(reader);
    auto snapshotReader = spawnChild("snapshot");
    EXPECT_EQ(feedLines(snapshotReader, 1), std::vector<std::string>{"udids 00008110-000A=Kim's iPhone"});
    endChild(snapshotReader);
    auto endpointUser = spawnChild("endpoint");
    EXPECT_EQ(feedLines(endpointUser, 1), std::vector<std::string>{"pong"});
    endChild(endpointUser);
    other.reset();
}

// A peer outside the installation gets nothing, not even the device list.
TEST_F(DeviceFeedsBus, RefusesAPeerOutsideTheInstallation) {
    // Only the allowed folder fails to match: the user and the team identifier are this process's
    // own, but the child's executable does not lie in "elsewhere".
    startService({.server = {.peerPolicy = platform::xpc::PeerPolicy({folder_.path() / "elsewhere"}, ::getuid(),
                                                                      WexBase::BuildIdentity::teamIdentifier())}});
    // In this mode the child prints "answered" if it gets a device list, so the line expected
    // below also shows that no list came through.
    auto child = spawnChild("refused");
    EXPECT_EQ(feedLines(child, 1), std::vector<std::string>{"refused"});
    endChild(child);
}

// The helper's other objects are served on the feeds' server: a client
// handed an exported object's endpoint reaches it there and is listed among
// the clients, which reach its client object back. Neither works before the
// service serves.
TEST_F(DeviceFeedsBus, ServesTheHelpersOtherObjectsOnItsServer) {
    // Never resumed, so it has no server to export on and no clients to list. Both calls must
    // throw instead of returning something empty.
    DeviceFeedsService idle({});
    EXPECT_THROW((void)idle.exportObject(std::make_shared<platform::xpc::XPCExportedObject>()), platform::xpc::XPCError);
    EXPECT_THROW((void)idle.clients(), platform::xpc::XPCError);

    auto& service = startService();
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    object->handle("ping", [](platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        reply({XPCObject::string("pong")});
    });
    const auto [endpoint, token] = service.exportObject(object);
    // Given to the client as its own object, so that the service can call in the opposite
    // direction.
    auto callbacks = std::make_shared<platform::xpc::XPCExportedObject>();
    callbacks->handle("hello", [](platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        reply({XPCObject::string("there")});
    });
    platform::xpc::XPCClient client(platform::xpc::BusServiceAddress::endpoint(endpoint),
                                    {.reconnectAutomatically = false, .clientObject = callbacks});
    client.connect();
    // Stops here if there is no service object, as the next line dereferences it.
    ASSERT_TRUE(client.serviceObject().has_value());
    EXPECT_EQ(client.serviceObject()->call("ping", {}, 10s), XPCObject::Array{XPCObject::string("pong")});
    const auto clients = service.clients();
    // The client came in through the exported object's endpoint and never subscribed to the feeds,
    // yet it is listed like any other.
    ASSERT_EQ(clients.size(), 1U);
    EXPECT_EQ(clients.front().call("hello", {}, 10s), XPCObject::Array{XPCObject::string("there")});
}

// A client that stops answering is skipped once too far behind, while
// another keeps receiving; once it answers it gets one resync. With 8 events
// allowed, every second event is a call that confirms those before it (the
// others go one-way, their replies are no answers).
TEST_F(DeviceFeedsBus, AStalledClientIsResyncedWhileAnotherKeepsReceiving) {
    auto& service = startService({.maxEventsBehind = 8});
    WexTesting::Inbox<std::string> stalledCalls;
    std::vector<platform::xpc::XPCReply> held;
    std::mutex heldLock;
    auto stalled = std::make_shared<platform::xpc::XPCExportedObject>();
    // Keeps the reply instead of answering, which makes this client look stalled. The lock is
    // needed because the handler may run while the test body takes the held replies.
    stalled->handle("deviceEvent", [&](const auto&, platform::xpc::XPCReply reply) {
        {
            std::lock_guard guard(heldLock);
            held.push_back(reply);
        }
        // Pushed after the reply has been stored, so once eight calls are seen, all eight replies
        // are in the list.
        stalledCalls.push("deviceEvent");
    });
    stalled->handle("resync", [&](const auto&, platform::xpc::XPCReply reply) {
        reply();
        stalledCalls.push("resync");
    });
    // A bare bus client in place of DeviceFeedsClient, because the test has to withhold the
    // answers itself.
    platform::xpc::XPCClient slow(WexFoundation::XPCServiceID::WexloHelper(), {.clientObject = stalled});
    slow.connect();
    slow.serviceObject()->call("subscribe", {}, 10s);

    DeviceFeedsClient prompt({});
    auto events = prompt.events();
    // Reading the empty snapshot first ensures that the prompt client is subscribed before D0 is
    // published.
    ASSERT_EQ(describe(*events.next()), "snapshot");

    // One at a time, so that the prompt client never falls behind.
    for (int index = 0; index < 12; ++index) {
        service.publish(foundEvent("D" + std::to_string(index)));
        const auto update = events.next();
        ASSERT_TRUE(update);
        EXPECT_EQ(describe(*update), "found headset D" + std::to_string(index));
    }
    // The prompt client has received all twelve by now, the stalled one only D0 to D7; the last
    // four, D8 to D11, were left out for it.
    EXPECT_EQ(stalledCalls.waitFor(8).size(), 8u);

    std::vector<platform::xpc::XPCReply> answers;
    {
        std::lock_guard guard(heldLock);
        // Takes the replies out under the lock and answers them after it is released, so an event
        // handler started by an answer can take the lock.
        answers.swap(held);
    }
    // Of the eight events every second one was a call: 8 / 2 = 4 replies still wait for an answer.
    // Those of the one-way events are not pending.
    EXPECT_EQ(std::count_if(answers.begin(), answers.end(), [](const auto& reply) { return reply.isPending(); }), 4);
    for (const auto& reply : answers) reply();
    auto expected = std::vector<std::string>(8, "deviceEvent");
    expected.push_back("resync");
    // A single resync stands for all four skipped events, which are not sent afterwards. As the
    // stalled client's handler answers it at once, the service can count that client as caught up.
    EXPECT_EQ(stalledCalls.waitFor(9), expected);
    // Caught up: events flow again.
    service.publish(foundEvent("E"));
    EXPECT_EQ(stalledCalls.waitFor(10).back(), "deviceEvent");
    // The prompt client's next update is E itself, so the other client's resync did not put a new
    // snapshot into its stream.
    EXPECT_EQ(describe(*events.next()), "found headset E");
}

// After the service restarts, the client subscribes again and reads the
// devices anew.
TEST_F(DeviceFeedsBus, AClientFollowsTheServiceAcrossARestart) {
    // Published before the client exists, so A comes with the first snapshot.
    startService().publish(foundEvent("A"));
    DeviceFeedsClient client({});
    auto events = client.events();
    EXPECT_EQ(describe(*events.next()), "snapshot headset:A");

    // Destroyed explicitly before the next start, since startService() builds the new service
    // before the assignment releases an old one.
    service_.reset();
    startService().publish(foundEvent("B"));
    // The new service has never heard of A. Its absence here shows that the client replaces its
    // devices with the new list and does not merge the two.
    EXPECT_EQ(describe(*events.next()), "snapshot headset:B");
    service_->publish(foundEvent("C"));
    // An event after the snapshot shows that the subscription itself was renewed, not just the
    // list of devices read again.
    EXPECT_EQ(describe(*events.next()), "found headset C");
}
