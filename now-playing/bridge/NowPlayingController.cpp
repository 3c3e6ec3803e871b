/*
 * Keeps one origin controller for each origin the media-remote layer lists, and passes their
 * information, the active origin and playback states on to the host's callbacks. Activation
 * installs the observers, switches the layer's notifications on and fetches the origins; a later
 * origin change runs the same fetch, which brings the map up to date and then asks for the active
 * origin. The shared state sits in Impl behind one lock, and a callback is copied under that lock
 * but called after its release. Asynchronous work holds Impl weakly, so it lapses once the
 * controller has gone. Commands go to the origin's controller, while music playback requests go
 * straight to the layer once the music application runs.
 */
#include "now-playing/bridge/NowPlayingController.hpp"

#include "now-playing/bridge/NotificationDelivery.hpp"
#include "now-playing/bridge/NowPlayingBuilders.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/MprisMediaRemote.hpp"
#include "platform/workspace/DesktopWorkspace.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace WexNowPlaying {

namespace mr = platform::mediaremote;
using MR = mr::MediaRemote;
using platform::dispatch::Notification;

namespace {

template <class Names>
bool contains(const Names& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every known function, except those tested before each use and the system
// playback-queue set, which has its own check.
bool checkMediaRemoteWeakLink(const mr::MediaRemote& remote) {
    return std::all_of(mr::kMediaRemoteFunctions.begin(), mr::kMediaRemoteFunctions.end(), [&](std::string_view name) {
        // Names on either list pass without asking the layer, so a layer that lacks an optional
        // function still counts as supported. One other missing name fails the whole check, and
        // activate() then refuses.
        return contains(mr::kMediaRemoteOptionalFunctions, name) ||
               contains(mr::kMediaRemoteSystemPlaybackQueueFunctions, name) || remote.hasFunction(name);
    });
}

// Kept apart from the check above so that a layer without these functions can still report what
// plays. Only performPlaybackRequest() depends on this answer.
bool checkMediaRemoteSystemPlaybackQueueWeakLink(const mr::MediaRemote& remote) {
    return std::all_of(mr::kMediaRemoteSystemPlaybackQueueFunctions.begin(),
                       mr::kMediaRemoteSystemPlaybackQueueFunctions.end(),
                       [&](std::string_view name) { return remote.hasFunction(name); });
}

constexpr std::string_view kMusicBundleIdentifier = "com.dovez.Music";
// The wait between the answer to the launch request and the completion that lets playback start.
constexpr auto kMusicLaunchSettleDelay = std::chrono::milliseconds(300);

} // namespace

// Turns an unavailable backend into null, which the controller accepts as having no layer: both
// support checks are then skipped and activate() refuses. Other exceptions pass through to the
// caller.
std::unique_ptr<mr::MediaRemote> makeMprisMediaRemote() {
    try {
        return std::make_unique<mr::MprisMediaRemote>();
    } catch (const mr::MediaRemoteUnavailable&) {
        return nullptr;
    }
}

// The domain of errors from music playback requests. A command for an unknown origin fails in
// kNowPlayingControllerErrorDomain instead.
std::string nowPlayingMusicErrorDomain() { return WexBase::BuildIdentity::identifier("WexNowPlaying"); }

// The state lives apart from the controller, in a shared pointer, so that queued work and layer
// answers can hold it weakly and find out whether it still exists. The methods call
// weak_from_this(), so an Impl has to be made with std::make_shared.
struct NowPlayingController::Impl : std::enable_shared_from_this<Impl> {
    // The environment must already hold a queue, since it is dereferenced here. The initialiser
    // reads this->environment because the parameter of the same name has been moved from, and it
    // relies on the member environment being declared before queue.
    explicit Impl(std::shared_ptr<NowPlayingBridgeEnvironment> environment, bool dovezMusicSupported)
        : environment(std::move(environment)),
          dovezMusicSupported(dovezMusicSupported),
          queue(*this->environment->queue) {}

