// The protocols' wire form between a real server and client on the loopback
// bus: the info dictionary as the value tree, and messages whose values do not
// read, refused before they reach either end.

#include "now-playing/center/PlaybackRelayInterface.hpp"
#include "now-playing/center/tests/PlaybackRelayTestSupport.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace WexNowPlaying;
using namespace platform::xpc;
using namespace std::chrono_literals;
using WexBase::Value;
using WexNowPlayingTesting::RecordingClient;
using WexNowPlayingTesting::ScriptedRelay;

namespace {

// For waits that end when something arrives. Checks that nothing arrives use 100 ms instead,
// because they spend their whole wait each time they pass.
constexpr auto kWireWait = 10s;

// Joins both protocols over one connection: relay_ answers behind the server, and recorder_ sits
// behind the object that the client exports for pushes.
class PlaybackRelayInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto object = std::make_shared<XPCExportedObject>();
        configurePlaybackRelayInterface(*object, relay_);
        server_ = std::make_unique<XPCServer>(WexFoundation::XPCServiceID::nowPlaying(), object, nullptr,
                                              XPCServer::Options{.transport = bus_->transportFactory()});
        // The server must be on the bus before the client connects below, since connecting needs
        // an owner of the service's name.
        server_->resume();
        auto clientObject = std::make_shared<XPCExportedObject>();
        configureNowPlayingClientInterface(*clientObject, recorder_);
        client_ = std::make_unique<XPCClient>(WexFoundation::XPCServiceID::nowPlaying(),
                                              XPCClient::Options{.clientObject = clientObject, .transport = bus_->transportFactory()});
        client_->connect();
        // A fatal failure in SetUp keeps the test body from running, so service() can dereference
        // the optional without a check of its own.
        ASSERT_TRUE(client_->serviceObject());
    }

    XPCRemoteObject service() const { return *client_->serviceObject(); }
    // The fixture connects a single client, so index 0 is the one that recorder_ listens behind.
    XPCRemoteObject pushTarget() const { return server_->clients().at(0); }

    std::shared_ptr<LoopbackBus> bus_ = LoopbackBus::create();
    std::shared_ptr<ScriptedRelay> relay_ = std::make_shared<ScriptedRelay>();
    std::shared_ptr<RecordingClient> recorder_ = std::make_shared<RecordingClient>();
    std::unique_ptr<XPCServer> server_;
    std::unique_ptr<XPCClient> client_;
};

TEST_F(PlaybackRelayInterfaceTest, TheInfoDictionaryTravelsAsTheValueTreeBothWays) {
    // Covers the kinds of value side by side: text beyond ASCII, fractions, bytes with a zero at
    // the end, a negative number, null and nesting. The largest unsigned 64-bit number does not
    // fit a signed one, so it shows that the sign is kept apart.
    const Value::Dictionary info{
        {"kMRMediaRemoteNowPlayingInfoTitle", "Title ✓"},
        {"kMRMediaRemoteNowPlayingInfoElapsedTime", 12.75},
        // A fraction of a second matters to the elapsed time computed from it.
        {"kMRMediaRemoteNowPlayingInfoTimestamp", WexBase::Date{787654321.125}},
        {"kMRMediaRemoteNowPlayingInfoArtworkData", WexBase::Data{0x89, 'P', 'N', 'G', 0}},
        {"kMRMediaRemoteNowPlayingInfoIsMusicApp", true},
        {"count", std::int64_t{-3}},
        {"huge", std::numeric_limits<std::uint64_t>::max()},
        {"nothing", nullptr},
        // Sets travel as arrays, addresses as text.
        {"genres", Value::Array{"Jazz", Value::Array{}, Value::Dictionary{{"nested", 1}}}},
        {"url", "https://example.org/a%20b"},
    };
    NowPlayingClientMessage::originNowPlayingInfoChanged(NowPlayingOriginData(1, "Here", true, std::nullopt), info,
                                                         std::nullopt, std::nullopt)
        .sendTo({pushTarget()});
    // The line ends in "-" although there is a title, because the recorder looks for the key
    // "title" and this dictionary uses the long one.
    ASSERT_EQ(recorder_->seen.waitFor(1, kWireWait), std::vector<std::string>{"info #1 -"});
    // Read only after the wait above: the recorder stores the dictionary before it pushes the
    // line.
    EXPECT_EQ(recorder_->lastInfo, info);

    // Now the other way: the same dictionary as the reply to a request.
    relay_->info = info;
    WexTesting::Inbox<std::optional<Value::Dictionary>> replies;
    PlaybackRelayProxy(service()).latestNowPlayingInfoForOrigin(1, kWireWait, [&](auto value, std::exception_ptr error) {
        EXPECT_FALSE(error);
        replies.push(std::move(value));
    });
    // The first reply must be in before the script changes, or the reset below could alter it.
    ASSERT_EQ(replies.waitFor(1, kWireWait).size(), 1u);
    relay_->info.reset();
    // The relay ignores the id when it answers. The empty reply comes from the reset, not from
    // asking for origin 2.
    PlaybackRelayProxy(service()).latestNowPlayingInfoForOrigin(2, kWireWait, [&](auto value, std::exception_ptr) {
        replies.push(std::move(value));
    });
    EXPECT_EQ(replies.waitFor(2, kWireWait), (std::vector<std::optional<Value::Dictionary>>{info, std::nullopt}));
}

