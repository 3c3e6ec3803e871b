/*
 * Tests a whole wake call, from address texts to log lines and errors. The fixture sends the disk
 * log to a temporary home and records what is logged, while a pause that returns at once keeps the
 * rounds fast. The first two tests pass in their own interface lists, so nothing is sent; the last
 * one sends on a virtual interface inside a private network namespace.
 */
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Network/ModernWakeOnLAN.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

using namespace WexTesting;

using namespace WexFoundation;

namespace {

// Records the lines of the "WakeTests" logger as the system log sees them,
// with the disk log's files below a temporary home.
class ModernWakeOnLANTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The disk log's files land below a temporary home.
        environment_.set("WEXLO_HOME", home_.path().string());
    }
    std::vector<std::string> lines() { return recorder_.lines(); }
    // Runs the body and hands back its error for comparison. Exceptions of other types pass
    // through and fail the test.
    static WakeOnLANError errorOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const WakeOnLANError& error) {
            return error;
        }
        // This failure does not end the function, so a value must still be returned. Its case is
        // one that no test here expects, so the caller's comparison fails too.
        ADD_FAILURE() << "no WakeOnLANError";
        return WakeOnLANError(WakeOnLANError::Case::invalidMACAddress);
    }
    // True means that the pause ran to its end; false would be taken as a stop and cancel the
    // wake.
    static bool noPause(std::chrono::nanoseconds, std::stop_token) { return true; }

    // Declared before the environment, so the folder is destroyed after it.
    TemporaryFolder home_;
    ScopedEnvironment environment_;
    // The name must match the logger's second argument below, or the tests would see no lines.
    LogRecorder recorder_{"WakeTests"};
    const DiskLog log_{"org.wexlo.tests", "WakeTests"};
};

} // namespace

TEST_F(ModernWakeOnLANTest, InvalidAddressesAreSkippedAndMissingInterfacesFail) {
    int lookups = 0;
    std::vector<IPv4BroadcastInterface> interfaces;
    const ModernWakeOnLAN waker(log_, noPause, [&] {
        ++lookups;
        return interfaces;
    });
    EXPECT_EQ(errorOf([&] { waker.wake({"00:00:00:00:00:00", "secret-looking text"}); }),
              WakeOnLANError(WakeOnLANError::Case::noValidMACAddresses));
    // Addresses are checked before interfaces are looked up, so a call without a valid one never
    // asks for the list.
    EXPECT_EQ(lookups, 0);
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& line : logged) {
        EXPECT_NE(line.find("[WakeOnLAN] "), std::string::npos) << line;
        EXPECT_NE(line.find("Ignoring invalid wake target"), std::string::npos) << line;
        // The rejected text itself must not reach the log.
        EXPECT_EQ(line.find("secret-looking"), std::string::npos) << line;
    }
    EXPECT_EQ(errorOf([&] { waker.wake("aa:bb:cc:dd:ee:01"); }),
              WakeOnLANError(WakeOnLANError::Case::noUsableNetworkInterfaces));
    EXPECT_EQ(lookups, 1);

    std::stop_source stop;
    stop.request_stop();
    // The interface list is still empty, so this also shows that a stop takes precedence over the
    // error for missing interfaces.
    EXPECT_THROW(waker.wake("aa:bb:cc:dd:ee:01", stop.get_token()), CancellationError);
}

TEST_F(ModernWakeOnLANTest, AllFailedSendsThrowTheLastErrorNumber) {
    // An interface that does not exist and has no address to fall back to:
    // every socket fails to be bound, so nothing is ever sent.
    const ModernWakeOnLAN waker(log_, noPause, [] {
        // The empty last field is the local address, which leaves the socket nothing to bind to
        // once the device is refused.
        return std::vector<IPv4BroadcastInterface>{{"wolnone0", 999, "10.250.0.255", ""}};
    });
    const auto error = errorOf([&] { waker.wake("aa:bb:cc:dd:ee:01"); });
    EXPECT_EQ(error.errorCase(), WakeOnLANError::Case::allAttemptsFailed);
    EXPECT_NE(error.lastErrno(), 0);
    const auto logged = lines();
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("All wake datagrams failed targets=1 interfaces=1 errno=" +
                                 std::to_string(error.lastErrno())),
              std::string::npos)
        << logged.back();
}

// In a network namespace of its own with one addressed virtual interface.
TEST_F(ModernWakeOnLANTest, SendsOnePacketPerDistinctAddressInAPrivateNetworkNamespace) {
    bool entered = false;
    // unshare() moves only the calling thread, so the commands, which inherit its namespace, and
    // the wake must both run in here. The rest of the test process keeps its network.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        entered = std::system("ip link add wol0 type veth peer name wol1 && ip addr add 10.77.2.5/24 dev wol0 && "
                              "ip link set wol0 up && ip link set wol1 up") == 0;
        if (!entered) return;
        const ModernWakeOnLAN waker(log_, noPause);
        // The first two texts are the same address in different spellings and count as one target;
        // the third only adds a log line.
        EXPECT_NO_THROW(waker.wake({"AA:BB:CC:DD:EE:01", "aabbccddee01\n", "nonsense"}));
    }).join();
    // The skip stands outside the thread because it works by returning from the enclosing
    // function, which in there would be the lambda.
    if (!entered) GTEST_SKIP() << "cannot create a network namespace with virtual interfaces here";
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("Ignoring invalid wake target"), std::string::npos);
    EXPECT_NE(logged[1].find("[WakeOnLAN] Wake packets sent targets=1 interfaces=1 datagrams=12"), std::string::npos)
        << logged[1];
}
