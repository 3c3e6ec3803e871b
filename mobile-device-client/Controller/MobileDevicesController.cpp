/*
 * Runs the lifecycle of the device controller: construction with default collaborators,
 * activation, scheduled refreshes, the connection-event subscription and invalidation. Activation
 * replaces the client and scheduler, starts a first refresh on a worker and schedules repeating
 * ones; a scheduled refresh that succeeds goes on to subscribe to connection events, whose lines
 * return to the main queue. Workers read main-queue fields by hopping there and waiting, while
 * values behind their own locks are read directly. Callbacks kept by the client for resource
 * limits and by the scheduler hold the controller weakly, so they do not keep it alive.
 */
#include "mobile-device-client/Controller/MobileDevicesController.hpp"

#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/LE/MobileDeviceBLEReader.hpp"
#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "mobile-device-client/Service/WexIMDServiceClientAdapter.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "mobile-device-client/Wireless/LocalNetworkAccess.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Time/Duration.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <stdexcept>

namespace WexIMDClient {

using platform::dispatch::waitOnMain;

using platform::dispatch::BackgroundActivityScheduler;
using WexFoundation::CancellationError;

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. makeScheduler() passes this identifier for the scheduler made at construction and for the
// one made by each activation.
const std::string& kWexIMDRefreshActivityID() {
    static const std::string identifier = WexBase::BuildIdentity::identifier("WexIMD.RefreshActivity");
    return identifier;
}

namespace {

// The one answer of a subscription, waited for on a worker: set by the
// completion, or, when the completion is dropped uncalled, by the
// destruction of its last copy, so no wait hangs on it.
class PendingSubscription {
public:
    // Held apart from PendingSubscription so that the waiting worker can keep the state without
    // keeping the object whose destruction supplies the fallback answer.
    struct State {
        WexBase::UnfairLock lock;
        std::condition_variable_any arrived;
        bool done WEX_GUARDED_BY(lock) = false;
        std::optional<WexIMD::IMDError> error WEX_GUARDED_BY(lock);
    };