TEST_F(PlaybackRelayInterfaceTest, RequestsWhoseValuesDoNotReadAreRefusedBeforeTheService) {
    // A command that reads well, so that in the cases using it the missing or mistyped origin is
    // the only cause of the refusal.
    const XPCObject command = NowPlayingCommandData(1, true, std::nullopt).toXPC();
    // Each entry breaks one thing: an argument is missing, or one has the wrong type. A double is
    // refused as an origin id even when it holds a whole number such as 1.
    const struct {
        const char* member;
        XPCObject::Array arguments;
    } cases[] = {
        {playbackrelay::kLatestInfoMember, {}},
        {playbackrelay::kLatestInfoMember, {XPCObject::string("1")}},
        {playbackrelay::kSendCommandMember, {command}},
        {playbackrelay::kSendCommandMember, {XPCObject::int64(1), XPCObject::int64(1)}},
        {playbackrelay::kSendCommandMember, {command, XPCObject::double_(1)}},
        {playbackrelay::kPerformPlaybackRequestMember, {XPCObject::string("ra.1")}},
        {playbackrelay::kRefreshOriginMember, {XPCObject::null()}},
    };
    for (const auto& entry : cases) {
        try {
            service().call(entry.member, entry.arguments, kWireWait);
            ADD_FAILURE() << entry.member << " was answered";
        } catch (const XPCError& error) {
            // The code matters as well as the throw: a time-out is also an XPCError and would mean
            // that the request was dropped without an answer.
            EXPECT_EQ(error.errorCode(), XPCError::Code::invalidArguments) << entry.member << ": " << error.what();
        }
    }
    // Refusing a request must also keep it from the relay, which records what it gets before doing
    // anything else.
    EXPECT_TRUE(relay_->requests.waitFor(1, 100ms).empty());
}

TEST_F(PlaybackRelayInterfaceTest, PushesWhoseValuesDoNotReadAreDroppedWhole) {
    const XPCObject origin = NowPlayingOriginData(1, "Here", true, std::nullopt).toXPC();
    // A valid XPC dictionary whose UUID has no counterpart in the value tree, so one entry makes
    // the whole info unreadable.
    const XPCObject uuidInside =
        XPCObject::dictionary({{"id", XPCObject::uuid(WexBase::UUID::fromString("6BA7B810-9DAD-11D1-80B4-00C04FD430C8").value())}});
    // One bad element spoils a whole list, and three arguments instead of four spoil a message.
    // The last two states lie just outside the unsigned 32-bit range of 0 to 4294967295: -1 below
    // it and 4294967296 above it.
    const struct {
        const char* member;
        XPCObject::Array arguments;
    } cases[] = {
        {playbackrelay::kAvailableOriginsChangedMember, {XPCObject::array({origin, XPCObject::int64(2)})}},
        {playbackrelay::kActiveOriginChangedMember, {XPCObject::string("1")}},
        {playbackrelay::kOriginInfoChangedMember, {origin, uuidInside, XPCObject::null(), XPCObject::null()}},
        {playbackrelay::kOriginInfoChangedMember, {origin, XPCObject::null(), XPCObject::int64(1), XPCObject::null()}},
        {playbackrelay::kOriginInfoChangedMember,
         {origin, XPCObject::null(), XPCObject::null(), XPCObject::array({XPCObject::string("play")})}},
        {playbackrelay::kOriginInfoChangedMember, {origin, XPCObject::null(), XPCObject::null()}},
        {playbackrelay::kPlaybackStateChangedMember, {XPCObject::int64(1), XPCObject::int64(-1)}},
        {playbackrelay::kPlaybackStateChangedMember, {XPCObject::int64(1), XPCObject::int64(std::int64_t{1} << 32)}},
    };
    // A push has no reply, so a refusal shows only in what the recorder does not receive.
    for (const auto& entry : cases) pushTarget().send(entry.member, entry.arguments);
    // A well-formed push after them arrives alone.
    NowPlayingClientMessage::playbackStateChanged(1, 2).sendTo({pushTarget()});
    // If one of the earlier pushes had been let through, its line would come before this one.
    EXPECT_EQ(recorder_->seen.waitFor(1, kWireWait), std::vector<std::string>{"state #1 2"});
    // Asks for a second line that must not come, which gives a straggler 100 ms to appear.
    EXPECT_EQ(recorder_->seen.waitFor(2, 100ms), std::vector<std::string>{"state #1 2"});
}

} // namespace
