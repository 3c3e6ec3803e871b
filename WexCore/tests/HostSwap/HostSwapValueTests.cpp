/*
 * Pins down the small value types behind a transfer: its direction, its errors and its states. The
 * errors and states are each listed in a table with their expected texts, and one loop checks
 * every row for naming, wording and a distinct hash. States can carry an error or a PIN as
 * payload, so the state tests build on the error values and their texts. The tests share no state
 * and can run in any order.
 */
#include "WexCore/HostSwap/HostSwapTransferAction.hpp"
#include "WexCore/HostSwap/HostSwapTransferOperationError.hpp"
#include "WexCore/HostSwap/ModernHostSwapTransferState.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace WexCore;
using State = ModernHostSwapTransferState;
using Error = HostSwapTransferOperationError;

// The numbers are fixed at 0 for send and 1 for receive. A number outside them, such as 2, must
// give an empty optional and not an enum value without a name. Each direction is the opposite of
// the other, so applying opposite twice leads back to the start.
TEST(HostSwapTransferAction, RawValuesTextsAndOpposites) {
    EXPECT_EQ(WexFoundation::rawValue(HostSwapTransferAction::send), 0);
    EXPECT_EQ(WexFoundation::fromRawValue<HostSwapTransferAction>(1), HostSwapTransferAction::receive);
    EXPECT_EQ(WexFoundation::fromRawValue<HostSwapTransferAction>(2), std::nullopt);
    EXPECT_EQ(description(HostSwapTransferAction::send), "Send");
    EXPECT_EQ(description(HostSwapTransferAction::receive), "Receive");
    EXPECT_EQ(opposite(HostSwapTransferAction::send), HostSwapTransferAction::receive);
    EXPECT_EQ(opposite(HostSwapTransferAction::receive), HostSwapTransferAction::send);
}

// The low-level name is for diagnostics, the two texts are for people. An empty short text in a
// row means that the error must have none, not that any text is accepted. Such an error shows its
// full sentence where a short form is asked for, as the state table further down expects for
// remoteReleaseFailed.
TEST(HostSwapTransferOperationError, SharedValuesNameThemselvesAndCarryTheirTexts) {
    const struct {
        const Error& error;
        const char* name;
        const char* text;
        std::optional<std::string> shortText;
    } cases[] = {
        {Error::cancelled(), "cancelled", "The operation was cancelled.", "Cancelled"},
        {Error::remoteReleaseFailed(), "remoteReleaseFailed", "The other computer failed to disconnect from the accessory.", {}},
        {Error::pairingFailed(), "pairingFailed", "Failed to connect to the accessory.", {}},
        {Error::remoteAcquisitionFailed(), "remoteAcquisitionFailed", "The other computer failed to connect to the accessory.", {}},
        {Error::failedToFindRemoteHostDevice(), "failedToFindRemoteHostDevice",
         "Couldn't determine the remote host device for the specified accessory.", {}},
        {Error::operationCreationFailedInternal(), "operationCreationFailedInternal",
         "Couldn't create transfer operation: an internal error occurred.", "Transfer failed"},
        {Error::remoteNotConnected(), "remoteNotConnected", "The remote host is not currently connected.",
         "Other computer disconnected"},
        {Error::peripheralUnavailable(), "peripheralUnavailable", "The accessory device is not available.",
         "Accessory unavailable"},
        {Error::conflict(), "conflict", "The accessory device is already being transferred.",
         "Transfer already in progress"},
        {Error::invalidRequest(), "invalidRequest", "The other computer sent an invalid transfer request.", "Transfer failed"},
        {Error::unknown(), "unknown", "An unknown error has occurred.", "Transfer failed"},
        {Error::timedOut(), "timedOut",
         "The transfer took too long to complete. Make sure the other computer is awake and nearby, then try again.",
         "Transfer timed out"},
        {Error::peripheralConnectedOverUSB(), "peripheralConnectedOverUSB",
         "This accessory is connected to the other computer over USB and can't be transferred.", "Connected over USB"},
    };
    // Collects one hash per row. As a set drops duplicates, the size check after the loop fails if
    // two of the errors share a hash. Several rows have the short text Transfer failed, so hashing
    // the short text alone would not be enough.
    std::set<std::size_t> hashes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.lowLevelErrorDescription(), c.name);
        EXPECT_EQ(c.error.errorDescription, c.text);
        EXPECT_EQ(c.error.shortErrorDescription, c.shortText);
        // Cancellation is told apart by this flag, and cancelled is the only row that may have it
        // set.
        EXPECT_EQ(c.error.isOperationCancelled, std::string(c.name) == "cancelled");
        hashes.insert(std::hash<Error>{}(c.error));
    }
    EXPECT_EQ(hashes.size(), std::size(cases));
    // Same short text, different sentence: unequal.
    EXPECT_NE(Error::invalidRequest(), Error::unknown());
    // An error built from free text matches none of the shared values, so it gets a placeholder
    // and its own text isn't used as the name.
    EXPECT_EQ(Error("Something else", std::nullopt, false).lowLevelErrorDescription(), "<unknown>");
    // An absent text hashes apart from an empty one.
    EXPECT_NE(std::hash<Error>{}(Error(std::nullopt, std::nullopt, false)),
              std::hash<Error>{}(Error(std::string(), std::nullopt, false)));
}

