/*
 * Checks how the plugin transport handles messages about a headset's audio links, using an
 * in-memory audio system, a fake BlueZ and profile switchers written for the tests. A message
 * names its link, such as tacl or tsco, in the device UID. Ownership and hijack messages lead to
 * BlueZ profile connections, while unhide messages wait for the audio devices to be listed, after
 * a profile switch if needed. Events come back through a dispatch queue into an inbox whose
 * waitFor returns all that has arrived, so tests compare totals. The last test needs a real
 * headset and is otherwise skipped.
 */
#include "platform/audio/BluezAudioPluginTransport.hpp"
#include "platform/audio/InMemoryAudioObjectSystem.hpp"
#include "platform/audio/PulseAudioObjectSystem.hpp"
#include "platform/bluetooth/BluezCallError.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "testing/bluez/BluezFake.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace platform::audio {
namespace {

using namespace std::chrono_literals;
using WexBase::Value;
using WexTesting::BluezFake;

// Builds a message whose UID is the address with colons, a dash and the link. Audio devices spell
// the same address with dashes and end in :output or :input, so the transport has to translate
// between the two forms.
Value message(const std::string& link, Value::Dictionary arguments) {
    return Value::Dictionary{{"kBTAudioMsgId", 3},
                             {"kBTAudioMsgDeviceUid", "00:1A:7D:DA:71:13-" + link},
                             {"kBTAudioMsgArgs", std::move(arguments)}};
}

Value ownership(const std::string& link) {
    return message(link, {{"kBTAudioMsgPropertyOwnershipStateChanged",
                           Value::Dictionary{{"kBTAudioMsgPropertyOwnershipState", true},
                                             {"kBTAudioMsgPropertyOwnershipStateAddr", "00:1A:7D:DA:71:13"}}}});
}

// The success answer. It carries no device UID, so it is the same for either link, and tests
// compare the whole value.
const Value kUnhidden =
    Value::Dictionary{{"kBTAudioMsgId", 3}, {"kBTAudioMsgArgs", Value::Dictionary{{"kBTAudioMsgPropertyIsHidden", false}}}};

// Shows the headset's devices when asked, or fails.
class ScriptedSwitcher final : public BluetoothProfileSwitcher {
public:
    ScriptedSwitcher(std::shared_ptr<InMemoryAudioObjectSystem> system, std::optional<std::string> failure)
        : system_(std::move(system)), failure_(std::move(failure)) {}
    // Returns the failure text, or nothing on success. A failure leaves the system untouched;
    // otherwise the new devices are listed before the call returns.
    std::optional<std::string> showDevices(const std::string& address, BluetoothAudioLink link) override {
        EXPECT_EQ(address, "00:1A:7D:DA:71:13");
        if (failure_) return failure_;
        system_->addDevice({.uid = "00-1A-7D-DA-71-13:output", .name = "Buds", .outputChannels = 2});
        // The sco link needs both sides, so the microphone is added beside the output; a2dp gets
        // the output alone.
        if (link == BluetoothAudioLink::sco) {
            system_->addDevice({.uid = "00-1A-7D-DA-71-13:input", .name = "Buds", .inputChannels = 1});
        }
        return std::nullopt;
    }

private:
    std::shared_ptr<InMemoryAudioObjectSystem> system_;
    std::optional<std::string> failure_;
};

// A connected transport with its events collected. The members' initializers run before the
// constructor's body, so the system and the queue exist when the transport and the connection are
// built from them.
struct Fixture {
    explicit Fixture(std::optional<std::string> switchFailure = std::nullopt,
                     std::function<std::shared_ptr<bluetooth::BluezObjectManager>()> bluez = nullptr) {
        transport = std::make_shared<BluezAudioPluginTransport>(BluezAudioPluginTransport::Options{
            .bluez = std::move(bluez),
            .audio = system,
            .switcher = std::make_shared<ScriptedSwitcher>(system, std::move(switchFailure)),
            .appearTimeout = 300ms,
            .pollInterval = 10ms});
        connection = transport->connect("com.dovez.BTAudioHALPlugin.xpc", queue);
        connection->setEventHandler([this](const Value& event) { events.push(event); });
        connection->activate();
    }
    std::shared_ptr<InMemoryAudioObjectSystem> system = std::make_shared<InMemoryAudioObjectSystem>();
    dispatch::DispatchQueue queue{"plugin-events"};
    std::shared_ptr<BluezAudioPluginTransport> transport;
    std::shared_ptr<AudioPluginConnection> connection;
    WexTesting::Inbox<Value> events;
};

TEST(BluezAudioPluginTransport, OwnershipAndHijackConnectTheLinksProfile) {
    BluezFake fake;
    fake.addAdapter();
    const auto path = fake.addDevice("00:1A:7D:DA:71:13", "Buds");
    // The fake answers the connect with AlreadyConnected, an error that counts as a link under
    // way, so the calls are recorded and no error event is expected.
    fake.addConnectProfile(path, "org.bluez.Error.AlreadyConnected");
    Fixture fixture(std::nullopt, [] { return bluetooth::BluezObjectManager::connect(); });

    fixture.connection->send(ownership("tacl"));
    fixture.connection->send(message("tsco", {{"kBTAudioMsgPropertyOwnershipHijack", true}}));
    // Neither a hijack flag of false, a ping nor a link without a profile connects anything.
    fixture.connection->send(message("tacl", {{"kBTAudioMsgPropertyOwnershipHijack", false}}));
    fixture.connection->send(message("tacl", {}));
    fixture.connection->send(ownership("tlea"));
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.calls(path, "ConnectProfile").size() >= 2; }));
    // Two calls have arrived by now; the pause gives a wrong third one time to show up before the
    // exact count is taken.
    std::this_thread::sleep_for(100ms);
    const auto calls = fake.calls(path, "ConnectProfile");
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0][0].get<std::string>(), kA2DPSinkUUID);
    EXPECT_EQ(calls[1][0].get<std::string>(), kHandsfreeUUID);
    EXPECT_TRUE(fixture.events.waitFor(1, 100ms).empty()) << "profile connections answer nothing";
}