    const std::shared_ptr<NowPlayingBridgeEnvironment> environment;
    const bool dovezMusicSupported;
    const platform::log::Logger log{WexBase::BuildIdentity::identifier("WexNowPlaying"), "NowPlayingController"};
    const platform::dispatch::DispatchQueue queue;

    // Not held while a host callback runs, so a callback may call back into the controller, for
    // example isActivated(), without meeting a lock its own thread holds.
    mutable WexBase::UnfairLock lock;
    bool activated WEX_GUARDED_BY(lock) = false;
    // Set when the controller ends: a notification on its way is dropped.
    bool ended WEX_GUARDED_BY(lock) = false;
    // Keyed by the origin's unique identifier. Entries come and go only in
    // _registerAvailableOrigins(), until the destructor takes the whole map.
    std::map<std::int32_t, std::shared_ptr<NowPlayingOriginController>> originControllers WEX_GUARDED_BY(lock);
    std::vector<WexBase::Cancellable> notificationObservers WEX_GUARDED_BY(lock);
    AvailableOriginsChanged availableOriginsChanged WEX_GUARDED_BY(lock);
    OriginNowPlayingInfoChanged originNowPlayingInfoChanged WEX_GUARDED_BY(lock);
    ActiveOriginChanged activeOriginChanged WEX_GUARDED_BY(lock);
    PlaybackStateChanged playbackStateChanged WEX_GUARDED_BY(lock);

    // Dereferences without a test. Without a layer both support flags stay false, so activate()
    // and performPlaybackRequest() turn back before anything here needs it.
    MR& remote() const { return *environment->mediaRemote; }

    // Ids wider than an origin's 32 bits name no origin.
    std::shared_ptr<NowPlayingOriginController> controllerFor(std::int64_t originID) const {
        // Without this test the cast below would fold a wide id onto a real origin: 4294967297
        // would become 1.
        if (originID < INT32_MIN || originID > INT32_MAX) return nullptr;
        WexBase::UnfairLockGuard guard(lock);
        const auto found = originControllers.find(static_cast<std::int32_t>(originID));
        // The shared pointer keeps the controller alive for the caller even if its origin is
        // removed right after the lock is released.
        return found == originControllers.end() ? nullptr : found->second;
    }

    // Asks for the origins and, in the answer on the queue, registers them before asking for the
    // active one. That order matters: the active origin is looked up in the map that registration
    // fills.
    void fetchOrigins() {
        std::weak_ptr<Impl> weak = weak_from_this();
        remote().MRMediaRemoteGetAvailableOrigins(queue, [weak](std::vector<mr::MROriginRef> origins) {
            const auto self = weak.lock();
            if (!self) return;
            self->_registerAvailableOrigins(origins);
            self->_fetchActiveOrigin();
        });
    }

