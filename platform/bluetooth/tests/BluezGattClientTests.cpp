/*
 * Runs the GATT client against a fake BlueZ on D-Bus and checks both the events it hands out and
 * the calls that reach the fake. The fixture connects an object manager to the fake, builds the
 * client on top of it and collects the client's events in an inbox. A test adds a phone, waits
 * until the manager has seen it, then connects, reads or disconnects by the phone's identifier.
 * Results arrive as events, so tests wait on the inbox and then look at the fake's call records.
 * The UUID text test needs none of this and calls a plain function.
 */
#include "testing/bluez/BluezFake.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/BluezGattClient.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

namespace bt = platform::bluetooth;
namespace le = platform::bluetooth::le;
using WexTesting::BluezFake;
using WexTesting::Inbox;
using Kind = le::GattEvent::Kind;

namespace {

// Members are destroyed in reverse order: the token goes before the inbox its handler writes to,
// and the fake outlives the manager and the client that talk to it. Keep that order when adding
// members.
class BluezGattClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.addAdapter();
        bluez = bt::BluezObjectManager::connect();
        gatt = le::BluezGattClient::create(bluez);
        // The handler captures this and writes to events, so the observation must not outlive the
        // fixture.
        token = gatt->observe([this](const le::GattEvent& event) { events.push(event); });
    }

    // A phone at `address`; returns its identifier once the client knows it.
    WexBase::UUID addPhone(const std::string& address, int battery, bool exportBattery, const std::string& model,
                           const std::string& connectError = "") {
        const auto path = fake.addDevice(address, "Phone");
        fake.setupPhone(path, battery, exportBattery, model, connectError);
        paths[address] = path;
        // device() can be empty until the manager has heard of the path, so it is tested before
        // its fields. The address type and the UUIDs are awaited too, because a known path alone
        // does not show that the phone's setup has arrived.
        EXPECT_TRUE(BluezFake::eventually([&] {
            const auto device = bluez->device(path);
            return device && device->addressType == bt::AddressType::random && !device->uuids.empty();
        }));
        // The identifier is computed from the address and the random type, the same type the wait
        // above has just confirmed.
        return le::peripheralIdentifier(*bt::BluetoothAddress::fromString(address), bt::AddressType::random);
    }

    // The first event of this kind for the peripheral after the `after` first events.
    std::optional<le::GattEvent> waitFor(Kind kind, const WexBase::UUID& peripheral, std::size_t after = 0) {
        const auto match = [&](const le::GattEvent& event) { return event.kind == kind && event.peripheral == peripheral; };
        // The clamp keeps the start inside the list: with after = 5 and 3 events so far, the
        // search starts at the end and finds nothing, instead of stepping past it.
        const auto seen = events.waitUntil([&](const auto& values) {
            return std::any_of(values.begin() + std::min(after, values.size()), values.end(), match);
        });
        // The returned snapshot is searched again because waiting may have ended without a match,
        // which then becomes nullopt.
        const auto found = std::find_if(seen.begin() + std::min(after, seen.size()), seen.end(), match);
        if (found == seen.end()) return std::nullopt;
        return *found;
    }

    std::optional<le::GattEvent> read(const WexBase::UUID& peripheral, const std::string& service, const std::string& characteristic) {
        // The count is taken before the request, so an answer to an earlier read is skipped.
        // waitFor compares only kind and peripheral, not the characteristic, so without it a
        // second read of the same phone would get the first one's event.
        const auto before = events.values().size();
        gatt->readValue(peripheral, service, characteristic);
        return waitFor(Kind::valueUpdated, peripheral, before);
    }

    BluezFake fake;
    std::shared_ptr<bt::BluezObjectManager> bluez;
    std::shared_ptr<le::BluezGattClient> gatt;
    Inbox<le::GattEvent> events;
    WexBase::Cancellable token;
    std::map<std::string, std::string> paths;
};

} // namespace

