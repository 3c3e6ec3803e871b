// Accessory batteries: the kernel's device-scope supplies in a fake tree,
// BlueZ (dbusmock's bluez5 template with Battery1 added to a device) and
// UPower (dbusmock's upower template with a peripheral added) on a private
// system bus, and the monitor's notifications on a manual clock.

#include "platform/power/AccessoryPowerSources.hpp"

#include "testing/bluez/BluezFake.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace platform::power {
namespace {

using WexBase::Value;

// Makes one supply folder with a file for each map entry. The stream is a temporary, so a file is
// written and closed before the next one starts, and the tree is complete when the call returns.
// The content gets a line break at its end, as sysfs attributes have, so the reader under test has
// to cope with it.
void writeAccessorySupply(const std::filesystem::path& root, const std::string& name,
                          std::map<std::string, std::string> files) {
    std::filesystem::create_directories(root / name);
    for (const auto& [file, content] : files) std::ofstream(root / name / file) << content << "\n";
}

// Compares through the value's printed form, which keeps the types apart: text comes out in quotes
// ("\"USB\""), numbers and booleans without them (80, false). A missing key gives the bare word
// absent, so an expectation fails with a readable difference instead of following a null pointer.
std::string field(const Value::Dictionary& description, const char* key) {
    const auto* value = description.find(key);
    return value ? value->description() : "absent";
}

// A tree with a laptop's own supplies, a Bluetooth mouse, a USB receiver's
// device and a supply of scope Device that reports no capacity.
void writeAccessoryTree(const std::filesystem::path& root) {
    // Neither of the computer's own supplies may be listed: AC has scope System, and BAT0 has no
    // scope file at all. A supply counts as an accessory here through scope Device.
    writeAccessorySupply(root, "AC", {{"type", "Mains"}, {"online", "1"}, {"scope", "System"}});
    writeAccessorySupply(root, "BAT0", {{"type", "Battery"}, {"capacity", "55"}});
    // The address is in the folder's name, in lower case. The tests expect it back in upper case
    // as the identifier, with Bluetooth as the transport.
    writeAccessorySupply(root, "hid-aa:bb:cc:dd:ee:ff-battery",
                         {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "80"}, {"status", "Discharging"},
                          {"model_name", "Desk Mouse"}});
    // Without an address or a model_name, this supply is identified by its folder name and
    // expected as a USB accessory.
    writeAccessorySupply(root, "hidpp_battery_0",
                         {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "30"}, {"status", "Charging"}});
    // A capacity that is not a number gives no entry, and must not make the whole read fail.
    writeAccessorySupply(root, "wacom_battery_1", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "n/a"}});
}

// Five supplies go in and two entries come out, with the bus switched off so that the kernel's
// tree is the single origin of what is read.
TEST(AccessoryPowerSources, TheKernelsDeviceSuppliesGiveOneEntryEach) {
    WexTesting::TemporaryFolder root;
    writeAccessoryTree(root.path());
    const auto descriptions = SystemAccessoryPowerSources({.powerSupplyRoot = root.path(), .useSystemBus = false}).read();
    ASSERT_TRUE(descriptions);
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(descriptions->size(), 2u);
    // The entries are expected in the order of their folder names: "hid-" sorts before "hidpp", so
    // the mouse is first whatever order the file system lists them in.
    const auto& mouse = (*descriptions)[0];
    EXPECT_EQ(field(mouse, "Accessory Identifier"), "\"AA:BB:CC:DD:EE:FF\"");
    EXPECT_EQ(field(mouse, "Name"), "\"Desk Mouse\"");
    EXPECT_EQ(field(mouse, "Transport Type"), "\"Bluetooth\"");
    EXPECT_EQ(field(mouse, "Current Capacity"), "80");
    EXPECT_EQ(field(mouse, "Max Capacity"), "100");
    EXPECT_EQ(field(mouse, "Part Identifier"), "\"Single\"");
    EXPECT_EQ(field(mouse, "Is Charging"), "false");
    const auto& receiver = (*descriptions)[1];
    EXPECT_EQ(field(receiver, "Accessory Identifier"), "\"hidpp_battery_0\"");
    EXPECT_EQ(field(receiver, "Transport Type"), "\"USB\"");
    EXPECT_EQ(field(receiver, "Is Charging"), "true");
    // The two sources need different IDs, or a client could not tell them apart.
    EXPECT_NE(field(mouse, "Power Source ID"), field(receiver, "Power Source ID"));

    // A missing root is a failed read (nullopt), which callers can tell from an empty list,
    // meaning that no accessory is there.
    EXPECT_EQ(SystemAccessoryPowerSources({.powerSupplyRoot = root.path() / "missing", .useSystemBus = false}).read(),
              std::nullopt);
}

