/*
 * Follows one media-remote origin and works out which of its clients to present, with that
 * client's process, commands and current item. Activation fetches the device info, subscribes to
 * the layer's notifications and runs a first refresh. A refresh lists the clients, elects one,
 * resolves its player path and then asks for the details. Notifications either update the
 * presented state directly or, when they cast doubt on it, schedule a debounced refresh that
 * elects anew. Layer answers and notifications arrive on queue_, while lock_ guards the fields
 * that other threads may also touch.
 */
#include "now-playing/bridge/NowPlayingOriginController.hpp"

#include "now-playing/bridge/NotificationDelivery.hpp"
#include "now-playing/bridge/NowPlayingBuilders.hpp"
#include "now-playing/bridge/ProcessRunning.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/workspace/ProcessExitWatch.hpp"
#include "platform/workspace/Workspace.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

namespace WexNowPlaying {

namespace mr = platform::mediaremote;
using MR = mr::MediaRemote;
using platform::dispatch::DispatchQueue;
using platform::dispatch::Notification;

namespace {

// A local origin displayed as "Studio" gives "NowPlayingOriginController(LOCAL:Studio)". The text
// serves as the log category and as the label of a queue the controller makes itself.
std::string categoryFor(const mr::MROriginRef& origin) {
    return fmt::format("NowPlayingOriginController({}:{})", MR::MROriginIsLocalOrigin(origin) ? "LOCAL" : "REMOTE",
                       MR::MROriginGetDisplayName(origin));
}

// The eight names every origin controller follows.
constexpr std::string_view kObservedNotifications[] = {
    mr::kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification,
    mr::kMRMediaRemoteNowPlayingApplicationDidChangeNotification,
    mr::kMRMediaRemoteOriginNowPlayingApplicationDidChangeNotification,
    mr::kMRMediaRemoteOriginNowPlayingInfoDidChangeNotification,
    mr::kMRDeviceInfoDidChangeNotification,
    mr::kMRMediaRemotePlayerSupportedCommandsDidChangeNotification,
    mr::kMRMediaRemoteApplicationDisplayNameDidChangeNotification,
    mr::kMRMediaRemotePlayerNowPlayingInfoDidChangeNotification,
};

} // namespace

// The clients' playback states as they come in, by index in the list.
struct NowPlayingOriginController::Election {
    // Not changed once the election has started, because states and the winner refer to clients by
    // their position here.
    std::vector<mr::MRNowPlayingClientRef> clients;
    // The layer's own idea of the current client; null when it could not be asked or gave none. It
    // matters only when the client taken by state is not playing.
    mr::MRNowPlayingClientRef systemClient;
    // Holds only the clients that have answered, so the election is complete when its size equals
    // that of clients.
    std::map<std::size_t, std::uint32_t> states;
    // Set by whichever comes first, the last answer or the time-out. Later answers are then
    // dropped and completion is not called a second time.
    bool decided = false;
    // An empty placeholder until the election starts. The real item refers to the election weakly:
    // the election owns the item, so a strong capture would be a cycle.
    platform::dispatch::WorkItem timeout{[] {}};
    // Receives null when no client that answered passed validation.
    std::function<void(mr::MRNowPlayingClientRef)> completion;
};

// Checked against a client's own bundle ID and also against that of its parent app.
const std::set<std::string, std::less<>>& NowPlayingOriginController::bundleIdentifierDenyList() {
    static const std::set<std::string, std::less<>> list{"com.dovez.quicklook.QuickLookUIService",
                                                         "com.dovez.MobileSMS"};
    return list;
}

// Creation takes two steps because weak_from_this() gives nothing until a shared_ptr owns the
// object, so work that may need it has to wait until after the constructor. Only the local origin
// loads the processes observed playing.
std::shared_ptr<NowPlayingOriginController> NowPlayingOriginController::initWithOrigin(
    mr::MROriginRef origin, std::shared_ptr<const NowPlayingBridgeEnvironment> environment) {
    auto controller =
        std::shared_ptr<NowPlayingOriginController>(new NowPlayingOriginController(std::move(origin), std::move(environment)));
    if (controller->localOrigin_) controller->_loadProcessesObservedPlaying();
    return controller;
}

// The later initialisers read the members origin_, localOrigin_ and environment_, since the
// parameters have been moved from by then. These three must therefore stay declared before log_,
// diskLog_ and queue_ in the class. A queue supplied by the environment is used as it is;
// otherwise the controller makes its own.
NowPlayingOriginController::NowPlayingOriginController(mr::MROriginRef origin,
                                                       std::shared_ptr<const NowPlayingBridgeEnvironment> environment)
    : origin_(std::move(origin)),
      localOrigin_(MR::MROriginIsLocalOrigin(origin_)),
      environment_(std::move(environment)),
      log_(WexBase::BuildIdentity::identifier("WexNowPlaying"), categoryFor(origin_)),
      diskLog_(originPrefix(localOrigin_ ? "LOCAL" : MR::MROriginGetDisplayName(origin_))),
      queue_(environment_->queue
                 ? *environment_->queue
                 : DispatchQueue(categoryFor(origin_),
                                 {.qualityOfService = platform::dispatch::QualityOfService::utility,
                                  .clock = const_cast<platform::dispatch::Clock*>(&environment_->clock)})) {}

// Observers, watch and timers are moved into locals that outlive the guard, so they are torn down
// with lock_ released. Tearing them down under the lock would risk a deadlock if that ran or
// waited for code that takes it.
NowPlayingOriginController::~NowPlayingOriginController() {
    std::vector<WexBase::Cancellable> observers;
    std::unique_ptr<platform::workspace::ProcessExitWatch> watch;
    std::optional<platform::dispatch::WorkItem> refresh, check;
    {
        WexBase::UnfairLockGuard guard(lock_);
        observers = std::move(notificationObservers_);
        watch = std::move(processTerminationSource_);
        refresh = std::move(pendingRefresh_.timer);
        check = std::move(pendingSkipBackwardCheck_.timer);
        activeClient_.reset();
    }
    if (refresh) refresh->cancel();
    if (check) check->cancel();
}

std::int32_t NowPlayingOriginController::uniqueIdentifier() const { return MR::MROriginGetUniqueIdentifier(origin_); }

// None until the device-info answer of the activation is in. A failed answer sets it too, with
// device data built from a null device.
std::optional<NowPlayingOriginData> NowPlayingOriginController::originData() const {
    WexBase::UnfairLockGuard guard(lock_);
    return originData_;
}

bool NowPlayingOriginController::isActiveOrigin() const {
    WexBase::UnfairLockGuard guard(lock_);
    return isActiveOrigin_;
}

// Only records the flag; no refresh or update is triggered from here.
void NowPlayingOriginController::setIsActiveOrigin(bool active) {
    WexBase::UnfairLockGuard guard(lock_);
    isActiveOrigin_ = active;
}

// Ends the controller's work: with invalidated_ set, later notifications, refreshes and activation
// return early. A process watch may stay armed, but an exit it reports leads to refresh(), which
// then does nothing.
void NowPlayingOriginController::invalidate() {
    std::vector<WexBase::Cancellable> observers;
    std::optional<platform::dispatch::WorkItem> refresh, check;
    {
        WexBase::UnfairLockGuard guard(lock_);
        invalidated_ = true;
        observers = std::exchange(notificationObservers_, {});
        refresh = std::exchange(pendingRefresh_.timer, std::nullopt);
        check = std::exchange(pendingSkipBackwardCheck_.timer, std::nullopt);
    }
    if (refresh) refresh->cancel();
    if (check) check->cancel();
    // Observers go before the wait below, so that it covers the blocks they had already queued. On
    // queue_ itself the wait is skipped, since a synchronous call onto the current serial queue
    // would deadlock.
    observers.clear();
    // The queue is serial: a block that saw the controller still valid ends before this returns.
    if (!queue_.isCurrent()) queue_.sync([] {});
}

bool NowPlayingOriginController::isActivated() const {
    WexBase::UnfairLockGuard guard(lock_);
    return activated_;
}

void NowPlayingOriginController::setDidUpdateInformation(Callback callback) {
    WexBase::UnfairLockGuard guard(lock_);
    didUpdateInformation_ = std::move(callback);
}

// Reads 0 after a watch was dropped, and also when the presented process has no valid pid or its
// watch could not be started.
std::int32_t NowPlayingOriginController::observedProcessIdentifier() const {
    WexBase::UnfairLockGuard guard(lock_);
    return observedProcessIdentifier_;
}

// False without a layer too, so a true answer also proves that there is one to call.
bool NowPlayingOriginController::has(std::string_view function) const {
    return environment_->mediaRemote && environment_->mediaRemote->hasFunction(function);
}

// Hands out its own reference, so the caller can go on using the client without lock_ even if
// another one becomes active meanwhile.
mr::MRNowPlayingClientRef NowPlayingOriginController::activeClient() const {
    WexBase::UnfairLockGuard guard(lock_);
    return activeClient_;
}

void NowPlayingOriginController::setActiveClient(mr::MRNowPlayingClientRef client) {
    WexBase::UnfairLockGuard guard(lock_);
    activeClient_ = std::move(client);
}

// --- activation

void NowPlayingOriginController::activateWithCompletionHandler(Callback completion) {
    // Without a layer nothing is activated and the completion is not called.
    if (!environment_->mediaRemote) return;
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    remote().MRMediaRemoteGetDeviceInfo(
        origin_, queue_,
        [weak, completion = std::move(completion)](const WexBase::Outcome<mr::MRPairedDeviceRef>& answer) {
            const auto self = weak.lock();
            if (!self) return;
            {
                // The answer arrives later on queue_, and invalidate() may have run in between.
                WexBase::UnfairLockGuard guard(self->lock_);
                if (self->invalidated_) return;
            }
            if (const auto* error = answer.error())
                self->log_.error(fmt::format("MRMediaRemoteGetDeviceInfo error: {}", error->errorDescription()));
            // An error is logged but does not stop the activation; the device is then treated as
            // null.
            const auto* device = answer.value();
            auto deviceData = deviceDataWithPairedDevice(device ? *device : nullptr, self->localOrigin_);
            {
                WexBase::UnfairLockGuard guard(self->lock_);
                self->originData_ = NowPlayingOriginData(self->uniqueIdentifier(), MR::MROriginGetDisplayName(self->origin_),
                                                         self->localOrigin_, std::move(deviceData));
            }
            // The order counts: originData_ is already set, so the completion can read it, and the
            // first refresh has not started, so the host learns of the origin before any
            // information about it.
            if (completion) completion(*self);
            self->_doActivate();
        });
}

// The flag is tested and set under one lock, so of two calls racing here only one subscribes.
void NowPlayingOriginController::_doActivate() {
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (invalidated_) return;
        if (activated_) {
            log_.debug("Already active, ignoring activation request");
            return;
        }
        activated_ = true;
    }
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    auto* center = environment_->center;
    std::vector<WexBase::Cancellable> observers;
    for (const auto name : kObservedNotifications) {
        observers.push_back(observeOnQueue(*center, std::string(name), queue_, weak,
                                           [](NowPlayingOriginController& self, const Notification& notification) {
                                               self._handleOriginNotification(notification);
                                           }));
    }
    {
        // The observers were created without the lock and are stored in one step.
        WexBase::UnfairLockGuard guard(lock_);
        notificationObservers_ = std::move(observers);
    }
    // Refreshing after subscribing leaves no gap: what changed earlier is fetched here, and what
    // changes from now on arrives as a notification. It runs at once, without the delay of
    // refresh().
    _refresh();
}