    // Runs when the last copy of the completion goes. After a real answer this one changes
    // nothing, because answer() keeps only the first.
    ~PendingSubscription() {
        answer(WexIMD::IMDError(WexIMD::kWexIMDErrorDomain, 2,
                                {{WexIMD::kIMDFailureReasonKey, WexBase::Value("Failed to communicate with the server.")}}));
    }
    void answer(std::optional<WexIMD::IMDError> error) {
        const WexBase::UnfairLockGuard guard(state_->lock);
        // The first answer wins: a success followed by the destructor's error stays a success.
        if (state_->done) return;
        state_->done = true;
        state_->error = std::move(error);
        state_->arrived.notify_all();
    }
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

// MARK: - State snapshot

void MobileDevicesController::StateSnapshot::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    // The two keys must match those in decode(), or a written snapshot cannot be read back.
    encoder.encode("errorHistoryByUDID", errorHistoryByUDID);
    encoder.encode("devicesByUDID", devicesByUDID);
}

MobileDevicesController::StateSnapshot MobileDevicesController::StateSnapshot::decode(
    WexFoundation::Coding::KeyedDecoder& decoder) {
    // The values fill the struct by position, so their order must follow the order of its fields:
    // error history first, then devices.
    return {decoder.decode<std::map<std::string, WexBase::Data>>("errorHistoryByUDID"),
            decoder.decode<std::map<std::string, MobileDevice>>("devicesByUDID")};
}

// MARK: - Construction

namespace {

// Both factories call this before the constructor, so a missing collaborator throws before a
// client or scheduler has been made.
void requireCollaborators(const MobileDevicesController::Options& options) {
    if (!options.registry || !options.wirelessConnection) {
        throw std::invalid_argument("MobileDevicesController needs the device registry and the wireless connection");
    }
}

} // namespace

std::shared_ptr<MobileDevicesController> MobileDevicesController::make(Options options) {
    requireCollaborators(options);
    return std::shared_ptr<MobileDevicesController>(new MobileDevicesController(std::move(options)));
}

WexBase::AwaitedEnd<MobileDevicesController> MobileDevicesController::makeAwaited(Options options) {
    requireCollaborators(options);
    return WexBase::AwaitedEnd<MobileDevicesController>::make(
        std::unique_ptr<MobileDevicesController>(new MobileDevicesController(std::move(options))));
}

namespace {

// Fills only the collaborators the caller left empty, so a test can replace one and keep the rest.
// The clock, wall clock, host power and wake transport pass through untouched, and the registry
// and wireless connection have already been checked.
MobileDevicesController::Options withDefaults(MobileDevicesController::Options options) {
    if (!options.makeClient) {
        options.makeClient = [] {
            return std::static_pointer_cast<MobileDeviceServiceClient>(
                WexIMDServiceClientAdapter::make(std::nullopt, platform::dispatch::mainQueue()));
        };
    }
    if (!options.makeScheduler) {
        options.makeScheduler = [](const std::string& identifier) {
            return std::make_unique<BackgroundActivityScheduler>(identifier);
        };
    }
    if (!options.state) {
        options.state = std::make_shared<MobileDevicesControllerState>(
            WexFoundation::wexloGroupDefaults(), WexFoundation::wexloAppGroupIdentifier(), KeychainAccess::system());
    }
    if (!options.bleController) {
        // Starts with the default configuration; activate() hands the reader the real one.
        options.bleController = MobileDeviceBLEReader::make(MobileDevicesControllerConfiguration::defaultValue());
    }
    if (!options.probeLocalNetwork) options.probeLocalNetwork = [] { (void)LocalNetworkAccess::probe(); };
    if (!options.refreshPass) {
        options.refreshPass = [](MobileDevicesController& controller,
                                 const MobileDevicesController::RefreshOptions& flags,
                                 std::stop_token stop) { controller.runRefreshPass(flags, stop); };
    }
    return options;
}

} // namespace

// Members are initialized in the order the header declares them. The clock must be read from the
// options before they are moved into withDefaults(), and options_ must be complete before the
// state, reader, client and scheduler are taken from it. The client and scheduler made here give
// both fields a value before the first activation.
MobileDevicesController::MobileDevicesController(Options options)
    : mainQueue_(platform::dispatch::mainQueue()),
      clock_(options.clock ? *options.clock : platform::dispatch::Clock::steady()),
      options_(withDefaults(std::move(options))),
      logger_(mobileDeviceLog().prefixed("MobileDevicesController")),
      state_(options_.state),
      bleController_(options_.bleController),
      refreshTaskCoordinator_(MobileDeviceRefreshTaskCoordinator::make()),
      client_(options_.makeClient()),
      scheduler_(makeScheduler()) {}

MobileDevicesController::~MobileDevicesController() = default;

std::unique_ptr<BackgroundActivityScheduler> MobileDevicesController::makeScheduler() const {
    return options_.makeScheduler(kWexIMDRefreshActivityID());
}

// MARK: - Main-queue fields

const MobileDevicesController::Stubs& MobileDevicesController::stubs() const {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    return stubs_.get();
}

const MobileDevicesController::Devices& MobileDevicesController::devices() const {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    return devices_.get();
}

bool MobileDevicesController::activated() const {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    return activated_.get();
}

bool MobileDevicesController::isRefreshing() const {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    return isRefreshing_.get();
}

void MobileDevicesController::setStubs(Stubs stubs) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    stubs_.set(std::move(stubs));
}

void MobileDevicesController::setDevices(Devices devices) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    devices_.set(std::move(devices));
}

// Blocks the calling worker until the main queue has answered, so the result can be out of date by
// the time it is used.
bool MobileDevicesController::activatedFromWorker() const {
    return waitOnMain(mainQueue_, [this] { return activated_.get(); });
}

void MobileDevicesController::setRefreshing(bool refreshing) {
    refreshing_.setValue(refreshing);
    // The block reads the flag when it runs instead of capturing the argument. If true and then
    // false are set before the main queue gets to it, both blocks copy false, and the observed
    // value ends equal to the latest flag.
    mainQueue_.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->isRefreshing_.set(self->refreshing_.value());
    });
}

// MARK: - Activation

