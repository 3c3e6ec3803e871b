/*
 * Refreshes the power part of this computer's record and publishes the record as a Device when it
 * changes. A refresh on the serial queue compares the new reading with the last record and hands a
 * changed one to the main queue, which updates hostDevice and the tracker. The tracker observer
 * set up by activate then queues one more main-queue step, which sets currentState and tells its
 * subscribers. Asynchronous blocks hold the shared State weakly, so those still waiting when it is
 * gone do nothing.
 */
#include "WexCore/Host/HostDeviceStateProvider.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexCore/Host/LowPowerModeObserver.hpp"
#include "WexCore/Host/PowerSourceDataReading.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/power/HostPower.hpp"
#include "platform/power/HostPowerSources.hpp"

#include <chrono>

namespace WexCore {

namespace {

using WexFoundation::Device;
using WexFoundation::PowerSourceData;

const platform::log::Logger& logger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "HostDeviceStateProvider");
    return logger;
}

// Log descriptions leave the battery's serial number out: it identifies the machine.
std::string describe(WexBase::Value::Dictionary description) {
    description.remove("Hardware Serial Number");
    return WexBase::ValueJSON::write(WexBase::Value(std::move(description)));
}

// Takes the data by value, so clearing the serial number affects only the logged copy.
std::string describe(PowerSourceData data) {
    data.serialNumber.reset();
    return WexBase::ValueJSON::write(WexFoundation::Coding::toValue(data));
}

} // namespace

struct HostDeviceStateProvider::State : std::enable_shared_from_this<State> {
    // The parameter shares its name with the member and is moved from first, so the later
    // initializers read this->options. This relies on options being declared before the other
    // members.
    explicit State(Options options)
        : options(std::move(options)),
          queue(this->options.queue.value_or(platform::dispatch::DispatchQueue(
              "HostDeviceStateProvider", {.qualityOfService = platform::dispatch::QualityOfService::utility}))),
          mainQueue(this->options.mainQueue.value_or(platform::dispatch::mainQueue())),
          data(this->options.makeCurrent ? this->options.makeCurrent() : HostDevice::makeCurrent()) {}

    Options options;
    const platform::dispatch::DispatchQueue queue;
    const platform::dispatch::DispatchQueue mainQueue;
    std::shared_ptr<WexFoundation::TracksChanges<Device>> tracker;
    HostDevice data; // on `queue` only

    mutable WexBase::UnfairLock lock;
    std::optional<Device> currentState WEX_GUARDED_BY(lock);
    // The last published device, kept beside the tracker so that currentHostDevice can copy it
    // under the lock from any thread.
    Device hostDevice WEX_GUARDED_BY(lock);
    const WexFoundation::Subject<std::optional<Device>> currentStateSubject;

    // Filled in by the provider's constructor, because its block needs a weak pointer to a State
    // that a shared_ptr already owns.
    std::optional<WexFoundation::CoalescingExecutor<void>> updateExecutor;
    std::unique_ptr<LowPowerModeObserver> lowPowerModeObserver;
    WexBase::Cancellable powerSourcesToken;
    WexBase::Cancellable internalObserver;

    bool isLowPowerModeEnabled() const {
        return options.isLowPowerModeEnabled ? options.isLowPowerModeEnabled()
                                             : platform::power::HostPower().isLowPowerModeEnabled();
    }

    // One refresh of the power data, on `queue`.
    void update() {
        logger().debug("update()");
        const auto sources =
            options.readPowerSources ? options.readPowerSources() : platform::power::HostPowerSources().read();
        const auto reading = readCurrentPowerSourceData(sources, isLowPowerModeEnabled());
        if (!reading) return; // the read failed: keep the last power data
        auto next = data;
        // The inner optional may be empty, which clears the power data; only an empty outer one
        // means a failed read.
        next.powerData = *reading;
        if (next == data) return;
        // The copy into data must come before next is moved into the block. The main queue then
        // works on its own record and never touches data, which belongs to this queue.
        data = next;
        mainQueue.async([weak = weak_from_this(), record = std::move(next)] {
            if (auto self = weak.lock()) self->publish(record);
        });
    }