// --- refresh and election

void NowPlayingOriginController::refresh() {
    // Bursts of calls become one run of _refresh(), so this may be called freely for each doubtful
    // notification.
    _debounceOnMain(&NowPlayingOriginController::pendingRefresh_, environment_->refreshDelay,
                    &NowPlayingOriginController::_refresh);
}

// Runs the given method once no call has come for the length of the delay. A call only moves the
// due time; a timer that fires too early arms itself again. With a delay of 300 ms and calls at 0
// and 200 ms, the timer fires at 300, finds 500 as the due time, waits on and runs at 500.
void NowPlayingOriginController::_debounceOnMain(Debounced NowPlayingOriginController::*slot,
                                                 std::chrono::milliseconds delay, void (NowPlayingOriginController::*run)()) {
    const auto main = platform::dispatch::mainQueue();
    const auto due = main.clock().now() + delay;
    std::optional<platform::dispatch::WorkItem> timer;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (invalidated_) return;
        auto& pending = this->*slot;
        pending.due = due;
        // An armed timer moves on to the new due time when it fires.
        if (pending.timer) return;
        // The slot keeps one handle, for invalidate() to cancel, and the local copy is scheduled
        // once the lock is released.
        timer = pending.timer.emplace(_debouncedRun(slot, run));
    }
    main.asyncAfter(due, *timer);
}

