#include "WexClassic/Client/BluetoothPairingClient.hpp"
#include "WexClassic/Client/WeakForwarding.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexClassic/Records/BluetoothDeviceProfile.hpp"
#include "WexClassic/Records/LogPrivacy.hpp"
#include "WexClassic/Subsystem.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/UUID.hpp"

#include <atomic>

namespace WexClassic {

using Session = std::shared_ptr<BluetoothPairingSession>;

namespace {

// NSXPCConnectionInterrupted of the Cocoa error domain: the classic client is gone.
WexFoundation::CodableError classicClientGoneError() {
    return WexFoundation::CodableError(std::string(cocoaErrorDomain), 4097, "The classic client is gone.");
}

// The user-info key of a failure's text (NSLocalizedFailureErrorKey).
constexpr const char* kLocalizedFailureKey = "NSLocalizedFailure";

// Tells the session that asked for a confirmation the answer, if it is still there.
void answerConfirmation(const std::weak_ptr<BluetoothPairingSession>& session, bool accepted) {
    const auto asked = session.lock();
    if (!asked) return;
    try {
        asked->confirmPairing(accepted);
    } catch (const std::exception&) {
        // The service is gone, and with it the pairing that asked.
    }
}

} // namespace

struct PairingConfirmationAnswer::State {
    std::function<void(bool)> send;
    std::atomic<bool> answered{false};

    void answer(bool accepted) {
        if (!answered.exchange(true)) send(accepted);
    }
    ~State() { answer(false); }
};

PairingConfirmationAnswer::PairingConfirmationAnswer(std::function<void(bool accepted)> send)
    : state_(std::make_shared<State>()) {
    state_->send = std::move(send);
}

void PairingConfirmationAnswer::operator()(bool accepted) const { state_->answer(accepted); }

void BluetoothPairingClientDelegate::pairingClientRequiresConfirmation(std::uint32_t, PairingConfirmationAnswer answer) {
    answer(false);
}

// The session's delegate object (WeakForwarding.hpp).
class BluetoothPairingClient::DelegateForwarder final : public BluetoothPairingDelegateProtocol {
public:
    DelegateForwarder(std::weak_ptr<BluetoothPairingClient> client, platform::dispatch::DispatchQueue queue,
                      std::weak_ptr<BluetoothPairingSession> session)
        : client_(std::move(client)), queue_(std::move(queue)), session_(std::move(session)) {}

    void bluetoothPairingFoundBLEDeviceNotReadyToPair(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.foundNotReadyToPair(d); });
    }
    void bluetoothPairingFoundPairableDevice(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.foundPairable(d); });
    }
    void bluetoothPairingStartedFor(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.started(d); });
    }
    void bluetoothPairingFinishedFor(const BluetoothClassicDeviceData& d) override {
        forward([&](auto& c) { c.finished(d); });
    }
    void bluetoothPairingFailedWith(const WexFoundation::CodableError& e) override {
        forward([&](auto& c) { c.failed(e); });
    }
    void bluetoothPairingRequiresPINCodeEntryWith(const std::string& pin) override {
        forward([&](auto& c) { c.requiresPINCode(pin); });
    }
    void bluetoothPairingRequiresConfirmationOf(std::uint32_t passkey) override {
        if (client_.expired()) return answerConfirmation(session_, false);
        forward([&](auto& c) { c.requiresConfirmation(passkey, session_); });
    }

private:
    template <class F>
    void forward(F&& body) {
        forwardToWeakOwner(client_, queue_, std::forward<F>(body));
    }

    std::weak_ptr<BluetoothPairingClient> client_;
    platform::dispatch::DispatchQueue queue_;
    // The session this object is the delegate of, which takes the answers.
    std::weak_ptr<BluetoothPairingSession> session_;
};

std::shared_ptr<BluetoothPairingClient> BluetoothPairingClient::make(bool proximityPairingOnly,
                                                                     const std::shared_ptr<BluetoothClassicClient>& client) {
    return std::make_shared<BluetoothPairingClient>(PrivateTag{}, proximityPairingOnly, client);
}

BluetoothPairingClient::BluetoothPairingClient(PrivateTag, bool proximityPairingOnly,
                                               const std::shared_ptr<BluetoothClassicClient>& client)
    : logger_(subsystemName(), "BluetoothPairingClient"),
      id_(WexBase::UUID().uuidString()),
      client_(client),
      proximityPairingOnly_(proximityPairingOnly),
      mainQueue_(platform::dispatch::mainQueue()) {}

BluetoothPairingClient::~BluetoothPairingClient() { invalidate(); }

std::shared_ptr<BluetoothPairingClientDelegate> BluetoothPairingClient::delegate() const {
    WexBase::UnfairLockGuard guard(lock_);
    return delegate_.lock();
}

void BluetoothPairingClient::setDelegate(const std::shared_ptr<BluetoothPairingClientDelegate>& delegate) {
    WexBase::UnfairLockGuard guard(lock_);
    delegate_ = delegate;
}

// --- Activation

