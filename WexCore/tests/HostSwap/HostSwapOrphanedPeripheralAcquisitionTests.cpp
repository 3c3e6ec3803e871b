/*
 * Tests the re-pairing of a headset that was released but not taken over, with fake hardware in
 * place of Bluetooth. A test starts a re-pairing on the main queue; it waits for the shared slot,
 * pairs, and then tries to restore the name. Completions are collected on the main queue, while
 * the fakes count their calls, so a test can tell what ran from what was reported. Invalidating a
 * re-pairing must free the slot without any completion.
 */
#include "WexCore/HostSwap/HostSwapOrphanedPeripheralAcquisition.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

using namespace WexCore;
using platform::dispatch::mainQueue;
using Orphan = HostSwapOrphanedPeripheralAcquisition;

namespace {

const WCBluetoothAddress kOrphanTestAddress(WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60});

class HostSwapOrphan : public ::testing::Test, public HostSwapMainQueueFixture {
protected:
    HostSwapOrphan() {
        hardware.pair = [this](const WCBluetoothAddress&, HostSwapTransferHardware::Prompts prompts,
                               std::stop_token stop) {
            ++pairs;
            // The PIN is shown on the main queue and waited for. The fake must therefore be called
            // off that queue, or this would deadlock.
            mainQueue().sync([&] { prompts.pin("4821"); });
            if (!pairBlocksUntilStopped) return true;
            std::mutex mutex;
            std::condition_variable_any stopped;
            std::unique_lock lock(mutex);
            // The predicate is never true, so only a stop request ends the wait. The fake then
            // reports that pairing failed.
            stopped.wait(lock, stop, [] { return false; });
            return false;
        };
        hardware.readName = [this](const WCBluetoothAddress&, std::stop_token) {
            ++reads;
            // Each read returns a foreign name, so a restoration can never be confirmed and uses
            // up its reads. The fake wait for a name update returns at once, which keeps those
            // reads fast.
            return std::optional<std::string>("Someone else's");
        };
        hardware.setName = [](const std::string&, const WCBluetoothAddress&, std::stop_token) { return true; };
        hardware.waitForNameUpdate = [](std::stop_token) {};
    }

    std::shared_ptr<Orphan> make(std::optional<std::string> name, WCBluetoothAddress address = kOrphanTestAddress) {
        return Orphan::make(address, std::move(name), hardware, slot);
    }
    // Starts the re-pairing on the main queue; completions land in `outcomes`.
    void start(const std::shared_ptr<Orphan>& orphan) {
        mainQueue().sync([&] {
            orphan->pair([this](const std::optional<Orphan::PairingError>& error) {
                outcomes.push_back(error ? error->errorDescription() : "paired");
            });
        });
    }
    // Waits for at least this many completions since the test began, then copies the list on the
    // queue that fills it.
    std::vector<std::string> completed(std::size_t count) {
        EXPECT_TRUE(eventually([&] { return outcomes.size() >= count; }));
        return mainQueue().sync([&] { return outcomes; });
    }

    HostSwapTransferHardware hardware;
    // Atomic because the fakes count off the main queue while the test thread reads.
    std::atomic<int> pairs = 0, reads = 0;
    // Not atomic, so it has to be set before a re-pairing starts.
    bool pairBlocksUntilStopped = false;
    std::vector<std::string> outcomes;  // main queue
    std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> slot = HostSwapPeripheralAcquisitionCoordinator::make();
};

} // namespace

TEST_F(HostSwapOrphan, PairsOnceRestoresAdvisorilyAndIgnoresASecondStart) {
    LogRecorder log("HostSwap");
    auto orphan = make("Buds");
    start(orphan);
    start(orphan);  // ignored: its completion never runs
    EXPECT_EQ(completed(1), std::vector<std::string>{"paired"});
    // The slot may be released only after the completion has run, so this is waited for and not
    // checked at once.
    EXPECT_TRUE(eventually([&] { return !slot->activeTokenForTesting(); }));
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(reads, kHostSwapNameRestorationMaximumReads);  // the name never took, success all the same

    const auto lines = hostSwapLogMessages(log.lines());
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("[AcquisitionCoordinator] Operation recovery acquired the Bluetooth pairing slot; queued=0"));
    EXPECT_TRUE(has("[Orphan(<address redacted>)] PIN code entry requested (<redacted>)"));
    EXPECT_TRUE(has("[Orphan(<address redacted>)] Recovery name restoration verified=false"));
    // The PIN that the fake hands out must not appear in any log line, though the request itself
    // is logged.
    for (const auto& line : lines) EXPECT_EQ(line.find("4821"), std::string::npos) << line;
    EXPECT_EQ(mainQueue().sync([&] { return outcomes.size(); }), 1u);
}

TEST_F(HostSwapOrphan, NamesThatAreNoNamesSkipTheRestorationAndBadAddressesFail) {
    // A blank name and a name that is just the address are not worth restoring, yet pairing
    // succeeds. Addresses of 5 or 7 bytes instead of 6 fail before the hardware is asked, so four
    // cases give two pairings and no reads.
    const struct {
        std::optional<std::string> name;
        WCBluetoothAddress address;
        const char* outcome;
    } cases[] = {
        {"   ", kOrphanTestAddress, "paired"},
        {"10:20:30:40:50:60", kOrphanTestAddress, "paired"},
        {"Buds", WCBluetoothAddress(WexBase::Data(5, 1)), "Failed to connect to the accessory."},
        {"Buds", WCBluetoothAddress(WexBase::Data(7, 1)), "Failed to connect to the accessory."},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The test keeps no reference after this line, so a started re-pairing must last until its
        // completion without one.
        start(make(cases[i].name, cases[i].address));
        EXPECT_EQ(completed(i + 1).back(), cases[i].outcome) << i;
    }
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(pairs, 2);
}

TEST_F(HostSwapOrphan, InvalidatedWhileQueuedOrPairingEndsQuietlyAndFreesTheSlot) {
    const WexBase::UUID other;
    // A foreign token holds the slot, which forces the next re-pairing into the queue.
    ASSERT_TRUE(slot->acquire(other, "other"));
    auto queued = make("Buds");
    start(queued);
    ASSERT_TRUE(eventually([&] { return slot->queuedTokensForTesting().size() == 1; }));
    mainQueue().sync([&] { queued->invalidate(); });
    ASSERT_TRUE(eventually([&] { return slot->queuedTokensForTesting().empty(); }));
    // Released only once the queue is empty. Earlier, the slot could pass to the invalidated entry
    // and pairing could start.
    slot->release(other);
    EXPECT_TRUE(eventually([&] { return !slot->activeTokenForTesting(); }));
    EXPECT_EQ(pairs, 0);

    pairBlocksUntilStopped = true;
    auto pairing = make("Buds");
    start(pairing);
    // Waits until the fake is inside its blocking wait or about to enter it, so that the
    // invalidation meets a pairing already under way.
    ASSERT_TRUE(eventually([&] { return pairs == 1; }));
    mainQueue().sync([&] { pairing->invalidate(); });
    EXPECT_TRUE(eventually([&] { return !slot->activeTokenForTesting(); }));
    // Lets completions already queued run first, so that the empty list really means that neither
    // re-pairing reported anything.
    mainQueue().sync([] {});
    EXPECT_TRUE(mainQueue().sync([&] { return outcomes.empty(); }));
}
