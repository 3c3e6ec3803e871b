/*
 * Runs one BlueZ pairing as a state machine that goes from idle through registering and pairing to
 * finished. The public methods hand their work to the bus thread, where begin() exports and
 * registers the agent, registered() sends Pair and paired() takes its answer. Requests from BlueZ
 * come in through agentCalled() and are held open until answerPIN() or answerConfirmation()
 * replies. Pair's reply, a stop, a time-out or a failed registration all end in finish(), which
 * acts once; whatever arrives later sees the finished phase and is dropped.
 */
#include "platform/bluetooth/classic/BluezDevicePairing.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/classic/BluezPairingAgent.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace platform::bluetooth::classic {

namespace {

using platform::dispatch::Clock;

constexpr const char* kDeviceInterface = "org.bluez.Device1";
constexpr const char* kAgentManager = "org.bluez.AgentManager1";
constexpr const char* kAgentManagerPath = "/org/bluez";
// Pair's own bus time-out lies past the clock's bound, which ends the pairing first.
constexpr auto kPairReplyMargin = std::chrono::seconds(5);
// Handed to runOnBusThread() as the bound for the destructor's teardown work.
constexpr auto kTeardownBound = std::chrono::seconds(2);

// Made on first use, so it does not depend on the order in which statics of different source files
// are initialised.
const platform::log::Logger& pairingLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "BluezDevicePairing");
    return log;
}

// Keyboards, mice and other HID devices reconnect on their own only when trusted.
bool isInputDevice(const BluezDevice& device) {
    constexpr std::uint32_t kPeripheralMajorClass = 5;
    if (device.hasInput) return true;
    // Bits 8 to 12 of the class of device hold the major class. For 0x002540 the shift gives 0x25
    // and the mask leaves 5, a peripheral.
    if (device.deviceClass && ((*device.deviceClass >> 8) & 0x1F) == kPeripheralMajorClass) return true;
    if (device.icon && device.icon->rfind("input-", 0) == 0) return true;
    // Last resort when neither Input1, class nor icon tells: the HID service of classic Bluetooth
    // or the one of LE. The match is on the full lower-case text.
    return std::any_of(device.uuids.begin(), device.uuids.end(), [](const std::string& uuid) {
        return uuid == "00001124-0000-1000-8000-00805f9b34fb" || uuid == "00001812-0000-1000-8000-00805f9b34fb";
    });
}

} // namespace

PairingStatus pairingStatusFor(const BluezCallError& error) {
    using Code = BluezCallError::Code;
    switch (error.code) {
    case Code::authenticationFailed: return PairingStatus::authenticationFailed;
    case Code::authenticationCanceled: return PairingStatus::authenticationCanceled;
    case Code::authenticationRejected: return PairingStatus::authenticationRejected;
    case Code::authenticationTimeout: return PairingStatus::authenticationTimeout;
    case Code::connectionAttemptFailed: return PairingStatus::connectionAttemptFailed;
    case Code::alreadyExists: return PairingStatus::alreadyExists;
    case Code::inProgress: return PairingStatus::inProgress;
    // The adapter was switched off.
    case Code::notReady: return PairingStatus::notReady;
    // Codes with no pairing status of their own, such as rejected or canceled, become a plain
    // failure.
    default: return PairingStatus::failed;
    }
}

// Held by shared_ptr so that posted work, timer and reply callbacks can take weak pointers to it:
// one that fires after the pairing is gone finds nothing and does nothing.
struct BluezDevicePairing::Impl : std::enable_shared_from_this<Impl> {
    // Moves forward only. A pairing that fails or is stopped while registering goes straight to
    // finished without passing through pairing.
    enum class Phase { idle, registering, pairing, finished };
    // Names the answer the held request needs, so that a PIN cannot answer a confirmation or the
    // other way round. It is none exactly when no request is held.
    enum class Waiting { none, pinCode, confirmation };

    std::shared_ptr<BluezObjectManager> bluez;
    std::string path;
    BluezDevicePairingSettings settings;
    std::string address; // shortened, for logs