// Of these five errors, the two saying that the profile is connected or being connected count as
// under way; a failure, an unavailable profile or a missing reply does not.
TEST(BluezAudioPluginTransport, ProfileErrorsThatLeaveTheLinkComing) {
    using bluetooth::BluezCallError;
    for (const auto& [name, underway] : std::vector<std::pair<std::string, bool>>{
             {"org.bluez.Error.AlreadyConnected", true},
             {"org.bluez.Error.InProgress", true},
             {"org.bluez.Error.Failed", false},
             {"org.bluez.Error.NotAvailable", false},
             {"org.freedesktop.DBus.Error.NoReply", false},
         }) {
        EXPECT_EQ(profileConnectionIsUnderway(BluezCallError::fromDBusName(name)), underway) << name;
    }
}

TEST(BluezAudioPluginTransport, UnhideAnswersOnceTheDevicesAreListed) {
    struct Case {
        std::string link;
        std::optional<std::string> switchFailure;
        bool answered;
    };
    // The tlea case has no switch failure, and the switcher would list an output, so its error has
    // to come from the link itself.
    for (const auto& [link, failure, answered] : std::vector<Case>{
             {"tacl", std::nullopt, true},
             {"tsco", std::nullopt, true},
             {"tacl", "No profile with a sink", false},
             {"tlea", std::nullopt, false},
         }) {
        // A new fixture for each case, as devices listed by an earlier one would remain: the
        // failing tacl case would find the output already there and be answered without the
        // switcher.
        Fixture fixture(failure);
        fixture.connection->send(message(link, {{"kBTAudioMsgPropertyIsHidden", false}}));
        const auto events = fixture.events.waitFor(1);
        ASSERT_EQ(events.size(), 1U) << link;
        if (answered) {
            EXPECT_EQ(events[0], kUnhidden) << link;
        } else {
            EXPECT_EQ(events[0]["kBTAudioMsgId"].integerValue(), 3);
            EXPECT_TRUE(events[0]["XPCErrorDescription"].stringValue()) << link;
        }
    }
}

// A switcher that does nothing: only the listing decides.
class IdleSwitcher final : public BluetoothProfileSwitcher {
public:
    // Reports success although nothing was shown, so the transport cannot take the return value as
    // proof.
    std::optional<std::string> showDevices(const std::string&, BluetoothAudioLink) override { return std::nullopt; }
};

TEST(BluezAudioPluginTransport, HiddenDevicesDoNotCountAsShown) {
    const auto system = std::make_shared<InMemoryAudioObjectSystem>();
    const ObjectID hidden = system->addDevice({.uid = "00-1A-7D-DA-71-13:output", .name = "Buds", .outputChannels = 2});
    // The device is in the list but marked hidden, so the first unhide must run into the 100 ms
    // limit and end in an error.
    system->setValue(hidden, {fourCharCode("hidn")}, std::uint32_t{1});
    BluezAudioPluginTransport transport(
        {.audio = system, .switcher = std::make_shared<IdleSwitcher>(), .appearTimeout = 100ms, .pollInterval = 10ms});
    dispatch::DispatchQueue queue("plugin-events");
    WexTesting::Inbox<Value> events;
    auto connection = transport.connect("plugin", queue);
    connection->setEventHandler([&](const Value& event) { events.push(event); });
    connection->activate();

    connection->send(message("tacl", {{"kBTAudioMsgPropertyIsHidden", false}}));
    auto received = events.waitFor(1);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_TRUE(received[0]["XPCErrorDescription"].stringValue());

    system->setValue(hidden, {fourCharCode("hidn")}, std::uint32_t{0});
    connection->send(message("tacl", {{"kBTAudioMsgPropertyIsHidden", false}}));
    // Asks for two because the inbox still holds the error event; the new answer is at index 1.
    received = events.waitFor(2);
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[1], kUnhidden);

    // A cancelled connection hears nothing more.
    connection->cancel();
    connection->send(message("tacl", {{"kBTAudioMsgPropertyIsHidden", false}}));
    // Waits for a third event for 300 ms, three times the appear limit, so a late error would show
    // as well as a quick answer; a count of 2 means neither came.
    EXPECT_EQ(events.waitFor(3, 300ms).size(), 2U);
}

