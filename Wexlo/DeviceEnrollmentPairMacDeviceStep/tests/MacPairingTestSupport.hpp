/*
 * Runs the real controller between two scripted ends and lets a test play both the other computer
 * and the user. The fixture's collaborators() passes in makers whose objects only refer back to
 * the script structs, so a test can set answers beforehand and read the recorded calls afterwards.
 * Events go through the callbacks the controller gave its manager, so one can be fired only after
 * a manager has been made. The scripts must outlive each controller, which is why the fixture's
 * destructor waits for all of them to go.
 */
#pragma once

// A pairing controller on a main queue of its own, over a scripted manager
// (its events fired from another thread, as the real one does) and a
// scripted exchange state (answers set per test, calls recorded).

#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacDevicePairingController.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace MacPairingTesting {

using Controller = Wexlo::MacDevicePairingController;
using Phase = Controller::Phase;
using Peer = WexCore::HostSwapPairingPeer;
using Response = WexUI::HostSwapPairingLocalResponse;
using Disposition = Wexlo::MacPairingExchange::Disposition;
using Failure = WexUI::HostSwapPairingTransportFailure;

inline const Peer alpha{.buildNumber = 7, .id = "MAC-A", .name = "Alpha", .model = "Mac14,2"};
inline const Peer beta{.buildNumber = 7, .id = "MAC-B", .name = "Beta", .model = "Mac15,3"};

// Puts phase, peer and outcome into one string, so a test checks all of them in one comparison. A
// local rejection of beta reads "rejected MAC-B here", one by the other side "rejected MAC-B
// there".
inline std::string describe(const Phase& phase) {
    const auto* peer = phase.peer();
    const std::string about = peer ? " " + peer->id : "";
    if (const auto* rejected = phase.as<Phase::Rejected>()) return "rejected" + about + (rejected->rejectedLocally ? " here" : " there");
    if (const auto* failed = phase.as<Phase::Failed>()) return "failed" + about + ": " + failed->message;
    // Indexed by the position of the alternative in the Phase variant, so the order here must
    // match the first four. Rejected and Failed have returned by now; a new alternative needs a
    // name here or a branch above.
    static const char* names[] = {"discovery", "pairing", "incomingRequest", "paired"};
    return names[phase.value().index()] + about;
}

// The maker and the managers it creates keep a pointer or reference to this object, so it must
// stay in place and outlive them.
struct ScriptedManager {
    // Belongs to the manager made last; each make overwrites it, and events then go to that
    // manager's controller.
    Wexlo::MacPairingManager::Callbacks callbacks;
    std::atomic<int> activations{0};
    std::vector<std::optional<std::string>> invalidations;
    std::vector<Peer> invited;
    // What sendInvitation answers: an id, or it throws this text.
    std::string nextInvitationID = "INV-1";
    // While set, sendInvitation throws instead of returning an id.
    std::optional<std::string> invitationError;
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedOnMain{false};
    // Not owned; collaborators() sets it. While it is null, destroyedOnMain stays false whichever
    // thread destroys the manager.
    const platform::dispatch::DispatchQueue* mainQueue = nullptr;

    Wexlo::MacPairingManager::Maker maker() {
        return [this](const WexCore::HostSwapHostStateProvider&, Wexlo::MacPairingManager::Callbacks given) {
            callbacks = std::move(given);
            struct Manager : Wexlo::MacPairingManager {
                explicit Manager(ScriptedManager& script) : script(script) {}
                ~Manager() override {
                    // Written before `destroyed`, so a test that waits for `destroyed` then reads
                    // the final value here.
                    script.destroyedOnMain = script.mainQueue && script.mainQueue->isCurrent();
                    script.destroyed = true;
                }
                void activate() override { ++script.activations; }
                void invalidate(const std::optional<std::string>& reason) override { script.invalidations.push_back(reason); }
                std::string sendInvitation(const Peer& peer) override {
                    // Recorded before the throw, so `invited` also lists attempts that failed.
                    script.invited.push_back(peer);
                    if (script.invitationError) throw WexBase::Error(*script.invitationError);
                    return script.nextInvitationID;
                }
                ScriptedManager& script;
            };
            return std::unique_ptr<Wexlo::MacPairingManager>(std::make_unique<Manager>(*this));
        };
    }
};

