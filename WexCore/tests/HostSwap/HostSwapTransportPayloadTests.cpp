// Transport payloads: snapshots of local devices, devices made from
// received snapshots, the one-key envelope and the limits on peer data.

#include "WexCore/HostSwap/HostSwapSharing.hpp"
#include "WexCore/HostSwap/HostSwapTransportPayload.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace WexCore;
using WexFoundation::Battery;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using WexFoundation::Coding::fromJSON;
using WexFoundation::Coding::toJSON;
using Representation = HostSwapDeviceRepresentation;

namespace {

// Builds the snapshot that the later tests use: an accessory sent by HOST-A, which is called Desk.
// The optional from make is dereferenced unchecked, which holds because accessories can be
// represented; a headset here would give an empty optional. The low-power battery and the
// host-specific ID are set so that tests can see optional details survive the trip.
Representation sampleRepresentation(std::string id) {
    auto device = HostSwapTestSupport::sampleDevice(DeviceKind::accessory, std::move(id));
    device.batteries = {Battery(Battery::Position::main, 0.5, Battery::ChargeState::charging, Battery::SpecialPowerState::lowPowerMode)};
    device.hostSpecificID = "hs-1";
    return *Representation::make(device, "HOST-A", "Desk");
}

} // namespace

// Goes through what make takes from the device and what it takes from the sending host. A host
// entry keeps its own counterpart ID if it has one, otherwise it gets HOST-A, and its name gives
// way to the host name, so Old travels as Desk. The other kinds carry HOST-A even when they have a
// counterpart of their own: OTHER and X are both dropped. A headset has no representation, so make
// returns nothing.
TEST(HostSwapDeviceRepresentation, SnapshotsOfLocalDevices) {
    struct Case {
        DeviceKind kind;
        std::optional<std::string> counterpartId;
        std::optional<std::string> name;
        std::optional<Representation::Kind> kind_;
        std::string counterpartID;
        std::string travellingName;
    };
    using K = Representation::Kind;
    // The accessory row sets no name, yet expects one to travel: a missing name is filled in and
    // not left empty. Host and mac both map to the mac kind, so the receiver can't tell the two
    // apart by kind.
    const Case cases[] = {
        {DeviceKind::host, "OWN", std::nullopt, K::mac, "OWN", "Desk"},
        {DeviceKind::host, std::nullopt, "Old", K::mac, "HOST-A", "Desk"},
        {DeviceKind::mac, "OTHER", "Studio", K::mac, "HOST-A", "Studio"},
        {DeviceKind::accessory, std::nullopt, std::nullopt, K::accessory, "HOST-A", "MacBook Pro"},
        {DeviceKind::mobile, "X", "Phone", K::mobile, "HOST-A", "Phone"},
        {DeviceKind::headset, std::nullopt, "Buds", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        auto device = HostSwapTestSupport::sampleDevice(c.kind, "D-1");
        device.counterpartId = c.counterpartId;
        device.name = c.name;
        const auto representation = Representation::make(device, "HOST-A", "Desk");
        // This has to be an assertion that ends the test, because the lines below dereference both
        // optionals. A row with no expected kind has nothing more to check and is skipped on the
        // next line.
        ASSERT_EQ(representation.has_value(), c.kind_.has_value()) << int(c.kind);
        if (!representation) continue;
        EXPECT_EQ(representation->kind, *c.kind_);
        EXPECT_EQ(representation->counterpartID, c.counterpartID);
        EXPECT_EQ(representation->name, c.travellingName);
        EXPECT_EQ(representation->productID, -1);
        HostSwapTestSupport::expectRoundTrips(*representation);
    }
}

// Percentages are cut, not rounded: 0.29 * 100 comes to slightly less than 29 in binary floating
// point, so it gives 28, and 0.999 gives 99. Values outside 0 to 1 are clamped, infinity to 100,
// and NaN counts as 0. These cases must be settled before the conversion to an integer, since
// converting NaN or an out-of-range double is undefined in C++.
TEST(HostSwapDeviceRepresentation, LevelsAreCutTowardZeroAndClamped) {
    const std::pair<double, std::int64_t> cases[] = {
        {0.29, 28}, {0.555, 55}, {0.999, 99}, {0.2, 20}, {1.0, 100}, {0.0, 0},
        {1.5, 100}, {-0.1, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 100},
    };
    for (const auto& [fraction, percent] : cases) EXPECT_EQ(Representation::BatteryRepresentation::percent(fraction), percent) << fraction;

    // The cut is also visible across a whole trip: a local level of 0.29 is sent as 28 and comes
    // back as 0.28, so a remote level can be lower than the one measured.
    auto device = HostSwapTestSupport::sampleDevice(DeviceKind::accessory, "D-2");
    device.batteries = {Battery(Battery::Position::leftBud, 0.29, false)};
    const auto representation = *Representation::make(device, "HOST-A", "Desk");
    EXPECT_EQ(representation.batteries.at(0).level, 28);
    EXPECT_DOUBLE_EQ(representation.makeRemoteDevice("HOST-A", {}).batteries.at(0).level(), 0.28);
}

// Ownership of a received device comes from the host ID given to makeRemoteDevice, not from what
// the payload says. A counterpart ID of SOMEONE-ELSE is planted in the snapshot, and both the
// source and the counterpart must still be HOST-B.
TEST(HostSwapDeviceRepresentation, RemoteDeviceBelongsToTheSender) {
    auto representation = sampleRepresentation("D-3");
    representation.counterpartID = "SOMEONE-ELSE";
    // A peer can send a level that no local snapshot would produce. The 150 here has to be clamped
    // on receipt and appear as a level of 1.0.
    representation.batteries.push_back({Battery::Position::rightBud, 150, Battery::ChargeState::discharging});
    // A fixed time is passed in so that the update time can be compared exactly.
    const WexBase::Date now{777.0};
    const Device device = representation.makeRemoteDevice("HOST-B", {1, 2, 3, 4, 5, 6}, now);
    EXPECT_EQ(device.source, WexFoundation::DeviceSource::nearbyHost("HOST-B"));
    EXPECT_EQ(device.counterpartId, "HOST-B");
    EXPECT_EQ(device.kind, DeviceKind::accessory);
    EXPECT_EQ(device.productId, -1);
    // The last three of the six address bytes are kept, so 1 to 6 leaves 4, 5, 6.
    EXPECT_EQ(device.lastHostAddressLSB, (WexBase::Data{4, 5, 6}));
    EXPECT_TRUE(device.isPaired);
    EXPECT_EQ(device.updatedAt.wrappedValue, now);
    EXPECT_EQ(device.hostSpecificID, "hs-1");
    ASSERT_EQ(device.batteries.size(), 2u);
    EXPECT_EQ(device.batteries[0].specialPowerState, Battery::SpecialPowerState::lowPowerMode);
    EXPECT_DOUBLE_EQ(device.batteries[1].level(), 1.0);

    // An address that is empty or has only five bytes gives no value at all, not a partial one.
    for (const WexBase::Data& shortAddress : {WexBase::Data{}, WexBase::Data{1, 2, 3, 4, 5}}) {
        EXPECT_FALSE(representation.makeRemoteDevice("HOST-B", shortAddress).lastHostAddressLSB);
    }
    // A computer arrives as a mac device and not as a host, the kind it may have had on its own
    // side.
    representation.kind = Representation::Kind::mac;
    EXPECT_EQ(representation.makeRemoteDevice("HOST-B", {}).kind, DeviceKind::mac);
}

// Descriptions shorten device IDs, so AAAA-1 appears as AAAA, and the wake-on-LAN address shows
// only as a WoL mark, without its digits. An empty snapshot is a valid payload and must round-trip
// like the others.
TEST(HostSwapTransportPayload, CasesRoundTripAndDescribeThemselves) {
    const auto a = sampleRepresentation("AAAA-1");
    const auto b = sampleRepresentation("BBBB-2");
    const std::pair<HostSwapTransportPayload, const char*> cases[] = {
        {HostSwapTransportPayload::hostState(a, {HostSwapHostWakeState::userWake, {"aa:bb:cc:dd:ee:ff"}}), "hostState(AAAA, User Wake<WoL>)"},
        {HostSwapTransportPayload::deviceSnapshot({a, b}), "deviceSnapshot(AAAA, BBBB)"},
        {HostSwapTransportPayload::deviceSnapshot({}), "deviceSnapshot()"},
        {HostSwapTransportPayload::deviceEvent(HostSwapDeviceEvent::removed, b), "deviceEvent(removed, BBBB)"},
    };
    for (const auto& [payload, description] : cases) {
        EXPECT_EQ(payload.description(), description);
        HostSwapTestSupport::expectRoundTrips(payload);
    }
}

// Each input is valid JSON made by editing one good device, so a refusal can be traced to a single
// change. An unknown key next to the one case is ignored, but two cases, or none, are refused with
// a fixed message. An event value of 3 and an event without its device are refused too.
TEST(HostSwapTransportPayload, DecodingNeedsExactlyOneCaseAndBoundedPeerData) {
    const std::string device = toJSON(sampleRepresentation("D-4"));
    const std::string noName = [&] {
        auto text = device;
        // The count must equal the length of the quoted key. If the key were missing from the
        // text, find would return npos and replace would throw, so a renamed field stops the test
        // instead of leaving the input unedited.
        text.replace(text.find("\"name\""), 6, "\"xname\"");
        return text;
    }();
    const std::string noHostSpecific = [&] {
        auto text = device;
        text.replace(text.find("\"hostSpecificID\""), 16, "\"other\"");
        return text;
    }();
    // A name of 1025 characters must be refused, so a peer can't make names as long as it likes.
    const std::string longName = [&] {
        auto text = device;
        text.replace(text.find("\"Dovez\""), 7, "\"" + std::string(1025, 'x') + "\"");
        return text;
    }();
    // The same holds for the number of devices: 257 good entries make a snapshot that is refused
    // for its size alone. The comma is left out before the first entry to keep the JSON valid.
    std::string bigSnapshot = R"({"deviceSnapshot":{"_0":[)";
    for (int i = 0; i < 257; ++i) bigSnapshot += (i ? "," : "") + device;
    bigSnapshot += "]}}";

    struct Case {
        std::string json;
        bool decodes;
        // Null means that any decoding error will do; a text must appear somewhere in the error's
        // message.
        const char* message = nullptr;
    };
    const Case cases[] = {
        {R"({"deviceEvent":{"_0":0,"_1":)" + device + R"(},"unrelated":1})", true},
        {R"({"deviceEvent":{"_0":3,"_1":)" + device + "}}", false},
        {R"({"deviceEvent":{"_0":1}})", false},
        {R"({"hostState":{"device":)" + device + R"(,"state":{"wakeState":2}},"deviceSnapshot":{"_0":[]}})", false,
         "Invalid number of keys found, expected one."},
        {"{}", false, "Invalid number of keys found, expected one."},
        {R"({"deviceSnapshot":{"_0":[)" + noHostSpecific + "]}}", true},
        {R"({"deviceSnapshot":{"_0":[)" + noName + "]}}", false},
        {R"({"deviceSnapshot":{"_0":[)" + longName + "]}}", false},
        {bigSnapshot, false},
    };
    for (const auto& c : cases) {
        // The trace is cut to 120 characters because the large snapshot would flood a failure
        // report.
        SCOPED_TRACE(c.json.substr(0, 120));
        if (c.decodes) {
            EXPECT_NO_THROW((void)fromJSON<HostSwapTransportPayload>(c.json));
            continue;
        }
        // Only DecodingError counts as a proper refusal. An exception of another type isn't caught
        // here and fails the test.
        try {
            (void)fromJSON<HostSwapTransportPayload>(c.json);
            ADD_FAILURE() << "decoded";
        } catch (const WexFoundation::Coding::DecodingError& error) {
            if (c.message) EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // The row above shows only that decoding succeeds. This checks the result as well: a missing
    // host-specific ID leaves the field absent, whereas a missing name refuses the whole payload.
    const auto snapshot = fromJSON<HostSwapTransportPayload>(std::string(R"({"deviceSnapshot":{"_0":[)" + noHostSpecific + "]}}"));
    EXPECT_FALSE(std::get<HostSwapTransportPayload::DeviceSnapshot>(snapshot.value()).devices.at(0).hostSpecificID);
}

// Sharing is narrower than what make can represent: mac and mobile devices have a representation
// but aren't shared. A computer learned from a peer becomes a mac device, so it isn't eligible to
// be passed on. The order of the protocol kinds is checked too, accessory first and then host.
TEST(HostSwapSharing, SharesAccessoriesAndThisHostOnly) {
    EXPECT_EQ(hostSwapProtocolKinds[0], DeviceKind::accessory);
    EXPECT_EQ(hostSwapProtocolKinds[1], DeviceKind::host);
    for (auto kind : {DeviceKind::headset, DeviceKind::mobile, DeviceKind::accessory, DeviceKind::host, DeviceKind::mac}) {
        const bool shared = kind == DeviceKind::accessory || kind == DeviceKind::host;
        EXPECT_EQ(supportsHostSwapSharing(HostSwapTestSupport::sampleDevice(kind, "X")), shared) << int(kind);
    }
}