    WexBase::UnfairLock lock;
    // Under the lock because setDelegate() and the destructor write it from the caller's thread
    // while tell() reads it on the bus thread.
    std::weak_ptr<DevicePairingDelegate> delegate WEX_GUARDED_BY(lock);
    // Set by the first start() and never cleared: one object runs at most one pairing, and a
    // further start() throws inProgress even after the end.
    bool started WEX_GUARDED_BY(lock) = false;

    // Bus thread only.
    Phase phase = Phase::idle;
    std::unique_ptr<BluezPairingAgent> agent;
    // True from the moment RegisterAgent is sent, not from its answer, until registration fails,
    // BlueZ releases the agent or finish() unregisters it.
    bool agentRegistered = false;
    Waiting waiting = Waiting::none;
    // The agent call BlueZ is still waiting on. Keeping it here is what allows the reply to be
    // sent long after the agent's handler has returned.
    std::optional<sdbus::MethodCall> request;
    std::string lastShown;
    // Set once BlueZ asks for a comparison or shows a passkey; finish() then also reports
    // deviceSimplePairingComplete.
    bool simplePairing = false;
    Clock::TimerId timer = 0;

    void log(const std::string& text) const { pairingLog().notice("Pairing " + address + ": " + text); }

    // Runs work on the bus thread while this pairing lives.
    bool onBus(std::function<void(Impl&)> work) {
        // The result is that of post(); start() takes false to mean that the pairing cannot run.
        return bluez->post([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    }

    // Delegate calls go through the bus thread's queue, never from inside a
    // bus callback: a delegate may drop the pairing while it is called.
    void tell(std::function<void(DevicePairingDelegate&)> call) {
        onBus([call = std::move(call)](Impl& self) {
            std::shared_ptr<DevicePairingDelegate> receiver;
            {
                // The delegate is looked up at delivery, not when tell() was called, so a message
                // still queued goes to the delegate set by then, or to none.
                WexBase::UnfairLockGuard guard(self.lock);
                receiver = self.delegate.lock();
            }
            // Called with the lock released, so the delegate may call setDelegate() from here
            // without blocking on it.
            if (receiver) call(*receiver);
        });
    }

    void begin() {
        if (phase != Phase::idle) return;
        phase = Phase::registering;
        // Started before the agent is registered, so pairTimeout covers the registration as well
        // as Pair. The clock's callback touches no state itself but goes through onBus(), since
        // the phase belongs to the bus thread.
        timer = settings.clock.schedule(settings.clock.now() + settings.pairTimeout, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->onBus([](Impl& me) { me.timedOut(); });
        });
        // The handler holds the pairing weakly. If the pairing is gone, it still refuses the call,
        // because otherwise BlueZ would be left waiting for an answer.
        agent = BluezPairingAgent::exportOn(*bluez, settings.agentPath, path,
                                            [weak = weak_from_this()](const AgentRequest& request, const sdbus::MethodCall& call) {
                                                if (auto self = weak.lock()) return self->agentCalled(request, call);
                                                BluezPairingAgent::refuse(call, BluezCallError::Code::rejected);
                                            });
        // Nothing was registered at this point, so finish() sends no UnregisterAgent.
        if (!agent) return finish(PairingStatus::failed);
        // Set ahead of the answer so that a stop or time-out while registering also sends
        // UnregisterAgent.
        agentRegistered = true;
        bluez->callWithReply(
            kAgentManagerPath, kAgentManager, "RegisterAgent",
            [agentPath = settings.agentPath](sdbus::MethodCall& call) {
                call << sdbus::ObjectPath(agentPath) << std::string("KeyboardDisplay");
            },
            [weak = weak_from_this()](sdbus::MethodReply*, const CallOutcome& outcome) {
                if (auto self = weak.lock()) self->registered(outcome);
            },
            settings.callTimeout);
    }

    // An outcome that holds a value is the error of the call; an empty one means success. The
    // phase check drops an answer that comes after a stop or time-out.
    void registered(const CallOutcome& outcome) {
        if (phase != Phase::registering) return;
        if (outcome) {
            log("RegisterAgent failed: " + outcome->name);
            // BlueZ did not take the agent, so finish() must not unregister it.
            agentRegistered = false;
            return finish(PairingStatus::failed);
        }
        phase = Phase::pairing;
        log("pairing");
        tell([](DevicePairingDelegate& receiver) { receiver.devicePairingStarted(); });
        // Pair makes the link first, then authenticates.
        tell([](DevicePairingDelegate& receiver) { receiver.devicePairingConnecting(); });
        // Sent only now that the agent is registered, since BlueZ may call it while Pair runs.
        // With the default settings Pair's bus time-out is 65 s from here, while the timer from
        // begin() fires 60 s after an earlier moment and so comes first.
        bluez->callWithReply(
            path, kDeviceInterface, "Pair", nullptr,
            [weak = weak_from_this()](sdbus::MethodReply*, const CallOutcome& outcome) {
                if (auto self = weak.lock()) self->paired(outcome);
            },
            settings.pairTimeout + kPairReplyMargin);
    }

    void paired(const CallOutcome& outcome) {
        // After a stop or time-out BlueZ still answers the cancelled Pair; the status has already
        // been reported by then.
        if (phase != Phase::pairing) return;
        if (outcome) {
            log("Pair failed: " + outcome->name);
            return finish(pairingStatusFor(*outcome));
        }
        // Looked up after Pair, so that what BlueZ learned of the device meanwhile counts. A
        // device that has vanished from the object tree is not marked, yet the pairing still
        // succeeds.
        if (const auto device = bluez->device(path); device && isInputDevice(*device)) trust();
        finish(PairingStatus::success);
    }

    // The last calls of a pairing keep its client (and its connection) until
    // BlueZ answers them: a pairing object that ends at once must not take
    // its CancelPairing or UnregisterAgent with it.
    void trust() {
        // The pairing does not wait for this call, and a failure is only logged: the status stays
        // success.
        bluez->callWithReply(
            path, "org.freedesktop.DBus.Properties", "Set",
            [](sdbus::MethodCall& call) { call << std::string(kDeviceInterface) << std::string("Trusted") << sdbus::Variant(true); },
            [address = address, keep = bluez](sdbus::MethodReply*, const CallOutcome& outcome) {
                if (outcome) pairingLog().error("Pairing " + address + ": marking trusted failed: " + outcome->name);
            },
            settings.callTimeout);
    }

    void cancelPairing() {
        bluez->callWithReply(
            path, kDeviceInterface, "CancelPairing", nullptr,
            [address = address, keep = bluez](sdbus::MethodReply*, const CallOutcome& outcome) {
                if (outcome) pairingLog().notice("Pairing " + address + ": CancelPairing answered " + outcome->name);
            },
            settings.callTimeout);
    }

    void stop() {
        if (phase == Phase::idle || phase == Phase::finished) return;
        log("stopped");
        // While still registering, no Pair has been sent and there is nothing to cancel on the
        // device.
        if (phase == Phase::pairing) cancelPairing();
        finish(PairingStatus::authenticationCanceled);
    }

    // Comes through the clock and then the bus queue, so the pairing may have ended in between;
    // the phase check drops such a late call.
    void timedOut() {
        if (phase == Phase::idle || phase == Phase::finished) return;
        log("timed out");
        if (phase == Phase::pairing) cancelPairing();
        finish(PairingStatus::failed);
    }

    // The single way out of a running pairing. The phase changes first, so later replies, stops
    // and time-outs return early and the delegate hears of one end only.
    void finish(PairingStatus status) {
        if (phase == Phase::finished) return;
        phase = Phase::finished;
        settings.clock.cancel(timer);
        // A request still held is refused before the agent is unregistered, so that BlueZ is not
        // left with an open call.
        endRequest(BluezCallError::Code::canceled);
        if (agentRegistered) {
            agentRegistered = false;
            bluez->call(
                kAgentManagerPath, kAgentManager, "UnregisterAgent",
                [agentPath = settings.agentPath](sdbus::MethodCall& call) { call << sdbus::ObjectPath(agentPath); },
                [keep = bluez](const CallOutcome&) {});
        }
        log(fmt::format("finished with status {} ({})", name(status), rawValue(status)));
        // Queued ahead of devicePairingFinished, which is the last message the delegate gets from
        // a pairing.
        if (simplePairing) tell([status](DevicePairingDelegate& receiver) { receiver.deviceSimplePairingComplete(status); });
        tell([status](DevicePairingDelegate& receiver) { receiver.devicePairingFinished(status); });
    }

    // Refuses the outstanding request, if any.
    void endRequest(BluezCallError::Code why) {
        // Request and waiting are cleared together; with no request held this does nothing, so
        // callers need not check.
        if (request) BluezPairingAgent::refuse(*request, why);
        request.reset();
        waiting = Waiting::none;
    }

    void await(Waiting kind, const sdbus::MethodCall& call) {
        // BlueZ asks one thing at a time; a newer request replaces an older one.
        endRequest(BluezCallError::Code::canceled);
        waiting = kind;
        // The call stays unanswered when the handler returns. It ends through answerPIN(),
        // answerConfirmation() or endRequest().
        request = call;
    }

    // Shows a PIN or passkey once per value.
    void show(const std::string& text) {
        // BlueZ may repeat passkey 42 with 0, 1 and 2 digits entered; each gives "000042" and only
        // the first is passed on. Just the last text is compared, so a value that returns after a
        // different one is shown again.
        if (text == lastShown) return;
        lastShown = text;
        tell([text](DevicePairingDelegate& receiver) { receiver.devicePairingUserPasskeyNotification(text); });
    }

    void agentCalled(const AgentRequest& asked, const sdbus::MethodCall& call) {
        using Kind = AgentRequest::Kind;
        // Release and Cancel are handled ahead of the phase check because BlueZ may send them
        // outside the pairing phase too. After Release the agent is no longer registered, so
        // finish() must not unregister it.
        if (asked.kind == Kind::release) {
            agentRegistered = false;
            return BluezPairingAgent::reply(call);
        }
        if (asked.kind == Kind::cancel) {
            BluezPairingAgent::reply(call);
            if (waiting != Waiting::none) log("BlueZ withdrew its request");
            // Only the held request ends here. The pairing itself goes on until Pair is answered,
            // stopped or timed out.
            return endRequest(BluezCallError::Code::canceled);
        }
        // Refuses calls that come before Pair was sent or after the end, when the object is still
        // exported.
        if (phase != Phase::pairing) {
            log("refused an agent call outside the pairing");
            return BluezPairingAgent::refuse(call, BluezCallError::Code::rejected);
        }
        switch (asked.kind) {
        case Kind::pinCode:
            log("the device asks for a PIN code");
            await(Waiting::pinCode, call);
            return tell([](DevicePairingDelegate& receiver) { receiver.devicePairingPINCodeRequest(); });
        case Kind::confirmation:
            log("the device asks to compare a value");
            simplePairing = true;
            await(Waiting::confirmation, call);
            return tell([value = asked.value](DevicePairingDelegate& receiver) {
                receiver.devicePairingUserConfirmationRequest(value);
            });
        case Kind::displayPinCode:
            // Display calls need no decision from the user, so they are answered at once instead
            // of being held.
            BluezPairingAgent::reply(call);
            return show(asked.text);
        case Kind::displayPasskey:
            simplePairing = true;
            BluezPairingAgent::reply(call);
            // Padded to six digits: 42 becomes "000042".
            return show(fmt::format("{:06}", asked.value));
        default: return BluezPairingAgent::refuse(call, BluezCallError::Code::rejected);
        }
    }

    void answerPIN(const std::string& pin) {
        // An answer that comes too late, twice or for another kind of request is ignored.
        if (waiting != Waiting::pinCode || !request) return;
        // BlueZ takes 1 to 16 characters.
        if (pin.empty() || pin.size() > 16) {
            log("refused a PIN code of unusable length");
            // Refuses just this request and leaves the phase alone; the pairing's status still
            // comes with Pair's reply.
            return endRequest(BluezCallError::Code::rejected);
        }
        BluezPairingAgent::replyText(*request, pin);
        request.reset();
        waiting = Waiting::none;
        log("answered the PIN request");
    }

    void answerConfirmation(bool accept) {
        if (waiting != Waiting::confirmation || !request) return;
        log(accept ? "the user accepted the value" : "the user refused the value");
        if (accept) {
            // An empty success reply is how an agent accepts the value.
            BluezPairingAgent::reply(*request);
            request.reset();
            waiting = Waiting::none;
            return;
        }
        endRequest(BluezCallError::Code::rejected);
    }

    // The pairing object is gone: cancel, refuse, unexport.
    void abandon() {
        stop();
        // finish() leaves the object exported, and agentCalled() goes on refusing requests until
        // it is removed here.
        agent.reset();
    }

    ~Impl() {
        // Teardown never ran on the bus thread (the bus is gone): the agent's
        // connection may no longer exist, so the object is left behind.
        if (agent) static_cast<void>(agent.release());
    }
};

BluezDevicePairing::BluezDevicePairing(std::shared_ptr<BluezObjectManager> bluez, std::string devicePath,
                                       BluezDevicePairingSettings settings)
    : impl_(std::make_shared<Impl>()) {
    impl_->bluez = std::move(bluez);
    impl_->path = std::move(devicePath);
    impl_->settings = std::move(settings);
    const auto device = impl_->bluez->device(impl_->path);
    // Fixed at construction and used for logs only; an unknown device or address is logged as "…".
    impl_->address = device && device->address ? device->address->shortened() : "…";
}

BluezDevicePairing::~BluezDevicePairing() {
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        // Cleared first, so that neither messages still queued nor those from the stop() in
        // abandon() reach a delegate.
        impl_->delegate.reset();
    }
    // The work owns the state through its own shared pointer, so the state lives as long as the
    // work needs it.
    impl_->bluez->runOnBusThread([impl = impl_] { impl->abandon(); }, kTeardownBound);
}

