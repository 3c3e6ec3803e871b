// The device extensions over the real classic client, which talks to the
// scripted classic service on an in-process loopback bus. Script: headsets
// A1 (connected; ANC, transparency, adaptive bits; mode code 2), B2
// (connected; transparency alone), C3 (connected; every bit, catalogue without
// adaptive) and D4 (known, not connected). The catalogue lists product 8206
// with normal, transparency, adaptive, noise cancellation and 8202 without
// adaptive.

#include "WexCore/DeviceServices/DeviceClassicExtensions.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Protocols/ClassicPeerAgentServer.hpp"
#include "WexClassic/TestSupport/FakeClassicPeerAgent.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "testing/DBusMock.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using WexBase::Data;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using WexFoundation::ListeningMode;
using Mode = WexFoundation::ListeningMode;

// Each address reads as six hex pairs: kHeadsetA is a1:00:00:00:00:01, the key under which the
// script stores A1's mode. The array and the mode table below have to change together. kUnknown
// belongs to no scripted headset, so a look-up with it has to miss.
const Data kHeadsetA{0xA1, 0, 0, 0, 0, 1};
const Data kHeadsetB{0xB2, 0, 0, 0, 0, 2};
const Data kHeadsetC{0xC3, 0, 0, 0, 0, 3};
const Data kHeadsetD{0xD4, 0, 0, 0, 0, 4};
const Data kUnknown{0xEE, 0, 0, 0, 0, 5};

// The first two bits go into the feature mask and kAdaptive into the extended mask, so they are
// passed as separate arguments and must not be joined into one value.
constexpr std::uint32_t kANC = 0x10000;
constexpr std::uint32_t kTransparency = 0x20000;
constexpr std::uint32_t kAdaptive = 0x80000;

// Builds a device as the classic service reports it, with 2 as the connected state and 0
// otherwise. The product is 8206 for every scripted headset, whatever the record under test says.
// C3 is therefore 8206 to the service but 8202 in its record, which shows that the record picks
// the catalogue entry.
WexClassic::BluetoothClassicDeviceData classicHeadset(std::string id, Data address, bool connected,
                                                      std::uint32_t features, std::uint32_t extended) {
    return WexClassic::BluetoothClassicDeviceData::withDerivedFields(
        {.identifier = std::move(id), .address = std::move(address), .vendorID = 76, .vendorIDSource = 1,
         .productID = 8206, .isPaired = true, .connectionState = connected ? 2 : 0, .category = "Headphone",
         .headsetFeatureBitMaskValue = features, .headsetExtendedFeatureBitMaskValue = extended});
}

// The mode orders here differ on purpose from the order expected when feature bits decide. For
// 8206 the catalogue has transparency second and noise cancellation last, while the bits give
// noise cancellation second. The order of a result thus tells which source it came from.
std::shared_ptr<WexFoundation::DeviceKnowledgeManager> extensionsCatalogue() {
    WexFoundation::DeviceCharacteristicsMap map;
    map.headsets = {
        {"Device1,8206", {.marketingName = "ZorPods Pro",
                          .listeningModes = {Mode::normal, Mode::transparency, Mode::adaptive, Mode::noiseCancellation},
                          .productID = 8206}},
        {"Device1,8202", {.marketingName = "Solo", .listeningModes = {Mode::normal, Mode::noiseCancellation, Mode::transparency},
                          .productID = 8202}},
    };
    return std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(std::move(map));
}

// Model and product id are made from one number so that they agree: 4242 gives "Device1,4242",
// which neither catalogue key matches.
Device headsetRecord(std::string id, Data address, std::int64_t product = 8206) {
    Device device;
    device.kind = DeviceKind::headset;
    device.id = std::move(id);
    device.model = "Device1," + std::to_string(product);
    device.productId = product;
    device.address = std::move(address);
    return device;
}

// The lines of the extensions: the classic client logs on its own threads too.
std::vector<std::string> extensionLines(WexTesting::LogLines& log) {
    std::vector<std::string> lines;
    for (auto& line : log.lines()) {
        // Keeps the two message families the extensions write, matched by their opening words. A
        // new message with another opening would be dropped here and go untested until its prefix
        // is added.
        if (line.starts_with("Couldn't find classic device") || line.starts_with("Classic device ")) lines.push_back(line);
    }
    return lines;
}

// Members are built from top to bottom and destroyed in reverse, and the order matters: the
// extensions refer to the client, the client holds a raw pointer to the group defaults, and these
// lie in the temporary folder. Each has to be declared after what it depends on. The constructor
// body runs once all members exist, then starts the server before the client.
class DeviceClassicExtensionsTest : public ::testing::Test {
protected:
    // The description of the error setting the mode fails with; none when it succeeds.
    std::optional<std::string> setModeFailure(const Device& device) {
        try {
            extensions.setActiveListeningMode(device, Mode::normal);
        } catch (const WexCore::HeadsetOperationError& error) {
            // Other exception types are not caught, so they leave the helper and fail the test
            // instead of passing as a description.
            return error.errorDescription();
        }
        return std::nullopt;
    }