TEST(GattUUIDText, ShortensTheBluetoothBaseUUID) {
    // A UUID on the Bluetooth base shortens to four digits only when its first half is zero:
    // 0000180f gives 180F, while 0001180f does not fit 16 bits and stays whole. Output is upper
    // case whatever the input's case.
    const std::pair<const char*, const char*> rows[] = {
        {"0000180f-0000-1000-8000-00805f9b34fb", "180F"},
        {"00002A24-0000-1000-8000-00805F9B34FB", "2A24"},
        {"2a19", "2A19"},
        {"0001180f-0000-1000-8000-00805f9b34fb", "0001180F-0000-1000-8000-00805F9B34FB"},
        {"d0611e78-bbb4-4591-a5f8-487910ae4366", "D0611E78-BBB4-4591-A5F8-487910AE4366"},
    };
    for (const auto& [uuid, text] : rows) EXPECT_EQ(le::gattUUIDText(uuid), text) << uuid;
}

// Stock bluetoothd keeps 180F for its battery plugin: the level comes from
// Battery1, offered as 180F/2A19.
TEST_F(BluezGattClientTest, PhoneIsReadThroughBattery1AndLetGo) {
    const auto phone = addPhone("5A:11:22:33:44:55", 64, false, "");
    // The phone is known but has no link yet, so it is not listed.
    EXPECT_EQ(gatt->connectedPeripherals({"180F"}), std::vector<le::GattPeripheral>{});
    gatt->connect(phone);
    ASSERT_TRUE(waitFor(Kind::connected, phone));
    // Services are polled separately, as the connected event does not by itself promise that they
    // are there.
    ASSERT_TRUE(BluezFake::eventually([&] { return !gatt->services(phone).services.empty(); }));
    const auto services = gatt->services(phone);
    EXPECT_FALSE(services.error);
    EXPECT_EQ(services.services, (std::vector<le::GattService>{{"180F", std::vector<std::string>{"2A19"}}}));
    const auto level = read(phone, "180F", "2A19");
    ASSERT_TRUE(level);
    // The level is a single byte, 64, and not a buffer of 64 bytes.
    EXPECT_EQ(level->value, WexBase::Data{64});
    // A characteristic that is not there still produces a valueUpdated event, with an error in
    // place of the value, so a caller waiting for an answer gets one.
    const auto noModel = read(phone, "180A", "2A24");
    ASSERT_TRUE(noModel);
    EXPECT_FALSE(noModel->value) << "no model where 180A is not exported";
    EXPECT_EQ(noModel->error, bt::BluezCallError::withCode(bt::BluezCallError::Code::doesNotExist));
    EXPECT_EQ(gatt->address(phone)->address.string(), "5A:11:22:33:44:55");
    // The phone is listed for 180A although services() offered only 180F.
    EXPECT_EQ(gatt->connectedPeripherals({"180A"}).size(), 1u);

    gatt->disconnect(phone);
    const auto gone = waitFor(Kind::disconnected, phone);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->error) << "asked for";
    // The client made this link itself, so it also ends it, with one Disconnect call.
    EXPECT_EQ(fake.calls(paths["5A:11:22:33:44:55"], "Disconnect").size(), 1u);
}

// bluetoothd run with -P battery exports 180F: 2A19 is read with ReadValue;
// the model comes from an exported 180A.
TEST_F(BluezGattClientTest, ExportedServicesAreReadWithReadValue) {
    const auto phone = addPhone("5A:11:22:33:44:66", 41, true, "iPhone15,2");
    gatt->connect(phone);
    ASSERT_TRUE(waitFor(Kind::connected, phone));
    const auto services = gatt->services(phone, std::vector<std::string>{"180F", "180A"});
    ASSERT_EQ(services.services.size(), 2u);
    EXPECT_EQ(read(phone, "180F", "2A19")->value, WexBase::Data{41});
    const auto model = read(phone, "180A", "2A24");
    ASSERT_TRUE(model && model->value);
    // The model comes as bare characters, so the byte range converts directly to a string.
    EXPECT_EQ(std::string(model->value->begin(), model->value->end()), "iPhone15,2");
    const auto& path = paths["5A:11:22:33:44:66"];
    // The recorded ReadValue on the exported characteristic shows that 41 came over GATT and not
    // from Battery1.
    EXPECT_EQ(fake.calls(path + "/service0010/char0011", "ReadValue").size(), 1u);
}