void MobileDevicesController::activate(const Configuration& configuration) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (activated_.get()) return;
    // Set before any work starts, because the first refresh checks that the controller is active.
    activated_.set(true);
    logger_.log(fmt::format("Activate (BLE enabled: {}, refresh interval: {}s)", configuration.bluetoothEnabled,
                            formattedSeconds(configuration.backgroundTaskInterval)));

    // Each activation takes a new client, since invalidate() ends the connection of the previous
    // one. It is stored before the activation task starts, so that the first refresh finds it.
    const auto client = options_.makeClient();
    client_.setValue(client);
    client->setServiceReachedResourceLimit([weak = weak_from_this()](double uptime) {
        if (const auto self = weak.lock()) self->receiveResourceLimit(uptime);
    });
    // The configuration is also in place before the first refresh can read it.
    configuration_.setValue(configuration);
    bleController_->setConfiguration(configuration);

    startActivationTask();

    // A new scheduler for each activation, as invalidate() invalidates the old one. Interval,
    // tolerance and repetition are set before schedule() hands over the handler.
    std::shared_ptr<BackgroundActivityScheduler> scheduler = makeScheduler();
    scheduler_.setValue(scheduler);
    scheduler->setInterval(configuration.backgroundTaskInterval);
    scheduler->setTolerance(configuration.tolerance);
    scheduler->setRepeats(true);
    scheduler->schedule([weak = weak_from_this()](BackgroundActivityScheduler::CompletionHandler completion) {
        if (const auto self = weak.lock()) self->schedulerFired(std::move(completion));
    });
}

void MobileDevicesController::startActivationTask() {
    // Holds the controller strongly; waits on a worker, never on the main queue.
    (void)WexFoundation::Task<void>::start([self = shared_from_this()] {
        self->options_.probeLocalNetwork();
        try {
            self->refreshThroughCoordinator({.triggeredByWakeUp = true});
        } catch (...) {
            // The first refresh's failure is left to the next one.
        }
    });
}

void MobileDevicesController::refreshThroughCoordinator(const RefreshOptions& options) {
    // Three booleans in a row: the compiler would not notice a swap, so keep them in the order
    // full, wake-up, user.
    refresh(options.forceFullRefresh, options.triggeredByWakeUp, options.userInitiated);
}

void MobileDevicesController::receiveResourceLimit(double uptime) {
    logger_.warningLog(fmt::format("Service reached resource limit after {}s", formattedSeconds(uptime)));
    onServiceReachedResourceLimitSubject_.send(uptime);
}

// MARK: - Scheduled refresh

void MobileDevicesController::schedulerFired(BackgroundActivityScheduler::CompletionHandler completion) {
    // A new firing cancels the task of the one before. Cancelling only requests a stop; the older
    // task notices it at its next check and reports itself as deferred.
    if (const auto previous = schedulerFiredTask_.value()) previous->cancel();
    auto task = WexFoundation::Task<void>::start(
        [weak = weak_from_this(), completion = std::move(completion)](std::stop_token stop) {
            if (const auto self = weak.lock()) self->runScheduledRefresh(stop, completion);
        });
    schedulerFiredTask_.setValue(std::move(task));
}

void MobileDevicesController::runScheduledRefresh(std::stop_token stop,
                                                  const BackgroundActivityScheduler::CompletionHandler& completion) {
    // The stop is tested after the wait for the main queue, so a cancellation that arrives during
    // that wait is still seen.
    if (!activatedFromWorker() || stop.stop_requested()) {
        logger_.warningLog("Ignoring scheduler fired on invalidated controller.");
        return;
    }
    const auto started = clock_.now();
    logger_.log("Scheduler fired");
    try {
        refreshThroughCoordinator({});
        // A refresh may return normally although a stop was requested meanwhile. Throwing here
        // sends that case down the cancellation path, so it neither subscribes nor reports
        // finished.
        if (stop.stop_requested()) throw CancellationError();
        logger_.log("Finished scheduled refresh in " + WexFoundation::formattedDuration(clock_.now() - started));
        // Reached only after a successful refresh. The call blocks until the subscription is
        // answered, so the activity is reported finished after that; a refused subscription is
        // logged inside and does not change the result.
        subscribeToConnectionEvents(stop);
        completion(BackgroundActivityScheduler::Result::finished);
    } catch (const CancellationError&) {
        logger_.log("Scheduled refresh cancelled");
        completion(BackgroundActivityScheduler::Result::deferred);
    } catch (const std::exception& error) {
        logger_.errorLog("Scheduled refresh failed - " + logDescription(error));
        // A failed refresh still counts as finished; deferred is kept for cancellation.
        completion(BackgroundActivityScheduler::Result::finished);
    }
}