// The item is stored in the controller, so it captures the controller weakly; a strong reference
// would keep both alive for as long as the timer is armed.
platform::dispatch::WorkItem NowPlayingOriginController::_debouncedRun(Debounced NowPlayingOriginController::*slot,
                                                                       void (NowPlayingOriginController::*run)()) {
    return platform::dispatch::WorkItem([weak = weak_from_this(), slot, run] {
        const auto self = weak.lock();
        if (!self) return;
        const auto main = platform::dispatch::mainQueue();
        std::optional<platform::dispatch::WorkItem> fired, again;
        platform::dispatch::Clock::TimePoint due;
        {
            WexBase::UnfairLockGuard guard(self->lock_);
            auto& pending = (*self).*slot;
            // Keeps the running item alive until this block returns and lets it be released
            // outside lock_.
            fired = std::move(pending.timer);
            pending.timer.reset();
            due = pending.due;
            // The slot is emptied and refilled under the same lock, so a concurrent call finds
            // either no timer or the new one and cannot arm a second beside it.
            if (main.clock().now() < due) again = pending.timer.emplace(self->_debouncedRun(slot, run));
        }
        if (again) return main.asyncAfter(due, *again);
        ((*self).*run)();
    });
}

// Walks the whole chain: clients of the origin, election, player path, then process, commands and
// queue item. A failed client list, an election without a winner and an unresolved path each end
// in _notifyNothingPlaying(), so stale information does not stay up.
void NowPlayingOriginController::_refresh() {
    log_.debug("_refresh");
    if (!environment_->mediaRemote) return;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (invalidated_) return;
    }
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    remote().MRMediaRemoteGetNowPlayingClientsForOrigin(
        origin_, queue_, [weak](const WexBase::Outcome<std::vector<mr::MRNowPlayingClientRef>>& answer) {
            const auto self = weak.lock();
            if (!self) return;
            if (const auto* error = answer.error()) {
                self->log_.error(
                    fmt::format("MRMediaRemoteGetNowPlayingClientForOrigin error: {}", error->errorDescription()));
                self->_notifyNothingPlaying();
                return;
            }
            self->_selectClient(*answer.value(), [weak](mr::MRNowPlayingClientRef client) {
                const auto self = weak.lock();
                if (!self) return;
                if (!client) {
                    self->log_.info("Couldn't determine current now playing client");
                    self->_notifyNothingPlaying();
                    return;
                }
                self->log_.debug([&] { return fmt::format("Now playing client: {}", describeClient(client)); });
                // This path names the origin and the client but no player. The layer resolves it
                // into the path that the requests below need.
                auto path = MR::MRNowPlayingPlayerPathCreate(self->origin_, client, std::nullopt);
                self->remote().MRMediaRemoteNowPlayingResolvePlayerPath(
                    path, self->queue_, [weak, client](const WexBase::Outcome<mr::MRPlayerPathRef>& answer) {
                        const auto self = weak.lock();
                        if (!self) return;
                        const auto* error = answer.error();
                        // A successful answer can still hold a null path, so both cases are
                        // tested. The error comes first because the value may be read only without
                        // one.
                        if (error || !*answer.value()) {
                            self->log_.error(fmt::format("Error resolving player path: {}",
                                                         error ? error->errorDescription() : "no path"));
                            self->_notifyNothingPlaying();
                            return;
                        }
                        const auto& resolved = *answer.value();
                        // The process goes first: when it changes, this clears the previous
                        // process's info. Done after the item had arrived, the clearing would
                        // throw away fresh information.
                        self->_updateProcessDataWithRetainedClient(client);
                        self->_updateSupportedCommandsWithPlayerPath(resolved);
                        self->_requestCurrentPlaybackQueueItemWithPlayerPath(resolved);
                    });
            });
        });
}

