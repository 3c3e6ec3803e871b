/*
 * Feeds raw connection event lines to the controller and checks what each does to the known phone
 * and which single refresh, if any, it starts. An event changes the record at once on the main
 * thread, while the refresh runs afterwards and is seen through the scripted service and the log.
 * Each case therefore captures the record first and then waits for the refresh to end before the
 * next reset. A second test checks the arguments and the result of the wallpaper preview request.
 */
#include "mobile-device-client/tests/ControllerRefreshFixture.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient::Testing {
namespace {

using Type = MobileDevice::ConnectionType;

// Single refreshes run for real: the service lists the phone and answers its
// reads, so each one ends after one device read.
class ControllerConnectionEventTest : public ControllerRefreshTest {
protected:
    // The base class has to set up the service before replies can be scripted. The empty Watch
    // list lets a full refresh succeed at once while its companion read still counts as a call.
    void SetUp() override {
        ControllerRefreshTest::SetUp();
        script("list", {listReply({{kRefreshPhoneUDID, 1}})});
        script("info", {recordedReply("paired-iphone-info")});
        script("companions", {okReply({{"Devices", WexBase::Value(WexBase::Value::Array{})}})});
    }
    void reset(const std::optional<MobileDevice>& device, const std::optional<MobileDevice::Stub>& stub) {
        // Everything happens in one block on the main thread, so no event or refresh working there
        // can see a half-reset controller. Devices and stubs are emptied first, since a record or
        // stub left over would change the next decision.
        onMain([&] {
            controller->setDevices({});
            controller->setStubs({});
            if (device) controller->upsertDevice(*device);
            if (stub) controller->setStubs({{stub->id, *stub}});
        });
    }
};

// One single refresh as the service saw it: the device read over a
// connection, and whether it was full (a full read of the phone's Watches follows).
struct Single {
    std::string udid;
    std::string connection;
    bool full;
    friend bool operator==(const Single&, const Single&) = default;
};

// The known phone: connected at 7.0e8, disconnected `ago` seconds before the
// event when given, its battery charging.
MobileDevice phone(std::optional<double> ago) {
    // The charging battery matters for the USB detach case, which has to clear both charge flags,
    // while the other cases have to leave them alone.
    auto device = sampleDevice(kRefreshPhoneUDID);
    device.battery = storedBattery(0.5, true, true);
    if (ago) {
        device.isConnected = false;
        device.disconnectedAt = WexBase::Date{kRefreshStart - *ago};
    }
    return device;
}

TEST_F(ControllerConnectionEventTest, EachEventUpdatesTheKnownRecordAndChoosesTheRefresh) {
    const std::string udid = kRefreshPhoneUDID;
    const WexBase::Date now{kRefreshStart};
    const WexBase::Date connected{7.0e8};
    struct Expected {
        bool isConnected;
        WexBase::Date connectedAt;
        std::optional<WexBase::Date> disconnectedAt;
        bool charging;
    };
    // A line holds event, connection and UDID: 1 is an attach, 2 a detach and 3 a pairing, and
    // connection 1 is USB. After an attach the record keeps its old disconnection date. USB always
    // refreshes a known phone here, whereas the network needs a long enough absence: 30 s gives
    // none, 120 s does. Leaving USB tries the network, and a pairing makes the refresh full. A
    // malformed line changes nothing.
    const struct {
        const char* name;
        std::optional<MobileDevice> known;
        std::optional<MobileDevice::Stub> stub;
        std::string line;
        std::optional<Expected> record; // none: no record afterwards
        std::optional<Single> single;
        std::string logged; // a line that must be logged, when not empty
    } cases[] = {
        {"USB 30 s after a disconnection", phone(30), std::nullopt, "1,1," + udid,
         Expected{true, now, WexBase::Date{kRefreshStart - 30}, true}, Single{udid, "1", false},
         "Not enough time since disconnection of 001A2B3C4D5E6F70 (30s), but reconnected over USB, doing "
         "single-device refresh"},
        {"network 30 s after a disconnection", phone(30), std::nullopt, "1,2," + udid,
         Expected{true, now, WexBase::Date{kRefreshStart - 30}, true}, std::nullopt, ""},
        {"network 120 s after a disconnection", phone(120), std::nullopt, "1,2," + udid,
         Expected{true, now, WexBase::Date{kRefreshStart - 120}, true}, Single{udid, "2", false},
         "001A2B3C4D5E6F70 has been disconnected for 120s, doing single-device refresh"},
        {"59.6 s reads 60s yet is below the threshold", phone(59.6), std::nullopt, "1,1," + udid,
         Expected{true, now, WexBase::Date{kRefreshStart - 59.6}, true}, Single{udid, "1", false},
         "Not enough time since disconnection of 001A2B3C4D5E6F70 (60s)"},
        {"no disconnection recorded", phone(std::nullopt), std::nullopt, "1,2," + udid,
         Expected{true, now, std::nullopt, true}, std::nullopt, ""},
        {"stub under another connection", phone(30), MobileDevice::Stub{udid, Type::network}, "1,1," + udid,
         Expected{true, now, WexBase::Date{kRefreshStart - 30}, true}, Single{udid, "1", false},
         "Device 001A2B3C4D5E6F70 connection changed from Network to USB, doing single-device refresh"},
        {"unknown UDID", std::nullopt, std::nullopt, "1,2," + udid, std::nullopt, Single{udid, "2", false}, ""},
        {"code 7 is the network", std::nullopt, std::nullopt, "1,7," + udid, std::nullopt,
         Single{udid, "2", false}, ""},
        {"USB detach while charging", phone(std::nullopt), std::nullopt, "2,1," + udid,
         Expected{false, connected, now, false}, Single{udid, "2", false},
         "Device disconnected from USB, attempting network connection: 001A2B3C4D5E6F70"},
        {"network detach", phone(std::nullopt), std::nullopt, "2,2," + udid, Expected{false, connected, now, true},
         std::nullopt, ""},
        {"paired", phone(30), std::nullopt, "3,1," + udid, Expected{true, now, WexBase::Date{kRefreshStart - 30}, true},
         Single{udid, "1", true}, ""},
        {"two fields", phone(30), std::nullopt, "1,1", Expected{false, connected, WexBase::Date{kRefreshStart - 30}, true},
         std::nullopt, "Error handling connection event - "},
        {"a letter as event code", phone(30), std::nullopt, "a,1," + udid,
         Expected{false, connected, WexBase::Date{kRefreshStart - 30}, true}, std::nullopt,
         "Error handling connection event - "},
        {"a UDID that is no UDID", std::nullopt, std::nullopt, "1,1,../../etc", std::nullopt, std::nullopt,
         "Error handling connection event - "},
    };
    auto tuning = controller->configuration();
    // Set explicitly so that the cases do not depend on a preset. 59.6 s is below 60 although the
    // log rounds it to "60s", which shows that the exact time is compared.
    tuning.minDisconnectionTimeForConnectionTriggeredRefresh = 60;
    controller->setConfiguration(tuning);
    // Log lines add up over all cases, so this running total tells which finish line to wait for.
    std::size_t singles = 0;
    for (const auto& c : cases) {
        reset(c.known, c.stub);
        const auto reads = service->count("info");
        const auto fullReads = service->count("companions");
        // An empty text is no sensible thing to count, so a character that no expected line
        // contains takes its place. The result is not used for such cases.
        const auto before = log.count(c.logged.empty() ? "\x01" : c.logged);
        // The record as the event left it, before a refresh can change it.
        const auto all = onMain([&] {
            controller->handleConnectionEvent(c.line);
            return controller->devices();
        });

        if (c.single) {
            ASSERT_TRUE(log.waitForCount("⏱️ Finished refresh single for 001A2B3C4D5E6F70", ++singles)) << c.name;
            // The finish line alone is not enough: the coordinator has to be idle and the UDID's
            // entry gone, or an event for the same phone in the next case could meet the old
            // refresh.
            ASSERT_TRUE(waitForIdleCoordinator()) << c.name;
            // The entry goes right after the line: the next case starts anew.
            ASSERT_TRUE(WexTesting::waitUntil([&] { return controller->refreshSingleTaskUDIDsForTesting().empty(); }));
            // Argument 0 is the UDID and argument 2 the connection code. Whether the refresh was
            // full shows only in the extra companion read, so that count is compared with the one
            // from before the event.
            const auto read = service->calls("info").back().arguments;
            EXPECT_EQ(service->count("info"), reads + 1) << c.name;
            EXPECT_EQ((Single{read.at(0), read.at(2), service->count("companions") > fullReads}), *c.single) << c.name;
        }
        if (!c.logged.empty()) EXPECT_EQ(log.count(c.logged), before + 1) << c.name;
        // An attach for an unknown UDID starts a refresh but creates no record by itself, so those
        // cases expect none at this point.
        ASSERT_EQ(all.contains(udid), c.record.has_value()) << c.name;
        if (!c.record) continue;
        const auto& record = all.at(udid);
        EXPECT_EQ(record.isConnected, c.record->isConnected) << c.name;
        EXPECT_EQ(record.connectedAt, c.record->connectedAt) << c.name;
        EXPECT_EQ(record.disconnectedAt, c.record->disconnectedAt) << c.name;
        ASSERT_TRUE(record.battery) << c.name;
        EXPECT_EQ(record.battery->charging, c.record->charging) << c.name;
        // Both flags are set in the stored battery and change together, so one expected value
        // covers them. The level stays at 0.5 even when a detach clears the flags.
        EXPECT_EQ(record.battery->pluggedIn, c.record->charging) << c.name;
        EXPECT_DOUBLE_EQ(record.battery->level.value(), 0.5) << c.name;
    }
    // No refresh besides the ones named above.
    EXPECT_EQ(log.count("Refresh single USB or network for"), singles);
    // Only the lines named above, and no refresh line for the quiet cases.
    EXPECT_EQ(log.count("doing single-device refresh"), 4u);
}

TEST_F(ControllerConnectionEventTest, TheWallpaperPreviewAsksWithTheServiceCodesAndPassesTheBytesOn) {
    const WexBase::Data png{0x89, 'P', 'N', 'G'};
    script("wallpaper", {okReply({{"Image", WexBase::Value(png)}})});
    const MobileDevice::Stub stub{kRefreshPhoneUDID, Type::bluetoothLE};
    // With no type given, the request for this Bluetooth stub goes out with "2", the code of the
    // network. A given type replaces that: USB is "1" and a companion "99". The lock screen is
    // asked for as "0" and the home screen as "1".
    const struct {
        std::optional<Type> type;
        MobileDevice::Wallpaper wallpaper;
        std::string connection;
        std::string name;
    } cases[] = {
        {std::nullopt, MobileDevice::Wallpaper::lockScreen, "2", "0"},
        {Type::USB, MobileDevice::Wallpaper::homeScreen, "1", "1"},
        {Type::companion, MobileDevice::Wallpaper::lockScreen, "99", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controller->wallpaperPreviewImagePNGData(stub, c.type, c.wallpaper, 320), png);
        const auto call = service->calls("wallpaper").back();
        // The width travels as a double in text form, so 320 is expected as "320.000000".
        EXPECT_EQ(call.arguments, (std::vector<std::string>{kRefreshPhoneUDID, c.connection, c.name,
                                                             std::to_string(320.0)}));
    }
    // A reply that succeeds but carries no image has to throw just like an error reply, so a
    // caller does not receive empty bytes as a picture.
    for (const auto& reply : {okReply({}), errorReply("Test", 5, "no springboard")}) {
        script("wallpaper", {reply});
        EXPECT_THROW((void)controller->wallpaperPreviewImagePNGData(stub, std::nullopt,
                                                                   MobileDevice::Wallpaper::homeScreen, 320),
                     std::exception);
    }
}

} // namespace
} // namespace WexIMDClient::Testing