    // On the main queue: the record as a device, into the tracker when it differs.
    void publish(const HostDevice& record) {
        auto device = options.showUPS ? record.makeDevice(*options.showUPS) : record.makeDevice();
        {
            WexBase::UnfairLockGuard guard(lock);
            // Compares devices, not records, so a record change that doesn't show in the device
            // stops here without a notification.
            if (hostDevice == device) return;
            hostDevice = device;
        }
        // Called after the lock is released, because an observer may call currentHostDevice, which
        // takes the same lock.
        tracker->setWrappedValue(std::move(device));
    }

    void setCurrentState(const Device& device) {
        {
            WexBase::UnfairLockGuard guard(lock);
            currentState = device;
        }
        // Sent outside the lock so that a receiver can call currentState without waiting on
        // itself.
        currentStateSubject.send(std::optional<Device>(device));
    }

    void handlePowerSourceNotification() {
        logger().debug("handlePowerSourceNotification()");
        updateExecutor->execute();
    }
};

// Sets the first device directly, without a notification. currentState stays none, since it is
// written only through the observer that activate registers.
HostDeviceStateProvider::HostDeviceStateProvider(Options options) : state_(std::make_shared<State>(std::move(options))) {
    const auto& settings = state_->options;
    state_->hostDevice = settings.showUPS ? state_->data.makeDevice(*settings.showUPS) : state_->data.makeDevice();
    tracker_ = WexFoundation::TracksChanges<Device>::make(state_->hostDevice);
    state_->tracker = tracker_;
    // Signals at 0, 60 and 120 ms give one refresh at about 220 ms. A stream with gaps under 100
    // ms can't postpone it forever: it runs 3 s after the first signal.
    state_->updateExecutor.emplace(state_->queue, std::chrono::milliseconds(100), std::chrono::seconds(3),
                                   [weak = std::weak_ptr(state_)] {
                                       if (auto self = weak.lock()) self->update();
                                   });
}

// Ends the signal sources before the tracker observer. The explicit cancel matters because callers
// may still hold the tracker from currentHostDeviceTracker after the provider is gone.
HostDeviceStateProvider::~HostDeviceStateProvider() {
    state_->powerSourcesToken.cancel();
    state_->lowPowerModeObserver.reset();
    state_->internalObserver.cancel();
}

std::shared_ptr<HostDeviceStateProvider> HostDeviceStateProvider::make(Options options) {
    return std::shared_ptr<HostDeviceStateProvider>(new HostDeviceStateProvider(std::move(options)));
}

void HostDeviceStateProvider::activate(const std::optional<Device>&) {
    logger().debug("activate(testDevice:)");
    const std::weak_ptr<State> weak = state_;
    // Registered before the refresh below, so that a change found by that refresh also reaches
    // currentState.
    state_->internalObserver = tracker_->observe({}, [weak](const Device& device) {
        if (auto self = weak.lock()) {
            self->mainQueue.async([weak, device] {
                if (auto state = weak.lock()) state->setCurrentState(device);
            });
        }
    });
    // Waits for the reading, not for its publication, which is queued on the main queue. A caller
    // on the main queue therefore still sees the earlier device when activate returns. Calling
    // this from the provider's own queue would deadlock.
    state_->queue.sync([&] { state_->update(); });

    auto& options = state_->options;
    // A monitor is needed as soon as one of the two replacements is missing. It is stored in the
    // options so that the power-source registration and the low-power observer share it.
    if (!options.monitor && (!options.observePowerSources || !options.isLowPowerModeEnabled)) {
        options.monitor = std::make_shared<platform::power::HostPowerMonitor>();
    }
    // Moves each signal to the provider's queue, whatever thread it came on, and checks there
    // again that the State still exists.
    const auto onChange = [weak] {
        if (auto self = weak.lock()) self->queue.async([weak] {
            if (auto state = weak.lock()) state->handlePowerSourceNotification();
        });
    };
    state_->powerSourcesToken =
        options.observePowerSources ? options.observePowerSources(onChange) : options.monitor->observe(onChange);

    LowPowerModeObserver::Options lowPowerOptions{.isLowPowerModeEnabled = options.isLowPowerModeEnabled,
                                                  .monitor = options.monitor};
    // The reported mode is ignored because update reads it afresh. The observer reports once on
    // creation and once on activation, so activation is normally followed by one more merged
    // refresh.
    state_->lowPowerModeObserver = std::make_unique<LowPowerModeObserver>(
        state_->queue,
        [weak](bool) {
            if (auto self = weak.lock()) self->updateExecutor->execute();
        },
        std::move(lowPowerOptions));
    state_->lowPowerModeObserver->activate();
}