// Sets a fake BlueZ and the fake kernel tree side by side, with one address in both, so that the
// tests can see which origin wins and that an accessory is not listed twice. UPower is absent
// unless a test starts it.
class AccessoryPowerSourcesOnBus : public ::testing::Test {
protected:
    AccessoryPowerSourcesOnBus() {
        // BlueZ's devices live below an adapter, so it has to be there before a test adds a
        // device.
        fake.addAdapter();
        writeAccessoryTree(supplies.path());
    }

    // A paired headset whose battery BlueZ reports.
    std::string addHeadsetWithBattery(std::uint8_t percentage) {
        // The address is that of the kernel's hid-aa:bb:cc:dd:ee:ff-battery supply; this overlap
        // is what the tests of duplicates rest on.
        const auto path = fake.addDevice("AA:BB:CC:DD:EE:FF", "Studio Buds");
        // The modalias holds the IDs in hexadecimal: v004C is vendor 76 and p200E is product 8206,
        // the decimal numbers expected later.
        fake.update(path, "org.bluez.Device1", {{"Modalias", sdbus::Variant(std::string("bluetooth:v004Cp200Ed0100"))}});
        auto device = sdbus::createProxy(fake.connection(), "org.bluez", path);
        // Battery1 is added to the device object that exists already, as BlueZ shows a battery as
        // a further interface of the device. The percentage has to stay a std::uint8_t, since
        // BlueZ's property has the D-Bus type byte.
        device->callMethod("AddProperties")
            .onInterface("org.freedesktop.DBus.Mock")
            .withArguments(std::string("org.bluez.Battery1"),
                           std::map<std::string, sdbus::Variant>{{"Percentage", sdbus::Variant(percentage)}});
        return path;
    }

    // Gives neither a client nor useSystemBus, so the defaults apply and the sources find BlueZ
    // and UPower on the private system bus by themselves.
    SystemAccessoryPowerSources sources() const { return SystemAccessoryPowerSources({.powerSupplyRoot = supplies.path()}); }

    WexTesting::BluezFake fake;
    WexTesting::TemporaryFolder supplies;
};

// No UPower runs here, so the kernel's supplies are listed beside BlueZ's device, less the one
// with the same address. BlueZ's entry wins: it shows 42 and Studio Buds, where the kernel's files
// say 80 and Desk Mouse.
TEST_F(AccessoryPowerSourcesOnBus, BlueZDescribesItsAccessoryOnceWithVendorAndProduct) {
    addHeadsetWithBattery(42);
    const auto descriptions = sources().read();
    ASSERT_TRUE(descriptions);
    ASSERT_EQ(descriptions->size(), 2u); // the kernel's copy of the headset is left out
    const auto& headset = (*descriptions)[0];
    EXPECT_EQ(field(headset, "Accessory Identifier"), "\"AA:BB:CC:DD:EE:FF\"");
    EXPECT_EQ(field(headset, "Name"), "\"Studio Buds\"");
    EXPECT_EQ(field(headset, "Current Capacity"), "42");
    EXPECT_EQ(field(headset, "Vendor ID"), "76");
    EXPECT_EQ(field(headset, "Product ID"), "8206");
    EXPECT_EQ(field(headset, "Vendor ID Source"), "1");
    EXPECT_EQ(field((*descriptions)[1], "Accessory Identifier"), "\"hidpp_battery_0\"");
}

// The sources read the BlueZ client they are given (no connection of their
// own), and each read is as current as BlueZ: a change BlueZ signalled just
// before is in it.
TEST_F(AccessoryPowerSourcesOnBus, ReadsTheGivenBluezClientUpToTheLastSignal) {
    const auto path = addHeadsetWithBattery(42);
    auto bluez = platform::bluetooth::BluezObjectManager::connect();
    SystemAccessoryPowerSources sources({.powerSupplyRoot = supplies.path(), .bluez = bluez});
    // The first round reads the starting level, the next two read straight after an update with no
    // wait between. A source that answered from a stale cache would give 42 in the second round or
    // 17 in the third. The braces keep the values std::uint8_t, so they go out as bytes.
    for (const std::uint8_t percentage : {std::uint8_t{42}, std::uint8_t{17}, std::uint8_t{16}}) {
        if (percentage != 42) fake.update(path, "org.bluez.Battery1", {{"Percentage", sdbus::Variant(percentage)}});
        const auto descriptions = sources.read();
        ASSERT_TRUE(descriptions);
        ASSERT_FALSE(descriptions->empty());
        // std::to_string takes the byte as an integer, so 17 becomes the text "17" and not a
        // character.
        EXPECT_EQ(field(descriptions->front(), "Current Capacity"), std::to_string(percentage));
        EXPECT_EQ(field(descriptions->front(), "Accessory Identifier"), "\"AA:BB:CC:DD:EE:FF\"");
    }
    // The shared client itself must hold the last level too, which shows that the reads went
    // through it.
    const auto device = bluez->device(path);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->batteryPercentage, std::optional<std::uint8_t>(16));
}