    DeviceClassicExtensionsTest() {
        // The agent is built before the server, so its way to the clients can be set only here.
        // The list is read at each push, which lets it include clients that connect later.
        agent->pushTo = [this] { return server.clients(); };
        server.resume();
        client->activate();
        // The client learns its devices asynchronously. Without this wait a test could look up A1
        // before the list has arrived and see it as unknown. Four is the number of scripted
        // devices and must follow the script.
        EXPECT_TRUE(WexTesting::waitUntil([&] { return client->classicDevices().size() == 4; }));
    }

    const std::string serviceName = "org.wexlo.Wexlo.ClassicPeerAgentExtensionsTest";
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> groupDefaults =
        platform::defaults::Defaults::open("group", folder.path());
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    // Modes are scripted for A1 and D4 alone. C3 has every bit set in both masks, so whatever is
    // missing from its result was removed by the catalogue.
    std::shared_ptr<WexClassic::FakeClassicPeerAgent> agent = std::make_shared<WexClassic::FakeClassicPeerAgent>(
        WexClassic::FakeClassicPeerAgent::Script{
            .devices = {classicHeadset("A1", kHeadsetA, true, kANC | kTransparency, kAdaptive),
                        classicHeadset("B2", kHeadsetB, true, kTransparency, 0),
                        classicHeadset("C3", kHeadsetC, true, 0xFFFFFFFF, 0xFFFFFFFF),
                        classicHeadset("D4", kHeadsetD, false, kANC, 0)},
            .listeningModes = {{"a1:00:00:00:00:01", 2}, {"d4:00:00:00:00:04", 3}}});
    WexClassic::ClassicPeerAgentServer server{agent,
                                              {.transport = bus->transportFactory()},
                                              platform::xpc::BusServiceAddress::xpcService(serviceName)};
    // Client and server meet because they share both the service name and the bus; changing one
    // side alone would leave the client without its devices.
    std::shared_ptr<WexClassic::BluetoothClassicClient> client = WexClassic::BluetoothClassicClient::make(
        platform::xpc::BusServiceAddress::xpcService(serviceName),
        {.callDeadline = 10s, .transport = bus->transportFactory(), .groupDefaults = groupDefaults.get()});
    WexCore::DeviceClassicExtensions extensions{*client, extensionsCatalogue()};
};

// Each case gives a record, the modes in exact order and whether adaptive is certain. Bits for
// both noise cancellation and transparency also bring normal, while transparency alone brings just
// itself. Adaptive is certain for A1, where bits and catalogue agree. For E5 the catalogue lists
// it, yet the answer is false because no classic device confirms it.
TEST_F(DeviceClassicExtensionsTest, ListeningModesComeFromFeatureBitsElseFromTheCatalogue) {
    // Apart from its kind this record would yield modes: it has A1's address, and its model is in
    // the catalogue. The empty result therefore follows from the kind.
    auto mobile = headsetRecord("M1", kHeadsetA);
    mobile.kind = DeviceKind::mobile;
    const std::vector<std::tuple<const char*, Device, std::vector<Mode>, bool>> cases = {
        {"ANC, transparency, adaptive confirmed", headsetRecord("A1", kHeadsetA),
         {Mode::normal, Mode::noiseCancellation, Mode::transparency, Mode::adaptive}, true},
        {"transparency without ANC stands alone", headsetRecord("B2", kHeadsetB), {Mode::transparency}, false},
        {"the catalogue lacks adaptive", headsetRecord("C3", kHeadsetC, 8202),
         {Mode::normal, Mode::noiseCancellation, Mode::transparency}, false},
        {"no classic device: the catalogue's order", headsetRecord("E5", kUnknown),
         {Mode::normal, Mode::transparency, Mode::adaptive, Mode::noiseCancellation}, false},
        {"no classic device and no catalogue entry", headsetRecord("E6", kUnknown, 4242), {}, false},
        {"a mobile device offers nothing", mobile, {}, false},
    };
    for (const auto& [name, device, modes, adaptive] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(extensions.supportedListeningModes(device), modes);
        EXPECT_EQ(extensions.definitelySupportsAdaptiveMode(device), adaptive);
    }
}