// Every state has a description for logs and two texts for people, in which Buds is the device and
// Office the other computer. Different states may read the same, as several do with Waiting for
// Office, so the texts can't be used to tell states apart.
TEST(ModernHostSwapTransferState, EveryCaseDescribesAndLocalizesItself) {
    // An error with neither text, used at the end to check what is shown when a failure brings no
    // wording of its own.
    const Error bare(std::nullopt, std::nullopt, false);
    // States that hold an error take their wording from it. A conflict gives its sentence in the
    // long form and Transfer already in progress in the short one, while remoteReleaseFailed has
    // no short text and repeats its sentence.
    const struct {
        State state;
        const char* description;
        const char* longText;
        const char* hudText;
    } cases[] = {
        {State::WaitingForRemoteHost{}, "waitingForRemoteHost", "Waiting for Office", "Waiting for Office"},
        {State::WaitingForRemoteHostDeviceReleaseRequest{}, "waitingForRemoteHostDeviceAcquisitionRequest",
         "Waiting for Office", "Waiting for Office"},
        {State::RemoteHostRejectedTransfer{{Error::conflict()}}, "remoteHostRejectedTransfer(conflict)",
         "The accessory device is already being transferred.", "Transfer already in progress"},
        {State::RemoteHostReleasingDevice{}, "remoteHostReleasingDevice", "Waiting for Office", "Waiting for Office"},
        {State::RemoteHostFailedToReleaseDevice{}, "remoteHostFailedToReleaseDevice", "Failed to connect to Buds",
         "Failed to Connect"},
        {State::RemoteHostAcquiredDevice{}, "remoteHostAcquiredDevice", "Now connected to Office", "Moved to Office"},
        {State::RemoteHostFailedToAcquireDevice{}, "remoteHostFailedToAcquireDevice", "Office failed to connect to Buds",
         "Connection Failed on Office"},
        {State::LocalDeviceReleasing{}, "localDeviceReleasing", "Disconnecting Buds", "Disconnecting"},
        {State::LocalDeviceReleased{}, "localDeviceReleased", "Waiting for Office", "Waiting for Office"},
        {State::LocalDeviceReleaseFailed{}, "localDeviceReleaseFailed", "Failed to disconnect Buds", "Failed to Disconnect"},
        {State::LocalDeviceAcquiring{}, "localDeviceAcquiring", "Connecting Buds", "Connecting"},
        {State::LocalDeviceAcquired{}, "localDeviceAcquired", "Now connected to This Computer", "Connected"},
        {State::LocalDeviceAcquisitionFailed{}, "localDeviceAcquisitionFailed", "Failed to connect to Buds",
         "Failed to Connect"},
        {State::Failed{{Error::remoteReleaseFailed()}}, "failed(remoteReleaseFailed)",
         "The other computer failed to disconnect from the accessory.", "The other computer failed to disconnect from the accessory."},
        {State::Cancelled{}, "cancelled", "Cancelled", "Cancelled"},
        {State::LocalDevicePINCodeEntry{{"4821"}}, "localDevicePINCodeEntry(<redacted>)",
         "Please type the PIN code 4821 on the device to finish transferring it to this computer",
         "Please type the PIN code 4821 on the device to finish transferring it to this computer"},
        {State::RemoteDevicePINCodeEntry{{"4821"}}, "remoteDevicePINCodeEntry(<redacted>)",
         "Please type the PIN code 4821 on the device to complete the transfer",
         "Please type the PIN code 4821 on the device to complete the transfer"},
        {State::LocalDeviceNumericComparison{{"4821"}}, "localDeviceNumericComparison(<redacted>)",
         "Confirm that the device shows 4821 to finish transferring it to this computer",
         "Confirm that the device shows 4821"},
    };
    std::set<std::size_t> hashes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.description);
        // The position must equal the row index, so the rows follow the order of the states. A new
        // state has to be added to the table at its own position, not simply at the end.
        EXPECT_EQ(c.state.position(), i);
        EXPECT_EQ(c.state.description(), c.description);
        EXPECT_EQ(c.state.debugDescription(), c.description);
        // The rows with a code all use 4821, so this one search covers them. The code belongs in
        // the localized texts, where the user needs to read it, and must stay out of the
        // description.
        EXPECT_EQ(c.state.description().find("4821"), std::string::npos);
        // The last argument picks the form: false gives the full text, true the shorter one for
        // the HUD. A state without a shorter wording repeats the full text.
        EXPECT_EQ(c.state.localizedDescription("Buds", "Office", false), c.longText);
        EXPECT_EQ(c.state.localizedDescription("Buds", "Office", true), c.hudText);
        // Compares each state with every row, itself included, so equality must hold on the
        // diagonal and nowhere else. This also catches two states that carry the same code but
        // differ in kind.
        for (std::size_t j = 0; j < std::size(cases); ++j) EXPECT_EQ(c.state == cases[j].state, i == j) << j;
        hashes.insert(std::hash<State>{}(c.state));
    }
    EXPECT_EQ(hashes.size(), std::size(cases));

    // Payloads take part in equality and hashing; the PIN never shows.
    const State pinA = State::LocalDevicePINCodeEntry{{"1111"}};
    const State pinB = State::LocalDevicePINCodeEntry{{"2222"}};
    EXPECT_NE(pinA, pinB);
    EXPECT_NE(std::hash<State>{}(pinA), std::hash<State>{}(pinB));
    // Two states that are unequal can still have the same description, because the code is
    // redacted. Comparing descriptions is therefore no substitute for comparing states.
    EXPECT_EQ(pinA.description(), pinB.description());
    // The same applies to a carried error: two failures with different errors are different
    // states.
    EXPECT_NE(State(State::Failed{{Error::timedOut()}}), State(State::Failed{{Error::unknown()}}));
    EXPECT_EQ(State(State::Failed{{Error::timedOut()}}).description(), "failed(timedOut)");

    // Without the other computer's name the generic one stands in; an error
    // without texts reads as the unknown error, in both forms.
    EXPECT_EQ(State(State::RemoteHostAcquiredDevice{}).localizedDescription("Buds", std::nullopt, false),
              "Now connected to the other computer");
    // The short form is asked for here, yet the full sentence is expected and not Transfer failed,
    // the short text of the unknown error.
    EXPECT_EQ(State(State::Failed{{bare}}).localizedDescription("Buds", std::nullopt, true),
              "An unknown error has occurred.");
    // The log form doesn't borrow from the unknown error. It keeps the placeholder, so a failure
    // without texts can be told from a real unknown error.
    EXPECT_EQ(State(State::Failed{{bare}}).description(), "failed(<unknown>)");
}