BluetoothPairingClient::Activation BluetoothPairingClient::startActivation(bool enableDiscovery) {
    auto task = WexFoundation::Task<Session>::start([weak = weak_from_this(), enableDiscovery] {
        auto self = weak.lock();
        if (!self) throw WexFoundation::CancellationError();
        return self->activate(enableDiscovery);
    });
    return Activation{std::move(task), ++activations_};
}

Session BluetoothPairingClient::activate(bool enableDiscovery) {
    auto session = lookUpSession();
    session->activate(std::make_shared<DelegateForwarder>(weak_from_this(), mainQueue_, session), enableDiscovery);
    logger_.debug("Client " + id_ + " activated its pairing session");
    return session;
}

Session BluetoothPairingClient::lookUpSession() {
    Session stored;
    {
        WexBase::UnfairLockGuard guard(lock_);
        stored = session_;
    }
    auto client = client_.lock();
    if (stored && client) {
        if (stored->isValid()) return stored; // an error here is the activation's error
        WexBase::UnfairLockGuard guard(lock_);
        if (session_ == stored) session_.reset();
    } else if (stored) {
        WexBase::UnfairLockGuard guard(lock_);
        if (session_ == stored) session_.reset();
    }
    if (!client) throw classicClientGoneError();
    auto session = client->createPairingSession(proximityPairingOnly_);
    {
        WexBase::UnfairLockGuard guard(lock_);
        session_ = session;
    }
    logger_.debug("Client " + id_ + " created a pairing session");
    return session;
}

void BluetoothPairingClient::activate(const std::shared_ptr<BluetoothPairingClientDelegate>& delegate,
                                      bool enableDiscovery) {
    logger_.debug("Client " + id_ + " activating, discovery=" + (enableDiscovery ? "true" : "false"));
    std::optional<WexFoundation::Task<Session>> activation;
    {
        WexBase::UnfairLockGuard guard(lock_);
        delegate_ = delegate;
        // A second activation keeps the first one's discovery flag.
        if (activationTask_) return;
        activation = activationTask_.emplace(startActivation(enableDiscovery)).task;
    }
    auto watcher = WexFoundation::Task<void>::start([weak = weak_from_this(), activation = *activation] {
        try {
            (void)activation.value();
        } catch (const WexFoundation::CancellationError&) {
        } catch (const std::exception& error) {
            if (auto self = weak.lock()) self->reportFailure(error.what());
        }
    });
    WexBase::UnfairLockGuard guard(lock_);
    compatibilityTask_ = std::move(watcher);
}

Session BluetoothPairingClient::activatedSessionForPairing() {
    bool startedHere = false;
    Activation activation = [&] {
        WexBase::UnfairLockGuard guard(lock_);
        if (activationTask_) return *activationTask_;
        startedHere = true;
        return activationTask_.emplace(startActivation(false));
    }();
    try {
        return activation.task.value();
    } catch (...) {
        // One started here is forgotten, so the next pairing tries afresh;
        // a failed activate() keeps failing every pairing until invalidate().
        if (startedHere) {
            WexBase::UnfairLockGuard guard(lock_);
            if (activationTask_ && activationTask_->number == activation.number) activationTask_.reset();
        }
        throw;
    }
}

// --- Pairing

void BluetoothPairingClient::pair(const WexFoundation::WCBluetoothAddress& address,
                                  const std::shared_ptr<BluetoothPairingClientDelegate>& delegate, std::stop_token stop) {
    logger_.debug("Client " + id_ + " pairing address " + privateAddress(address.dataRepresentation()));
    setDelegate(delegate);
    const auto session = activatedSessionForPairing();
    if (stop.stop_requested()) throw WexFoundation::CancellationError();
    session->pairDevice(address);
}

void BluetoothPairingClient::pair(const WexFoundation::WCBluetoothAddress& address) {
    std::optional<WexFoundation::Task<void>> earlier;
    {
        WexBase::UnfairLockGuard guard(lock_);
        earlier = std::exchange(compatibilityTask_, std::nullopt);
    }
    if (earlier) earlier->cancel();
    auto task = WexFoundation::Task<void>::start([weak = weak_from_this(), address](std::stop_token stop) {
        auto self = weak.lock();
        if (!self) return;
        const auto delegate = self->delegate();
        if (!delegate) return;
        try {
            self->pair(address, delegate, stop);
        } catch (const WexFoundation::CancellationError&) {
        } catch (const std::exception& error) {
            self->reportFailure(error.what());
        }
    });
    WexBase::UnfairLockGuard guard(lock_);
    compatibilityTask_ = std::move(task);
}

void BluetoothPairingClient::pair(const BluetoothClassicDevice& device) {
    logger_.debug("Client " + id_ + " pairing device " + device.description());
    pair(device.address);
}

void BluetoothPairingClient::reportFailure(const std::string& description) {
    logger_.error("Client " + id_ + " pairing operation failed: " + description);
    forwardToDelegate([description](BluetoothPairingClientDelegate& delegate) { delegate.pairingClientFailed(description); });
}

// --- Teardown