    // Brings the map in line with the list: unknown origins get a controller, known ones keep
    // theirs with its state, and those no longer listed are dropped. With 1 and 2 in the map and a
    // list of 2 and 3, it adds 3, keeps 2 and removes 1.
    void _registerAvailableOrigins(const std::vector<mr::MROriginRef>& origins) {
        log.debug([&] { return fmt::format("Registering available origins with {} origin(s)", origins.size()); });
        std::set<std::int32_t> seen;
        std::vector<std::shared_ptr<NowPlayingOriginController>> added;
        // Declared outside the locked block so that the removed controllers are let go of after
        // the lock is released, not under it.
        std::vector<std::shared_ptr<NowPlayingOriginController>> stale;
        {
            WexBase::UnfairLockGuard guard(lock);
            for (const auto& origin : origins) {
                if (!origin) continue;
                const auto key = MR::MROriginGetUniqueIdentifier(origin);
                seen.insert(key);
                // This also covers an origin listed twice: the second entry finds the controller
                // made for the first.
                if (originControllers.contains(key)) continue;
                auto controller = _configuredControllerForOrigin(origin);
                originControllers.emplace(key, controller);
                added.push_back(std::move(controller));
            }
            for (auto it = originControllers.begin(); it != originControllers.end();) {
                if (seen.contains(it->first)) {
                    ++it;
                    continue;
                }
                // The pointer is moved out before the erase, which destroys the map's entry and
                // returns the next position.
                stale.push_back(std::move(it->second));
                it = originControllers.erase(it);
            }
        }
        // Removal is not reported: the host learns of origins only as they come.
        if (!stale.empty()) log.debug([&] { return fmt::format("Removing {} unavailable origin(s)", stale.size()); });
        std::weak_ptr<Impl> weak = weak_from_this();
        // Activation has to wait until the block above has released the lock, because the
        // completion handler takes the lock itself.
        for (const auto& controller : added) {
            controller->activateWithCompletionHandler([weak](NowPlayingOriginController& activated) {
                const auto self = weak.lock();
                if (!self) return;
                AvailableOriginsChanged callback;
                {
                    WexBase::UnfairLockGuard guard(self->lock);
                    callback = self->availableOriginsChanged;
                }
                const auto data = activated.originData();
                // Each new origin is reported by itself, as a list of one, once its controller is
                // activated and has origin data. The host gathers the full set from these calls.
                if (callback && data) callback({*data});
            });
        }
    }

    // Called with the lock held, so it must not take the lock. The update handler is in place
    // before the controller is activated, so the first update already reaches it.
    std::shared_ptr<NowPlayingOriginController> _configuredControllerForOrigin(const mr::MROriginRef& origin) {
        auto controller = NowPlayingOriginController::initWithOrigin(origin, environment);
        std::weak_ptr<Impl> weak = weak_from_this();
        // The handler holds Impl weakly because Impl's map owns the controller; a strong reference
        // would form a cycle and keep both alive.
        controller->setDidUpdateInformation([weak](NowPlayingOriginController& updated) {
            if (const auto self = weak.lock()) self->_handleNowPlayingInfo(updated);
        });
        return controller;
    }

    void _fetchActiveOrigin() {
        std::weak_ptr<Impl> weak = weak_from_this();
        remote().MRMediaRemoteGetActiveOrigin(queue, [weak](bool answered, mr::MROriginRef origin) {
            const auto self = weak.lock();
            if (!self) return;
            // No answer is an error, while an answer without an origin is an ordinary state in
            // which nothing is active. The host is told of neither.
            if (!answered) return self->log.error("Error fetching active origin");
            if (!origin) return self->log.debug("No active origin");
            const auto key = MR::MROriginGetUniqueIdentifier(origin);
            self->log.debug(
                [&] { return fmt::format("Active origin: #{} ({})", key, MR::MROriginGetDisplayName(origin)); });
            const auto controller = self->controllerFor(key);
            if (!controller) return self->log.error("Couldn't find controller corresponding to active origin");
            // Never cleared: each origin is reported active at most once in its
            // controller's life, even when another origin was active between.
            if (controller->isActiveOrigin()) return;
            // Set whether or not a callback is registered, so the host has to register its
            // callback before activate() to be sure of hearing about this origin.
            controller->setIsActiveOrigin(true);
            self->log.debug("Active origin updated");
            ActiveOriginChanged callback;
            {
                WexBase::UnfairLockGuard guard(self->lock);
                callback = self->activeOriginChanged;
            }
            if (callback) callback(key);
        });
    }

    // Reached from an origin controller's own update and from
    // pushCurrentStateForAllRegisteredOrigins(). An origin without origin data yet is passed over,
    // since the host could not tell whose information it was getting.
    void _handleNowPlayingInfo(NowPlayingOriginController& controller) {
        const auto origin = controller.originData();
        if (!origin) return;
        OriginNowPlayingInfoChanged callback;
        {
            WexBase::UnfairLockGuard guard(lock);
            callback = originNowPlayingInfoChanged;
        }
        if (!callback) return;
        callback(*origin, controller.presentedNowPlayingInfo(), controller.presentedProcessData(),
                 controller.presentedSupportedCommandsData());
    }

