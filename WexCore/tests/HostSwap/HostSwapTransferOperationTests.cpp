/*
 * Drives one transfer operation at a time through releasing a headset on the sending side or
 * acquiring it on the receiving side. Release and acquire are called on the test thread, where the
 * scripted hardware notes each step and may cancel or finish the operation in the middle of it.
 * State is changed and read on the main queue, and a recording delegate keeps the states it is
 * told. The tests compare the returned result, the told states and the order of hardware steps.
 * Receiving runs also check that the shared acquisition slot becomes free again.
 */
#include "WexCore/HostSwap/HostSwapTransferOperation.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <deque>

using namespace WexCore;
using platform::dispatch::mainQueue;
using State = ModernHostSwapTransferState;
using Error = HostSwapTransferOperationError;
using WexFoundation::Device;

namespace {

const WexBase::Data kOperationTestAddress{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

// Written by the operation's callbacks and read by the tests inside main-queue blocks.
struct RecordingDelegate final : HostSwapTransferOperationDelegate {
    std::vector<State> states;
    int finishes = 0;
    std::optional<Error> finishError;
    int cancellationRequests = 0;
    // When true, a cancellation request is counted and goes no further, as if the owner meant to
    // end the transfer itself.
    bool takesCancellationOver = false;

    void hostSwapTransferOperationDidChangeState(HostSwapTransferOperation& operation) override {
        // The callback does not carry the new state, so the operation must have stored it before
        // telling the delegate.
        states.push_back(operation.state());
    }
    void hostSwapTransferOperationDidFinish(HostSwapTransferOperation&, const std::optional<Error>& error) override {
        ++finishes;
        finishError = error;
    }
    void hostSwapTransferOperationRequestedCancellation(HostSwapTransferOperation& operation) override {
        ++cancellationRequests;
        // The inherited default finishes the operation as cancelled.
        if (!takesCancellationOver) HostSwapTransferOperationDelegate::hostSwapTransferOperationRequestedCancellation(operation);
    }
};

// Hardware answering from a script; the hooks run on the caller's thread in
// the gap of their step, where the user may cancel or finish.
struct ScriptedHardware {
    std::vector<std::string> events;
    std::optional<std::string> name = "Buds";
    bool unpairResult = true;
    // One entry is used up per attempt: {false, true} fails the first pairing and lets the second
    // succeed.
    std::deque<bool> pairResults{true};
    std::optional<std::string> pin;
    // A numeric comparison each pairing asks for, and the answers it got (any thread).
    std::optional<std::uint32_t> passkey;
    std::vector<bool> answers;
    std::function<void()> duringRead, duringUnpair, duringPair;

    HostSwapTransferHardware make() {
        return {
            .unpair = [this](const WCBluetoothAddress&, std::stop_token) {
                events.push_back("unpair");
                if (duringUnpair) duringUnpair();
                return unpairResult;
            },
            .pair = [this](const WCBluetoothAddress&, HostSwapTransferHardware::Prompts prompts, std::stop_token) {
                events.push_back("pair");
                // The sync returns after the prompt has run, so the operation already shows the
                // PIN when the pairing goes on.
                if (pin) mainQueue().sync([&] { prompts.pin(*pin); });
                if (passkey) mainQueue().sync([&] { prompts.confirm(*passkey, [this](bool accepted) { answers.push_back(accepted); }); });
                // Placed after the prompts so that a hook finds the operation in its PIN or
                // comparison state and can answer it.
                if (duringPair) duringPair();
                // An exhausted script keeps failing instead of reading from an empty queue.
                const bool result = pairResults.empty() ? false : pairResults.front();
                if (!pairResults.empty()) pairResults.pop_front();
                // A comparison refused or never answered fails the pairing.
                if (passkey) return result && mainQueue().sync([&] { return !answers.empty() && answers.back(); });
                return result;
            },
            .setName = [this](const std::string& newName, const WCBluetoothAddress&, std::stop_token) {
                // Only noted: the name that later reads return stays as scripted.
                events.push_back("rename " + newName);
                return true;
            },
            .readName = [this](const WCBluetoothAddress&, std::stop_token) {
                events.push_back("read");
                if (duringRead) duringRead();
                return name;
            },
            .waitForNameUpdate = [](std::stop_token) {},
        };
    }
};

// The members are public because the case tables reach them through a HostSwapOperation reference,
// which protected access from a test class derived from it would not allow.
class HostSwapOperation : public ::testing::Test, public HostSwapMainQueueFixture {
public:
    // Replaces the fixture's operation. The delegate is handed over here, so a test that wants
    // another one, or none, must set it before the call.
    std::shared_ptr<HostSwapTransferOperation> makeOperation(HostSwapTransferAction action,
                                                             WexBase::Data address = kOperationTestAddress) {
        Device local, remote, peripheral;
        // The three identifiers differ so that a mix-up of the two hosts or the headset shows in
        // the device after the transfer.
        local.id = "LOCAL-HOST";
        remote.id = "REMOTE-HOST";
        peripheral.id = "HEADSET";
        peripheral.address = std::move(address);
        operation = HostSwapTransferOperation::make({.id = "1234abcd-0000",
                                                     .action = action,
                                                     .localHostDevice = local,
                                                     .remoteHostID = "peer9876-1111",
                                                     .remoteHostDevice = remote,
                                                     .peripheralDevice = peripheral,
                                                     .hardware = hardware.make(),
                                                     .delegate = delegate},
                                                    slot);
        return operation;
    }
    template <class F>
    auto main(F&& work) {
        // Blocks the calling thread until the work has run. The hardware hooks use it as well, as
        // they run on the test thread and not on the main queue.
        return mainQueue().sync(std::forward<F>(work));
    }
    bool slotIsFree() {
        // Polls instead of looking once, so a slot given back shortly after the call returned
        // still counts as free.
        return eventually([&] { return !slot->activeTokenForTesting(); });
    }

    ScriptedHardware hardware;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Shared by all operations of one test: a slot that one run kept would be seen by the next.
    std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> slot = HostSwapPeripheralAcquisitionCoordinator::make();
    std::shared_ptr<HostSwapTransferOperation> operation;
};

} // namespace

TEST_F(HostSwapOperation, SendingSideReleasesAndMirrorsTheOtherSide) {
    LogRecorder log("HostSwap");
    // The padding shows that the name is trimmed when it is read; the result below is plain
    // "Buds".
    hardware.name = "  Buds  ";
    makeOperation(HostSwapTransferAction::send);
    main([&] { operation->prepareForTransaction(); });
    const auto result = operation->releaseLocalPeripheral();
    // Throws if the variant holds an error, so a failed release cannot pass as a missing name.
    EXPECT_EQ(std::get<std::optional<std::string>>(result), "Buds");
    main([&] {
        // The headset is unpaired here and not yet known to be paired there, so a failure now
        // would call for taking it back. The confirmation below ends that.
        EXPECT_TRUE(operation->needsOrphanedPeripheralReacquisition());
        operation->updateState(State::RemoteDevicePINCodeEntry{{"9999"}});
        operation->updateState(State::RemoteDevicePINCodeEntry{{"9999"}});  // same state: not told again
        operation->confirmRemoteAcquisition();
        operation->finish(State::RemoteHostAcquiredDevice{}, std::nullopt);
        // A second finish must change neither the final state nor the finish count.
        operation->finish(State::Failed{{Error::timedOut()}}, Error::timedOut());  // finished: ignored
    });
    // The repeated PIN state appears once, and the final state given to finish() is told like any
    // other change.
    const std::vector<State> expected = {State::WaitingForRemoteHostDeviceReleaseRequest{}, State::LocalDeviceReleasing{},
                                         State::LocalDeviceReleased{}, State::RemoteDevicePINCodeEntry{{"9999"}},
                                         State::RemoteHostAcquiredDevice{}};
    main([&] {
        EXPECT_EQ(delegate->states, expected);
        EXPECT_EQ(delegate->finishes, 1);
        EXPECT_FALSE(operation->needsOrphanedPeripheralReacquisition());
        EXPECT_FALSE(operation->isCancelled());
        // Both identifiers are shortened: 1234abcd-0000 becomes 1234abcd and peer9876-1111 becomes
        // peer9876.
        EXPECT_EQ(operation->description(), "HostSwapTransferOperation(1234abcd, sending to peer9876)");
        const auto after = operation->peripheralDeviceAfterTransfer();
        // After sending, the headset belongs to the other host and is no longer connected to this
        // one.
        EXPECT_EQ(after.source, WexFoundation::DeviceSource::nearbyHost("REMOTE-HOST"));
        EXPECT_EQ(after.counterpartId, "REMOTE-HOST");
        EXPECT_FALSE(after.isConnectedToHost);
    });
    // The name has to be read before the pairing is removed; it is part of the result that goes to
    // the other side.
    EXPECT_EQ(hardware.events, (std::vector<std::string>{"read", "unpair"}));
    // Dropped before the log is read, so lines written while the operation goes away are searched
    // too.
    operation.reset();
    const auto lines = hostSwapLogMessages(log.lines());
    // The PIN must not reach the log in any line; the state line asserted next carries a
    // placeholder instead.
    for (const auto& line : lines) EXPECT_EQ(line.find("9999"), std::string::npos) << line;
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[Operation(1234abcd peer=peer9876)] State: remoteDevicePINCodeEntry(<redacted>)"),
              lines.end());
}

