/*
 * Merges two kinds of input into one device list: single records, which arrive as delegate calls,
 * and full fetches, which start with activate(), an added device or an unpairing. Both go through
 * an aggregator made on first use, which reads and replaces the list through functions given to it
 * here. Handlers are copied out under the lock and called after it is released. create() must
 * finish before activate() is called, because a refresh fetches through the wrapper that create()
 * installs.
 */
#include "classic-service/Integration/WexloCBClassicManagerIntegration.hpp"

#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"

#include "WexClassic/Subsystem.hpp"
#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <stdexcept>

namespace ClassicPeerAgent {

// Construction takes two steps because the wrapper needs a shared pointer to its delegate, and
// none exists while the constructor is still running.
std::shared_ptr<WexloCBClassicManagerIntegration> WexloCBClassicManagerIntegration::create(Options options) {
    std::shared_ptr<WexloCBClassicManagerIntegration> integration(new WexloCBClassicManagerIntegration(std::move(options)));
    integration->manager_ = WexloCBClassicManagerWrapper::initWithDelegate(
        integration, integration->queue_,
        {.backend = integration->options_.backend, .diagnostics = integration->options_.diagnostics});
    return integration;
}

WexloCBClassicManagerIntegration::WexloCBClassicManagerIntegration(Options options)
    : logger_(WexClassic::subsystemName(), "WexloCBClassicManagerIntegration"),
      queue_("WexloCBClassicManagerIntegration", {.qualityOfService = platform::dispatch::QualityOfService::utility}),
      options_(std::move(options)) {
    // Checked before any wrapper is made, so a throw leaves nothing following the stack.
    if (!options_.backend || !options_.preferences) {
        throw std::invalid_argument("WexloCBClassicManagerIntegration needs the classic backend and the preferences");
    }
    // A backend the caller put into the aggregator options stays; an empty one becomes the backend
    // the wrapper uses.
    if (!options_.aggregator.backend) options_.aggregator.backend = options_.backend;
}

// Returns a copy, so callers run a handler without holding lock_, and a handler may itself call
// setHandlers().
BTClassicIntegration::Handlers WexloCBClassicManagerIntegration::handlers() const {
    WexBase::UnfairLockGuard guard(lock_);
    return handlers_;
}

void WexloCBClassicManagerIntegration::setHandlers(Handlers handlers) {
    WexBase::UnfairLockGuard guard(lock_);
    handlers_ = std::move(handlers);
}

WCBluetoothPreferencesManager& WexloCBClassicManagerIntegration::preferencesManager() const {
    return *options_.preferences;
}

// The lock keeps two threads from making two aggregators when delegate calls arrive before
// activate(). The returned reference stays good after the lock is released, because the pointer is
// set once and not replaced while the integration lives.
ClassicDeviceDataAggregator& WexloCBClassicManagerIntegration::aggregator() {
    WexBase::UnfairLockGuard guard(lock_);
    if (!aggregator_) {
        // Weak holds: the aggregator's work may outlast an integration that a test ends.
        const std::weak_ptr<WexloCBClassicManagerIntegration> weak = weak_from_this();
        // Works on a copy, in which the five functions set below replace whatever the caller
        // supplied for them.
        auto options = options_.aggregator;
        // Once the integration is gone the getter hands back an empty list instead of a null
        // pointer.
        options.deviceDataGetter = [weak] {
            const auto self = weak.lock();
            return self ? self->allDevices_.value() : std::make_shared<const std::vector<Record>>();
        };
        options.deviceDataSetter = [weak](ClassicDeviceDataAggregatorOptions::List devices) {
            if (const auto self = weak.lock()) self->allDevices_.setValue(std::move(devices));
        };
        // The handlers are looked up at each event, so a later setHandlers() also takes effect for
        // an aggregator that already exists. handlers() takes lock_, which is held while create()
        // runs below, so these callbacks must not be raised from inside create().
        options.deviceFound = [weak](const Record& device) {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto found = self->handlers().deviceFound) found(device);
        };
        options.deviceChanged = [weak](const Record& old, const Record& now) {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto changed = self->handlers().deviceChanged) changed(old, now);
        };
        options.deviceLost = [weak](const Record& device) {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto lost = self->handlers().deviceLost) lost(device);
        };
        aggregator_ = ClassicDeviceDataAggregator::create(std::move(options));
    }
    return *aggregator_;
}