void BluezDevicePairing::setDelegate(std::weak_ptr<DevicePairingDelegate> delegate) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->delegate = std::move(delegate);
}

void BluezDevicePairing::start() {
    using Code = PairingStartError::Code;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        // Test and set happen under one lock, so of two threads calling start() at once only one
        // gets through.
        if (impl_->started) throw PairingStartError(Code::inProgress);
        impl_->started = true;
    }
    const auto device = impl_->bluez->device(impl_->path);
    if (impl_->bluez->status() != ServiceStatus::present || !device) throw PairingStartError(Code::notReady);
    const auto adapters = impl_->bluez->adapters();
    // Only the adapter that knows this device counts: with hci0 on and hci1 off, a device under
    // hci1 gives notReady.
    const bool powered = std::any_of(adapters.begin(), adapters.end(), [&](const BluezAdapter& adapter) {
        return adapter.path == device->adapter && adapter.powered;
    });
    if (!powered) throw PairingStartError(Code::notReady);
    if (!impl_->onBus([](Impl& self) { self.begin(); })) throw PairingStartError(Code::notReady);
}

void BluezDevicePairing::stop() {
    // Returns before the pairing has ended; the delegate learns of the end through
    // devicePairingFinished.
    impl_->onBus([](Impl& self) { self.stop(); });
}

void BluezDevicePairing::replyPINCode(const std::string& pinCode) {
    impl_->onBus([pinCode](Impl& self) { self.answerPIN(pinCode); });
}

void BluezDevicePairing::replyUserConfirmation(bool accept) {
    impl_->onBus([accept](Impl& self) { self.answerConfirmation(accept); });
}

// Needs no lock, as the path does not change after construction.
const std::string& BluezDevicePairing::devicePath() const { return impl_->path; }

} // namespace platform::bluetooth::classic
