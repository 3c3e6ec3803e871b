/*
 * Turns one preference into a running or ended Host Swap. start() makes the transfer driver,
 * subscribes to the preference and calls follow(), which compares the preference with what runs
 * and then builds a Running, ends it, or does nothing. `switching` is held for a whole switch,
 * `lock` just long enough to read or replace a pointer, so channel() and computers() need not wait
 * for a switch under way. Events from the channel, the device store and the driver end in two
 * subjects whose value means nothing: observers read the state again.
 */
#include "helper/HostSwap/HelperHostSwap.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapDeviceExchange.hpp"
#include "WexUI/HostSwap/HostSwapHostStateExchange.hpp"
#include "WexUI/HostSwap/HostSwapTransferDriver.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Network/ModernWakeOnLAN.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/mdns/AvahiServiceRegistry.hpp"
#include "platform/session/SystemSession.hpp"
#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <atomic>

namespace WexloHelper {

namespace {

// The channel while Host Swap is on, and what it drives; the channel's
// callbacks reach the exchanges, so the channel ends first, then the
// peripherals' exchange takes the other computers' out of the store.
struct Running {
    // Declared first so that it is destroyed last: members go in reverse order, and both exchanges
    // were constructed over this channel.
    std::shared_ptr<WexUI::HostSwapChannel> channel;
    std::unique_ptr<WexUI::HostSwapHostStateExchange> exchange;
    std::unique_ptr<WexUI::HostSwapDeviceExchange> devices;
    WexBase::Cancellable sleepObservation;
    WexBase::Cancellable remoteDeviceChanges;

    // The sleep callback holds a bare pointer to the exchange, so it is cut off before anything
    // else ends. The store's observer goes last, so that the removals made by
    // devices->invalidate() still reach those who watch the computers.
    ~Running() {
        sleepObservation.cancel();
        channel->invalidate();
        if (devices) devices->invalidate();
        remoteDeviceChanges.cancel();
    }
};

} // namespace

// Switching runs under `switching`, never on the channel's queue: making and
// ending a channel waits for its threads.
struct HelperHostSwap::State : std::enable_shared_from_this<HelperHostSwap::State> {
    // Filled in by the constructor before any other use and read without a lock afterwards, so
    // nothing may change it once the helper exists.
    Options options;
    // Where both locks are needed, this one is taken first and `lock` inside it; the opposite
    // order could deadlock with follow().
    WexBase::UnfairLock switching;
    // Cleared by stop(), so that a change callback which was waiting for `switching` finds it
    // false and starts no new channel.
    bool following WEX_GUARDED_BY(switching) = false;
    // following, read without the switch's lock (which a switch holds while it makes a channel).
    std::atomic<bool> started{false};
    WexBase::Cancellable observation WEX_GUARDED_BY(switching);
    mutable WexBase::UnfairLock lock;
    std::shared_ptr<Running> running WEX_GUARDED_BY(lock);
    std::shared_ptr<WexUI::HostSwapTransferDriver> driver WEX_GUARDED_BY(lock);
    WexBase::Cancellable transferObservation WEX_GUARDED_BY(switching);
    // The bool sent is a mere signal; a receiver calls computers() to learn what is now true.
    const WexFoundation::Subject<bool> computersChanged;
    const WexFoundation::Subject<bool> transfersChanged;
    const platform::dispatch::DispatchQueue waking{"HostSwapWakeUp"};

    void tellComputersChanged() const { computersChanged.send(true); }

    // Reads the keys on each call instead of keeping a copy, so a pairing that was removed counts
    // from the next question on.
    bool isPaired(const std::string& peer) const {
        const auto keys = options.preferences->pairedMultiHostKeys();
        return std::any_of(keys.begin(), keys.end(), [&](const auto& key) { return key.peerID == peer; });
    }