void BluetoothPairingClient::invalidate() {
    logger_.debug("Client " + id_ + " invalidating");
    std::optional<WexFoundation::Task<void>> compatibility;
    std::optional<Activation> activation;
    Session session;
    {
        WexBase::UnfairLockGuard guard(lock_);
        compatibility = std::exchange(compatibilityTask_, std::nullopt);
        activation = std::exchange(activationTask_, std::nullopt);
        session = std::exchange(session_, nullptr);
    }
    if (compatibility) compatibility->cancel();
    const auto tellService = [](const Session& ended) {
        if (!ended) return;
        try {
            ended->invalidate();
        } catch (const std::exception&) {
            // The service is gone: so is its session.
        }
    };
    if (activation) {
        (void)WexFoundation::Task<void>::start([task = activation->task, session, tellService] {
            Session ended = session;
            try {
                ended = task.value();
            } catch (const std::exception&) {
            }
            tellService(ended);
        });
    } else {
        tellService(session);
    }
}

void BluetoothPairingClient::invalidateAndWait() {
    logger_.debug("Client " + id_ + " invalidating and waiting for teardown");
    std::optional<WexFoundation::Task<void>> compatibility;
    std::optional<Activation> activation;
    {
        WexBase::UnfairLockGuard guard(lock_);
        compatibility = std::exchange(compatibilityTask_, std::nullopt);
        activation = std::exchange(activationTask_, std::nullopt);
    }
    if (compatibility) compatibility->cancel();
    Session session;
    if (activation) {
        try {
            session = activation->task.value();
        } catch (const std::exception&) {
        }
    }
    {
        WexBase::UnfairLockGuard guard(lock_);
        auto held = std::exchange(session_, nullptr);
        if (!session) session = std::move(held);
    }
    if (!session) return;
    if (client_.lock()) {
        try {
            session->invalidateAndWait();
        } catch (const std::exception& error) {
            logger_.error("Client " + id_ + " couldn't confirm pairing session teardown: " + error.what());
        }
    } else {
        try {
            session->invalidate();
        } catch (const std::exception&) {
        }
    }
    logger_.debug("Client " + id_ + " pairing session teardown completed");
}

// --- The session's reports, forwarded on the main queue

template <class F>
void BluetoothPairingClient::forwardToDelegate(F&& report) {
    mainQueue_.async([weak = weak_from_this(), report = std::forward<F>(report)] {
        auto self = weak.lock();
        if (!self) return;
        if (const auto delegate = self->delegate()) report(*delegate);
    });
}

void BluetoothPairingClient::foundNotReadyToPair(const BluetoothClassicDeviceData& data) {
    forwardToDelegate([device = BluetoothClassicDevice::fromData(data)](BluetoothPairingClientDelegate& delegate) {
        delegate.pairingClientFoundBLEDeviceNotReadyToPair(device);
    });
}

void BluetoothPairingClient::foundPairable(const BluetoothClassicDeviceData& data) {
    forwardToDelegate([device = BluetoothClassicDevice::fromData(data)](BluetoothPairingClientDelegate& delegate) {
        delegate.pairingClientFoundPairableDevice(device);
    });
}

void BluetoothPairingClient::started(const BluetoothClassicDeviceData& data) {
    forwardToDelegate([device = BluetoothClassicDevice::fromData(data)](BluetoothPairingClientDelegate& delegate) {
        delegate.pairingClientStartedPairing(device);
    });
}

void BluetoothPairingClient::finished(const BluetoothClassicDeviceData& data) {
    forwardToDelegate([device = BluetoothClassicDevice::fromData(data)](BluetoothPairingClientDelegate& delegate) {
        delegate.pairingClientFinishedPairing(device);
    });
}

void BluetoothPairingClient::failed(const WexFoundation::CodableError& error) {
    // The classic service sends its message as the failure reason, not under
    // the user-info key: without this the user only ever read the fallback.
    const auto found = error.info().find(kLocalizedFailureKey);
    const std::string text = found != error.info().end() ? found->second
                             : error.failureReason()   ? *error.failureReason()
                                                       : "An unknown error occurred.";
    forwardToDelegate([text](BluetoothPairingClientDelegate& delegate) { delegate.pairingClientFailed(text); });
}

void BluetoothPairingClient::requiresConfirmation(std::uint32_t passkey,
                                                  const std::weak_ptr<BluetoothPairingSession>& session) {
    // Never logged. Not forwardToDelegate: without a delegate there is still an answer.
    mainQueue_.async([weak = weak_from_this(), passkey, session] {
        PairingConfirmationAnswer answer([session](bool accepted) { answerConfirmation(session, accepted); });
        const auto self = weak.lock();
        const auto delegate = self ? self->delegate() : nullptr;
        if (!delegate) return answer(false);
        delegate->pairingClientRequiresConfirmation(passkey, std::move(answer));
    });
}

void BluetoothPairingClient::requiresPINCode(const std::string& pinCode) {
    // Never logged.
    forwardToDelegate([pinCode](BluetoothPairingClientDelegate& delegate) {
        delegate.pairingClientRequiresPINCodeEntry(pinCode);
    });
}

} // namespace WexClassic