Device HostDeviceStateProvider::currentHostDevice() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->hostDevice;
}

std::optional<Device> HostDeviceStateProvider::currentState() const {
    WexBase::UnfairLockGuard guard(state_->lock);
    return state_->currentState;
}

WexBase::Cancellable HostDeviceStateProvider::observeCurrentState(
    std::function<void(const std::optional<Device>&)> receive) const {
    // Subscribes before reading the current value, so no change is lost in between; a change
    // landing there can reach receive twice. The first call runs on the caller's thread, later
    // ones on the main queue.
    auto token = state_->currentStateSubject.sink(receive);
    receive(currentState());
    return token;
}

std::optional<std::optional<PowerSourceData>> HostDeviceStateProvider::readCurrentPowerSourceData(
    const PowerSourceList& sources, bool isLowPowerModeEnabled) {
    if (!sources) {
        logger().fault("Reading the power sources failed");
        return std::nullopt;
    }
    if (sources->empty()) return std::optional<PowerSourceData>();
    // The first source is this computer's own battery when it has one.
    const auto& source = sources->front();
    logger().debug("IOPS: " + describe(source));
    try {
        // No adapter details are passed, so adapterInfo is none in data read here.
        auto data = initPowerSourceData(source, nullptr, isLowPowerModeEnabled);
        if (!data) {
            logger().debug("No PowerSourceData produced for power source " + describe(source));
            return std::optional<PowerSourceData>();
        }
        logger().debug("Produced PowerSourceData: " + describe(*data));
        return std::optional<PowerSourceData>(std::move(*data));
    } catch (const PowerSourceDataError& error) {
        // A description that can't be parsed counts as a failed read, so update keeps the last
        // power data instead of clearing it.
        logger().error("Error producing PowerSourceData: " + error.errorDescription());
        logger().error("Power Source info that produced the above error: " + describe(source));
        return std::nullopt;
    }
}

bool HostDeviceStateProvider::currentHostHasInternalBattery() {
    const auto reading = readCurrentPowerSourceData(platform::power::HostPowerSources().read(),
                                                    platform::power::HostPower().isLowPowerModeEnabled());
    // Both optional layers are checked before the type, so a failed read, an empty list and a
    // source that isn't present all answer false.
    return reading && *reading && (*reading)->batteryType == PowerSourceData::BatteryType::internalBattery;
}

WexFoundation::HostIDGeneratorResult HostDeviceStateProvider::getOrGenerateCurrentHostID() {
    return {currentHostDevice().id, false};
}

WexFoundation::HostDeviceIdentity HostDeviceStateProvider::currentHostDeviceIdentity(const std::string&) {
    // One copy serves all fields, so they describe the same device even if a new one is published
    // meanwhile.
    const auto device = currentHostDevice();
    return {device.id,
            device.model,
            WexFoundation::ProcessInfo::machineTargetType(),
            device.marketingName,
            device.marketingName,
            device.colorCode,
            device.defaultDisplayName()};
}

} // namespace WexCore