    // Brings what runs in line with the preference's present value, not with the change that
    // caused the call. If the preference goes off and on again before the first callback gets
    // here, both calls read true, find a channel and leave it alone.
    void follow() {
        const WexBase::UnfairLockGuard guard(switching);
        if (!following) return;
        const bool on = options.preferences->isMultiHostEnabled().wrappedValue();
        // A present channel counts as on. Repeated notifications therefore neither build a second
        // channel nor end one twice.
        if (on == static_cast<bool>(current())) return;
        if (!on) return end();
        std::shared_ptr<platform::mdns::ServiceRegistry> registry;
        try {
            registry = options.connectRegistry ? options.connectRegistry() : platform::mdns::AvahiServiceRegistry::connect();
        } catch (const std::exception& error) {
            options.say(std::string("Host Swap cannot reach the local network's service registry (is avahi-daemon running?): ") +
                        error.what());
            // Nothing was stored in `running`, so the state still counts as off and a later call
            // with the preference on tries again.
            return;
        }
        // Built in a local and stored in `running` near the end, so that current() hands out no
        // half-built channel. An early return or exception before then leaves `running` as it was.
        auto made = std::make_shared<Running>();
        made->channel = std::make_shared<WexUI::HostSwapChannel>(
            *options.preferences, *options.hostState,
            WexUI::HostSwapChannel::Options{
                .registry = std::move(registry), .displayName = options.displayName,
                .listeningFailed = [say = options.say](const std::string& error) {
                    say("Host Swap cannot listen on the local network, and this computer is no longer announced: " + error);
                }});
        made->exchange = std::make_unique<WexUI::HostSwapHostStateExchange>(
            *made->channel, *options.hostState, *options.preferences->handoffDestinationStore(),
            WexUI::HostSwapHostStateExchange::Options{.hostDevice = options.hostDevice,
                                                      .displayName = options.displayName,
                                                      .destinationChanged = [this](const std::string&) { tellComputersChanged(); }});
        // The channel's callbacks get bare pointers to the exchanges. A shared pointer to the
        // Running would make a cycle, since the Running owns the channel and the channel owns the
        // callbacks; the order in ~Running keeps the bare ones valid.
        auto* exchange = made->exchange.get();
        if (options.liveDevices) {
            made->devices = std::make_unique<WexUI::HostSwapDeviceExchange>(
                *made->channel, WexUI::HostSwapDeviceExchange::Options{
                                    .store = options.liveDevices,
                                    .hostDeviceID = [provider = options.hostState] { return provider->currentHostDeviceID(); }});
            made->devices->activate();
            // Only changes that concern other computers pass: the nearbyHost feed, or a device
            // that came through the multi-host service. The rest would make observers read
            // computers() again for nothing.
            made->remoteDeviceChanges = options.liveDevices->observe([this](const WexCore::LiveDeviceChange& change) {
                if (change.feed == WexCore::DeviceFeedKind::nearbyHost || change.device().isFromMultiHostService())
                    tellComputersChanged();
            });
        }
        // Null when no live device store was given, hence the checks in the callbacks below.
        auto* devices = made->devices.get();
        // The exchanges hear of the peer before the observers do, so an observer that reads
        // computers() at once sees what they have already recorded.
        made->channel->onPeerConnected = [this, exchange, devices](const std::string& peer) {
            exchange->peerConnected(peer);
            if (devices) devices->peerConnected(peer);
            tellComputersChanged();
        };
        made->channel->onPeerDisconnected = [this, devices, transfers = transfers()](const std::string& peer) {
            if (transfers) transfers->peerDisconnected(peer);
            // A computer no longer paired (its frames are refused, so its
            // connection closed) takes its peripherals with it.
            if (devices && !isPaired(peer)) devices->forget(peer);
            tellComputersChanged();
        };
        // A message goes one of two ways. One that carries a transfer is for the driver alone and
        // is dropped when there is no driver; any other goes to the host state exchange and, if
        // present, to the peripherals' exchange.
        made->channel->onMessage = [exchange, devices, transfers = transfers()](const std::string& peer,
                                                                                const WexUI::HostSwapChannelMessage& message) {
            if (message.transfer) {
                if (transfers) transfers->received(peer, *message.transfer);
                return;
            }
            exchange->received(peer, message);
            if (devices) devices->received(peer, message);
        };
        // Comes after the handlers are assigned, because connections and messages may arrive from
        // here on.
        made->channel->activate();
        if (options.observeSleep) {
            // Told before the computer sleeps, so its peers mark it so; after
            // waking it tells its state again.
            made->sleepObservation = options.observeSleep([exchange](bool sleeping) {
                exchange->hostStateChanged(sleeping ? std::optional(WexCore::HostSwapHostWakeState::sleeping) : std::nullopt);
            });
        }
        // The channel's queue has started it by the time it answers its port.
        const auto port = made->channel->port();
        {
            WexBase::UnfairLockGuard locked(lock);
            running = std::move(made);
        }
        // Port 0 changes only what is said. The Running is already stored, so the switch counts as
        // on either way.
        options.say(port == 0 ? std::string("Host Swap is on, but its listener did not start (see the Host Swap log)")
                              : "Host Swap is on: listening on port " + std::to_string(port) +
                                    " and announcing this computer on the local network");
        // Peers may have connected before `running` was stored, when computers() still answered
        // with an empty list. This last signal makes observers read it again.
        tellComputersChanged();
    }