    void _handlePlaybackStateDidChangeNotification(const Notification& notification) {
        {
            // The controller may have ended between the post and this turn on the queue.
            WexBase::UnfairLockGuard guard(lock);
            if (ended) return;
        }
        const auto* info = mr::userInfoOf(notification.object);
        if (!info) return log.debug("Playback state change notification has no user info.");
        const auto* originRef = userInfoValue<mr::MROriginRef>(*info, mr::kMRMediaRemoteOriginUserInfoKey);
        // The pointer is null when the key is missing or holds another type; the second test
        // catches a handle that is present but null.
        if (!originRef || !*originRef) return log.debug("Playback state change notification has no origin.");
        const auto* stateValue = userInfoValue<std::int64_t>(*info, mr::kMRMediaRemotePlaybackStateUserInfoKey);
        if (!stateValue) return log.debug("Playback state change notification has no state.");
        PlaybackStateChanged callback;
        {
            WexBase::UnfairLockGuard guard(lock);
            callback = playbackStateChanged;
        }
        if (!callback) return log.fault("Playback state change handler not registered.");
        // The state goes to the host as the layer gave it, narrowed to 32 bits, and without asking
        // whether the origin has a controller in the map.
        callback(MR::MROriginGetUniqueIdentifier(*originRef), static_cast<std::uint32_t>(*stateValue));
    }