// Dropping the watch comes before the guard because it takes lock_ itself. Client, info and
// process are then cleared in one locked step, so no reader holding the lock sees a mix of old and
// empty, and the update goes out after the lock is released.
void NowPlayingOriginController::_notifyNothingPlaying() {
    _stopObservingProcess();
    {
        WexBase::UnfairLockGuard guard(lock_);
        activeClient_.reset();
        _setCurrentNowPlayingInfo(std::nullopt);
        currentNowPlayingProcessData_.reset();
    }
    _sendInformationUpdate();
}

// Answers with the client to present, or null. None or one is settled at once, without asking for
// a playback state, so a single paused client is still presented if it passes validation. Two or
// more go through an election that answers later on queue_.
void NowPlayingOriginController::_selectClient(std::optional<std::vector<mr::MRNowPlayingClientRef>> clients,
                                               std::function<void(mr::MRNowPlayingClientRef)> completion) {
    if (!clients) return completion(nullptr);
    if (clients->size() == 1) {
        log_.debug("Found a single now playing client");
        auto client = clients->front();
        return completion(_validateNowPlayingClient(client) ? client : nullptr);
    }
    if (clients->empty()) {
        log_.info("No clients available at the moment");
        return completion(nullptr);
    }
    log_.debug([&] { return fmt::format("Found {} now playing clients, evaluating", clients->size()); });
    auto election = std::make_shared<Election>();
    election->clients = std::move(*clients);
    election->completion = std::move(completion);
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    // Common to both ways in, with and without a system client from the layer. If the controller
    // is gone by then, the completion still gets its answer, a null client.
    auto startElection = [weak, election](mr::MRNowPlayingClientRef systemClient) {
        const auto self = weak.lock();
        if (!self) return election->completion(nullptr);
        election->systemClient = std::move(systemClient);
        // A silent player must not hold the election up: past the time-out
        // it decides on the states that came in.
        election->timeout = platform::dispatch::WorkItem([weak, weakElection = std::weak_ptr(election)] {
            const auto self = weak.lock();
            const auto election = weakElection.lock();
            if (self && election) self->_elect(election);
        });
        // Armed before any state is requested, because an answer may lead to _elect(), which
        // cancels this very item.
        self->queue_.asyncAfter(self->environment_->electionTimeout, election->timeout);
        for (std::size_t index = 0; index < election->clients.size(); ++index) {
            const auto client = election->clients[index];
            self->remote().MRMediaRemoteGetPlaybackStateForClient(
                self->origin_, client, self->queue_, [weak, election, index, client](std::uint32_t state) {
                    const auto self = weak.lock();
                    // The election is read and changed without a lock here, since the answers and
                    // the time-out all run on the serial queue_.
                    if (!self || election->decided) return;
                    // Keyed by position, so a repeated answer from one client overwrites its state
                    // and is not counted twice.
                    election->states[index] = state;
                    // Recorded for a client that reports playing before the decision, whether or
                    // not it wins.
                    if (state == mr::kMRPlaybackStatePlaying) {
                        if (const auto bundle = MR::MRNowPlayingClientGetBundleIdentifier(client))
                            self->_markProcessObservedPlaying(MR::MRNowPlayingClientGetProcessIdentifier(client), *bundle);
                    }
                    // Clients that will fail validation count as answered too; _elect() sorts them
                    // out.
                    if (election->states.size() == election->clients.size()) self->_elect(election);
                });
        }
    };
    if (!has("MRMediaRemoteGetNowPlayingClientForOrigin")) return startElection(nullptr);
    remote().MRMediaRemoteGetNowPlayingClientForOrigin(
        origin_, queue_, [startElection](const WexBase::Outcome<mr::MRNowPlayingClientRef>& answer) {
            // An error counts as having no system client: the election goes ahead without that
            // fallback.
            startElection(answer.value() ? *answer.value() : nullptr);
        });
}