    std::shared_ptr<Running> currentRunning() const {
        WexBase::UnfairLockGuard locked(lock);
        return running;
    }

    // The caller gets its own share of the channel, so the object stays alive while it is used
    // even if end() runs meanwhile.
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
        // The driver stays null and the rest of Host Swap works without it; the callers of
        // transfers() check for null.
        if (!hardware) return options.say("Host Swap cannot move headsets: Bluetooth is unavailable");
        WexUI::HostSwapTransferDriver::Options transfer{
            .send = [weak = weak_from_this()](const std::string& peer, const WexUI::HostSwapTransferMessage& message) {
                // The channel is looked up at each send, so one driver serves every channel that
                // the switch makes over time. With none running the send answers false. The weak
                // pointer avoids a cycle, as the state owns the driver and the driver owns this
                // function.
                const auto self = weak.lock();
                const auto channel = self ? self->current() : nullptr;
                return channel && channel->send(peer, message);
            },
            .pairingSlot = WexCore::HostSwapPeripheralAcquisitionCoordinator::make(),
            .hardware = std::move(*hardware),
            .hostDevice = options.hostDevice,
            .peerDevice = [preferences = options.preferences](const std::string& peer) -> std::optional<WexFoundation::Device> {
                // Searched at each call, since destinations are added and changed as peers tell
                // their state; a peer not stored there gives none.
                for (const auto& destination : preferences->handoffDestinationStore()->destinations()) {
                    if (destination.id() == peer) return destination.remoteHostDevice;
                }
                return std::nullopt;
            },
        };
        // These three are copied only when set: assigning an empty function would replace whatever
        // the driver's options hold by default.
        if (options.localPeripheral) transfer.localPeripheral = options.localPeripheral;
        if (options.deviceName) transfer.displayName = options.deviceName;
        if (options.notify) transfer.notify = options.notify;
        auto made = WexUI::HostSwapTransferDriver::make(std::move(transfer));
        // The owner's callback runs first, then the general signal. It is captured by itself, so
        // it does not depend on the state being alive.
        transferObservation = made->observe([changed = options.transferChanged, weak = weak_from_this()](const auto& progress) {
            if (changed) changed(progress);
            if (const auto self = weak.lock()) self->transfersChanged.send(true);
        });
        WexBase::UnfairLockGuard locked(lock);
        driver = std::move(made);
    }

    // Takes the Running out under `lock` but destroys it after releasing it. Destruction waits for
    // the channel's threads, and a handler on one of them may be asking for `lock` through
    // current(), so holding it here could deadlock.
    void end() WEX_REQUIRES(switching) {
        std::shared_ptr<Running> ending;
        {
            WexBase::UnfairLockGuard locked(lock);
            ending.swap(running);
        }
        // Nothing ran, so nothing is said: stop() may be called while Host Swap is off, or twice.
        if (!ending) return;
        // Transfers with the connected computers end with their connections.
        if (const auto transfers = this->transfers()) {
            // The peers are listed while the channel is still open, and each is reported to the
            // driver as gone.
            for (const auto& peer : ending->channel->connectedPeers()) transfers->peerDisconnected(peer);
        }
        // Ending the channel closes its listener and withdraws its announcement.
        ending.reset();
        options.say("Host Swap is off: no longer listening or announcing this computer");
        // `running` is already empty here, so an observer that calls computers() gets an empty
        // list.
        tellComputersChanged();
    }
};

// The returned function owns the session and keeps it alive as long as the options do. Session
// events other than PrepareForSleep are ignored; its start flag is passed on as it is, true before
// sleep and false after waking.
HelperHostSwap::ObserveSleep HelperHostSwap::sleepOf(std::shared_ptr<platform::session::SystemSession> session) {
    return [session = std::move(session)](std::function<void(bool)> told) {
        return session->observe([told = std::move(told)](const platform::session::SessionEvent& event) {
            if (const auto* sleep = std::get_if<platform::session::SessionEvent::PrepareForSleep>(&event.change)) told(sleep->start);
        });
    };
}

