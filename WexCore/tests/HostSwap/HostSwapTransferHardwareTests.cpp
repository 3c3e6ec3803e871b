/*
 * Runs the live transfer hardware against scripted clients, then checks the name clean-up
 * functions and the name restoration loop. Hardware calls that wait run in std::async while the
 * test thread plays the service: it waits until the request is out, then answers it, moves the
 * manual clock or requests a stop. Time-outs fire only when the clock is advanced after they are
 * armed, so tests that need an expiry first wait for the pending timer. Pairing results come from
 * a script that runs inside the pairing client's pair() and reports to the delegate on the main
 * queue. The restoration tests replace the hardware's closures and need no second thread.
 */
#include "WexClassic/Client/BluetoothPairingClient.hpp"
#include "WexCore/HostSwap/HostSwapTransferHardware.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace WexCore;
using platform::dispatch::mainQueue;
using namespace std::chrono_literals;

namespace {

// The normalization cases depend on these exact bytes: a name spelling them out counts as no name.
const WCBluetoothAddress kHardwareTestAddress(WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60});

// A classic client whose replies the test delivers, from the test's thread.
// The service is reached at once unless the test holds the reach.
struct ScriptedClassicClient {
    // Guards the lists below, which the hardware's threads fill. The test thread indexes them
    // without the lock, but after a wait has seen the entry it needs.
    std::mutex mutex;
    bool holdsReach = false;
    // Callbacks stay in these lists after being called, which lets a test answer one late or a
    // second time.
    std::vector<std::function<void(bool)>> reachReplies;
    // Unpair and rename share this list while name reads have their own, so an index counts
    // requests within one list, not over all of them.
    std::vector<std::function<void(bool)>> flagReplies;
    std::vector<std::function<void(std::optional<std::string>)>> nameReplies;
    std::vector<std::string> renames;

    // A running total, since answered requests are not removed: the second request of a test is
    // awaited as 2, even when the first is long over. Held reaches are not counted, which lets a
    // test show that nothing was asked yet.
    std::size_t requests() {
        std::lock_guard lock(mutex);
        return flagReplies.size() + nameReplies.size();
    }
    std::size_t heldReaches() {
        std::lock_guard lock(mutex);
        return reachReplies.size();
    }
};

// A pairing client that plays a script inside pair(), then counts teardowns.
struct ScriptedPairingClient final : HostSwapTransferHardware::PairingClient {
    // Runs before pair() returns; a report that should come later has to be posted to the main
    // queue from here.
    std::function<void(const std::shared_ptr<WexClassic::BluetoothPairingClientDelegate>&)> script;
    bool throws = false;
    // Atomic because the tear-down may run on another thread than the one that reads the count.
    std::atomic<int> invalidations = 0;
    std::weak_ptr<WexClassic::BluetoothPairingClientDelegate> delegate;

    void pair(const WCBluetoothAddress&, const std::shared_ptr<WexClassic::BluetoothPairingClientDelegate>& d,
              std::stop_token) override {
        // Thrown before the script or the delegate is touched, so this case has no report at all
        // and the result must come from the exception.
        if (throws) throw WexClassic::BluetoothPairingClient::PairingError::pairingSession();
        delegate = d;
        if (script) script(d);
    }
    void invalidateAndWait() override { ++invalidations; }
};

// The queue fixture is a base class, so its manual clock and main queue exist before the
// constructor below hands the clock to the hardware, and outlive the members.
class HostSwapHardware : public ::testing::Test, public HostSwapMainQueueFixture {
protected:
    HostSwapHardware() {
        // The closures capture the fixture, not its current values: a test may set holdsReach or
        // swap the pairing client later and the next call sees it.
        hardware = HostSwapTransferHardware::live(
            {
                .reachService = [this](std::function<void(bool)> done) {
                    std::unique_lock lock(client.mutex);
                    if (client.holdsReach) return client.reachReplies.push_back(std::move(done));
                    // The mutex is not recursive, and done may go straight on to a request closure
                    // that locks it again; calling it with the lock held would then deadlock.
                    lock.unlock();
                    done(true);
                },
                .unpairDevice = [this](const WCBluetoothAddress&, std::function<void(bool)> done) {
                    std::lock_guard lock(client.mutex);
                    client.flagReplies.push_back(std::move(done));
                },
                .setName = [this](const std::string& name, const WCBluetoothAddress&, std::function<void(bool)> done) {
                    std::lock_guard lock(client.mutex);
                    client.renames.push_back(name);
                    client.flagReplies.push_back(std::move(done));
                },
                .fetchName = [this](const WCBluetoothAddress&, std::function<void(std::optional<std::string>)> done) {
                    std::lock_guard lock(client.mutex);
                    client.nameReplies.push_back(std::move(done));
                },
                .makePairingClient = [this] { return pairing; },
            },
            clock);
    }