// Takes the first valid client that answered, then lets a lower non-zero state replace it. With
// states 2, 1 and 0 at positions 0, 1 and 2, client 0 is taken with 2, client 1 replaces it
// because 1 is below 2, and client 2 is passed over because its state is 0, so client 1 wins.
void NowPlayingOriginController::_elect(const std::shared_ptr<Election>& election) {
    if (election->decided) return;
    election->decided = true;
    election->timeout.cancel();
    // Visited in list order, so the outcome does not depend on the order the
    // answers came in.
    std::optional<std::size_t> taken;
    std::uint32_t takenState = 0;
    for (const auto& [index, state] : election->states) {
        if (!_validateNowPlayingClient(election->clients[index])) continue;
        // A taken client in state 0 is never replaced: no state is below it.
        if (!taken || (state != 0 && state < takenState)) {
            taken = index;
            takenState = state;
        }
    }
    // Unless the taken client is playing, the layer's own choice goes before it, provided it is in
    // the list and valid. The search covers the whole list, so a client that has not answered in
    // time can still win here. With no taken client there is no fallback, and the result is null.
    if (taken && takenState != mr::kMRPlaybackStatePlaying && has("MRNowPlayingClientEqualToClient") &&
        election->systemClient) {
        for (std::size_t index = 0; index < election->clients.size(); ++index) {
            if (index == *taken) continue;
            const auto& client = election->clients[index];
            if (!remote().MRNowPlayingClientEqualToClient(client, election->systemClient)) continue;
            if (_validateNowPlayingClient(client)) {
                diskLog_.betaLog([&] {
                    return fmt::format("Electing system now playing client {} over {} since no client is playing",
                                       describeClient(election->systemClient),
                                       describeClient(election->clients[*taken]));
                });
                taken = index;
            }
            // Only the first match is tried; if it is invalid, the client taken by state stays.
            break;
        }
    }
    election->completion(taken ? election->clients[*taken] : nullptr);
}

// Remembers the last client that passed, for kValidClientReuse. Failures are not remembered, so an
// invalid client is checked again each time. The check itself runs without lock_, as it may have
// to ask about running processes.
bool NowPlayingOriginController::_validateNotifiedClient(const mr::MRNowPlayingClientRef& client) {
    const auto now = std::chrono::steady_clock::now();
    {
        // Each notification of a change carries the same client, moments
        // apart: one check of its process serves them all.
        WexBase::UnfairLockGuard guard(lock_);
        // The same object is required, not merely an equal client. The null test matters because
        // an expired weak reference locks to null and would otherwise match a null client.
        if (client && lastValidClient_.client.lock() == client && now - lastValidClient_.at < kValidClientReuse)
            return true;
    }
    if (!_validateNowPlayingClient(client)) return false;
    WexBase::UnfairLockGuard guard(lock_);
    // Held weakly, so this memory does not keep a client alive. The time is that from before the
    // check, so a slow check shortens the reuse.
    lastValidClient_ = {.client = client, .at = now};
    return true;
}