TEST_F(AccessoryPowerSourcesOnBus, UPowerPeripheralsStandInForTheKernelsSupplies) {
    WexTesting::DBusMock upower("upower", "{}", WexTesting::BusKind::system);
    auto mock = sdbus::createProxy(fake.connection(), "org.freedesktop.UPower", "/org/freedesktop/UPower");
    // The mock's process may be up before it answers on the bus. A D-Bus error counts as not ready
    // yet, and the call is tried again until it succeeds or the wait runs out.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        try {
            std::vector<sdbus::ObjectPath> paths;
            mock->callMethod("EnumerateDevices").onInterface("org.freedesktop.UPower").storeResultsTo(paths);
            return true;
        } catch (const sdbus::Error&) {
            return false;
        }
    }));
    // AddObject takes the path, the interface, the properties and the methods. The device needs no
    // methods, but the empty list still has to have its full type, because sdbus-c++ derives the
    // call's D-Bus signature from it.
    const auto addDevice = [&](const std::string& name, std::map<std::string, sdbus::Variant> properties) {
        mock->callMethod("AddObject")
            .onInterface("org.freedesktop.DBus.Mock")
            .withArguments(std::string("/org/freedesktop/UPower/devices/") + name, std::string("org.freedesktop.UPower.Device"),
                           properties, std::vector<sdbus::Struct<std::string, std::string, std::string, std::string>>{});
    };
    // In UPower's numbering type 6 is a keyboard and state 1 is charging. The 64.6 percent is
    // expected rounded to 65, not cut to 64.
    addDevice("keyboard_0", {{"PowerSupply", sdbus::Variant(false)}, {"Type", sdbus::Variant(std::uint32_t{6})},
                             {"Percentage", sdbus::Variant(64.6)}, {"State", sdbus::Variant(std::uint32_t{1})},
                             {"Model", sdbus::Variant(std::string("Desk Keyboard"))},
                             {"NativePath", sdbus::Variant(std::string("hidpp_battery_1"))}});
    // PowerSupply true marks a battery that feeds the computer; with type 2 it is the host's own
    // and has to be left out.
    addDevice("battery_BAT0", {{"PowerSupply", sdbus::Variant(true)}, {"Type", sdbus::Variant(std::uint32_t{2})},
                               {"Percentage", sdbus::Variant(55.0)}});

    const auto descriptions = sources().read();
    ASSERT_TRUE(descriptions);
    ASSERT_EQ(descriptions->size(), 1u); // the computer's own battery is no accessory; the kernel is not asked
    const auto& keyboard = descriptions->front();
    EXPECT_EQ(field(keyboard, "Name"), "\"Desk Keyboard\"");
    EXPECT_EQ(field(keyboard, "Current Capacity"), "65");
    EXPECT_EQ(field(keyboard, "Is Charging"), "true");
    EXPECT_EQ(field(keyboard, "Accessory Category"), "\"Keyboard\"");
    EXPECT_EQ(field(keyboard, "Transport Type"), "\"USB\"");
}

// The names the monitor posts, in the order they are heard.
struct PostedNames {
    // Registers one handler for each of the three names. The handler owns a copy of its name and
    // holds a pointer to this object, so the object has to stay where it is until the handlers are
    // cancelled.
    PostedNames() {
        for (const auto* name : {kAccessoryPowerSourceAttachNotification, kAccessoryPowerSourceNotification,
                                 kAccessoryPowerSourceTimeRemainingNotification}) {
            tokens.push_back(center->registerHandler(name, [this, name = std::string(name)] { posted.push(name); }));
        }
    }
    // Cancels while `posted` still exists, since the handlers push into it. The expectation also
    // checks that the centre still knew the token.
    ~PostedNames() {
        for (const auto token : tokens) EXPECT_TRUE(center->cancel(token));
    }

    // The order of the members matters: the centre opens a path inside `folder`, so the folder is
    // made first and removed last.
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::notify::NotifyCenter> center = platform::notify::NotifyCenter::open(folder.path() / "notify");
    WexTesting::Inbox<std::string> posted;
    std::vector<int> tokens;
};