void MobileDevicesController::subscribeToConnectionEvents(std::stop_token stop) {
    // The flag is tested and set in one block on the main queue, so two workers cannot both go on
    // to subscribe. Capturing by reference is possible because this worker waits for the block to
    // end.
    const bool proceed = waitOnMain(mainQueue_, [&] {
        if (requestedSubscribeToDeviceConnectionEvents_) return false;
        requestedSubscribeToDeviceConnectionEvents_ = true;
        return activated_.get() && !stop.stop_requested();
    });
    if (!proceed) return;
    logger_.log("Subscribing to device connection events.");

    std::shared_ptr<PendingSubscription::State> state;
    {
        // This scope drops the worker's own reference before the wait. From then on only the
        // completion's copies keep the object alive, so if the client discards them uncalled, the
        // destructor answers. Were the pointer still held during the wait, that fallback could
        // never run.
        auto pending = std::make_shared<PendingSubscription>();
        state = pending->state();
        client_.value()->subscribeToDeviceEvents(
            [self = shared_from_this()](const std::string& line) {
                // The line is copied into a block for the main queue, where
                // handleConnectionEvent() has to run.
                self->mainQueue_.async([self, line] { self->handleConnectionEvent(line); });
            },
            [pending](std::optional<WexIMD::IMDError> error) { pending->answer(std::move(error)); });
    }
    // The answer may already have come, in which case the loop body is skipped. The loop also
    // covers wake-ups without an answer, since done alone decides.
    WexBase::UnfairUniqueLock lock(state->lock);
    while (!state->done) state->arrived.wait(lock);
    // Copied under the lock, which is then released before the logging and the hop to the main
    // queue.
    const auto error = state->error;
    lock.unlock();

    if (!error) {
        logger_.log("Successfully subscribed to device connection events.");
        return;
    }
    logger_.errorLog("Error subscribing for device connection events - " + logDescription(IMDClientError(*error)));
    // Failed: the next successful scheduled refresh tries again.
    waitOnMain(mainQueue_, [this] { requestedSubscribeToDeviceConnectionEvents_ = false; });
}

// MARK: - Service endpoint, invalidation, snapshot

void MobileDevicesController::getServiceEndpoint(
    std::function<void(std::optional<platform::xpc::XPCEndpoint>, std::optional<WexIMD::IMDError>)> completion) {
    // The completion is posted to the main queue even if the client replies there, so it runs in a
    // later block. The reply holds a copy of the queue and not the controller, so the caller is
    // answered even when the controller has gone.
    client_.value()->getServiceEndpoint(
        [queue = mainQueue_, completion = std::move(completion)](std::optional<platform::xpc::XPCEndpoint> endpoint,
                                                                 std::optional<WexIMD::IMDError> error) {
            queue.async([completion, endpoint = std::move(endpoint), error = std::move(error)] {
                completion(endpoint, error);
            });
        });
}

// Undoes an activation so that activate() can start again with a new client and scheduler.
// Cancelled tasks are not waited for: they may run on for a while and end at their next stop
// check.
void MobileDevicesController::invalidate() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (!activated_.get()) return;
    activated_.set(false);
    logger_.log("Invalidate");
    if (const auto task = schedulerFiredTask_.value()) task->cancel();
    schedulerFiredTask_.setValue(std::nullopt);
    scheduler_.value()->invalidate();
    // Works on a copy, so the map's lock is not held while tasks are cancelled; a task removing
    // its own entry needs the same lock.
    const auto singles = refreshSingleTasks_.value();
    for (const auto& [udid, single] : singles) single.task.cancel();
    refreshSingleTasks_.setValue({});
    // Runs in a later main-queue block, which holds the controller strongly so that the
    // coordinator is still there when its turn comes.
    mainQueue_.async([self = shared_from_this()] { self->refreshTaskCoordinator_->cancelAll(); });
    bleController_->invalidate();
    // Lets the next activation subscribe again, through its own client.
    requestedSubscribeToDeviceConnectionEvents_ = false;
    // The service is shared with other clients: only this connection ends.
    client_.value()->invalidateTerminatingService(false);
}

// Running on the main queue keeps the device map from changing while it is copied; the error
// history comes from the persisted state.
MobileDevicesController::StateSnapshot MobileDevicesController::stateSnapshot() const {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    return {state_->encodedErrorHistoryByUDID(), devices_.get()};
}

} // namespace WexIMDClient