// A client needs a bundle ID, a display name and a running process, and neither it nor its parent
// may be deny-listed. If it names a parent app, that must be running too. Process look-ups come
// after the plain comparisons on the same bundle ID.
bool NowPlayingOriginController::_validateNowPlayingClient(const mr::MRNowPlayingClientRef& client) const {
    const auto& denied = bundleIdentifierDenyList();
    const auto bundle = MR::MRNowPlayingClientGetBundleIdentifier(client);
    if (!bundle) {
        log_.notice(fmt::format("Ignoring now playing client without a bundle ID: {}", describeClient(client)));
        return false;
    }
    if (denied.contains(*bundle)) {
        log_.notice(fmt::format("Ignoring deny-listed now playing client: {}", describeClient(client)));
        return false;
    }
    if (!MR::MRNowPlayingClientGetDisplayName(client)) {
        log_.notice(fmt::format("Ignoring now playing client without a display name: {}", describeClient(client)));
        return false;
    }
    if (const auto parent = MR::MRNowPlayingClientGetParentAppBundleIdentifier(client)) {
        if (denied.contains(*parent)) {
            log_.notice(fmt::format("Ignoring now playing client because its parent is deny-listed: {} (parent: {})",
                                    describeClient(client), *parent));
            return false;
        }
        // The client gives only the parent's bundle ID, so -1 skips the pid test and the workspace
        // decides.
        if (!isProcessRunningWithBundleIdentifier(*parent, -1)) {
            const auto line = fmt::format(
                "Ignoring now playing client because its parent couldn't be verified as a running process: {} (parent: {})",
                describeClient(client), *parent);
            log_.notice(line);
            diskLog_.betaLog(line);
            return false;
        }
    }
    if (!isProcessRunningWithBundleIdentifier(*bundle, MR::MRNowPlayingClientGetProcessIdentifier(client))) {
        const auto line = fmt::format(
            "Ignoring now playing client because it couldn't be verified as a running process: {}", describeClient(client));
        log_.notice(line);
        diskLog_.betaLog(line);
        return false;
    }
    return true;
}

// A live pid settles the matter without a look at the bundle ID. With a missing or dead pid, one
// application of that bundle that has not terminated is enough, so one running beside one
// terminated gives true. Without a workspace the answer is then false. The environment's switch
// turns the whole check off.
bool NowPlayingOriginController::isProcessRunningWithBundleIdentifier(const std::string& bundleIdentifier,
                                                                      std::int32_t processIdentifier) const {
    if (!environment_->shouldCheckProcessRunningState) return true;
    if (processIdentifier > 0 && isProcessRunning(processIdentifier)) return true;
    if (!environment_->workspace) return false;
    const auto running = environment_->workspace->runningApplications(bundleIdentifier);
    return std::any_of(running.begin(), running.end(), [](const auto& app) { return !app.isTerminated; });
}

// Returns true when the presented process was replaced, which tells the caller to fetch its
// commands as well. Equal process data returns false and leaves the stored client, info and state
// alone.
bool NowPlayingOriginController::_updateProcessDataWithRetainedClient(const mr::MRNowPlayingClientRef& client) {
    auto process = processDataWithClient(client);
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (currentNowPlayingProcessData_ && currentNowPlayingProcessData_->isEqualToProcessData(process ? &*process : nullptr))
            return false;
        activeClient_ = client;
        // Info and state of the previous process must not appear under the new one.
        if (currentNowPlayingProcessData_) {
            _setCurrentNowPlayingInfo(std::nullopt);
            currentPlaybackState_ = 0;
        }
        currentNowPlayingProcessData_ = process;
    }
    diskLog_.betaLog([&] { return fmt::format("Now playing process is now {}", describeProcess(process)); });
    // Both calls take lock_ themselves, so they have to come after the block above.
    if (process) _observeTerminationOfProcess(*process);
    else _stopObservingProcess();
    return true;
}

// --- notifications

bool NowPlayingOriginController::_isActiveClient(const mr::MRNowPlayingClientRef& client) const {
    // Equality is decided by the layer, as two references may stand for the same client. Without
    // that function no client counts as active.
    if (!has("MRNowPlayingClientEqualToClient")) return false;
    const auto active = activeClient();
    return active && client && remote().MRNowPlayingClientEqualToClient(active, client);
}

// Wider than _isActiveClient(): a client of the presented process counts as well, even if the
// layer does not call it equal to the active one.
bool NowPlayingOriginController::_isCurrentlySurfaced(const mr::MRNowPlayingClientRef& client) const {
    if (_isActiveClient(client)) return true;
    const auto pid = MR::MRNowPlayingClientGetProcessIdentifier(client);
    WexBase::UnfairLockGuard guard(lock_);
    // The pid must be positive, or two processes with an unknown pid of 0 would pass for the same
    // one.
    return currentNowPlayingProcessData_ && pid > 0 && pid == currentNowPlayingProcessData_->pid;
}