    // Waits until a request is out and its time-out armed.
    void awaitRequest(std::size_t count = 1) {
        // The condition is evaluated in a main-queue block, so work already running there has
        // ended before the count is read.
        ASSERT_TRUE(eventually([&] { return client.requests() >= count; }));
    }
    // at() throws when the request never came, which fails the test instead of calling a missing
    // callback.
    void reply(bool value, std::size_t index = 0) { client.flagReplies.at(index)(value); }

    // Posts without waiting, so the script can return from pair() while the report is still
    // queued.
    static void deliver(const std::function<void()>& report) { mainQueue().async(report); }

    ScriptedClassicClient client;
    std::shared_ptr<ScriptedPairingClient> pairing = std::make_shared<ScriptedPairingClient>();
    // Declared last and so destroyed first, while the client its closures use still exists.
    HostSwapTransferHardware hardware;
};

} // namespace

// Brackets the limit: 999 ms on the manual clock leaves the rename waiting, 1 ms more ends it with
// false.
TEST_F(HostSwapHardware, RenameAndReadGiveUpAfterOneSecondAndIgnoreLateReplies) {
    auto rename = std::async(std::launch::async, [&] { return hardware.setName("Buds", kHardwareTestAddress, {}); });
    awaitRequest();
    // The timer must be armed before the clock moves. Otherwise its second would start after the
    // advance, and the future would never be ready.
    clock.waitForPendingTimers(1);
    clock.advance(999ms);
    // These 20 ms are real time: they give a call that ended too early the chance to show it.
    EXPECT_EQ(rename.wait_for(20ms), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_FALSE(rename.get());
    reply(true);  // late: nothing waits any more

    auto read = std::async(std::launch::async, [&] { return hardware.readName(kHardwareTestAddress, {}); });
    // Two, because the rename's request is still counted. Its timer has fired, so the one pending
    // timer awaited next belongs to the read.
    awaitRequest(2);
    clock.waitForPendingTimers(1);
    clock.advance(1s);
    EXPECT_EQ(read.get(), std::nullopt);
}

TEST_F(HostSwapHardware, FirstReplyWinsAndLaterOnesAreIgnored) {
    auto unpair = std::async(std::launch::async, [&] { return hardware.unpair(kHardwareTestAddress, {}); });
    awaitRequest();
    reply(true);
    reply(false);
    EXPECT_TRUE(unpair.get());

    auto read = std::async(std::launch::async, [&] { return hardware.readName(kHardwareTestAddress, {}); });
    awaitRequest(2);
    // Index 0 although this is the second request: the unpair went into the other list.
    client.nameReplies.at(0)("Buds");
    client.nameReplies.at(0)(std::nullopt);
    EXPECT_EQ(read.get(), "Buds");
    clock.advance(2s);  // the time-out of a finished wait changes nothing
}

// The clock is not moved in this test, so the results can only come from the stop.
TEST_F(HostSwapHardware, StopAnswersTheTimeOutResult) {
    std::stop_source stop;
    auto unpair = std::async(std::launch::async, [&] { return hardware.unpair(kHardwareTestAddress, stop.get_token()); });
    awaitRequest();
    stop.request_stop();
    EXPECT_FALSE(unpair.get());
    reply(true);

    // Already stopped when called: the time-out result, and the service is not asked.
    std::stop_source early;
    early.request_stop();
    EXPECT_EQ(hardware.readName(kHardwareTestAddress, early.get_token()), std::nullopt);
    // The one request is the unpair from above; the stopped read added none.
    EXPECT_EQ(client.requests(), 1u);
    // This call has no result to give back, so a stop shows as an exception; the name restoration
    // turns it into false.
    EXPECT_THROW(hardware.waitForNameUpdate(early.get_token()), WexFoundation::CancellationError);
}

TEST_F(HostSwapHardware, TimeOutsCountFromTheServiceReachNotItsStart) {
    client.holdsReach = true;
    auto read = std::async(std::launch::async, [&] { return hardware.readName(kHardwareTestAddress, {}); });
    ASSERT_TRUE(eventually([&] { return client.heldReaches() == 1; }));
    // Five time-outs pass while the reach is held. If the limit ran from the call, the read would
    // have given up here.
    clock.advance(kHostSwapNameRequestTimeout * 5);  // a service slow to start
    EXPECT_EQ(read.wait_for(20ms), std::future_status::timeout);
    EXPECT_EQ(client.requests(), 0u);
    client.reachReplies.at(0)(true);
    awaitRequest();
    clock.waitForPendingTimers(1);
    // One millisecond before the limit counted from the reach, so the reply below still arrives in
    // time.
    clock.advance(kHostSwapNameRequestTimeout - 1ms);
    client.nameReplies.at(0)("Buds");
    EXPECT_EQ(read.get(), "Buds");

    // A service that cannot be reached: the time-out result at once, nothing asked.
    auto rename = std::async(std::launch::async, [&] { return hardware.setName("Buds", kHardwareTestAddress, {}); });
    // Two, since the read's answered reach is still in the list.
    ASSERT_TRUE(eventually([&] { return client.heldReaches() == 2; }));
    client.reachReplies.at(1)(false);
    EXPECT_FALSE(rename.get());
    // Still the read's request alone: the failed reach kept the rename from being sent.
    EXPECT_EQ(client.requests(), 1u);
}

TEST_F(HostSwapHardware, UnpairAndPairAreBounded) {
    auto unpair = std::async(std::launch::async, [&] { return hardware.unpair(kHardwareTestAddress, {}); });
    awaitRequest();
    clock.waitForPendingTimers(1);
    clock.advance(kHostSwapUnpairTimeout - 1ms);
    EXPECT_EQ(unpair.wait_for(20ms), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_FALSE(unpair.get());

    auto pair = std::async(std::launch::async, [&] { return hardware.pair(kHardwareTestAddress, {}, {}); });
    // Pairing does not pass through the request lists, so the armed timer is the sign that it is
    // waiting. The client has no script and reports nothing.
    clock.waitForPendingTimers(1);
    clock.advance(kHostSwapPairTimeout);
    EXPECT_FALSE(pair.get());
    // A timed-out pairing must still be torn down, exactly once, before pair() returns.
    EXPECT_EQ(pairing->invalidations, 1);
}

TEST_F(HostSwapHardware, PairingOutcomes) {
    using Delegate = std::shared_ptr<WexClassic::BluetoothPairingClientDelegate>;
    // Copied into the posted blocks below, which may run after the script has returned.
    const WexClassic::BluetoothClassicDevice device;
    // The answers given to the session, on the main queue.
    std::vector<bool> answers;
    // Collects what the pairing session hears. A comparison must be answered once, so each
    // expected list holds one entry for each comparison asked.
    const auto record = [&answers](bool accepted) { answers.push_back(accepted); };
    const struct {
        const char* name;
        std::function<void(const Delegate&)> script;
        bool throws;
        bool expected;
        std::vector<std::string> pins;
        // The answers the comparisons got: the user accepts 123456 and leaves others unanswered.
        std::vector<bool> answers{};
    } cases[] = {
        // Reported finished before the request returned: kept and answered.
        {"finished before returning", [&](const Delegate& d) { mainQueue().sync([&] { d->pairingClientFinishedPairing(device); }); },
         false, true, {}},
        {"PIN then finished",
         [&](const Delegate& d) {
             // The delegate is captured by value: the script's parameter is gone when the block
             // runs, and the copied pointer keeps the object alive until then.
             deliver([d] { d->pairingClientRequiresPINCodeEntry("4821"); });
             deliver([d, device] { d->pairingClientStartedPairing(device); d->pairingClientFinishedPairing(device); });
         },
         false, true, {"4821"}},
        {"failed then finished",
         [&](const Delegate& d) {
             // Both reports sit in one block, failure first. The first outcome decides, so the
             // later finish must not turn the result into true.
             deliver([d, device] { d->pairingClientFailed("no"); d->pairingClientFinishedPairing(device); });
         },
         false, false, {}},
        {"request throws", nullptr, true, false, {}},
        {"comparison accepted then finished",
         [&](const Delegate& d) {
             deliver([&, d] { d->pairingClientRequiresConfirmation(123456, WexClassic::PairingConfirmationAnswer(record)); });
             deliver([d, device] { d->pairingClientFinishedPairing(device); });
         },
         false, true, {}, {true}},
        {"comparison left unanswered answers no",
         [&](const Delegate& d) {
             // The prompt ignores 654321, so only the end of the pairing can answer. The session
             // must then hear no instead of being left waiting.
             deliver([&, d] { d->pairingClientRequiresConfirmation(654321, WexClassic::PairingConfirmationAnswer(record)); });
             deliver([d] { d->pairingClientFailed("refused"); });
         },
         false, false, {}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client for each case starts the tear-down count at zero; the fixture's factory
        // closure returns whichever client is set here.
        pairing = std::make_shared<ScriptedPairingClient>();
        pairing->script = c.script;
        pairing->throws = c.throws;
        std::vector<std::string> pins;
        answers.clear();
        HostSwapTransferHardware::Prompts prompts{
            .pin = [&](const std::string& pin) {
                EXPECT_TRUE(mainQueue().isCurrent());
                pins.push_back(pin);
            },
            .confirm = [&](std::uint32_t passkey, std::function<void(bool)> answer) {
                EXPECT_TRUE(mainQueue().isCurrent());
                if (passkey == 123456) answer(true);
            },
        };
        // Called on the test thread without std::async, because the script supplies the reports by
        // itself.
        const bool result = hardware.pair(kHardwareTestAddress, prompts, {});
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(pins, c.pins);
        // Read through the main queue, where the answers are written, so the check does not race
        // with a last answer.
        EXPECT_EQ(mainQueue().sync([&] { return answers; }), c.answers);
        // Holds for every case, including the one whose request threw.
        EXPECT_EQ(pairing->invalidations, 1);
    }
}

// Waiting for the timer proves that the pairing has begun, so the stop meets a running session and
// not the early exit for a token that was already stopped.
TEST_F(HostSwapHardware, StoppedPairingAnswersFalseAfterTearDown) {
    std::stop_source stop;
    auto pair = std::async(std::launch::async, [&] { return hardware.pair(kHardwareTestAddress, {}, stop.get_token()); });
    clock.waitForPendingTimers(1);
    stop.request_stop();
    EXPECT_FALSE(pair.get());
    EXPECT_EQ(pairing->invalidations, 1);
}

// Surrounding white space is trimmed and a blank rest counts as no name. The address is recognised
// with colons or dashes, while a last byte of 61 instead of 60 makes the text an ordinary name.
TEST(HostSwapPeripheralName, Normalization) {
    const struct {
        std::optional<std::string> name;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"  \t ", std::nullopt},
        {"\nBuds Pro\t", "Buds Pro"},
        {"10:20:30:40:50:60", std::nullopt},
        {"10-20-30-40-50-60", std::nullopt},
        {"10:20:30:40:50:61", "10:20:30:40:50:61"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizedPeripheralName(c.name, kHardwareTestAddress), c.expected) << c.name.value_or("<none>");
}

TEST(HostSwapPeripheralName, PeerNameLosesControlCharactersAndIsCutOnACharacterBoundary) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    // 246 bytes plus the three of the euro sign make 249, one over the limit of 248. A plain byte
    // cut would leave two bytes of the sign behind.
    std::string long_(246, 'a');
    // The last literal is split because B is a hex digit and would otherwise be read as part of
    // the escape. Its lone continuation byte is not valid UTF-8 and is dropped.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Buds\x01\n\x7F Pro", "Buds Pro"},
        {"Caf\xC3\xA9\xC2\x85", "Caf\xC3\xA9"},  // U+0085 is a control character
        {long_ + euro, long_},                   // 249 bytes: the euro sign goes whole
        {std::string(300, 'b'), std::string(248, 'b')},
        {"\x80" "Buds", "Buds"},
    };
    for (const auto& c : cases) {
        const auto sanitized = sanitizedPeerPeripheralName(c.name);
        EXPECT_EQ(sanitized, c.expected);
        EXPECT_LE(sanitized.size(), 248u);
    }
}

namespace {

// Scripted closures for the name restoration: `reads` answers in turn (the
// last one repeats); each read may move the clock.
struct RestorationScript {
    // The list must not be empty, as the index below is limited to its size minus one.
    explicit RestorationScript(platform::dispatch::ManualClock& clock, std::vector<std::optional<std::string>> reads,
                               std::chrono::milliseconds perRead = 0ms)
        : reads(std::move(reads)) {
        hardware.clock = clock;
        hardware.readName = [this, &clock, perRead](const WCBluetoothAddress&, std::stop_token) {
            // Moved before the answer is given, so the time counts as spent inside the read.
            clock.advance(perRead);
            // With the single entry "Old" the index stays 0 for all reads; with five entries the
            // fifth read gets index 4.
            const auto index = std::min(readCount++, this->reads.size() - 1);
            return this->reads[index];
        };
        hardware.setName = [this](const std::string&, const WCBluetoothAddress&, std::stop_token) {
            // Notes how many reads came before the rename: 1 means right after the first read.
            renamesAtRead.push_back(readCount);
            return true;
        };
        // Returns at once and leaves the clock alone, so only perRead uses up the five seconds.
        hardware.waitForNameUpdate = [](std::stop_token) {};
    }
    std::vector<std::optional<std::string>> reads;
    std::size_t readCount = 0;
    std::vector<std::size_t> renamesAtRead;
    HostSwapTransferHardware hardware;
};

} // namespace

// The runs share one clock that is never set back. The fourth moves it by 5 s, so the last run
// begins there and its deadline must count from its own start.
TEST(HostSwapNameRestoration, NeedsTwoConsecutiveMatchesWithinTwelveReadsAndFiveSeconds) {
    platform::dispatch::ManualClock clock;
    LogRecorder log("HostSwap");
    {
        RestorationScript script(clock, {"Buds"});
        EXPECT_TRUE(restorePeripheralName("Buds", kHardwareTestAddress, script.hardware, {}));
        EXPECT_EQ(script.readCount, 2u);
        EXPECT_TRUE(script.renamesAtRead.empty());
    }
    {
        // Canonically equal texts match (precomposed against combining accent).
        RestorationScript script(clock, {"Old", "Caf\x65\xCC\x81", "Old", "Caf\xC3\xA9", "Caf\xC3\xA9"});
        // Read 1 mismatches and causes the rename, read 2 matches, read 3 breaks the row, and
        // reads 4 and 5 are the two matches in a row. The mismatch at read 3 brings no second
        // rename.
        EXPECT_TRUE(restorePeripheralName("Caf\xC3\xA9", kHardwareTestAddress, script.hardware, {}));
        EXPECT_EQ(script.readCount, 5u);
        EXPECT_EQ(script.renamesAtRead, (std::vector<std::size_t>{1}));
    }
    {
        RestorationScript script(clock, {"Old"});
        EXPECT_FALSE(restorePeripheralName("Buds", kHardwareTestAddress, script.hardware, {}));
        EXPECT_EQ(script.readCount, 12u);
        // A rename goes out after the first read and again every fourth read, until the twelve
        // reads are used up.
        EXPECT_EQ(script.renamesAtRead, (std::vector<std::size_t>{1, 5, 9}));
    }
    {
        // Each read takes 1 s: the deadline ends the run at the fifth read.
        RestorationScript script(clock, {"Old"}, 1000ms);
        EXPECT_FALSE(restorePeripheralName("Buds", kHardwareTestAddress, script.hardware, {}));
        EXPECT_EQ(script.readCount, 5u);
    }
    {
        std::stop_source stop;
        RestorationScript script(clock, {"Old"});
        // The stop source is never triggered; this exception alone stands for a stop during the
        // wait and must come out as false, not leave the function.
        script.hardware.waitForNameUpdate = [&](std::stop_token) { throw WexFoundation::CancellationError(); };
        EXPECT_FALSE(restorePeripheralName("Buds", kHardwareTestAddress, script.hardware, stop.get_token()));
        EXPECT_EQ(script.readCount, 1u);
    }
    const auto lines = hostSwapLogMessages(log.lines());
    const auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    EXPECT_EQ(count("[NameRestoration] Verified peripheral name; observations=2"), 1);
    EXPECT_EQ(count("[NameRestoration] Verified peripheral name; observations=5"), 1);
    // Written once, although three of the runs return false.
    EXPECT_EQ(count("[NameRestoration] \xF0\x9F\x94\xB4 Peripheral name restoration could not be verified"), 1);
    // The second run accounts for one of these lines and the third for three, at reads 1, 5 and 9;
    // the last two runs add the other two.
    EXPECT_EQ(count("[NameRestoration] Peripheral name update requested; accepted=true, observedMatch=false"), 6);
}
