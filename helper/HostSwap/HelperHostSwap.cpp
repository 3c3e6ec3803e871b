#include "helper/HostSwap/HelperHostSwap.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapHostStateExchange.hpp"
#include "WexUI/HostSwap/HostSwapTransferDriver.hpp"
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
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
struct HelperHostSwap::State : std::enable_shared_from_this<HelperHostSwap::State> {
    Options options;
    WexBase::UnfairLock switching;
    bool following WEX_GUARDED_BY(switching) = false;
    WexBase::Cancellable observation WEX_GUARDED_BY(switching);
    mutable WexBase::UnfairLock lock;
    std::shared_ptr<Running> running WEX_GUARDED_BY(lock);
    std::shared_ptr<WexUI::HostSwapTransferDriver> driver WEX_GUARDED_BY(lock);
    WexBase::Cancellable transferObservation WEX_GUARDED_BY(switching);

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
        made->channel->onPeerConnected = [exchange](const std::string& peer) { exchange->peerConnected(peer); };
        made->channel->onMessage = [exchange, transfers = transfers()](const std::string& peer,
                                                                       const WexUI::HostSwapChannelMessage& message) {
            if (message.transfer && transfers) transfers->received(peer, *message.transfer);
            else exchange->received(peer, message);
        };
        made->channel->onPeerDisconnected = [transfers = transfers()](const std::string& peer) {
            if (transfers) transfers->peerDisconnected(peer);
        };
        made->channel->activate();
        if (options.observeSleep) {
            // Told before the computer sleeps, so its peers mark it so; after
            // waking it tells its state again.
            made->sleepObservation = options.observeSleep([exchange](bool sleeping) {
                exchange->hostStateChanged(sleeping ? std::optional(WexCore::HostSwapHostWakeState::sleeping) : std::nullopt);
            });
        }
        WexBase::UnfairLockGuard locked(lock);
        running = std::move(made);
        options.say("Host Swap is on");
    }

    std::shared_ptr<WexUI::HostSwapChannel> current() const {
        WexBase::UnfairLockGuard locked(lock);
        return running ? running->channel : nullptr;
    }

    std::shared_ptr<WexUI::HostSwapTransferDriver> transfers() const {
        WexBase::UnfairLockGuard locked(lock);
        return driver;
    }

    // The transfers over whichever channel runs; made once, before the
    // channel, so its callbacks find them.
    void makeTransfers() WEX_REQUIRES(switching) {
        if (transfers() || !options.transferHardware) return;
        auto hardware = options.transferHardware();
        if (!hardware) return options.say("Host Swap cannot move headsets: Bluetooth is unavailable");
        WexUI::HostSwapTransferDriver::Options transfer{
            .send = [weak = weak_from_this()](const std::string& peer, const WexUI::HostSwapTransferMessage& message) {
                const auto self = weak.lock();
                const auto channel = self ? self->current() : nullptr;
                return channel && channel->send(peer, message);
            },
            .pairingSlot = WexCore::HostSwapPeripheralAcquisitionCoordinator::make(),
            .hardware = std::move(*hardware),
            .hostDevice = options.hostDevice,
            .peerDevice = [preferences = options.preferences](const std::string& peer) -> std::optional<WexFoundation::Device> {
                for (const auto& destination : preferences->handoffDestinationStore()->destinations()) {
                    if (destination.id() == peer) return destination.remoteHostDevice;
                }
                return std::nullopt;
            },
        };
        if (options.localPeripheral) transfer.localPeripheral = options.localPeripheral;
        if (options.deviceName) transfer.displayName = options.deviceName;
        if (options.notify) transfer.notify = options.notify;
        auto made = WexUI::HostSwapTransferDriver::make(std::move(transfer));
        if (options.transferChanged) transferObservation = made->observe(options.transferChanged);
        WexBase::UnfairLockGuard locked(lock);
        driver = std::move(made);
    }

    void end() WEX_REQUIRES(switching) {
        std::shared_ptr<Running> ending;
        {
            WexBase::UnfairLockGuard locked(lock);
            ending.swap(running);
        }
        if (!ending) return;
        // Transfers with the connected computers end with their connections.
        if (const auto transfers = this->transfers()) {
            for (const auto& peer : ending->channel->connectedPeers()) transfers->peerDisconnected(peer);
        }
        ending.reset();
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
        state_->makeTransfers();
        state_->observation = state_->options.preferences->isMultiHostEnabled().observeAfterChange(
            [weak = std::weak_ptr<State>(state_)] {
                if (const auto state = weak.lock()) state->follow();
            });
    }
    state_->follow();
}

void HelperHostSwap::stop() {
    WexBase::Cancellable observation;
    WexBase::Cancellable transferObservation;
    std::shared_ptr<WexUI::HostSwapTransferDriver> transfers;
    {
        const WexBase::UnfairLockGuard guard(state_->switching);
        state_->following = false;
        observation = std::move(state_->observation);
        state_->end();
        transfers = state_->transfers();
        transferObservation = std::move(state_->transferObservation);
    }
    // Outside the switch's lock: these wait for the main queue.
    if (transfers) transfers->invalidate();
    transferObservation.cancel();
}

std::shared_ptr<WexUI::HostSwapTransferDriver> HelperHostSwap::transfers() const {
    return state_->transfers();
}

std::shared_ptr<WexUI::HostSwapChannel> HelperHostSwap::channel() const {
    return state_->current();
}

} // namespace WexloHelper