// The inbox counts from the start, so the waits name running totals: 3 posts for the arrival, then
// 5 once the level has changed.
TEST_F(AccessoryPowerSourcesOnBus, TheMonitorPostsTheNamesForWhatChanged) {
    const auto path = addHeadsetWithBattery(42);
    PostedNames names;
    auto& posted = names.posted;
    // Declared before the monitor, which keeps a pointer to it and so is destroyed first.
    platform::dispatch::ManualClock clock;
    AccessoryPowerSourceMonitor monitor(std::make_shared<SystemAccessoryPowerSources>(sources()), names.center,
                                        {.interval = std::chrono::seconds(30), .clock = &clock});
    monitor.check(); // accessories arrived
    EXPECT_EQ(posted.waitFor(3).size(), 3u);

    monitor.check(); // nothing changed: nothing posted
    // From 42 to 41 with the same accessories: two posts are due, without the attach name.
    fake.update(path, "org.bluez.Battery1", {{"Percentage", sdbus::Variant(std::uint8_t{41})}});
    // Whichever of the two reads first sees 41 posts both names; the other finds nothing new. The
    // total is therefore 5 and not 7.
    monitor.start();           // reads at once
    clock.advance(std::chrono::seconds(30)); // and again
    auto seen = posted.waitFor(5);
    ASSERT_EQ(seen.size(), 5u);
    // The order of the two posts is not part of the contract, so they are sorted before they are
    // compared. The first three, from the arrival, stay in front.
    std::sort(seen.begin() + 3, seen.end());
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 3, seen.end()),
              (std::vector<std::string>{kAccessoryPowerSourceNotification, kAccessoryPowerSourceTimeRemainingNotification}));
    monitor.stop();
}

// A battery level BlueZ announces is read at once, as the classic service
// runs the monitor (over its BlueZ client): its posts come with the clock
// standing still, not at the next interval; so does a keyboard whose
// battery BlueZ starts to report.
TEST_F(AccessoryPowerSourcesOnBus, TheMonitorReadsWhatBlueZAnnouncesWithoutWaitingForTheInterval) {
    const auto path = addHeadsetWithBattery(42);
    auto bluez = platform::bluetooth::BluezObjectManager::connect();
    PostedNames names;
    auto& posted = names.posted;
    platform::dispatch::ManualClock clock;
    // The options type has to be named here: make_shared forwards its arguments and cannot take a
    // bare braced list.
    AccessoryPowerSourceMonitor monitor(
        std::make_shared<SystemAccessoryPowerSources>(
            AccessoryPowerSourcesOptions{.powerSupplyRoot = supplies.path(), .bluez = bluez}),
        names.center, {.interval = std::chrono::seconds(30), .clock = &clock});
    monitor.start();
    ASSERT_EQ(posted.waitFor(3).size(), 3u) << "the first read finds the accessories";

    const auto level = [&](std::uint8_t percentage) {
        fake.update(path, "org.bluez.Battery1", {{"Percentage", sdbus::Variant(percentage)}});
    };
    // The clock is not advanced anywhere in this test, so a post after this point can come from
    // BlueZ's signal alone.
    level(17);
    auto seen = posted.waitFor(5);
    ASSERT_EQ(seen.size(), 5u) << "the level under way reached no post before the interval";
    // A set ignores the order, but still fails when one name is posted twice, as it would then
    // hold one element instead of two.
    EXPECT_EQ(std::set<std::string>(seen.begin() + 3, seen.end()),
              (std::set<std::string>{kAccessoryPowerSourceNotification, kAccessoryPowerSourceTimeRemainingNotification}));
    // A second level shows that the monitor goes on listening after the first signal: 5 posts and
    // 2 more give 7.
    level(16);
    EXPECT_EQ(posted.waitFor(7).size(), 7u);

    // A new accessory brings all three names again, 7 and 3 giving 10. Its address matches no
    // supply in the kernel's tree, so it counts as an arrival of its own.
    fake.setBattery(fake.addDevice("AA:BB:CC:DD:EE:01", "Desk Keyboard"), 70);
    seen = posted.waitFor(10);
    ASSERT_EQ(seen.size(), 10u);
    // The attach name has to be among the last three exactly once; the positions are left open.
    EXPECT_EQ(std::count(seen.begin() + 7, seen.end(), std::string(kAccessoryPowerSourceAttachNotification)), 1);
    monitor.stop();
}

} // namespace
} // namespace platform::power