// Keeps no state of a handshake: each method logs its call and returns the fixed answer, whatever
// came before. Tests can thus make a single step refuse and check the order of `calls`.
struct ScriptedExchange {
    Disposition disposition = Disposition::present;
    // One answer for each method that returns bool. All start as true, so a test only names the
    // step it wants refused.
    bool begin = true, delivered = true, remoteAcceptance = true, remoteRejection = true, outgoing = true;
    std::vector<std::string> calls;

    Wexlo::MacPairingExchange::Maker maker() {
        return [this](const std::string&) {
            struct Exchange : Wexlo::MacPairingExchange {
                explicit Exchange(ScriptedExchange& script) : s(script) {}
                Disposition receiveIncomingInvitation(const std::string& id, const std::string& peer) override {
                    // The comma operator logs first and then returns the scripted answer; the
                    // methods below do the same. For beta's invitation INV-9 the entry is "receive
                    // INV-9 MAC-B".
                    return log("receive " + id + " " + peer), s.disposition;
                }
                bool beginLocalResponse(const std::string& id, const std::string& peer, Response response) override {
                    // The only entry that includes the response, as in "begin INV-1 MAC-A accept".
                    // The delivered entry leaves it out.
                    return log("begin " + id + " " + peer + " " + std::string(WexUI::description(response))), s.begin;
                }
                bool recordLocalResponseDelivered(const std::string& id, const std::string& peer, Response) override {
                    return log("delivered " + id + " " + peer), s.delivered;
                }
                bool recordRemoteAcceptance(const std::string& id, const std::string& peer) override {
                    return log("remoteAcceptance " + id + " " + peer), s.remoteAcceptance;
                }
                bool recordRemoteRejection(const std::string& id, const std::string& peer) override {
                    return log("remoteRejection " + id + " " + peer), s.remoteRejection;
                }
                void cancelIncomingInvitation(const std::string& id, const std::string& peer) override { log("cancel " + id + " " + peer); }
                bool recordOutgoingInvitation(const std::string& id, const std::string& peer) override {
                    return log("outgoing " + id + " " + peer), s.outgoing;
                }
                void resetPendingInvitations() override { log("reset"); }
                void log(std::string call) { s.calls.push_back(std::move(call)); }
                ScriptedExchange& s;
            };
            return std::unique_ptr<Wexlo::MacPairingExchange>(std::make_unique<Exchange>(*this));
        };
    }
};

// Records which devices the controller asks to unignore, in order and with repeats.
class CountingRegistry : public FakeDeviceDescriptionsStorageManager {
public:
    bool unignoreDeviceIfNeeded(const std::string& id, const std::optional<WexFoundation::Data>& address) override {
        // The suffix shows whether an address came along without comparing its bytes: "MAC-B"
        // against "MAC-B with address".
        unignored.push_back(id + (address ? " with address" : ""));
        return false;
    }
    std::vector<std::string> unignored;
};