// A notification passes several gates in turn: the controller is still valid, the origin is this
// one, a client is named, and that client is valid. What gets through either asks for a refresh or
// updates the presented state from the active player path.
void NowPlayingOriginController::_handleOriginNotification(const Notification& notification) {
    {
        // An invalidation may have come between the post and this turn on the queue.
        WexBase::UnfairLockGuard guard(lock_);
        if (invalidated_) return;
    }
    const auto* info = mr::userInfoOf(notification.object);
    if (!info) return;
    const auto* origin = userInfoValue<mr::MROriginRef>(*info, mr::kMRMediaRemoteOriginUserInfoKey);
    // Observers are registered by name alone, so this handler must turn away the notifications of
    // other origins.
    if (!origin || !*origin || !MR::MROriginEqualToOrigin(*origin, origin_)) return;
    const std::string_view name = notification.name;
    log_.debug([&] { return fmt::format("🚨 Received notification: {}", name); });
    const auto* clientValue = userInfoValue<mr::MRNowPlayingClientRef>(*info, mr::kMRNowPlayingClientUserInfoKey);
    // An absent client and a null one are treated alike: the session is cleared at once, without
    // an election.
    if (!clientValue || !*clientValue) {
        log_.notice(fmt::format("No client in notification, probably means there's nothing playing right now: {}", name));
        _notifyNothingPlaying();
        return;
    }
    const auto client = *clientValue;
    if (!_validateNotifiedClient(client)) {
        log_.notice(fmt::format("{} has invalid client: {}", name, describeClient(client)));
        // An invalid client matters only if it is the one being presented, as another must then be
        // elected. From any other client the notification is dropped and the session stays as it
        // is.
        if (_isCurrentlySurfaced(client)) {
            diskLog_.log(fmt::format(
                "Current now playing client is no longer valid, refreshing origin. Notification: {}. Client: {}", name,
                describeClient(client)));
            refresh();
        } else {
            diskLog_.betaLog(
                [&] { return fmt::format("Ignoring {} from invalid client: {}", name, describeClient(client)); });
        }
        return;
    }
    const bool isActive = _isActiveClient(client);
    if (name == mr::kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification) {
        const auto* stateValue = userInfoValue<std::int64_t>(*info, mr::kMRMediaRemotePlaybackStateUserInfoKey);
        const auto state = static_cast<std::uint32_t>(stateValue ? *stateValue : 0);
        // Noted before looking at whether the client is active, so playing in the background is
        // remembered too.
        if (state == mr::kMRPlaybackStatePlaying) {
            if (const auto bundle = MR::MRNowPlayingClientGetBundleIdentifier(client))
                _markProcessObservedPlaying(MR::MRNowPlayingClientGetProcessIdentifier(client), *bundle);
        }
        if (isActive) {
            log_.debug("⏯️ Handling playback state notification");
            // Once the active client is no longer playing, another may have a better claim, so the
            // election decides. A playing state goes on to the update below.
            if (state != mr::kMRPlaybackStatePlaying) {
                log_.debug([&] {
                    return fmt::format("⏯️ Received playback state {} for client {}, refreshing origin", state,
                                       describeClient(client));
                });
                refresh();
                return;
            }
        }
    }
    const auto* activePath = userInfoValue<mr::MRPlayerPathRef>(*info, mr::kMROriginActiveNowPlayingPlayerPathUserInfoKey);
    // Concerns a single player of the active client. Nothing is done here if it is the origin's
    // active player; a different player leads to a refresh. For a client that is not active, the
    // notification goes on to the steps below.
    if (name == mr::kMRMediaRemotePlayerNowPlayingInfoDidChangeNotification && isActive) {
        const auto* notificationPath = userInfoValue<mr::MRPlayerPathRef>(*info, mr::kMRNowPlayingPlayerPathUserInfoKey);
        if (!has("MRNowPlayingPlayerPathEqualToPlayerPath")) return;
        // A path missing on either side counts as different and so leads to the refresh.
        const bool equal = activePath && notificationPath && *activePath && *notificationPath &&
                           remote().MRNowPlayingPlayerPathEqualToPlayerPath(*activePath, *notificationPath);
        if (equal) return;
        log_.debug("🥷 Handling non-active player now playing info change notification");
        refresh();
        return;
    }
    // The commands and the item are both fetched by this path, so nothing below can work without
    // it.
    if (!activePath || !*activePath) {
        log_.error(fmt::format("🥷 No player path in notification: {}", name));
        return;
    }
    // This may be a different client from the one notified. Null means that a refresh has already
    // been scheduled.
    const auto surfaced = _clientToSurfaceForActivePlayerPath(*activePath, client, name);
    if (!surfaced) return;
    if (name == mr::kMRMediaRemotePlayerSupportedCommandsDidChangeNotification) {
        _updateSupportedCommandsWithPlayerPath(*activePath);
    } else {
        // A newly surfaced process brings its own commands, which the layer
        // need not announce: without this the previous one's would stay.
        if (_updateProcessDataWithRetainedClient(surfaced)) _updateSupportedCommandsWithPlayerPath(*activePath);
        // The layer is asked for the item only when the one carried by the notification could not
        // be applied.
        if (!_applyCarriedItem(*info, *activePath)) _requestCurrentPlaybackQueueItemWithPlayerPath(*activePath);
    }
}