// A link that was up before (another user of the phone) is used and left up.
TEST_F(BluezGattClientTest, ConnectedPhoneIsLeftConnected) {
    const auto phone = addPhone("5A:11:22:33:44:77", 80, false, "");
    const auto& path = paths["5A:11:22:33:44:77"];
    // This Connect goes out on the fake's connection, standing in for another program that uses
    // the phone.
    sdbus::createProxy(fake.connection(), "org.bluez", path)->callMethod("Connect").onInterface("org.bluez.Device1");
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->device(path)->servicesResolved; }));
    // Already listed before the client's own connect().
    EXPECT_EQ(gatt->connectedPeripherals({"180F"}).size(), 1u);
    gatt->connect(phone);
    ASSERT_TRUE(waitFor(Kind::connected, phone));
    EXPECT_EQ(fake.calls(path, "Connect").size(), 1u) << "only the other user's";
    gatt->disconnect(phone);
    // Something that must not happen cannot be awaited, so the manager is brought up to date
    // before the absence of a Disconnect is checked.
    EXPECT_TRUE(bluez->waitUntilCurrent(std::chrono::seconds(5)));
    EXPECT_TRUE(fake.calls(path, "Disconnect").empty());
    EXPECT_TRUE(bluez->device(path)->connected);
}

// Each failure arrives typed: BlueZ's own answer as it gave it, the causes
// found here with the code BlueZ would give.
TEST_F(BluezGattClientTest, RefusedConnectionAndLostLinkAreReported) {
    using bt::BluezCallError;
    const auto refused = addPhone("5A:11:22:33:44:88", 50, false, "", "org.bluez.Error.InProgress");
    gatt->connect(refused);
    const auto failed = waitFor(Kind::failedToConnect, refused);
    ASSERT_TRUE(failed);
    // The error keeps both the typed code and the D-Bus error name.
    EXPECT_EQ(failed->error, (BluezCallError{BluezCallError::Code::inProgress, "org.bluez.Error.InProgress"}));
    EXPECT_EQ(gatt->services(refused).error, BluezCallError::withCode(BluezCallError::Code::notConnected));
    // Reading without a link also answers through an event, with the same notConnected code that
    // services() gives.
    const auto unread = read(refused, "180F", "2A19");
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->error, BluezCallError::withCode(BluezCallError::Code::notConnected));

    const auto phone = addPhone("5A:11:22:33:44:99", 50, false, "");
    gatt->connect(phone);
    ASSERT_TRUE(waitFor(Kind::connected, phone));
    fake.loseLink(paths["5A:11:22:33:44:99"]);
    const auto lost = waitFor(Kind::disconnected, phone);
    ASSERT_TRUE(lost);
    ASSERT_TRUE(lost->error) << "not asked for";
    EXPECT_EQ(lost->error->code, BluezCallError::Code::failed);
    EXPECT_FALSE(lost->isReconnecting);
    EXPECT_EQ(fake.calls(paths["5A:11:22:33:44:99"], "Connect").size(), 1u) << "no reconnection";
}

// Only BlueZ's owner is heard: a drop of Connected sent by someone else
// changes nothing.
TEST_F(BluezGattClientTest, ForgedSignalFromAnotherSenderIsIgnored) {
    const auto phone = addPhone("5A:11:22:33:44:AA", 70, false, "");
    gatt->connect(phone);
    ASSERT_TRUE(waitFor(Kind::connected, phone));
    const auto& path = paths["5A:11:22:33:44:AA"];
    // The forged signal uses the phone's real object path, so only its sender sets it apart from a
    // real one.
    auto forger = sdbus::createObject(fake.connection(), path);
    forger->finishRegistration();
    auto signal = forger->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    // PropertiesChanged carries the interface name, the changed properties and the names of
    // invalidated ones, in that order.
    signal << std::string("org.bluez.Device1")
           << std::map<std::string, sdbus::Variant>{{"Connected", sdbus::Variant(false)}} << std::vector<std::string>{};
    signal.send();
    ASSERT_TRUE(bluez->waitUntilCurrent(std::chrono::seconds(5)));
    EXPECT_TRUE(bluez->device(path)->connected);
    // A working read shows that the client, too, still takes the link as up.
    EXPECT_EQ(read(phone, "180F", "2A19")->value, WexBase::Data{70});
    const auto seen = events.values();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.kind == Kind::disconnected; }), 0);
}
