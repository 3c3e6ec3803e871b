// The client's side of the protocol against a stand-in service owned by the
// test on a private bus: which server each request names, with which
// arguments and time-out; the reply handed back unchanged; errors when the
// service cannot be reached.

#include "WexIMD/ServiceClient/WexIMDServiceClient.hpp"
#include "WexIMD/ServiceClient/WexIMDServiceProtocol.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>

using namespace WexIMD;
using namespace platform::xpc;
using namespace WexTesting;
using namespace std::chrono_literals;

namespace {

// Upper bound on waiting for one reply. It is longer than the longest time-out in the request
// table, 20 s, and when it runs out replyTo returns an empty dictionary, so a lost reply fails a
// check instead of hanging the run.
constexpr auto kClientWait = 30s;

class WexIMDServiceClientRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts the fixtures set up in this process. Joined with the process id it gives each
        // test a folder of its own: in process 4242 the first gets wexlo-imdclient-4242-1, the
        // second wexlo-imdclient-4242-2.
        static int runs = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("wexlo-imdclient-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
        std::filesystem::create_directories(folder_);
        bus_.emplace(folder_, WEXLO_DBUS_SERVICE_DIRECTORY);

        // Answers every request with what it received.
        auto object = std::make_shared<XPCExportedObject>();
        // The three keys are this test's own. A reply that contains "server" therefore came from
        // this handler, while an error reply or a time-out lacks it; both client tests rely on
        // that.
        object->handle(kWexIMDInvokeServerMember, [](const XPCMessage& message, XPCReply reply) {
            XPCObject::Dictionary echo;
            echo.emplace("server", message.argument(0));
            echo.emplace("arguments", message.argument(1));
            echo.emplace("timeout", message.argument(2));
            reply({XPCObject::dictionary(std::move(echo))});
        });
        service_ = std::make_unique<XPCServer>(BusServiceAddress::xpcService(kWexIMDServiceName), object, nullptr,
                                               XPCServer::Options{});
        service_->resume();
    }

    // Undoes SetUp in reverse: the server leaves before the bus it is registered on, and the
    // folder handed to the bus goes last. The error_code overload keeps a failed removal from
    // throwing out of the teardown.
    void TearDown() override {
        service_.reset();
        bus_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    // Optional because the bus needs the folder, which is chosen only in SetUp.
    std::optional<PrivateSessionBus> bus_;
    std::unique_ptr<XPCServer> service_;
};

// Turns a callback request into a blocking call. The inbox is shared with the callback, so a reply
// that arrives after the wait has given up still has somewhere to go. A time-out and an empty
// reply look the same here, so callers first check for a key they expect.
IMDValue::Dictionary replyTo(const std::function<void(WexIMDServiceClient::ReplyHandler)>& request) {
    auto replies = std::make_shared<Inbox<IMDValue::Dictionary>>();
    request([replies](IMDValue::Dictionary reply) { replies->push(std::move(reply)); });
    const auto values = replies->waitFor(1, kClientWait);
    return values.empty() ? IMDValue::Dictionary{} : values.front();
}

// Builds the expected arguments in the form the echo returns them. No texts give an empty array,
// not a null value, and that is what the "list" row compares against.
IMDValue strings(std::vector<std::string> texts) {
    IMDValue::Array array;
    for (auto& text : texts) array.emplace_back(std::move(text));
    return IMDValue(std::move(array));
}

} // namespace

