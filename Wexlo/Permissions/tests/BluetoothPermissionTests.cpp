/*
 * Tests BluetoothPermission against a fake BlueZ daemon and a temporary folder that stands for the
 * rfkill tree, then its Central helper against a scripted central. The fixture's fetch() and
 * request() turn the asynchronous calls into an optional status by waiting for the completion.
 * Tests change the adapter, the radio block or the daemon and ask again, so the order of steps
 * within a test matters.
 */
#include "Wexlo/Permissions/BluetoothPermission.hpp"

#include "testing/bluez/BluezFake.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace Wexlo {
namespace {

namespace bt = platform::bluetooth;
using Status = PermissionStatus;
using WexTesting::BluezFake;

class BluetoothPermissionTest : public ::testing::Test {
protected:
    // Each test starts with a Bluetooth radio present and unblocked, so a block appears only where
    // a test sets one.
    void SetUp() override { setRfkill(false, false); }

    void setRfkill(bool soft, bool hard) {
        // Creating the folder again is harmless when it exists, so the same call serves for the
        // setup and for later changes.
        std::filesystem::create_directories(rfkill.path() / "rfkill0");
        // Each stream is a temporary that closes at the end of its statement, so the text is in
        // the file before the next fetch reads it. Opening for output also truncates, which
        // replaces the earlier value.
        std::ofstream(rfkill.path() / "rfkill0" / "type") << "bluetooth\n";
        std::ofstream(rfkill.path() / "rfkill0" / "soft") << (soft ? 1 : 0) << "\n";
        std::ofstream(rfkill.path() / "rfkill0" / "hard") << (hard ? 1 : 0) << "\n";
    }

    std::shared_ptr<BluetoothPermission> makePermission(std::shared_ptr<bt::BluezObjectManager> client) {
        // Points the permission at the temporary tree, so the result does not depend on the radios
        // of the machine running the test.
        return std::make_shared<BluetoothPermission>(std::move(client),
                                                     BluetoothPermission::Options{.rfkillRoot = rfkill.path()});
    }

    // Runs one operation and waits for its answer. An empty result means that none came in time;
    // it compares unequal to any status, so an EXPECT_EQ on it fails instead of hanging.
    static std::optional<Status> answer(const std::function<void(Permission::Completion)>& operation) {
        std::optional<Status> result;
        operation([&](const Status& status) {
            // Checked on each answer, so every test that goes through fetch() or request() also
            // tests that completions arrive on the main queue.
            EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
            result = status;
        });
        if (!WexTesting::waitFor([&] { return result.has_value(); })) return std::nullopt;
        return result;
    }
    static std::optional<Status> fetch(Permission& permission) {
        return answer([&](auto completion) { permission.fetchStatus(std::move(completion)); });
    }
    static std::optional<Status> request(Permission& permission) {
        return answer([&](auto completion) { permission.request(std::move(completion)); });
    }