// A switcher that shows nothing itself and counts its calls.
class CountingSwitcher final : public BluetoothProfileSwitcher {
public:
    std::optional<std::string> showDevices(const std::string&, BluetoothAudioLink) override {
        ++calls;
        return std::nullopt;
    }
    std::atomic<int> calls{0};
};

// Sides already listed are answered at once, without a profile switch; sides
// that appear later are answered on the device list's change, not on a poll
// (both bounds here an hour long).
TEST(BluezAudioPluginTransport, UnhideFollowsTheDeviceList) {
    const auto system = std::make_shared<InMemoryAudioObjectSystem>();
    const auto switcher = std::make_shared<CountingSwitcher>();
    BluezAudioPluginTransport transport(
        {.audio = system, .switcher = switcher, .appearTimeout = std::chrono::hours(1), .pollInterval = std::chrono::hours(1)});
    dispatch::DispatchQueue queue("plugin-events");
    WexTesting::Inbox<Value> events;
    auto connection = transport.connect("plugin", queue);
    connection->setEventHandler([&](const Value& event) { events.push(event); });
    connection->activate();

    system->addDevice({.uid = "00-1A-7D-DA-71-13:output", .name = "Buds", .outputChannels = 2});
    connection->send(message("tacl", {{"kBTAudioMsgPropertyIsHidden", false}}));
    auto received = events.waitFor(1);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0], kUnhidden);
    // The tacl link needs the output alone, which was added before the message, so no switch was
    // requested.
    EXPECT_EQ(switcher->calls, 0);

    // The microphone is missing: the switch is asked for, then its listing ends the wait.
    connection->send(message("tsco", {{"kBTAudioMsgPropertyIsHidden", false}}));
    // Waiting for the switch first makes sure the transport has already found the microphone
    // missing; adding it earlier could satisfy the first check and skip the switch.
    ASSERT_TRUE(BluezFake::eventually([&] { return switcher->calls == 1; }));
    EXPECT_EQ(events.waitFor(2, 100ms).size(), 1U) << "no answer before the microphone is listed";
    system->addDevice({.uid = "00-1A-7D-DA-71-13:input", .name = "Buds", .inputChannels = 1});
    // Tells listeners of the system object that the device list changed; with an hour between
    // polls, this is what ends the wait.
    system->fire(kSystemObject, {{selector::kDevices}});
    received = events.waitFor(2);
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[1], kUnhidden);
}

} // namespace
} // namespace platform::audio

namespace platform::audio {
namespace {

// A hand check against a real headset (README): with the headset connected
// in A2DP, unhide for SCO shows its microphone; then for A2DP nothing changes.
TEST(BluezAudioPluginTransportLive, ShowsAConnectedHeadsetsMicrophone) {
    const char* address = std::getenv("WEXLO_AUDIO_LIVE_HEADSET");
    if (!address) GTEST_SKIP() << "set WEXLO_AUDIO_LIVE_HEADSET=AA:BB:CC:DD:EE:FF to switch your own headset";
    auto system = PulseAudioObjectSystem::make();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // connected, lists read
    ASSERT_TRUE(system->isConnected());
    BluezAudioPluginTransport transport({.audio = system});
    dispatch::DispatchQueue queue("live-plugin-events");
    WexTesting::Inbox<Value> events;
    auto connection = transport.connect("com.dovez.BTAudioHALPlugin.xpc", queue);
    connection->setEventHandler([&](const Value& event) { events.push(event); });
    connection->activate();
    const std::string uid = std::string(address) + "-";
    for (const char* link : {"tsco", "tacl"}) {
        connection->send(Value::Dictionary{{"kBTAudioMsgId", 3},
                                           {"kBTAudioMsgDeviceUid", uid + link},
                                           {"kBTAudioMsgArgs", Value::Dictionary{{"kBTAudioMsgPropertyIsHidden", false}}}});
    }
    const auto received = events.waitFor(2);
    ASSERT_EQ(received.size(), 2U);
    for (const auto& event : received) {
        // Printed so that whoever runs the check can read the error's description if an answer is
        // not the expected one.
        std::printf("%s\n", event.description().c_str());
        EXPECT_EQ(event, kUnhidden);
    }
}

} // namespace
} // namespace platform::audio