// The active player path outranks the client named in the notification. If the notification is
// about A but the path belongs to a valid B, B is returned; if B is invalid, a refresh is
// scheduled and null returned. A path without a client, or a layer lacking these functions, leaves
// the notified client.
mr::MRNowPlayingClientRef NowPlayingOriginController::_clientToSurfaceForActivePlayerPath(
    const mr::MRPlayerPathRef& path, const mr::MRNowPlayingClientRef& client, std::string_view name) {
    if (!has("MRNowPlayingPlayerPathGetClient") || !has("MRNowPlayingClientEqualToClient")) return client;
    const auto pathClient = remote().MRNowPlayingPlayerPathGetClient(path);
    if (!pathClient || remote().MRNowPlayingClientEqualToClient(pathClient, client)) return client;
    if (_validateNowPlayingClient(pathClient)) {
        diskLog_.betaLog([&] {
            return fmt::format("{} is about {}, but the active player path belongs to {}, surfacing the latter", name,
                               describeClient(client), describeClient(pathClient));
        });
        return pathClient;
    }
    diskLog_.log(fmt::format("{} is about {}, but the active player path belongs to invalid client {}, refreshing origin",
                             name, describeClient(client), describeClient(pathClient)));
    refresh();
    return nullptr;
}

// --- process watch

void NowPlayingOriginController::_observeTerminationOfProcess(const NowPlayingProcessData& process) {
    // The old watch goes first, so the previous process is no longer followed even if no new watch
    // can be started below.
    _stopObservingProcess();
    if (process.pid < 1) {
        diskLog_.betaLog([&] {
            return fmt::format("Can't observe termination of process without a valid pid: {}", process.description());
        });
        return;
    }
    const auto pid = process.pid;
    // Read before arming and used only for the log line at the end; the watch itself covers an
    // early exit.
    const bool runningNow = isProcessRunning(pid);
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    std::string failure;
    // The watch reports an exit that happened before it was armed at once.
    auto watch = platform::workspace::ProcessExitWatch::start(
        pid, queue_, [weak, pid] {
            if (const auto self = weak.lock()) self->_processExited(pid);
        },
        &failure);
    if (!watch) {
        diskLog_.errorLog(fmt::format("Failed to create termination observer for process {}", process.description()));
        return;
    }
    {
        // This method and the exit handler both run on the serial queue_, so even an exit reported
        // at once is handled after these two are stored. Otherwise _processExited() would find
        // another pid and ignore the exit.
        WexBase::UnfairLockGuard guard(lock_);
        processTerminationSource_ = std::move(watch);
        observedProcessIdentifier_ = pid;
    }
    if (!runningNow)
        diskLog_.log(fmt::format("Process {} exited before its termination observer was armed", process.description()));
}

void NowPlayingOriginController::_stopObservingProcess() {
    // Declared before the guard because locals are destroyed in reverse order: the lock is
    // released first, then the watch goes. Swapping the two lines would tear it down under lock_.
    std::unique_ptr<platform::workspace::ProcessExitWatch> watch;
    WexBase::UnfairLockGuard guard(lock_);
    watch = std::move(processTerminationSource_);
    // Watched pids are at least 1, so with 0 here a late exit report from the old watch matches
    // nothing.
    observedProcessIdentifier_ = 0;
}

// A report from a watch that has since been replaced can still be queued, hence the comparison of
// pids. An exit that does match schedules a refresh instead of clearing the session, since another
// client may take over; the old information stays until that refresh has its answer.
void NowPlayingOriginController::_processExited(std::int32_t processIdentifier) {
    std::optional<NowPlayingProcessData> current;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (processIdentifier != observedProcessIdentifier_) return;
        current = currentNowPlayingProcessData_;
    }
    _stopObservingProcess();
    diskLog_.log(fmt::format("Now playing process {} terminated, refreshing origin", describeProcess(current)));
    refresh();
}

} // namespace WexNowPlaying