TEST_F(DeviceClassicExtensionsTest, ConnectedHeadsetIsAskedAndChanged) {
    const auto headset = headsetRecord("A1", kHeadsetA);
    WexTesting::LogLines log;
    // The next line dereferences the optional, so a miss has to stop the test here.
    ASSERT_TRUE(extensions.classicDevice(headset).has_value());
    EXPECT_EQ(extensions.classicDevice(headset)->id, "A1");
    EXPECT_TRUE(extensions.hasDataConnectionToHost(headset));
    EXPECT_TRUE(extensions.canChangeListeningMode(headset));
    EXPECT_TRUE(extensions.canDisconnect(headset));
    EXPECT_EQ(extensions.fetchActiveListeningMode(headset), Mode::noiseCancellation) << "the service's code 2";
    // The service started with code 2, read above as noise cancellation. An answer kept from that
    // first fetch would still say so; adaptive shows that the change reached the service and was
    // read back.
    extensions.setActiveListeningMode(headset, Mode::adaptive);
    EXPECT_EQ(extensions.fetchActiveListeningMode(headset), Mode::adaptive) << "asked afresh";
    EXPECT_TRUE(extensionLines(log).empty());
}

TEST_F(DeviceClassicExtensionsTest, DisconnectedAndUnknownHeadsetsAnswerFromTheRecord) {
    auto known = headsetRecord("D4", kHeadsetD);
    known.currentListeningMode = Mode::transparency;
    auto unknown = headsetRecord("E5", kUnknown);
    const std::string notFound = "Couldn't find classic device for E5 (E5 (Device1,8206))";
    struct Case {
        const char* name;
        std::function<void()> call;
        // The exact lines the call must log, in order. An empty list demands silence.
        std::vector<std::string> lines;
    };
    // Some queries are silent and others explain themselves: asking for the classic device of E5
    // logs nothing, while asking whether its mode can change logs the miss once. A fetch never
    // fails here: it returns the record's mode, transparency for D4, or normal when the record has
    // none. Setting a mode throws instead, with a different text for each of the two situations.
    const std::vector<Case> cases = {
        {"known: no data connection, said nothing", [&] { EXPECT_FALSE(extensions.hasDataConnectionToHost(known)); }, {}},
        {"known: may not disconnect", [&] { EXPECT_FALSE(extensions.canDisconnect(known)); },
         {"Classic device D4 is not connected for disconnectin"}},
        {"known: the record's mode", [&] { EXPECT_EQ(extensions.fetchActiveListeningMode(known), Mode::transparency); },
         {"Classic device D4 is not connected for listening mode change"}},
        {"known: setting fails", [&] { EXPECT_EQ(setModeFailure(known), "Classic device is not connected"); },
         {"Classic device D4 is not connected for listening mode change"}},
        {"unknown: no classic device", [&] { EXPECT_FALSE(extensions.classicDevice(unknown).has_value()); }, {}},
        {"unknown: no data connection", [&] { EXPECT_FALSE(extensions.canChangeListeningMode(unknown)); }, {notFound}},
        {"unknown: may not disconnect", [&] { EXPECT_FALSE(extensions.canDisconnect(unknown)); }, {notFound}},
        {"unknown: normal without a mode", [&] { EXPECT_EQ(extensions.fetchActiveListeningMode(unknown), Mode::normal); },
         {notFound}},
        {"unknown: setting fails",
         [&] { EXPECT_EQ(setModeFailure(unknown), "Couldn't find classic device for the specified device"); },
         {notFound}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the lines of earlier calls out of the exact
        // comparison.
        WexTesting::LogLines log;
        c.call();
        EXPECT_EQ(extensionLines(log), c.lines);
    }
    const auto handled = agent->handled();
    // Setting was tried for both headsets above. A count of zero shows that both failures were
    // decided before any message left for the service.
    EXPECT_EQ(std::count(handled.begin(), handled.end(), "changeListeningModeOf:to:reply:"), 0)
        << "nothing was sent for a headset that is not connected";
}

TEST(DeviceBudState, DescribesBudsInEarThenInCase) {
    using WexFoundation::BudState;
    // The buds are held in ordered sets, so {right, left} still reads left first. The ear group
    // comes before the case group even when that puts right ahead of left, as in the last case.
    const std::vector<std::tuple<std::set<BudState>, std::set<BudState>, std::string>> cases = {
        {{}, {}, ""},
        {{}, {BudState::left, BudState::right}, "Left in case, Right in case"},
        {{BudState::right, BudState::left}, {}, "Left in ear, Right in ear"},
        {{BudState::right}, {BudState::left}, "Right in ear, Left in case"},
    };
    for (const auto& [inEar, inCase, text] : cases) {
        Device device;
        device.setInEarState(inEar);
        device.setInCaseState(inCase);
        EXPECT_EQ(WexCore::budStateDescription(device), text);
    }
}

} // namespace