// The state is shared so that callbacks can hold it weakly; one that arrives after the helper has
// gone finds nothing and returns.
HelperHostSwap::HelperHostSwap(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

// The empty block is a barrier: sync() comes back once the wake-ups queued earlier are done, and
// these use the state through a bare pointer. For that reason the helper must not be destroyed
// from the `waking` queue itself.
HelperHostSwap::~HelperHostSwap() {
    stop();
    state_->waking.sync([] {});
}

// A second call while following does nothing. The driver is made before follow() because the
// channel's handlers capture it when they are created.
void HelperHostSwap::start() {
    {
        const WexBase::UnfairLockGuard guard(state_->switching);
        if (state_->following) return;
        state_->following = true;
        state_->makeTransfers();
        state_->started = true;
        state_->observation = state_->options.preferences->isMultiHostEnabled().observeAfterChange(
            [weak = std::weak_ptr<State>(state_)] {
                if (const auto state = weak.lock()) state->follow();
            });
    }
    // Called after the guard is released, since follow() takes `switching` itself. Subscribing
    // first leaves no gap: a change between the two steps is handled by the callback, and the
    // later of the two calls finds nothing to do.
    state_->follow();
}

void HelperHostSwap::stop() {
    // Ends when the function returns, with `switching` released. A change callback under way is in
    // follow() and may be waiting for that lock.
    WexBase::Cancellable observation;
    WexBase::Cancellable transferObservation;
    std::shared_ptr<WexUI::HostSwapTransferDriver> transfers;
    {
        const WexBase::UnfairLockGuard guard(state_->switching);
        state_->following = false;
        state_->started = false;
        observation = std::move(state_->observation);
        // The channel ends before the driver is invalidated, so running transfers first hear that
        // their peers have gone.
        state_->end();
        transfers = state_->transfers();
        transferObservation = std::move(state_->transferObservation);
    }
    // Outside the switch's lock: these wait for the main queue.
    if (transfers) transfers->invalidate();
    transferObservation.cancel();
}

bool HelperHostSwap::isStarted() const { return state_->started; }

std::shared_ptr<WexUI::HostSwapTransferDriver> HelperHostSwap::transfers() const {
    return state_->transfers();
}

std::shared_ptr<WexUI::HostSwapChannel> HelperHostSwap::channel() const {
    return state_->current();
}

// Combines the stored destinations with the channel's present connections and the device store.
// With A and B stored but a key for A alone, only A is returned; B is erased from this local copy
// and stays in the preferences.
std::vector<WexUI::HostSwapRemoteComputer> HelperHostSwap::computers() const {
    const auto channel = state_->current();
    if (!channel || !state_->options.liveDevices) return {};
    // A destination whose computer is no longer paired is not shown.
    auto destinations = state_->options.preferences->handoffDestinationStore()->destinations();
    std::erase_if(destinations, [&](const WexCore::HostSwapDestination& destination) { return !state_->isPaired(destination.id()); });
    return WexUI::HostSwapRemoteComputer::list(destinations, channel->connectedPeers(), *state_->options.liveDevices);
}

WexBase::Cancellable HelperHostSwap::observeComputers(std::function<void()> changed) const {
    return state_->computersChanged.sink([changed = std::move(changed)](const bool&) { changed(); });
}

WexBase::Cancellable HelperHostSwap::observeTransfers(std::function<void()> changed) const {
    return state_->transfersChanged.sink([changed = std::move(changed)](const bool&) { changed(); });
}

// Needs no running channel, only a stored destination; an unknown id is ignored without a message.
void HelperHostSwap::wakeUp(const std::string& computerID) {
    const auto destinations = state_->options.preferences->handoffDestinationStore()->destinations();
    const auto found = std::find_if(destinations.begin(), destinations.end(), [&](const auto& d) { return d.id() == computerID; });
    if (found == destinations.end()) return;
    // The destructor waits for the queue: the state outlives the work.
    state_->waking.async([state = state_.get(), addresses = found->state.wakeOnLANAddresses] {
        static const auto log = WexCore::CoreDiskLog::hostSwap().prefixed("WakeUp");
        const auto waker = state->options.wakeOnLAN ? WexFoundation::ModernWakeOnLAN(log, *state->options.wakeOnLAN)
                                                    : WexFoundation::ModernWakeOnLAN(log);
        try {
            waker.wake(addresses);
        } catch (const WexBase::Error& error) {
            // Runs on the `waking` queue, so `say` has to accept calls from there as well as from
            // the threads that switch.
            state->options.say("Host Swap could not wake the computer: " + error.errorDescription());
        }
    });
}

} // namespace WexloHelper
