// A whole transfer, each side through the real classic client and the live
// hardware, against the scripted classic service in a process of its own on a
// private session bus (its paired headset "Studio Buds", 10:20:30:40:50:60).

#include "WexCore/HostSwap/HostSwapTransferOperation.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#if defined(WEXLO_CLASSIC_FAKE_SERVICE_NAME)

using namespace WexCore;
using namespace std::chrono_literals;
using platform::dispatch::mainQueue;
using State = ModernHostSwapTransferState;

namespace {

// Members are built in the order of their declaration: the folder, the bus that lives in it, the
// defaults, then the client that calls the service over the bus. Reordering them would hand a
// later one something not yet built.
class HostSwapOverClassicService : public ::testing::Test {
protected:
    HostSwapOverClassicService() : bus(folder.path(), WEXLO_DBUS_SERVICE_DIRECTORY) {}
    ~HostSwapOverClassicService() override {
        // The empty block returns only after the work already queued on the main queue has run.
        // Then the client is dropped, and only after that is the bus stopped, so the fixture's own
        // client doesn't outlive its connection.
        mainQueue().sync([] {});
        client.reset();
        EXPECT_TRUE(bus.stop());
    }

    // The address is the one of the service's paired headset. Each operation gets a fresh
    // coordinator, so two operations of one test never wait for each other's slot.
    std::shared_ptr<HostSwapTransferOperation> makeOperation(HostSwapTransferAction action) {
        WexFoundation::Device peripheral;
        peripheral.id = "11111111-AAAA-BBBB-CCCC-DDDDDDDDDDDD";
        peripheral.address = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
        return HostSwapTransferOperation::make(
            {.action = action,
             .remoteHostID = "PEER-HOST",
             .peripheralDevice = peripheral,
             .hardware = HostSwapTransferHardware::live(HostSwapTransferHardware::classicClient(client),
                                                        platform::dispatch::Clock::steady())},
            HostSwapPeripheralAcquisitionCoordinator::make());
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    // Puts the app group's defaults into the temporary folder for the life of the fixture, so the
    // test doesn't read or change the real settings.
    WexBase::SharedInstance<platform::defaults::Defaults>::ScopedOverride defaults =
        WexFoundation::wexloGroupDefaultsInstance().install(platform::defaults::Defaults::open(
            WexFoundation::wexloAppGroupIdentifier(), folder.path() / "Preferences"));
    std::shared_ptr<WexClassic::BluetoothClassicClient> client = WexClassic::BluetoothClassicClient::make(
        platform::xpc::BusServiceAddress::xpcService(WEXLO_CLASSIC_FAKE_SERVICE_NAME), {.callDeadline = 10s});
};

} // namespace

TEST_F(HostSwapOverClassicService, SendingSideCapturesTheNameAndUnpairs) {
    auto operation = makeOperation(HostSwapTransferAction::send);
    // The result is a variant: the captured name, itself optional, or an error. The alternative is
    // checked before std::get, which would throw on the wrong one.
    const auto result = operation->releaseLocalPeripheral();
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(result));
    EXPECT_EQ(std::get<std::optional<std::string>>(result), "Studio Buds");
    mainQueue().sync([&] {
        EXPECT_EQ(operation->state(), State(State::LocalDeviceReleased{}));
        // Here nobody has taken the headset over after its release, so the operation must still
        // report that it needs to be taken back.
        EXPECT_TRUE(operation->needsOrphanedPeripheralReacquisition());
    });
    // The headset is no longer paired: a second release fails as the other side sees it.
    auto again = makeOperation(HostSwapTransferAction::send);
    // The service keeps its state between operations, so a new operation finds the headset already
    // gone.
    EXPECT_EQ(std::get<HostSwapTransferOperationError>(again->releaseLocalPeripheral()),
              HostSwapTransferOperationError::remoteReleaseFailed());
}

TEST_F(HostSwapOverClassicService, ReceivingSidePairsAndRestoresTheName) {
    auto operation = makeOperation(HostSwapTransferAction::receive);
    // No value means that no error occurred. The state is then read on the main queue, as in the
    // sending test.
    EXPECT_EQ(operation->acquireLocalPeripheral("Studio Buds"), std::nullopt);
    mainQueue().sync([&] { EXPECT_EQ(operation->state(), State(State::LocalDeviceAcquired{})); });
}

#endif
