// The Mac pairing controller over a scripted manager and exchange state:
// its transition table, the edge cases of each handler, its notifications,
// its host state and its lifetime across threads.

#include "MacPairingTestSupport.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

namespace {

using namespace MacPairingTesting;

// The reason that the failed phase carries when the computer being paired with disappears. It is
// spelled out here so that a change of the localized text shows up as a failing row.
const std::string kDisconnected = "The other computer is no longer available.";

// -- The transition table: each row reaches a phase, fires one event and
// expects the phase after it.

struct TransitionRow {
    const char* name;
    std::function<void(ControllerFixture&)> events;
    // The phase as describe() writes it: the case, the computer's id where there is one, then the
    // detail. A rejection ends in "here" when this side refused and in "there" when the other one
    // did; a failure ends in its message.
    std::string expected;
};

// These helpers bring a new fixture to a phase by the same events that a real exchange would
// cause. They build on each other, so toPaired() and toRejected() answer INV-1, the invitation
// that toPairing() sent.
void toPairing(ControllerFixture& f) { f.activate(), f.found(alpha), f.pair(); }
void toIncomingRequest(ControllerFixture& f) { f.activate(), f.invitation("INV-9", beta); }
void toPaired(ControllerFixture& f) { toPairing(f), f.remoteAcceptance("INV-1", alpha); }
void toRejected(ControllerFixture& f) { toPairing(f), f.remoteRejection("INV-1", alpha); }
void toFailed(ControllerFixture& f) {
    f.activate(), f.found(alpha);
    // Makes sendInvitation() throw, so pair() ends in the failed phase with this text as its
    // message.
    f.manager.invitationError = "no route";
    f.pair();
    // Cleared again so that a later pair() can succeed; the PairFromFailed row depends on it.
    f.manager.invitationError.reset();
}

// Shows a failing row by its name in GoogleTest's output.
void PrintTo(const TransitionRow& row, std::ostream* out) { *out << row.name; }

class TransitionTable : public ControllerFixture, public ::testing::WithParamInterface<TransitionRow> {};

// A row may also set what the scripted exchange answers before it fires its events. For example,
// AcceptAutomaticallyRefused sets the disposition and makes `begin` false, then sends beta's
// invitation; the refusal leaves the phase at "discovery" where acceptance would give "pairing
// MAC-B".
TEST_P(TransitionTable, EventMovesThePhase) {
    GetParam().events(*this);
    EXPECT_EQ(describe(phase()), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(MacDevicePairingController, TransitionTable, ::testing::Values(
    TransitionRow{"Creation", [](auto&) {}, "discovery"},
    TransitionRow{"PairWithoutCandidateFromFailed", [](auto& f) { f.activate(); f.transportFailure(Failure::discoveryFailed("x")); f.pair(); }, "discovery"},
    TransitionRow{"PairFromDiscovery", [](auto& f) { toPairing(f); }, "pairing MAC-A"},
    TransitionRow{"PairFromRejected", [](auto& f) { toRejected(f); f.manager.nextInvitationID = "INV-2"; f.pair(); }, "pairing MAC-A"},
    TransitionRow{"PairFromFailed", [](auto& f) { toFailed(f); f.pair(); }, "pairing MAC-A"},
    TransitionRow{"PairWhileSendingFails", [](auto& f) { toFailed(f); }, "failed MAC-A: no route"},
    TransitionRow{"PairWhilePairingDoesNothing", [](auto& f) { toPairing(f); f.manager.nextInvitationID = "INV-2"; f.pair(); }, "pairing MAC-A"},
    TransitionRow{"PairWhilePairedDoesNothing", [](auto& f) { toPaired(f); f.pair(); }, "paired MAC-A"},
    TransitionRow{"PresentedInvitation", [](auto& f) { toIncomingRequest(f); }, "incomingRequest MAC-B"},
    TransitionRow{"PresentedWhilePairing", [](auto& f) { toPairing(f); f.invitation("INV-9", beta); }, "incomingRequest MAC-B"},
    TransitionRow{"AcceptedAutomatically", [](auto& f) { f.exchange.disposition = Disposition::acceptAutomatically; toIncomingRequest(f); }, "pairing MAC-B"},
    TransitionRow{"AcceptAutomaticallyRefused", [](auto& f) { f.exchange.disposition = Disposition::acceptAutomatically; f.exchange.begin = false; toIncomingRequest(f); }, "discovery"},
    TransitionRow{"AnsweredAutomatically", [](auto& f) { f.exchange.disposition = Disposition::answerAutomatically; toIncomingRequest(f); }, "discovery"},
    TransitionRow{"IgnoredInvitation", [](auto& f) { f.exchange.disposition = Disposition::ignore; toIncomingRequest(f); }, "discovery"},
    TransitionRow{"UserAccepts", [](auto& f) { toIncomingRequest(f); f.respond(Response::accept); }, "pairing MAC-B"},
    TransitionRow{"UserDenies", [](auto& f) { toIncomingRequest(f); f.respond(Response::reject); }, "rejected MAC-B here"},
    TransitionRow{"PromptDismissed", [](auto& f) { toIncomingRequest(f); f.respond(Response::dismiss); }, "discovery"},
    TransitionRow{"RemoteAcceptance", [](auto& f) { toPaired(f); }, "paired MAC-A"},
    TransitionRow{"RemoteAcceptanceRefused", [](auto& f) { f.exchange.remoteAcceptance = false; toPaired(f); }, "pairing MAC-A"},
    TransitionRow{"LocalResponseDelivered", [](auto& f) { toIncomingRequest(f); f.respond(Response::accept); f.delivered("INV-9", beta); }, "paired MAC-B"},
    TransitionRow{"LocalResponseDeliveryRefused", [](auto& f) { f.exchange.delivered = false; toIncomingRequest(f); f.respond(Response::accept); f.delivered("INV-9", beta); }, "pairing MAC-B"},
    TransitionRow{"RemoteRejection", [](auto& f) { toRejected(f); }, "rejected MAC-A there"},
    TransitionRow{"RemoteRejectionRefused", [](auto& f) { f.exchange.remoteRejection = false; toRejected(f); }, "pairing MAC-A"},
    TransitionRow{"RejectedPeerLost", [](auto& f) { toRejected(f); f.lost("MAC-A"); }, "discovery"},
    TransitionRow{"RequestingPeerLost", [](auto& f) { toIncomingRequest(f); f.lost("MAC-B"); }, "discovery"},
    TransitionRow{"PairingPeerLost", [](auto& f) { toPairing(f); f.lost("MAC-A"); }, "failed MAC-A: " + kDisconnected},
    TransitionRow{"OtherPeerLostWhilePairing", [](auto& f) { f.activate(); f.found(alpha); f.invitation("INV-9", beta); f.respond(Response::accept); f.lost("MAC-A"); }, "pairing MAC-B"},
    TransitionRow{"PairedPeerLost", [](auto& f) { toPaired(f); f.lost("MAC-A"); }, "paired MAC-A"},
    TransitionRow{"TransportFailure", [](auto& f) { toPairing(f); f.transportFailure(Failure::discoveryFailed("gone")); }, "failed: Host Swap discovery stopped because of a network error:\n\ngone"},
    TransitionRow{"TransportFailureWhilePaired", [](auto& f) { toPaired(f); f.transportFailure(Failure::localNetworkUnavailable()); }, "paired MAC-A"},
    TransitionRow{"DeliveryFailure", [](auto& f) { toPairing(f); f.deliveryFailure("MAC-A", "timed out"); }, "failed MAC-A: timed out"},
    TransitionRow{"DeliveryFailureForUnknownPeer", [](auto& f) { toPairing(f); f.deliveryFailure("MAC-X", "timed out"); }, "failed MAC-A: timed out"},
    TransitionRow{"DeliveryFailureWithoutPeer", [](auto& f) { f.activate(); f.deliveryFailure("MAC-X", "timed out"); }, "failed: timed out"},
    TransitionRow{"DeliveryFailureWhilePaired", [](auto& f) { toPaired(f); f.deliveryFailure("MAC-A", "late"); }, "paired MAC-A"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// -- Edge cases of the handlers.

class MacDevicePairingControllerTest : public ControllerFixture {};

TEST_F(MacDevicePairingControllerTest, FirstMacFoundStaysTheOnlyCandidateUntilLost) {
    activate();
    found(alpha);
    // While alpha is the candidate, a second computer is neither taken as candidate nor kept in
    // the map.
    found(beta);
    auto renamed = alpha;
    renamed.name = "Alpha 2";
    // The same id under a new name replaces the stored peer, in the map as well as in the
    // candidate.
    found(renamed);
    onMain([&] {
        EXPECT_EQ(controller->pairingPeer(), renamed);
        ASSERT_EQ(controller->peersByID().size(), 1u);
        EXPECT_EQ(controller->peersByID().at("MAC-A"), renamed);
    });
    lost("MAC-A");
    onMain([&] {
        EXPECT_FALSE(controller->pairingPeer());
        EXPECT_TRUE(controller->peersByID().empty());
        EXPECT_FALSE(controller->canPair());
        EXPECT_EQ(describe(controller->phase()), "discovery");
    });
    // Beta's earlier report was not remembered, so it becomes the candidate through a new report
    // after alpha has gone.
    found(beta);
    EXPECT_EQ(pairingPeer(), beta);
}

TEST_F(MacDevicePairingControllerTest, LostReportForUnknownIdChangesNothing) {
    activate();
    found(alpha);
    pair();
    std::vector<Controller::Property> announced;
    // Subscribed after pairing has begun, so that the list holds what the lost report announces
    // and nothing from the setup. The token is kept to the end of the test to keep the
    // subscription.
    auto token = onMain([&] { return controller->changes().sink([&](const auto& p) { announced.push_back(p); }); });
    lost("MAC-X");
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(describe(phase()), "pairing MAC-A");
    EXPECT_EQ(pairingPeer(), alpha);
}

TEST_F(MacDevicePairingControllerTest, LostRequestingPeerCancelsTheRequestWithoutAnswering) {
    toIncomingRequest(*this);
    lost("MAC-B");
    // A request that nobody has answered is cancelled in the exchange by its id and its computer.
    // No reply is sent, since the computer that asked is gone.
    EXPECT_EQ(exchange.calls.back(), "cancel INV-9 MAC-B");
    EXPECT_TRUE(replies.empty());
    onMain([&] { EXPECT_FALSE(controller->incomingPairingRequest()); });
}

TEST_F(MacDevicePairingControllerTest, LostPairingPeerResetsPendingInvitations) {
    toPairing(*this);
    lost("MAC-A");
    // Losing the computer during pairing resets the exchange as a whole, unlike an open request,
    // where the one invitation is cancelled.
    EXPECT_EQ(exchange.calls.back(), "reset");
    EXPECT_FALSE(pairingPeer());
}

TEST_F(MacDevicePairingControllerTest, RefusedAnswerSendsNothingAndKeepsTheRequest) {
    toIncomingRequest(*this);
    // The exchange now refuses to begin the answer. The controller asks it before it replies, so
    // nothing goes out, and the request stays open for another try.
    exchange.begin = false;
    respond(Response::accept);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(describe(phase()), "incomingRequest MAC-B");
    onMain([&] {
        ASSERT_TRUE(controller->incomingPairingRequest());
        EXPECT_EQ(controller->incomingPairingRequest()->id, "INV-9");
    });
}

TEST_F(MacDevicePairingControllerTest, AnswerToAnotherRequestKeepsTheCurrentOneButMovesThePhase) {
    toIncomingRequest(*this);
    std::vector<Response> otherReplies;
    onMain([&] {
        // A request with its own reply and an id other than the current INV-9, as a prompt that
        // was left open could still hold.
        const Controller::IncomingPairingRequest other{"INV-OLD", alpha, [&](Response r) { otherReplies.push_back(r); }};
        controller->respond(other, Response::reject);
        ASSERT_TRUE(controller->incomingPairingRequest());
        EXPECT_EQ(controller->incomingPairingRequest()->id, "INV-9");
    });
    // The reply and the new phase come from the request passed in, here alpha's, while the stored
    // one is cleared on a matching id. Beta's request therefore stays, unanswered, under a phase
    // that names alpha.
    EXPECT_EQ(otherReplies, std::vector<Response>{Response::reject});
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(describe(phase()), "rejected MAC-A here");
}

TEST_F(MacDevicePairingControllerTest, AnswersGoToTheReplyOnlyAfterTheExchangeAccepts) {
    struct Case {
        Disposition disposition;
        std::vector<std::string> replies;
    };
    activate();
    // Each disposition leads to its own reply. Presenting sends none, because the user has yet to
    // answer, and ignoring sends none at all.
    for (const auto& [disposition, expected] : std::vector<Case>{
             {Disposition::present, {}},
             {Disposition::acceptAutomatically, {"INV-9 acceptAutomatically"}},
             {Disposition::answerAutomatically, {"INV-9 automaticAnswer"}},
             {Disposition::answerAutomaticallyAlternate, {"INV-9 alternateAutomaticAnswer"}},
             {Disposition::ignore, {}},
         }) {
        // The cases share one controller, so its phase carries over from case to case, and the
        // replies of the case before must be cleared.
        replies.clear();
        exchange.disposition = disposition;
        invitation("INV-9", beta);
        EXPECT_EQ(replies, expected) << static_cast<int>(disposition);
    }
}

TEST_F(MacDevicePairingControllerTest, RefusedOutgoingInvitationIsDropped) {
    activate();
    found(alpha);
    // The exchange is asked once the invitation has its id, which sendInvitation() returns. A
    // refusal therefore comes after the manager was called: alpha is in `invited`, yet the phase
    // does not move.
    exchange.outgoing = false;
    pair();
    EXPECT_EQ(manager.invited, std::vector<Peer>{alpha});
    EXPECT_EQ(describe(phase()), "discovery");
    // The candidate survives the refusal, so the user can try once more.
    onMain([&] { EXPECT_TRUE(controller->canPair()); });
}

TEST_F(MacDevicePairingControllerTest, FailedSendKeepsTheCandidateForTryAgain) {
    toFailed(*this);
    onMain([&] {
        EXPECT_EQ(controller->pairingPeer(), alpha);
        EXPECT_TRUE(controller->isInFailureState());
        EXPECT_TRUE(controller->canPair());
        // A failed send does not stop discovery, unlike a transport or delivery failure, which
        // leaves the controller inactive.
        EXPECT_TRUE(controller->isActive());
    });
}

TEST_F(MacDevicePairingControllerTest, TransportFailureClearsEverythingAndRetryActivatesAgain) {
    toIncomingRequest(*this);
    found(alpha);
    transportFailure(Failure::localNetworkUnavailable());
    onMain([&] {
        EXPECT_FALSE(controller->isActive());
        EXPECT_FALSE(controller->pairingPeer());
        EXPECT_TRUE(controller->peersByID().empty());
        EXPECT_FALSE(controller->incomingPairingRequest());
        EXPECT_EQ(controller->transportFailure(), Failure::localNetworkUnavailable());
        EXPECT_TRUE(manager.invalidations.empty()); // the manager stopped itself
    });
    // The open request is dropped without an answer to beta.
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(exchange.calls.back(), "reset");
    // In this state pair() serves as the retry. With no candidate left it clears the failure,
    // activates the manager and goes back to discovery instead of sending an invitation.
    pair();
    onMain([&] {
        EXPECT_EQ(describe(controller->phase()), "discovery");
        EXPECT_FALSE(controller->transportFailure());
        EXPECT_TRUE(controller->isActive());
    });
    // One activation from the setup and one from the retry.
    EXPECT_EQ(manager.activations, 2);
}

TEST_F(MacDevicePairingControllerTest, DeliveryFailureStopsTheManagerWithItsReason) {
    toPairing(*this);
    deliveryFailure("MAC-A", "timed out");
    onMain([&] {
        EXPECT_FALSE(controller->isActive());
        EXPECT_FALSE(controller->pairingPeer());
        EXPECT_TRUE(controller->peersByID().empty());
        // Here the controller stops the manager itself and says why. After a transport failure it
        // does not, because the manager has already stopped.
        EXPECT_EQ(manager.invalidations, std::vector<std::optional<std::string>>{"pairing message delivery failure"});
    });
    // The later invalidate() from the view is harmless.
    onMain([&] { controller->invalidate(); });
    // The controller is inactive by now, so the second call does not reach the manager and the
    // count stays at one.
    EXPECT_EQ(manager.invalidations.size(), 1u);
}

TEST_F(MacDevicePairingControllerTest, FailureDisplayMessages) {
    struct Case {
        Failure failure;
        std::string message;
    };
    // Several missing keys are joined by a comma and a space, as in "serviceType, port". A
    // discovery error follows its sentence after an empty line.
    for (const auto& [failure, message] : std::vector<Case>{
             {Failure::localNetworkUnavailable(),
              "Wexlo could not reach the Avahi mDNS service to look for other computers. Make sure avahi-daemon is running, then try again."},
             {Failure::invalidConfiguration({"serviceType"}),
              "This copy of Wexlo is missing its Host Swap network configuration (serviceType). Reinstall Wexlo or send feedback with diagnostics."},
             {Failure::invalidConfiguration({"serviceType", "port"}),
              "This copy of Wexlo is missing its Host Swap network configuration (serviceType, port). Reinstall Wexlo or send feedback with diagnostics."},
             {Failure::discoveryFailed("bind: address in use"), "Host Swap discovery stopped because of a network error:\n\nbind: address in use"},
         }) {
        EXPECT_EQ(Wexlo::displayMessage(failure), message);
    }
}

TEST_F(MacDevicePairingControllerTest, ActivatingSwitchesHostSwapOnAndNothingSwitchesItOff) {
    activate();
    // Activating an active controller does nothing, so the switch and the manager's activation are
    // each counted once.
    activate();
    EXPECT_TRUE(multiHostOn);
    EXPECT_EQ(multiHostSwitches, 1);
    EXPECT_EQ(manager.activations, 1);
    onMain([&] { controller->invalidate(); });
    // Reported after the controller was invalidated. It adds no second invalidation, so the list
    // below still holds the one entry without a reason.
    transportFailure(Failure::discoveryFailed("x"));
    EXPECT_TRUE(multiHostOn);
    onMain([&] {
        EXPECT_FALSE(controller->isActive());
        EXPECT_EQ(manager.invalidations, std::vector<std::optional<std::string>>{std::nullopt});
    });
}

TEST_F(MacDevicePairingControllerTest, CompletionUnignoresThePeerOnceAndInvalidatesWithTheReason) {
    toIncomingRequest(*this);
    respond(Response::accept);
    delivered("INV-9", beta);
    // Both accepting and the delivery of the answer have passed by now, and the computer was taken
    // off the ignored ones once, not at each step.
    EXPECT_EQ(registry->unignored, std::vector<std::string>{"MAC-B"});
    onMain([&] {
        // The reason names the way of completion and the invitation's id.
        EXPECT_EQ(manager.invalidations, std::vector<std::optional<std::string>>{"local acceptance id=INV-9"});
        EXPECT_TRUE(controller->isActive()); // completion leaves it; the view's invalidate() ends it
        EXPECT_EQ(controller->pairingPeer(), beta);
        EXPECT_FALSE(controller->incomingPairingRequest());
        controller->invalidate();
        // Completion stopped the manager but left the controller active, so the view's
        // invalidate() still reaches the manager. That makes two entries, where a delivery failure
        // followed by invalidate() leaves one.
        EXPECT_EQ(manager.invalidations.size(), 2u);
        EXPECT_FALSE(controller->isActive());
    });
}

// -- Notifications and the state hash.

TEST_F(MacDevicePairingControllerTest, NotifiesRealChangesOnlyExceptThePeerMapAndTheRequest) {
    std::map<Controller::Property, int> counts;
    auto token = onMain([&] { return controller->changes().sink([&](const auto& p) { ++counts[p]; }); });
    activate();
    found(alpha);
    // The repeated report changes neither the candidate nor the state hash, so each is announced
    // once. The map is announced at each write, changed or not, which gives two.
    found(alpha);
    EXPECT_EQ(counts[Controller::Property::pairingPeer], 1);
    EXPECT_EQ(counts[Controller::Property::stateHash], 1);
    EXPECT_EQ(counts[Controller::Property::peersByID], 2);
    // Activating in discovery sets no new phase. Reading a missing key through operator[] gives
    // zero, so the check holds when nothing was announced.
    EXPECT_EQ(counts[Controller::Property::phase], 0);
    pair(); // a fresh invitation: the phase changes
    pair(); // pairing already: nothing
    EXPECT_EQ(counts[Controller::Property::phase], 1);
    transportFailure(Failure::localNetworkUnavailable());
    EXPECT_EQ(counts[Controller::Property::transportFailure], 1);
    EXPECT_EQ(counts[Controller::Property::incomingPairingRequest], 1); // cleared, though it was none
}

TEST_F(MacDevicePairingControllerTest, StateHashChangesWithThePhaseAndTheCandidate) {
    std::set<std::string> seen;
    // Reads the hash on the main queue. A missing hash counts as the empty string, so it could
    // stand for one of the four states at most.
    const auto take = [&] { return onMain([&] { return controller->stateHash().value_or(""); }); };
    seen.insert(take());
    activate();
    found(alpha);
    seen.insert(take());
    pair();
    seen.insert(take());
    remoteRejection("INV-1", alpha);
    seen.insert(take());
    // Four states give four hashes: at creation, with a candidate, while pairing and after the
    // rejection. A view that compares hashes thus notices each step.
    EXPECT_EQ(seen.size(), 4u);
    // The same values under another case hash differently; the case comes first.
    const std::hash<Phase> hash;
    EXPECT_NE(hash(Phase::pairing(alpha)), hash(Phase::paired(alpha)));
    // The side that rejected is part of the hash, because the two rejections show different
    // messages.
    EXPECT_NE(hash(Phase::rejected(alpha, true)), hash(Phase::rejected(alpha, false)));
    // Equal phases must hash alike, also when a failure has no peer.
    EXPECT_EQ(hash(Phase::failed(std::nullopt, "x")), hash(Phase::failed(std::nullopt, "x")));
}

TEST_F(MacDevicePairingControllerTest, VerificationCodeShowsForThePhasePeerWhileWaiting) {
    activate();
    // The code is kept under its invitation although no phase names beta yet, and it shows as soon
    // as INV-9 is presented.
    code("MAC-B", "123456", "INV-9"); // arrives before the prompt
    EXPECT_FALSE(onMain([&] { return controller->verificationCode(); }));
    invitation("INV-9", beta);
    EXPECT_EQ(onMain([&] { return controller->verificationCode(); }), "123456");
    code("MAC-A", "999999"); // another computer's code
    EXPECT_EQ(onMain([&] { return controller->verificationCode(); }), "123456");
    // Someone else claiming the peer's id runs a handshake of its own: its
    // code never replaces the one of the invitation the user is asked about.
    code("MAC-B", "666666", "INV-X");
    EXPECT_EQ(onMain([&] { return controller->verificationCode(); }), "123456");
    respond(Response::accept);
    // Accepting moves the phase from the request to pairing, but the code stays, since the other
    // user may still be comparing it.
    EXPECT_EQ(onMain([&] { return controller->verificationCode(); }), "123456");
    delivered("INV-9", beta);
    // Once paired there is nothing left to compare, so the code goes.
    EXPECT_FALSE(onMain([&] { return controller->verificationCode(); }));
}

TEST_F(MacDevicePairingControllerTest, CodesOfEarlierExchangesNeverShow) {
    activate();
    found(alpha);
    code("MAC-A", "111111"); // a handshake that never came to a prompt
    pair();
    // Starting an exchange drops the code that alpha's earlier handshake left behind; otherwise
    // the user would compare a stale one.
    EXPECT_FALSE(onMain([&] { return controller->verificationCode(); }));
    code("MAC-A", "222222");
    EXPECT_EQ(onMain([&] { return controller->verificationCode(); }), "222222");
    remoteRejection("INV-1", alpha);
    EXPECT_FALSE(onMain([&] { return controller->verificationCode(); }));
    // A new id makes this a second exchange with the same computer. Neither of the two earlier
    // codes may come back for it.
    manager.nextInvitationID = "INV-2";
    pair();
    EXPECT_FALSE(onMain([&] { return controller->verificationCode(); }));
}

// -- Host state.

TEST_F(MacDevicePairingControllerTest, HostStateFollowsTheMonitorAndThisComputer) {
    struct Case {
        std::int64_t monitor;
        WexCore::HostSwapHostWakeState wake;
    };
    for (const auto& [monitor, wake] : std::vector<Case>{{0, WexCore::HostSwapHostWakeState::sleeping},
                                                         {1, WexCore::HostSwapHostWakeState::darkWake},
                                                         {2, WexCore::HostSwapHostWakeState::userWake}}) {
        // Set after the controller was made, and changed twice more. Each query must give the wake
        // state for the value of the moment, not one kept from creation.
        monitorState = monitor;
        EXPECT_EQ(onMain([&] { return controller->currentWakeState(); }), wake) << monitor;
    }
    onMain([&] {
        EXPECT_EQ(controller->currentHostDeviceID(), "MAC-HERE");
        EXPECT_EQ(controller->currentWakeOnLANAddresses(), std::vector<std::string>{"aa:bb:cc:dd:ee:01"});
    });
}

// -- Lifetime.

TEST_F(MacDevicePairingControllerTest, CallbacksAfterTheControllerIsGoneDoNothing) {
    activate();
    // A copy, so that the callbacks can still be called after the controller and its manager are
    // gone.
    const auto callbacks = manager.callbacks;
    // This block occupies the main queue, so the event that the worker posts has to wait behind
    // it. The join makes sure that it is posted before the controller is released.
    onMain([&] {
        // Posted while the controller lives, run after it is gone.
        std::thread([&] { callbacks.onPeerFound(alpha); }).join();
        controller.reset();
    });
    // Runs the waiting event, which must find the controller gone and do nothing.
    main.sync([] {});
    EXPECT_TRUE(manager.destroyed);
    std::thread([&] {
        callbacks.onPeerFound(beta);
        // An answer would be recorded in `replies`, so the empty list below proves that a late
        // invitation is not answered.
        callbacks.onInvitationReceived("INV-1", beta, [&](Response r) { replies.push_back(std::string(WexUI::description(r))); });
        callbacks.onTransportFailure(Failure::localNetworkUnavailable());
    }).join();
    main.sync([] {});
    EXPECT_TRUE(replies.empty());
}

TEST_F(MacDevicePairingControllerTest, LastReferenceDroppedOnAWorkerTearsDownOnTheMainQueue) {
    activate();
    // The worker holds the last reference and drops it off the main queue, where the manager must
    // not be torn down.
    std::thread([owned = std::move(controller)]() mutable { owned.reset(); }).join();
    // Waits for the teardown that the release posted; without it the checks could run too early.
    main.sync([] {});
    EXPECT_TRUE(manager.destroyed);
    EXPECT_TRUE(manager.destroyedOnMain);
    // The manager was still active, so it is invalidated once before it goes, without a reason.
    EXPECT_EQ(manager.invalidations, std::vector<std::optional<std::string>>{std::nullopt});
}

} // namespace