    // Creates a queue of the given kind, lets fill add what that kind needs, hands it to the layer
    // and destroys it. Since fill runs before this returns, callers may capture their locals in it
    // by reference. The completion gets no value on success and an error otherwise.
    void startMusicPlayback(std::int64_t kind, const std::function<void(const mr::MRSystemAppPlaybackQueueRef&)>& fill,
                            const ErrorCompletion& completion) {
        auto playbackQueue = remote().MRSystemAppPlaybackQueueCreate(kind);
        if (!playbackQueue) {
            log.fault("Failed to create system app playback queue");
            // This failure is reported at once, on the calling thread; the layer's own answer
            // arrives later on the controller's queue.
            if (completion) completion(WexBase::DomainError(nowPlayingMusicErrorDomain(), -1, ""));
            return;
        }
        MR::MRSystemAppPlaybackQueueSetReplaceIntent(playbackQueue, true);
        MR::MRSystemAppPlaybackQueueSetIsRequestingImmediatePlayback(playbackQueue, true);
        fill(playbackQueue);
        std::weak_ptr<Impl> weak = weak_from_this();
        // The completion is captured by copy and called even if Impl has gone by the time the
        // answer comes; only the log line needs Impl.
        remote().MRMediaRemoteSetSystemAppPlaybackQueue(
            playbackQueue, queue, [weak, completion](const WexBase::Outcome<void>& answer) {
                // 0 for success, else the layer's code, which the music error keeps.
                const auto* error = answer.error();
                const std::int64_t code = error ? error->code() : 0;
                if (const auto self = weak.lock())
                    self->log.debug(
                        [&] { return fmt::format("MRMediaRemoteSetSystemAppPlaybackQueue response code: {}", code); });
                if (!completion) return;
                if (!error) return completion(std::nullopt);
                completion(WexBase::DomainError(nowPlayingMusicErrorDomain(), code, ""));
            });
        // Released as soon as the request is handed over. The answer handler above does not touch
        // the playback queue, so it may run later.
        MR::MRSystemAppPlaybackQueueDestroy(playbackQueue);
    }
};

NowPlayingController::NowPlayingController(Options options) {
    auto environment = std::make_shared<NowPlayingBridgeEnvironment>(NowPlayingBridgeEnvironment{
        .mediaRemote = std::move(options.mediaRemote),
        .center = options.center ? options.center : &platform::dispatch::NotificationCenter::defaultCenter(),
        .defaults = options.defaults ? options.defaults : &platform::defaults::Defaults::standard(),
        .workspace = std::move(options.workspace),
        .clock = options.clock ? *options.clock : platform::dispatch::Clock::steady(),
        .queue = std::nullopt,
    });
    // Made only now because the queue's options point at the clock inside the environment, which
    // must already be at its final address. Moving the shared pointer later does not move the
    // environment itself.
    environment->queue.emplace("NowPlayingController", platform::dispatch::QueueOptions{.clock = &environment->clock});
    bool dovezMusicSupported = false;
    if (environment->mediaRemote) {
        environment->isSupported = checkMediaRemoteWeakLink(*environment->mediaRemote);
        dovezMusicSupported = checkMediaRemoteSystemPlaybackQueueWeakLink(*environment->mediaRemote);
    }
    // The fallback workspace shares the layer and the centre settled above, so it has to be built
    // after them.
    if (!environment->workspace)
        environment->workspace = std::make_shared<platform::workspace::DesktopWorkspace>(
            platform::workspace::DesktopWorkspace::Options{.mediaRemote = environment->mediaRemote,
                                                           .center = environment->center});
    // Both switches are stored in the negative: an absent key or false keeps the check on, and
    // true turns it off. They are read once here, so a later change in the defaults takes effect
    // only in a new controller.
    environment->shouldCheckProcessRunningState =
        !environment->defaults->boolForKey(kWNPDisableCheckProcessRunningState).value_or(false);
    environment->shouldSuppressSessionsThatNeverPlayed =
        !environment->defaults->boolForKey(kWNPSurfaceSessionsThatNeverPlayed).value_or(false);
    impl_ = std::make_shared<Impl>(std::move(environment), dovezMusicSupported);
}

// Marks the state as ended and empties it under the lock, then stops the sources of new work, and
// waits for the queue last. Waiting earlier would leave room for an observer to queue more work
// behind the wait.
NowPlayingController::~NowPlayingController() {
    std::vector<WexBase::Cancellable> observers;
    std::map<std::int32_t, std::shared_ptr<NowPlayingOriginController>> controllers;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        impl_->ended = true;
        // Moved out so that cancelling the observers and invalidating the controllers happen
        // without the lock, which work still running on the queue may need.
        observers = std::move(impl_->notificationObservers);
        controllers = std::move(impl_->originControllers);
    }
    // Work still running on the queues may use what the options point to (the centre, the
    // defaults): wait for it, so the owner may destroy them once this returns.
    observers.clear();
    for (const auto& [id, controller] : controllers) controller->invalidate();
    // An empty block run synchronously returns once the work queued before it is done. On the
    // queue itself that would wait for the very work that is calling, so it is skipped there.
    if (!impl_->queue.isCurrent()) impl_->queue.sync([] {});
}

bool NowPlayingController::isSupported() const { return impl_->environment->isSupported; }

bool NowPlayingController::isDovezMusicSupported() const { return impl_->dovezMusicSupported; }

// May be called at any time, also to replace a callback. Work that copied the old one just before
// can still call it once after this returns. The same holds for the three setters below.
void NowPlayingController::setAvailableOriginsChanged(AvailableOriginsChanged callback) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->availableOriginsChanged = std::move(callback);
}

void NowPlayingController::setOriginNowPlayingInfoChanged(OriginNowPlayingInfoChanged callback) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->originNowPlayingInfoChanged = std::move(callback);
}

void NowPlayingController::setActiveOriginChanged(ActiveOriginChanged callback) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->activeOriginChanged = std::move(callback);
}

// Set this before activate(): a state change that finds no callback is logged as a fault, while
// the other callbacks may stay empty without notice.
void NowPlayingController::setPlaybackStateChanged(PlaybackStateChanged callback) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->playbackStateChanged = std::move(callback);
}

// Once true it stays true, as nothing takes an activation back.
bool NowPlayingController::isActivated() const {
    WexBase::UnfairLockGuard guard(impl_->lock);
    return impl_->activated;
}