class ControllerFixture : public ::testing::Test {
public:
    // On a main queue of its own, or on the given one (the Qt-driven main
    // queue for views: sync() there drains what is queued, then runs).
    explicit ControllerFixture(platform::dispatch::DispatchQueue queue = platform::dispatch::DispatchQueue("MacPairingMain"))
        : main(std::move(queue)) {
        // Made in the body because collaborators() uses members declared after `main`, which are
        // ready only by now. It runs on the main queue, where the controller is also used and
        // destroyed.
        controller = main.sync([&] { return Controller::make(collaborators()); });
    }
    ~ControllerFixture() override {
        main.sync([&] { controller.reset(); });
        // A worker of the step machine may drop the last reference a moment
        // later; the teardown then comes to the main queue. Wait until every
        // controller made here has gone, since they use the members below.
        const auto gone = [&] {
            return std::all_of(lifetimes.begin(), lifetimes.end(), [](const auto& weak) { return weak.expired(); });
        };
        // Waits at most about ten seconds, 1000 rounds of 10 ms. A controller that is still held
        // then fails the test below instead of hanging it.
        for (int wait = 0; wait < 1000 && !gone(); ++wait) {
            main.sync([] {}); // runs a teardown queued there (also on a queue this thread drives)
            if (!gone()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone());
    }

    Controller::Collaborators collaborators() {
        manager.mainQueue = &main;
        // Held by the collaborators, so it ends with the controller's last member.
        auto lifetime = std::make_shared<int>(0);
        // Kept as a weak pointer, so the list watches the token without keeping it alive. There is
        // one entry per call, so a derived fixture that makes a second controller has both waited
        // for.
        lifetimes.push_back(lifetime);
        return {.mainQueue = main,
                .makeManager = manager.maker(),
                .switchOnMultiHost = [this, lifetime] { multiHostOn = true, ++multiHostSwitches; },
                .storage = registry,
                .currentHostDevice = [] { WexFoundation::Device host; host.id = "MAC-HERE"; return host; },
                .hostState = {.monitorState = [this] { return monitorState.load(); }, .wakeOnLANAddresses = [] {
                                  return std::vector<std::string>{"aa:bb:cc:dd:ee:01"};
                              }},
                .makeExchange = exchange.maker()};
    }

    template <class F>
    auto onMain(F work) {
        return main.sync(std::move(work));
    }

    // Fires a manager event from another thread and waits until its job ran.
    void fire(const std::function<void(const Wexlo::MacPairingManager::Callbacks&)>& event) {
        // The join comes first, so the event's job is already queued when the empty job below is
        // added behind it. It also lets the helpers capture their arguments by reference. Work
        // that the event's job queues in turn is not waited for.
        std::thread([&] { event(manager.callbacks); }).join();
        main.sync([] {});
    }

    void found(const Peer& peer) { fire([&](const auto& c) { c.onPeerFound(peer); }); }
    void lost(const std::string& id) { fire([&](const auto& c) { c.onPeerLost(id); }); }
    // An invitation whose replies are recorded in `replies`.
    void invitation(const std::string& id, const Peer& peer) {
        // The reply function outlives this call, so it copies the id. An answer adds an entry such
        // as "INV-9 accept" to `replies`.
        fire([&](const auto& c) { c.onInvitationReceived(id, peer, [this, id](Response r) { replies.push_back(id + " " + std::string(WexUI::description(r))); }); });
    }
    void remoteAcceptance(const std::string& id, const Peer& peer) { fire([&](const auto& c) { c.onRemoteAcceptance(id, peer); }); }
    void remoteRejection(const std::string& id, const Peer& peer) { fire([&](const auto& c) { c.onRemoteRejection(id, peer); }); }
    void delivered(const std::string& id, const Peer& peer) {
        fire([&](const auto& c) { c.onLocalResponseDelivered(id, peer, Response::accept); });
    }
    void transportFailure(const Failure& failure) { fire([&](const auto& c) { c.onTransportFailure(failure); }); }
    void deliveryFailure(const std::string& peerID, const std::string& text) {
        // The invitation is fixed to INV-1, the id the scripted manager hands out by default, so
        // this stands for a failure of the controller's own invitation.
        fire([&](const auto& c) { c.onMessageDeliveryFailure(peerID, "INV-1", WexBase::Error(text)); });
    }
    // The default id fits an invitation sent from here. For an incoming request pass its own id,
    // as in code("MAC-B", "105277", "INV-9").
    void code(const std::string& peerID, const std::string& value, const std::string& invitationID = "INV-1") {
        fire([&](const auto& c) { c.onVerificationCode(invitationID, peerID, value); });
    }

    // Read through the queue and returned by value, so the test thread never looks at a phase
    // while an event is changing it.
    Phase phase() { return onMain([&] { return controller->phase(); }); }
    void pair() { onMain([&] { controller->pair(); }); }
    void activate() { onMain([&] { controller->activate(); }); }
    // Answers the current request as the user.
    void respond(Response response) {
        onMain([&] {
            // With no current request this leaves the job before the dereference on the next line,
            // and the test is marked as failed.
            ASSERT_TRUE(controller->incomingPairingRequest());
            controller->respond(*controller->incomingPairingRequest(), response);
        });
    }
    std::optional<Peer> pairingPeer() { return onMain([&] { return controller->pairingPeer(); }); }

    // Declared first and so destroyed last: the manager script keeps a pointer to it.
    platform::dispatch::DispatchQueue main;
    ScriptedManager manager;
    ScriptedExchange exchange;
    std::shared_ptr<CountingRegistry> registry = std::make_shared<CountingRegistry>();
    // Atomic because the provider given to the controller reads it on whichever thread asks, while
    // a test may be changing it.
    std::atomic<std::int64_t> monitorState{2};
    bool multiHostOn = false;
    int multiHostSwitches = 0;
    std::vector<std::string> replies;
    std::vector<std::weak_ptr<int>> lifetimes;
    // Derived fixtures may point this at another controller, as the view fixture does; the helpers
    // above use whichever is set.
    std::shared_ptr<Controller> controller;
};

} // namespace MacPairingTesting