// Two reads after a pairing are the two matches the name restoration wants. The unsafe name holds
// control characters; without them it equals the scripted "Buds", so a missing clean-up would show
// as a rename. The failing run makes four pairings, the first plus three retries, and removes the
// old record after the first failure alone. Retries do not announce the acquiring state again.
TEST_F(HostSwapOperation, ReceivingSideScriptedRuns) {
    const struct {
        const char* name;
        std::deque<bool> pairResults;
        std::optional<std::string> pin;
        std::optional<std::string> givenName;
        std::optional<Error> expected;
        std::vector<State> states;
        std::vector<std::string> events;
    } runs[] = {
        {"one PIN prompt, name restored", {true}, "4821", "Buds",
         std::nullopt,
         {State::RemoteHostReleasingDevice{}, State::LocalDeviceAcquiring{}, State::LocalDevicePINCodeEntry{{"4821"}},
          State::LocalDeviceAcquired{}},
         {"pair", "read", "read"}},
        {"the peer's name is made safe before the rename", {true}, std::nullopt, "Bu\x07" "ds\x1B",
         std::nullopt, {State::RemoteHostReleasingDevice{}, State::LocalDeviceAcquiring{}, State::LocalDeviceAcquired{}},
         {"pair", "read", "read"}},
        {"blank name: no restoration", {false, true}, std::nullopt, "   ",
         std::nullopt, {State::RemoteHostReleasingDevice{}, State::LocalDeviceAcquiring{}, State::LocalDeviceAcquired{}},
         {"pair", "unpair", "pair"}},
        {"four failed pairings, one record removal", {false, false, false, false}, std::nullopt, "Buds",
         Error::pairingFailed(),
         {State::RemoteHostReleasingDevice{}, State::LocalDeviceAcquiring{}, State::LocalDeviceAcquisitionFailed{}},
         {"pair", "unpair", "pair", "pair", "pair"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        // Assigned in place, so the events and results of the previous run are gone before the
        // next operation is made.
        hardware = ScriptedHardware{};
        hardware.pairResults = run.pairResults;
        hardware.pin = run.pin;
        delegate = std::make_shared<RecordingDelegate>();
        makeOperation(HostSwapTransferAction::receive);
        main([&] { operation->prepareForTransaction(); });
        EXPECT_EQ(operation->acquireLocalPeripheral(run.givenName), run.expected);
        main([&] { EXPECT_EQ(delegate->states, run.states); });
        EXPECT_EQ(hardware.events, run.events);
        // The slot must come free after a failed acquisition just as after a successful one.
        EXPECT_TRUE(slotIsFree());
        main([&] { EXPECT_FALSE(operation->needsOrphanedPeripheralReacquisition()); });
    }
}

// Each hook acts while a hardware step is still running, and the operation has to notice when that
// step returns. The scripted step itself may succeed: in the third run the pairing returns true,
// yet the acquisition answers cancelled and the state keeps the time-out error it was finished
// with.
TEST_F(HostSwapOperation, StopsAtEachCheckAnswerCancelled) {
    enum class Side { send, receive };
    const struct {
        const char* name;
        Side side;
        std::function<void(ScriptedHardware&, HostSwapOperation&)> arrange;
        State state;
        bool needsOrphan;
    } runs[] = {
        {"cancelled while reading the name", Side::send,
         [](ScriptedHardware& h, HostSwapOperation& t) { h.duringRead = [&t] { t.main([&] { t.operation->cancel(); }); }; },
         State::Cancelled{}, false},
        // The unpair went through: the headset must be re-paired here, though the release answers cancelled.
        {"cancelled right after a successful unpair", Side::send,
         [](ScriptedHardware& h, HostSwapOperation& t) { h.duringUnpair = [&t] { t.main([&] { t.operation->cancel(); }); }; },
         State::Cancelled{}, true},
        {"finished while pairing", Side::receive,
         [](ScriptedHardware& h, HostSwapOperation& t) {
             h.duringPair = [&t] { t.main([&] { t.operation->finish(State::Failed{{Error::timedOut()}}, Error::timedOut()); }); };
         },
         State::Failed{{Error::timedOut()}}, false},
        {"cancelled between failed attempts", Side::receive,
         [](ScriptedHardware& h, HostSwapOperation& t) {
             // Two failures are scripted, but the cancel comes during the record removal after the
             // first one.
             h.pairResults = {false, false};
             h.duringUnpair = [&t] { t.main([&] { t.operation->cancel(); }); };
         },
         State::Cancelled{}, false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        hardware = ScriptedHardware{};
        delegate = std::make_shared<RecordingDelegate>();
        // The hooks look up the fixture's operation when they run, so they can be arranged before
        // it exists.
        run.arrange(hardware, *this);
        if (run.side == Side::send) {
            makeOperation(HostSwapTransferAction::send);
            const auto result = operation->releaseLocalPeripheral();
            EXPECT_EQ(std::get<Error>(result), Error::cancelled());
        } else {
            makeOperation(HostSwapTransferAction::receive);
            EXPECT_EQ(operation->acquireLocalPeripheral("Buds"), Error::cancelled());
            EXPECT_TRUE(slotIsFree());
        }
        main([&] {
            EXPECT_EQ(operation->state(), run.state);
            // True only in the run whose unpair had succeeded; in the others this side did not
            // give the headset away.
            EXPECT_EQ(operation->needsOrphanedPeripheralReacquisition(), run.needsOrphan);
            // The name is kept even when the cancel came during the read itself, since the hook
            // runs before the scripted read returns.
            EXPECT_EQ(operation->releasedPeripheralName(), run.side == Side::send ? std::optional<std::string>("Buds")
                                                                                   : std::nullopt);
        });
    }

    // A caller already stopped changes nothing.
    hardware = ScriptedHardware{};
    makeOperation(HostSwapTransferAction::receive);
    std::stop_source stop;
    stop.request_stop();
    // The stop is seen before the first step: no hardware event, and the state remains the initial
    // one instead of turning into cancelled.
    EXPECT_EQ(operation->acquireLocalPeripheral("Buds", stop.get_token()), Error::cancelled());
    EXPECT_TRUE(hardware.events.empty());
    main([&] { EXPECT_EQ(operation->state(), State(State::WaitingForRemoteHost{})); });
}

// Each row is tried twice, the second time with the opposite action and the other method. In the
// first row the address is good and both calls are on the wrong side; in the other rows the side
// is right and the address has 0, 5 or 7 bytes.
TEST_F(HostSwapOperation, RefusesTheWrongSideAndAddressesOtherThanSixBytes) {
    const struct {
        HostSwapTransferAction action;
        WexBase::Data address;
    } cases[] = {
        {HostSwapTransferAction::receive, kOperationTestAddress},  // release on the receiving side
        {HostSwapTransferAction::send, WexBase::Data{}},
        {HostSwapTransferAction::send, WexBase::Data(5, 0x11)},
        {HostSwapTransferAction::send, WexBase::Data(7, 0x11)},
    };
    for (const auto& c : cases) {
        makeOperation(c.action, c.address);
        EXPECT_EQ(std::get<Error>(operation->releaseLocalPeripheral()), Error::invalidRequest());
        makeOperation(opposite(c.action), c.address);
        EXPECT_EQ(operation->acquireLocalPeripheral("Buds"), Error::invalidRequest());
    }
    // The refusal must come before any hardware step.
    EXPECT_TRUE(hardware.events.empty());
}

TEST_F(HostSwapOperation, CancelWithAndWithoutADelegate) {
    makeOperation(HostSwapTransferAction::send);
    delegate->takesCancellationOver = true;
    main([&] {
        // The delegate takes the request over and does not finish: still running.
        operation->cancel();
        // A repeated request is passed on again as long as the operation is unfinished, hence the
        // count of 2.
        operation->cancel();
        EXPECT_FALSE(operation->isCancelled());
        EXPECT_FALSE(operation->isFinished());
        EXPECT_EQ(delegate->cancellationRequests, 2);
    });

    delegate = std::make_shared<RecordingDelegate>();
    makeOperation(HostSwapTransferAction::send);
    main([&] {
        operation->cancel();  // default: finishes as cancelled
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_EQ(delegate->finishError, Error::cancelled());
        operation->cancel();  // finished: nothing
        // The cancel after the finish is not passed on, unlike the repeated one above.
        EXPECT_EQ(delegate->cancellationRequests, 1);
        EXPECT_EQ(delegate->finishes, 1);
    });

    // With nobody to ask, cancel() has to finish the operation by itself.
    delegate.reset();
    makeOperation(HostSwapTransferAction::receive);
    main([&] {
        const double before = operation->duration();
        operation->cancel();
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_EQ(operation->state(), State(State::Cancelled{}));
        EXPECT_GE(before, 0.0);
        // Once finished, the duration stands still: two readings in a row must be equal.
        const double fixed = operation->duration();
        EXPECT_EQ(operation->duration(), fixed);
        const auto after = operation->peripheralDeviceAfterTransfer();
        // The device follows from the direction of the transfer, not its outcome: a receiving
        // operation names this host even though it was cancelled.
        EXPECT_EQ(after.source, WexFoundation::DeviceSource::local());
        EXPECT_EQ(after.counterpartId, "LOCAL-HOST");
        EXPECT_TRUE(after.isConnectedToHost);
    });
}

TEST_F(HostSwapOperation, StartsFromItsInitialValues) {
    makeOperation(HostSwapTransferAction::receive);
    main([&] {
        EXPECT_EQ(operation->state(), State(State::WaitingForRemoteHost{}));
        // Three retries on top of the first attempt give the four pairings seen in the failing
        // run.
        EXPECT_EQ(HostSwapTransferOperation::maximumLocalAcquisitionRetryCount, 3);
        EXPECT_FALSE(operation->isFinished());
        // Turns true only through a release, which has not been tried here.
        EXPECT_FALSE(operation->hasReleasedLocalPeripheral());
        EXPECT_EQ(operation->releasedPeripheralName(), std::nullopt);
        EXPECT_TRUE(delegate->states.empty());  // the initial state is not told
        EXPECT_GE(operation->duration(), 0.0);
        EXPECT_LT(operation->duration(), 60.0);
        EXPECT_EQ(operation->peripheralAddress().dataRepresentation(), kOperationTestAddress);
    });
    // Without an identifier the operation makes one: a fresh UUID text.
    Device peripheral;
    // The action, delegate and host fields are left out as well, so their defaults have to be
    // enough to build an operation.
    auto unnamed = HostSwapTransferOperation::make({.peripheralDevice = peripheral, .hardware = hardware.make()},
                                                   slot);
    EXPECT_TRUE(WexBase::UUID::fromString(unnamed->id()));
    EXPECT_NE(unnamed->id(), operation->id());
}

// A headset that asks the user to compare a number: the state shows it (six
// digits), the user's answer reaches the pairing once, and a stop answers no.
TEST_F(HostSwapOperation, ANumericComparisonWaitsForTheUsersAnswer) {
    // Each choice takes another way out of the comparison: a yes, a no, or the end of the
    // operation while the question is open.
    enum class User { accepts, refuses, cancels };
    const struct {
        const char* name;
        User user;
        std::optional<Error> expected;
        std::vector<bool> answers;
    } runs[] = {
        {"accepted: paired", User::accepts, std::nullopt, {true}},
        // Each of the four attempts asks again; each refusal fails it.
        {"refused: every attempt fails", User::refuses, Error::pairingFailed(), {false, false, false, false}},
        {"cancelled while asked: the pairing hears no", User::cancels, Error::cancelled(), {false}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        LogRecorder log("HostSwap");
        hardware = ScriptedHardware{};
        // Four digits on purpose: the state must pad them to 007354, as the headset shows six.
        hardware.passkey = 7354;
        // Every pairing is scripted to succeed, so a failed attempt can only come from the user's
        // answer.
        hardware.pairResults = {true, true, true, true};
        hardware.duringPair = [this, user = run.user] {
            main([&] {
                // The prompt has already run by sync when this hook starts, so the state can be
                // checked without waiting.
                EXPECT_EQ(operation->state(), State(State::LocalDeviceNumericComparison{{"007354"}}));
                // No answer is given here; the cancel itself has to send the no that the recorded
                // answers expect.
                if (user == User::cancels) return operation->cancel();
                EXPECT_TRUE(operation->answerNumericComparison(user == User::accepts));
                // Answered once: a second answer finds nothing waiting.
                EXPECT_FALSE(operation->answerNumericComparison(true));
            });
        };
        delegate = std::make_shared<RecordingDelegate>();
        makeOperation(HostSwapTransferAction::receive);
        main([&] { operation->prepareForTransaction(); });
        EXPECT_EQ(operation->acquireLocalPeripheral(std::nullopt), run.expected);
        // Refusing gives four entries, one for each attempt. Cancelling gives a single one,
        // because no further attempt follows.
        main([&] { EXPECT_EQ(hardware.answers, run.answers); });
        if (run.user == User::accepts) {
            main([&] {
                // After the yes the state goes back to acquiring until the pairing is done, so the
                // question disappears at once.
                EXPECT_EQ(delegate->states,
                          (std::vector<State>{State::RemoteHostReleasingDevice{}, State::LocalDeviceAcquiring{},
                                              State::LocalDeviceNumericComparison{{"007354"}}, State::LocalDeviceAcquiring{},
                                              State::LocalDeviceAcquired{}}));
                EXPECT_EQ(delegate->states.at(2).localizedDescription("Buds", std::nullopt, false),
                          "Confirm that the device shows 007354 to finish transferring it to this computer");
            });
        }
        EXPECT_TRUE(slotIsFree());
        operation.reset();
        // Searching for the unpadded digits also finds the padded form 007354.
        for (const auto& line : hostSwapLogMessages(log.lines())) EXPECT_EQ(line.find("7354"), std::string::npos) << line;
    }
}