// Installs the observers, then asks the layer for notifications, then fetches the origins.
// Observing first means that no notification arrives without a listener, and the fetch covers
// origins that were there before.
void NowPlayingController::activate() {
    auto& impl = *impl_;
    impl.log.debug("activate");
    {
        // Test and set happen under one hold of the lock, so of two threads calling at once only
        // one goes on. An unsupported system returns before the flag is set, so isActivated()
        // stays false.
        WexBase::UnfairLockGuard guard(impl.lock);
        if (impl.activated) return impl.log.debug("Already active, ignoring activation request");
        if (!impl.environment->isSupported) return impl.log.fault("NowPlayingController is not supported on this system");
        impl.activated = true;
    }
    std::weak_ptr<Impl> weak = impl_;
    auto* center = impl.environment->center;
    std::vector<WexBase::Cancellable> observers;
    for (const auto name : {mr::kMRMediaRemoteAvailableOriginsDidChangeNotification,
                            mr::kMRMediaRemoteActiveOriginDidChangeNotification}) {
        // Either notification triggers the full fetch of the origins and the active one, so an
        // origin that becomes active is registered before it is looked up.
        observers.push_back(center->addObserver(std::string(name), nullptr, impl.queue, [weak](const Notification&) {
            if (const auto self = weak.lock()) self->fetchOrigins();
        }));
    }
    // Handled as the origin controllers handle the layer's notifications, in
    // the queue they share, on the posting thread when it is idle.
    observers.push_back(observeOnQueue(
        *center, std::string(mr::kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification),
        impl.queue, weak,
        [](Impl& self, const Notification& notification) { self._handlePlaybackStateDidChangeNotification(notification); }));
    {
        WexBase::UnfairLockGuard guard(impl.lock);
        impl.notificationObservers = std::move(observers);
    }
    auto& remote = impl.remote();
    remote.MRMediaRemoteSetWantsOriginChangeNotifications(true);
    remote.MRMediaRemoteSetWantsNowPlayingNotifications(true);
    remote.MRMediaRemoteSetWantsRouteChangeNotifications(true);
    remote.MRMediaRemoteSetWantsVolumeControlNotifications(true);
    remote.MRMediaRemoteSetWantsSupportedCommandsChangedNotifications(true);
    impl.fetchOrigins();
}

// Sends the host the present information of each registered origin that has origin data, without
// asking the layer again. It returns at once; the callbacks come from the controller's queue,
// behind work already there.
void NowPlayingController::pushCurrentStateForAllRegisteredOrigins() {
    impl_->log.debug("pushCurrentStateForAllRegisteredOrigins");
    std::weak_ptr<Impl> weak = impl_;
    impl_->queue.async([weak] {
        const auto self = weak.lock();
        if (!self) return;
        std::vector<std::shared_ptr<NowPlayingOriginController>> controllers;
        {
            WexBase::UnfairLockGuard guard(self->lock);
            // Works on a copy because _handleNowPlayingInfo() takes the lock itself and the host's
            // callback may run for a while.
            for (const auto& [key, controller] : self->originControllers) controllers.push_back(controller);
        }
        for (const auto& controller : controllers)
            if (controller->originData()) self->_handleNowPlayingInfo(*controller);
    });
}

void NowPlayingController::sendCommand(const NowPlayingCommandData& command, std::int64_t originID,
                                       NowPlayingCommandCompletion completion) {
    const auto controller = impl_->controllerFor(originID);
    if (!controller) {
        // An unknown origin is answered at once on the calling thread, before sendCommand()
        // returns. Before activation this applies to every id, as the map is still empty.
        if (completion)
            completion(std::nullopt, WexBase::DomainError(std::string(kNowPlayingControllerErrorDomain), -1,
                                                          "Couldn't find origin controller"));
        return;
    }
    controller->sendCommand(command.command, command.options, std::move(completion));
}

// An id without a controller is ignored.
void NowPlayingController::refreshOriginID(std::int64_t originID) {
    const auto controller = impl_->controllerFor(originID);
    if (!controller) return;
    impl_->log.debug([&] { return fmt::format("Refreshing origin {}", originID); });
    controller->refresh();
}

