#include "helper/HostSwap/HelperHostSwap.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapHostStateExchange.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/mdns/AvahiServiceRegistry.hpp"
#include "WexBase/UnfairLock.hpp"

namespace WexloHelper {

namespace {

// The channel while Host Swap is on, and what it drives; the channel's
// callbacks reach the exchange, so the channel ends first.
struct Running {
    std::shared_ptr<WexUI::HostSwapChannel> channel;
    std::unique_ptr<WexUI::HostSwapHostStateExchange> exchange;
    WexBase::Cancellable sleepObservation;

    ~Running() {
        sleepObservation.cancel();
        channel->invalidate();
    }
};

} // namespace

// Switching runs under `switching`, never on the channel's queue: making and
// ending a channel waits for its threads.
struct HelperHostSwap::State {
    Options options;
    WexBase::UnfairLock switching;
    bool following WEX_GUARDED_BY(switching) = false;
    WexBase::Cancellable observation WEX_GUARDED_BY(switching);
    mutable WexBase::UnfairLock lock;
    std::shared_ptr<Running> running WEX_GUARDED_BY(lock);
    const WexFoundation::Subject<bool> connections;

    void follow() {
        const WexBase::UnfairLockGuard guard(switching);
        if (!following) return;
        const bool on = options.preferences->isMultiHostEnabled().wrappedValue();
        if (on == static_cast<bool>(current())) return;
        if (!on) return end();
        std::shared_ptr<platform::mdns::ServiceRegistry> registry;
        try {
            registry = options.connectRegistry ? options.connectRegistry() : platform::mdns::AvahiServiceRegistry::connect();
        } catch (const std::exception& error) {
            options.say(std::string("Host Swap cannot reach the local network's service registry (is avahi-daemon running?): ") +
                        error.what());
            return;
        }
        auto made = std::make_shared<Running>();
        made->channel = std::make_shared<WexUI::HostSwapChannel>(
            *options.preferences, *options.hostState,
            WexUI::HostSwapChannel::Options{.registry = std::move(registry), .displayName = options.displayName});
        made->exchange = std::make_unique<WexUI::HostSwapHostStateExchange>(
            *made->channel, *options.hostState, *options.preferences->handoffDestinationStore(),
            WexUI::HostSwapHostStateExchange::Options{.hostDevice = options.hostDevice, .displayName = options.displayName});
        auto* exchange = made->exchange.get();
        made->channel->onPeerConnected = [exchange, connections = connections](const std::string& peer) {
            exchange->peerConnected(peer);
            connections.send(true);
        };
        made->channel->onPeerDisconnected = [connections = connections](const std::string&) { connections.send(true); };
        // A peer's host state (its sleep) reaches the destinations through a message.
        made->channel->onMessage = [exchange, connections = connections](const std::string& peer,
                                                                         const WexUI::HostSwapChannelMessage& message) {
            exchange->received(peer, message);
            connections.send(true);
        };
        made->channel->activate();
        if (options.observeSleep) {
            // Told before the computer sleeps, so its peers mark it so; after
            // waking it tells its state again.
            made->sleepObservation = options.observeSleep([exchange](bool sleeping) {
                exchange->hostStateChanged(sleeping ? std::optional(WexCore::HostSwapHostWakeState::sleeping) : std::nullopt);
            });
        }
        {
            WexBase::UnfairLockGuard locked(lock);
            running = std::move(made);
        }
        connections.send(true);
        options.say("Host Swap is on");
    }

    std::shared_ptr<WexUI::HostSwapChannel> current() const {
        WexBase::UnfairLockGuard locked(lock);
        return running ? running->channel : nullptr;
    }

    void end() WEX_REQUIRES(switching) {
        std::shared_ptr<Running> ending;
        {
            WexBase::UnfairLockGuard locked(lock);
            ending.swap(running);
        }
        if (!ending) return;
        ending.reset();
        connections.send(true);
        options.say("Host Swap is off");
    }
};

HelperHostSwap::HelperHostSwap(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

HelperHostSwap::~HelperHostSwap() {
    stop();
}

void HelperHostSwap::start() {
    {
        const WexBase::UnfairLockGuard guard(state_->switching);
        if (state_->following) return;
        state_->following = true;
        state_->observation = state_->options.preferences->isMultiHostEnabled().observeAfterChange(
            [weak = std::weak_ptr<State>(state_)] {
                if (const auto state = weak.lock()) state->follow();
            });
    }
    state_->follow();
}

void HelperHostSwap::stop() {
    WexBase::Cancellable observation;
    {
        const WexBase::UnfairLockGuard guard(state_->switching);
        state_->following = false;
        observation = std::move(state_->observation);
        state_->end();
    }
}

std::shared_ptr<WexUI::HostSwapChannel> HelperHostSwap::channel() const {
    return state_->current();
}

std::vector<std::string> HelperHostSwap::connectedPeers() const {
    const auto running = state_->current();
    return running ? running->connectedPeers() : std::vector<std::string>();
}

WexBase::Cancellable HelperHostSwap::observeConnections(std::function<void()> changed) {
    return state_->connections.sink([changed = std::move(changed)](const bool&) { changed(); });
}

} // namespace WexloHelper