// With a quiet wait of 500 ms, devices added at 0, 300 and 600 ms lead to one refresh at about
// 1100 ms. If they keep coming every 400 ms, the maximum wait forces a refresh at 5 s. The weak
// capture avoids a cycle, as the integration owns the executor.
const WexFoundation::CoalescingExecutor<void>& WexloCBClassicManagerIntegration::refreshExecutor() {
    WexBase::UnfairLockGuard guard(lock_);
    if (!refreshExecutor_) {
        refreshExecutor_.emplace(platform::dispatch::mainQueue(), refreshQuietWait, refreshMaximumWait,
                                 [weak = weak_from_this()] {
                                     if (const auto self = weak.lock()) self->refreshImmediately();
                                 });
    }
    return *refreshExecutor_;
}

void WexloCBClassicManagerIntegration::activate() {
    logger_.debug("activate()");
    aggregator().activate();
    refreshImmediately();
    // BlueZ announcing a device it has added stands for the device being published.
    auto observation = options_.backend->observe([weak = weak_from_this()](
                                                     const platform::bluetooth::classic::ClassicPeerEvent& event) {
        // Other kinds of event ask for no refresh here.
        if (event.kind != platform::bluetooth::classic::ClassicPeerEvent::Kind::added) return;
        if (const auto self = weak.lock()) self->refreshExecutor().execute();
    });
    // The lock is taken after observe() returns, because the callback takes it too, through
    // refreshExecutor().
    WexBase::UnfairLockGuard guard(lock_);
    publishedDevices_ = std::move(observation);
}

void WexloCBClassicManagerIntegration::refreshImmediately() {
    logger_.debug("refreshImmediately()");
    // Read in the merging turn itself: a table read here and merged later
    // would put older states back over the device events merged meanwhile.
    auto& merger = aggregator();
    // The turn holds the aggregator strongly, so it outlives its own queued work, but the
    // integration weakly, so a refresh still queued when the integration goes away does nothing.
    merger.queue().async([weak = weak_from_this(), merger = merger.shared_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        auto devices = self->manager_->fetchClassicPeersData();
        self->logger_.debug("Fetched data for " + std::to_string(devices.size()) + " peer(s)");
        merger->updateDevices(std::move(devices));
    });
}

// The member pointer picks which handler to call, but the handler itself is read when the main
// queue turn runs, so one installed in between is used. The strong hold on self means the event is
// still delivered if the owner lets go meanwhile.
void WexloCBClassicManagerIntegration::mergeAndTell(const Record& device, DeviceHandler Handlers::*handler) {
    aggregator().process(device);
    platform::dispatch::mainQueue().async([self = shared_from_this(), device, handler] {
        if (const auto call = self->handlers().*handler) call(device);
    });
}

void WexloCBClassicManagerIntegration::classicDeviceConnected(const Record& device) {
    mergeAndTell(device, &Handlers::deviceConnected);
}

void WexloCBClassicManagerIntegration::classicDeviceDisconnected(const Record& device) {
    mergeAndTell(device, &Handlers::deviceDisconnected);
}

void WexloCBClassicManagerIntegration::classicDevicePaired(const Record& device) {
    mergeAndTell(device, &Handlers::devicePaired);
}

void WexloCBClassicManagerIntegration::classicDeviceUnpaired(const Record& device) {
    // Only a full merge drops the peers that are gone.
    refreshImmediately();
    // Does not wait for the refresh, so the list may still contain the device when the handler
    // runs.
    platform::dispatch::mainQueue().async([self = shared_from_this(), device] {
        if (const auto call = self->handlers().deviceUnpaired) call(device);
    });
}

// Has no handler of its own: a client hears of the new attributes through deviceChanged, if the
// merge raises it.
void WexloCBClassicManagerIntegration::classicDeviceAttributesChanged(const Record& device) {
    aggregator().process(device);
}

} // namespace ClassicPeerAgent