std::optional<NowPlayingController::Info> NowPlayingController::latestNowPlayingInfoForOrigin(std::int64_t originID) const {
    const auto controller = impl_->controllerFor(originID);
    // No value means either that the origin is unknown or that its controller has nothing to
    // present; the caller cannot tell the two apart.
    return controller ? controller->presentedNowPlayingInfo() : std::nullopt;
}

// Completes without an error once the music application runs. If it already does, the completion
// runs at once on the calling thread; otherwise it runs on the main queue after the launch and the
// settle delay.
void NowPlayingController::ensureMusicRunning(ErrorCompletion completion) {
    auto& workspace = *impl_->environment->workspace;
    const auto running = workspace.runningApplications(kMusicBundleIdentifier);
    // An entry marked as terminated does not count, so an application that has just quit is
    // launched again.
    if (std::any_of(running.begin(), running.end(), [](const auto& app) { return !app.isTerminated; })) {
        if (completion) completion(std::nullopt);
        return;
    }
    impl_->log.debug("Music.app not running, launching...");
    const auto main = platform::dispatch::mainQueue();
    workspace.openApplication(kMusicBundleIdentifier, main,
                              [main, completion = std::move(completion)](std::optional<std::string> failure) {
                                  // The delay applies to a failed launch too, so both outcomes
                                  // reach the completion by the same path.
                                  main.asyncAfter(kMusicLaunchSettleDelay, [completion, failure] {
                                      if (!completion) return;
                                      if (!failure) return completion(std::nullopt);
                                      completion(WexBase::DomainError(nowPlayingMusicErrorDomain(), -1, *failure));
                                  });
                              });
}

// Checks support, makes sure the music application runs, then starts the requested station or
// tracks. A failed launch is passed on unchanged and nothing is sent to the layer.
void NowPlayingController::performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request,
                                                  ErrorCompletion completion) {
    impl_->log.debug("performPlaybackRequest:completionHandler:");
    if (!impl_->dovezMusicSupported) {
        if (completion) completion(WexBase::DomainError(nowPlayingMusicErrorDomain(), -1, "not supported"));
        return;
    }
    std::weak_ptr<Impl> weak = impl_;
    ensureMusicRunning([weak, request, completion](std::optional<WexBase::DomainError> error) {
        if (error) {
            if (completion) completion(error);
            return;
        }
        const auto self = weak.lock();
        // If the controller has ended while the application was starting, the request is dropped
        // and the completion is not called.
        if (!self) return;
        // A station takes precedence: when the request has both a station and tracks, the tracks
        // are ignored.
        if (request.stationIdentifier) {
            self->log.debug(
                [&] { return fmt::format("Start Dovez Music playback with station {}", *request.stationIdentifier); });
            self->startMusicPlayback(
                2,
                [&](const mr::MRSystemAppPlaybackQueueRef& queue) {
                    MR::MRSystemAppPlaybackQueueSetRadioStationIDType(queue, 2);
                    MR::MRSystemAppPlaybackQueueSetRadioStationStringIdentifier(queue, *request.stationIdentifier);
                },
                completion);
            return;
        }
        // A request without a track list is treated as one with an empty list and still goes to
        // the layer, whose answer decides the outcome.
        const auto tracks = request.trackIdentifiers.value_or(std::vector<std::string>{});
        self->log.debug(
            [&] { return fmt::format("Start Dovez Music playback with tracks {}", fmt::join(tracks, ", ")); });
        self->startMusicPlayback(
            3,
            [&](const mr::MRSystemAppPlaybackQueueRef& queue) {
                // The same identifiers are given in both forms, in the order of the request.
                MR::MRSystemAppPlaybackQueueSetTracklistStoreIDs(queue, tracks);
                MR::MRSystemAppPlaybackQueueSetGenericTrackIdentifiers(queue, tracks);
            },
            completion);
    });
}

} // namespace WexNowPlaying