    // Being a fixture member, the fake exists before a test body calls connect() and outlives the
    // permission made there.
    BluezFake fake;
    WexTesting::TemporaryFolder rfkill;
};

TEST_F(BluetoothPermissionTest, FollowsTheAdapterTheRadioSwitchAndTheDaemon) {
    fake.addAdapter();
    const auto permission = makePermission(bt::BluezObjectManager::connect());
    EXPECT_EQ(permission->id(), "BluetoothPermission");
    EXPECT_EQ(permission->localizedName(), "Bluetooth Low Energy");
    EXPECT_TRUE(permission->requirement().isRequired());
    EXPECT_EQ(fetch(*permission), Status::authorized());
    EXPECT_EQ(request(*permission), Status::authorized());

    // A radio switched off is still a granted permission; a soft block is the
    // user's switch, a hard one is not.
    fake.setPowered(false);
    EXPECT_EQ(request(*permission), Status::authorized());
    // With soft set and hard clear the answer stays authorized; the next step swaps the two, and
    // only then does it become restricted.
    setRfkill(true, false);
    EXPECT_EQ(fetch(*permission), Status::authorized());
    setRfkill(false, true);
    EXPECT_EQ(fetch(*permission), Status::restricted());
    EXPECT_EQ(request(*permission), Status::restricted());
    // Lifts the block again, so the following answers depend on the adapter alone.
    setRfkill(false, false);

    // Without an adapter nothing is decided; asking finds no LE radio.
    fake.removeAdapter();
    // The client may learn of the removal a little later, so the fetch is repeated until it gives
    // the expected status.
    ASSERT_TRUE(BluezFake::eventually([&] { return fetch(*permission) == Status::undetermined(); }));
    // Fetching and requesting part ways here: with the adapter gone, a fetch reads undetermined
    // while a request ends in a failure.
    const auto failed = request(*permission);
    ASSERT_TRUE(failed.has_value());
    // Must be an ASSERT, as the lines below dereference the pointer; the case name in the message
    // tells what came instead.
    ASSERT_NE(failed->asFailure(), nullptr) << failed->caseName();
    EXPECT_EQ(failed->asFailure()->error.errorCode(), 1);
    EXPECT_EQ(failed->asFailure()->error.errorDomain(), "org.wexlo.Permission.Bluetooth");
    EXPECT_EQ(failed->asFailure()->error.failureReason(),
              "This computer does not support Bluetooth Low Energy, which is required by the app.");
    EXPECT_EQ(failed->asFailure()->error.recoverySuggestion(), std::nullopt);

    // The daemon gone: the same.
    fake.addAdapter();
    // Waits until the returned adapter is seen. Without this step the undetermined status after
    // stopDaemon() could be left over from the removal above.
    ASSERT_TRUE(BluezFake::eventually([&] { return fetch(*permission) == Status::authorized(); }));
    fake.stopDaemon();
    ASSERT_TRUE(BluezFake::eventually([&] { return fetch(*permission) == Status::undetermined(); }));
    EXPECT_EQ(request(*permission), Status::failure(BluetoothPermission::unsupportedError()));
}

TEST_F(BluetoothPermissionTest, ABusThatRefusesUsReadsAsDenied) {
    fake.addAdapter();
    // The refusal is put in place before the client connects, so that its first listing of objects
    // already meets the AccessDenied error.
    fake.replaceMethod("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                       "raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.AccessDenied')");
    const auto permission = makePermission(bt::BluezObjectManager::connect());
    EXPECT_EQ(fetch(*permission), Status::denied());
    // Asking gives the same answer as reading: a refusal by the bus stays denied and does not turn
    // into the unsupported failure.
    EXPECT_EQ(request(*permission), Status::denied());
}

TEST_F(BluetoothPermissionTest, WithoutASystemBusNothingIsDecidedAndNothingWaits) {
    // A null client stands for a missing system bus. Both operations must still call their
    // completion, since a silent one would leave an empty result and fail the comparison.
    const auto permission = makePermission(nullptr);
    EXPECT_EQ(fetch(*permission), Status::undetermined());
    EXPECT_EQ(request(*permission), Status::failure(BluetoothPermission::unsupportedError()));
}

// A central of the test's own: its state is set by the test, on the main queue.
class ScriptedCentral final : public bt::le::Central {
public:
    // Calls the handler at once with the present state, which is unknown at first, so the code
    // under test has to pass over that first call. One handler is kept; a second observer would
    // replace it.
    WexBase::Cancellable observeState(std::function<void(bt::le::CentralState)> handler) override {
        handler_ = std::move(handler);
        handler_(state_);
        // Cancelling clears the handler, after which report() only stores the state.
        return WexBase::Cancellable([this] { handler_ = nullptr; });
    }
    bt::le::CentralState state() const override { return state_; }
    void report(bt::le::CentralState state) {
        // The state is stored before the handler runs, so a handler that calls state() sees the
        // new value.
        state_ = state;
        if (handler_) handler_(state);
    }
    void start(const bt::le::ScanRequest&) override {}
    void stop() override {}
    bool isScanning() const override { return false; }
    WexBase::Cancellable observeAdvertisements(std::function<void(const bt::le::Advertisement&)>) override { return {}; }
    std::optional<bt::le::PeripheralAddress> address(const WexBase::UUID&) const override { return std::nullopt; }
    bt::le::FindMySource& findMy() override { return findMySource_; }

private:
    bt::le::CentralState state_ = bt::le::CentralState::unknown;
    std::function<void(bt::le::CentralState)> handler_;
    bt::le::EmptyFindMySource findMySource_;
};

// Overlapping requests both end with the first known state; a later state
// changes nothing; the central goes on the turn after.
TEST_F(BluetoothPermissionTest, OverlappingRequestsBothResume) {
    std::vector<std::shared_ptr<ScriptedCentral>> made;
    // The factory records each central it makes, which lets the test both count them and drive
    // them by hand.
    auto central = std::make_shared<BluetoothPermission::Central>([&] {
        made.push_back(std::make_shared<ScriptedCentral>());
        return made.back();
    });
    std::vector<bt::le::CentralState> first;
    std::vector<bt::le::CentralState> second;
    central->request([&](auto state) { first.push_back(state); });
    central->request([&](auto state) { second.push_back(state); });
    // Both requests are pending at this point, yet the factory ran once. An ASSERT is needed
    // because made[0] is used below.
    ASSERT_EQ(made.size(), 1u) << "the second request joins the first";
    // The condition is never true, so this simply lets 20 milliseconds pass, time in which a
    // wrongly delivered answer to the unknown state would show up.
    WexTesting::waitFor([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(first.empty()) << "unknown ends nothing";

    // Two states are reported back to back before the test waits. Each request must record
    // poweredOff alone: a poweredOn in either list would mean that it was answered twice or with
    // the later state.
    made[0]->report(bt::le::CentralState::poweredOff);
    made[0]->report(bt::le::CentralState::poweredOn);
    // The release comes after the answers, so it is waited for. The next request then has no
    // central to join and must make its own.
    ASSERT_TRUE(WexTesting::waitFor([&] { return !central->holdsCentral(); }));
    EXPECT_EQ(first, std::vector<bt::le::CentralState>{bt::le::CentralState::poweredOff});
    EXPECT_EQ(second, std::vector<bt::le::CentralState>{bt::le::CentralState::poweredOff});

    // The next request makes a new central.
    central->request([&](auto state) { first.push_back(state); });
    ASSERT_EQ(made.size(), 2u);
    made[1]->report(bt::le::CentralState::unsupported);
    // The list already holds poweredOff from the first round, so a size of 2 means that the new
    // request was answered. The unsupported state ends a request as poweredOff did.
    ASSERT_TRUE(WexTesting::waitFor([&] { return first.size() == 2; }));
    EXPECT_EQ(first.back(), bt::le::CentralState::unsupported);
}

} // namespace
} // namespace Wexlo