TEST_F(WexIMDServiceClientRequests, EachRequestNamesItsServerArgumentsAndTimeout) {
    using Request = std::function<void(WexIMDServiceClient&, WexIMDServiceClient::ReplyHandler)>;
    // One row: the call to make, then the three values the echo must show for it. Rows are filled
    // by position, so the field order matters.
    struct Case {
        const char* name;
        Request request;
        std::string server;
        std::vector<std::string> arguments;
        double timeout;
    };
    const std::string udid = "00008030-0000000000000001";
    const std::string wireless = kIMDLockdownDomainWireless;
    // Every argument travels as text, in a fixed order. Numbers become decimal strings (2 is sent
    // as "2"), false becomes "0", and the wallpaper's 300 gains two decimals as "300.00".
    // Companion identifiers follow the device's udid and the number, one argument each. Pairing
    // and unpairing expect 20 as their time-out, the other rows 10.
    const std::vector<Case> cases = {
        {"list", [](auto& c, auto done) { c.deviceList(done); }, "imd_list", {}, 10},
        {"info", [&](auto& c, auto done) { c.deviceInfoWithUDID(udid, false, 2, done); }, "imd_info", {udid, "2"}, 10},
        {"info with companions", [&](auto& c, auto done) { c.deviceInfoWithUDID(udid, true, 1, done); }, "imd_info",
         {udid, "1", "--include-companion-identifiers"}, 10},
        {"battery", [&](auto& c, auto done) { c.deviceBatteryWithUDID(udid, 1, done); }, "imd_battery", {udid, "1"}, 10},
        {"companions", [&](auto& c, auto done) { c.companionDevicesForDeviceWithUDID(udid, 1, {"w1", "w2"}, done); },
         "imd_companion", {udid, "1", "w1", "w2"}, 10},
        {"companion batteries",
         [&](auto& c, auto done) { c.companionBatteriesForDeviceWithUDID(udid, 2, {"w1"}, done); },
         "imd_companion_battery", {udid, "2", "w1"}, 10},
        {"wireless off", [&](auto& c, auto done) { c.setWirelessEnabled(false, udid, done); }, "imd_config",
         {udid, wireless, "EnableWifiConnections", "0"}, 10},
        {"buddy", [&](auto& c, auto done) { c.setWirelessBuddyID("buddy-1", udid, done); }, "imd_config",
         {udid, wireless, "WirelessBuddyID", "buddy-1"}, 10},
        {"pair", [&](auto& c, auto done) { c.pairDeviceWithUDID(udid, done); }, "imd_pairing", {"pair", udid}, 20},
        {"unpair", [&](auto& c, auto done) { c.unpairDeviceWithUDID(udid, done); }, "imd_pairing", {"unpair", udid}, 20},
        {"wallpaper", [&](auto& c, auto done) { c.getWallpaperPreviewImageForDeviceWithUDID(udid, 1, 3, 300, done); },
         "imd_wallpaper", {udid, "1", "3", "300.00"}, 10},
    };
    // No endpoint is given, so this client has to find the service by its name on the bus. The
    // same client makes all the requests, one after another.
    auto client = WexIMDServiceClient::make(std::nullopt, std::nullopt);
    for (const auto& testCase : cases) {
        const auto reply = replyTo([&](auto done) { testCase.request(*client, done); });
        // Stops the whole test at the first row without an echo; otherwise each later row could
        // wait the full 30 s as well.
        ASSERT_TRUE(reply.contains("server")) << testCase.name;
        EXPECT_EQ(IMDEntry(reply, "server"), IMDValue(testCase.server)) << testCase.name;
        EXPECT_EQ(IMDEntry(reply, "arguments"), strings(testCase.arguments)) << testCase.name;
        EXPECT_EQ(IMDEntry(reply, "timeout"), IMDValue(testCase.timeout)) << testCase.name;
    }
}

TEST_F(WexIMDServiceClientRequests, ReachesTheInstanceItWasHandedAndReportsOneThatIsGone) {
    // A client of a service instance that is gone.
    auto client = WexIMDServiceClient::make(XPCEndpoint{":1.9999", "/xpc/service"}, std::nullopt);
    const auto reply = replyTo([&](auto done) { client->deviceList(done); });
    ASSERT_TRUE(reply.contains(kIMDResponseErrorKey));
    const auto& error = IMDEntry(reply, kIMDResponseErrorKey);
    // Must be an ASSERT: the next line dereferences the same lookup, which would be a null pointer
    // if the domain were absent.
    ASSERT_TRUE(IMDValueFind(error, kIMDErrorResponseDomainKey));
    EXPECT_EQ(*IMDValueFind(error, kIMDErrorResponseDomainKey), IMDValue(XPCError::domainName()));
    EXPECT_TRUE(IMDValueFind(error, kIMDErrorResponseCodeKey));

    // Clients of the instance an endpoint names reach that instance.
    auto viaEndpoint = WexIMDServiceClient::make(service_->getEndpoint(), std::nullopt);
    // The sibling is given only the other client, so its endpoint can come from nowhere else. The
    // loop then checks that both really get the echo.
    auto sibling = WexIMDServiceClient::makeWithClient(*viaEndpoint);
    EXPECT_EQ(sibling->endpoint(), viaEndpoint->endpoint());
    for (const auto& other : {viaEndpoint, sibling}) {
        const auto answered = replyTo([&](auto done) { other->deviceList(done); });
        EXPECT_TRUE(answered.contains("server"));
    }
}

// Every kind of reply value crosses the bus and comes back the same, unsigned
// integers above the signed range included; what has no value form reads as
// null.
TEST(WexIMDServiceProtocol, ValuesRoundTripThroughXPCObjects) {
    // Chosen at the edges of each kind. The largest unsigned value, 18446744073709551615, fits
    // neither a signed 64-bit integer nor, exactly, a double, so a detour through either would
    // change it. The data holds a zero byte, the text a non-ASCII letter, the date a negative
    // fraction, and the last entry a dictionary within a dictionary.
    const IMDValue values[] = {
        IMDValue(true),
        IMDValue(std::numeric_limits<std::int64_t>::min()),
        IMDValue(std::numeric_limits<std::uint64_t>::max()),
        IMDValue(-0.25),
        IMDValue("Kopfhörer"),
        IMDValue(WexBase::Data{0, 1, 255}),
        IMDValue(IMDDate{-1.5}),
        IMDValue(IMDValue::Array{IMDValue(1), IMDValue("a")}),
        IMDValue(IMDValue::Dictionary{{"level", IMDValue(80)}, {"nested", IMDValue(IMDValue::Dictionary{{"x", 1}})}}),
    };
    for (const auto& value : values) {
        EXPECT_EQ(IMDValueFromXPCObject(IMDValueToXPCObject(value)), value) << value;
    }
    EXPECT_TRUE(IMDValueFromXPCObject(XPCObject::uuid(WexBase::UUID())).isNull());
}
