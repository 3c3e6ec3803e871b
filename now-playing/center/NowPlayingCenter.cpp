/*
 * Keeps one container per origin with its process and now-playing information, and derives from
 * them a settled value for the local origin. Reports from the relay client pass through a subject
 * to processOriginUpdate, which merges and checks them and queues a store; store publishes the
 * containers and feeds the local information into short groups. Each group becomes one coalesced
 * value, which events() and the fetch methods hand on. State is touched on the main queue, and
 * activate() must have run before reports flow; a fetch does this itself.
 */
#include "now-playing/center/NowPlayingCenter.hpp"

#include "now-playing/center/SafariNowPlayingInvalidationPolicy.hpp"
#include "now-playing/launcher/NowPlayingContentController.hpp"

#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/workspace/DesktopWorkspace.hpp"

#include <cmath>
#include <future>
#include <stdexcept>

namespace WexNowPlaying {

namespace {

std::vector<std::shared_ptr<const NowPlayingInvalidationPolicy>> defaultPolicies(std::function<WexBase::Date()> now) {
    return {std::make_shared<SafariNowPlayingInvalidationPolicy>(std::move(now))};
}

// Same process: both absent, or equal display bundle ids and pids.
bool isSameProcess(const std::optional<NowPlayingProcessInfo>& stored, const std::optional<NowPlayingProcessData>& reported) {
    if (!stored || !reported) return !stored && !reported;
    return stored->displayBundleIdentifier() == reported->displayBundleIdentifier() && stored->pid == reported->pid;
}

} // namespace

// activate and storeLater use weak_from_this, which needs a shared owner, so instances are made
// here. The check on isDovezMusicSupported is for presence: a given false passes, a missing value
// throws. The constructor relies on this, as it reads the value without testing it again.
std::shared_ptr<NowPlayingCenter> NowPlayingCenter::make(Options options) {
    if (!options.client || !options.contentController || !options.isDovezMusicSupported) {
        throw std::invalid_argument("NowPlayingCenter needs its relay client, content controller and isDovezMusicSupported");
    }
    return std::shared_ptr<NowPlayingCenter>(new NowPlayingCenter(std::move(options)));
}

// The default policies are built from now_, so now_ must be declared before invalidationPolicies_
// in the class: members are initialised in order of declaration, not in the order of this list.
NowPlayingCenter::NowPlayingCenter(Options options)
    : logger_(std::string(NowPlayingLogPrefix::center)),
      client_(std::move(options.client)),
      mainQueue_(options.mainQueue ? *options.mainQueue : platform::dispatch::mainQueue()),
      workspace_(options.workspace ? options.workspace : std::make_shared<platform::workspace::DesktopWorkspace>()),
      contentController_(std::move(options.contentController)),
      now_(options.now ? options.now : std::function<WexBase::Date()>(&WexBase::Date::now)),
      invalidationPolicies_(options.invalidationPolicies ? *options.invalidationPolicies : defaultPolicies(now_)),
      policiesEnabled_(options.invalidationPoliciesEnabled.value_or(NowPlayingInfo::invalidationPoliciesEnabled())),
      runningInHelper_(options.isRunningInHelper.value_or(WexFoundation::isRunningInWexloHelper())),
      dovezMusicSupported_(*options.isDovezMusicSupported),
      scheduler_(std::make_unique<platform::dispatch::BackgroundActivityScheduler>(
          WexFoundation::kShellAppBundleID() + ".NowPlaying.Expiration",
          std::move(options.scheduler))) {
    // This only configures the repeating expiration check; it starts with the schedule call in
    // activate.
    scheduler_->setRepeats(true);
    scheduler_->setInterval(expirationInterval);
    scheduler_->setTolerance(expirationTolerance);
    scheduler_->setQualityOfService(platform::dispatch::QualityOfService::utility);
}

// One subscription made in activate holds a plain this pointer, so the subscriptions are ended
// here, before the members they use are destroyed.
NowPlayingCenter::~NowPlayingCenter() {
    scheduler_->invalidate();
    cancellables_.clear();
}

WexBase::Date NowPlayingCenter::now() const { return now_(); }

// Applies to reports that name a process. If the filter returns true, the whole report is dropped,
// information and commands included, and the stored container stays as it was. An empty filter
// lets everything through.
void NowPlayingCenter::setShouldIgnoreProcessUpdate(ProcessFilter filter) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    shouldIgnoreProcessUpdate_ = std::move(filter);
}

std::optional<NowPlayingInfo> NowPlayingCenter::previousLocalInfo() const {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    return previousLocalInfo_;
}

// Works once; later calls return at once. The order matters: first the subscriptions, then the
// client's callbacks, and only then client_->activate(), so that a report sent during activation
// already finds its receiver.
void NowPlayingCenter::activate() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (activated_) return;
    activated_ = true;
    logger_.log("Activate");
    const std::weak_ptr<NowPlayingCenter> weak = weak_from_this();

    // Relay reports and the empty updates from handleAvailableOrigins both arrive here, so they go
    // through the same checks.
    cancellables_.push_back(originInfoSubject_.sink([weak](const OriginUpdate& update) {
        if (auto center = weak.lock()) center->processOriginUpdate(update);
    }));
    // store sets the local container even when another origin changed; without removing
    // duplicates, each such store would log the same line again.
    cancellables_.push_back(
        WexFoundation::removeDuplicates(localContainer_.publisher()).sink([this](const std::optional<NowPlayingContainer>& container) {
            logger_.log("Local container: " + (container ? container->description() : std::string("?")));
        }));
    // Every store feeds one value; a group closes at 3 values or after 50 ms.
    auto groups = WexFoundation::collectByTimeOrCount(localInfoSubject_.publisher(),
                                                      std::chrono::duration_cast<platform::dispatch::Clock::Duration>(coalescingInterval),
                                                      coalescingCount, mainQueue_);
    cancellables_.push_back(groups.sink([weak](const std::vector<std::optional<NowPlayingInfo>>& group) {
        if (auto center = weak.lock()) center->setCoalescedLocalInfo(coalesceLocalInfo(group));
    }));
    // Opens the first group with the local information already stored, or with none.
    localInfoSubject_.send(localContainer_.value() ? localContainer_.value()->nowPlayingInfo : std::nullopt);

    // The client is owned by the center and keeps these callbacks. A strong reference in them
    // would form a cycle and neither would be freed, hence the weak one.
    client_->setAvailableOriginsChanged([weak](std::vector<NowPlayingOriginData> origins) {
        if (auto center = weak.lock()) center->handleAvailableOrigins(origins);
    });
    client_->setOriginNowPlayingInfoChanged([weak](NowPlayingOriginData origin, std::optional<WexBase::Value::Dictionary> info,
                                                   std::optional<NowPlayingProcessData> process,
                                                   std::optional<std::vector<NowPlayingCommandData>> commands) {
        if (auto center = weak.lock())
            center->originInfoSubject_.send(OriginUpdate{std::move(origin), std::move(info), std::move(process), std::move(commands)});
    });
    client_->setPlaybackStateChanged([weak](std::int64_t originID, MRPlaybackState state) {
        if (auto center = weak.lock()) center->handlePlaybackStateChange(originID, state);
    });
    client_->activate();

    cancellables_.push_back(workspace_->observeTerminations(mainQueue_, [weak](const std::string& identifier) {
        if (auto center = weak.lock()) center->handleApplicationTermination(identifier);
    }));
    // The scheduler may call from another thread, so the check moves to the main queue. There,
    // completion is called after the check, and also if the center has gone in the meantime.
    scheduler_->schedule([weak, queue = mainQueue_](platform::dispatch::BackgroundActivityScheduler::CompletionHandler completion) {
        if (!weak.lock()) return;
        queue.async([weak, completion = std::move(completion)] {
            if (auto center = weak.lock()) center->runExpirationCheck();
            completion(platform::dispatch::BackgroundActivityScheduler::Result::finished);
        });
    });
}

// Replaces the origin's container as a whole and publishes everything derived from it. The maps
// and lists are set before the local information is sent, so its receivers see the new state.
void NowPlayingCenter::store(const NowPlayingContainer& container) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    byID_.insert_or_assign(container.id(), container);
    containersByID_.set(byID_);
    std::vector<NowPlayingContainer> sorted;
    sorted.reserve(byID_.size());
    std::optional<NowPlayingContainer> local;
    for (const auto& [id, each] : byID_) {
        sorted.push_back(each);
        // If several containers are marked local, the first in the map's order is used.
        if (!local && each.origin.isLocal) local = each;
    }
    containers_.set(std::move(sorted));
    localContainer_.set(local);
    // Sent on every store, even one for a remote origin. Three remote stores in quick succession
    // therefore close a group with three copies of the same local information.
    localInfoSubject_.send(local ? local->nowPlayingInfo : std::nullopt);
}

// The store happens in a later turn of the main queue, so byID_ still has the old container when
// processOriginUpdate returns. The container is captured by copy because the caller's one is gone
// by then.
void NowPlayingCenter::storeLater(const NowPlayingContainer& container) {
    mainQueue_.async([weak = weak_from_this(), container] {
        if (auto center = weak.lock()) center->store(container);
    });
}

// The old value is saved before the new one is set: events() reads previousLocalInfo_ while the
// new value is being delivered and would otherwise pair it with the wrong predecessor.
void NowPlayingCenter::setCoalescedLocalInfo(std::optional<NowPlayingInfo> info) {
    previousLocalInfo_ = coalescedLocalNowPlayingInfo_.value();
    coalescedLocalNowPlayingInfo_.set(std::move(info));
}

// Captures the client and not the center, so the request does not depend on the center still
// existing.
void NowPlayingCenter::refreshLater(std::int64_t originID) {
    WexFoundation::Task<void>::start([client = client_, originID] { client->refreshOriginID(originID); });
}

// Builds a fresh container from the report and the stored one, and queues a store if something
// changed. Information that a policy rejects is removed and asked for again.
void NowPlayingCenter::processOriginUpdate(const OriginUpdate& update) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    const auto origin = NowPlayingOriginInfo::make(update.origin);
    if (!origin) {
        logger_.log("Ignoring callback for invalid origin #" + std::to_string(update.origin.id));
        return;
    }
    if (update.process && shouldIgnoreProcessUpdate_ && shouldIgnoreProcessUpdate_(*update.process)) return;

    const auto found = byID_.find(update.origin.id);
    // Points into byID_. It stays usable to the end because stores are deferred: storing directly
    // would overwrite the old container before it is compared.
    const NowPlayingContainer* existing = found == byID_.end() ? nullptr : &found->second;

    // Information of another process is never carried over.
    const bool sameProcess = isSameProcess(existing ? existing->process : std::nullopt, update.process);
    // With the same bundle id and pid the report is applied on top of the stored information. A
    // restarted application, say pid 10 before and 11 now, begins with a placeholder. Either way
    // info holds a value here, which the update below relies on.
    std::optional<NowPlayingInfo> info = sameProcess && existing && existing->nowPlayingInfo ? existing->nowPlayingInfo
                                                                                             : NowPlayingInfo::placeholder();
    if (!update.info) {
        info.reset();
    } else {
        try {
            (void)info->update(*update.info);
        } catch (const NowPlayingInfo::ParsingError&) {
            // A report that cannot be parsed clears the information; the previous one is not kept.
            info.reset();
        }
        // Still a placeholder after the update means that the report brought nothing to show.
        if (info && info->isPlaceholder()) info.reset();
        // Without a command list the carried-over commands stay, whereas an empty list removes
        // them. If an id occurs twice, the last entry wins.
        if (update.supportedCommands && info) {
            std::map<MRMediaRemoteCommand, NowPlayingCommand> commands;
            for (const auto& data : *update.supportedCommands) {
                auto command = NowPlayingCommand::make(data);
                commands.insert_or_assign(command.id, std::move(command));
            }
            info->playback.commands = std::move(commands);
        }
        // Keep a position that a state change re-anchored later than this report.
        const auto coalesced = coalescedLocalNowPlayingInfo_.value();
        // Only the local origin qualifies, since the coalesced value is about that one. Suppose a
        // state change set the position at time 100: a report of the same item and state stamped
        // 98 keeps that position, one stamped 101 replaces it. Values that are not finite are
        // never carried over.
        if (origin->isLocal && info && coalesced && info->displayItemIdentity() == coalesced->displayItemIdentity() &&
            info->playback.state == coalesced->playback.state && std::isfinite(coalesced->playback.elapsedTime) &&
            std::isfinite(coalesced->playback.playbackStartTime) && std::isfinite(coalesced->playback.elapsedTimeTimestamp) &&
            coalesced->playback.elapsedTimeTimestamp > info->playback.elapsedTimeTimestamp) {
            // The three values belong together: an elapsed time means something only with the
            // moment it was taken, so they are copied as a set.
            info->playback.elapsedTime = coalesced->playback.elapsedTime;
            info->playback.playbackStartTime = coalesced->playback.playbackStartTime;
            info->playback.elapsedTimeTimestamp = coalesced->playback.elapsedTimeTimestamp;
        }
    }

    std::optional<NowPlayingProcessInfo> process;
    if (update.process) {
        process = NowPlayingProcessInfo::make(*update.process);
        // Once per change of application: registering again on every report
        // of the same one would repeat a search of the desktop entries (and,
        // for an application without one, a fault line) several times a second.
        const bool sameApplication = existing && existing->process &&
                                     existing->process->displayBundleIdentifier() == process->displayBundleIdentifier();
        // A new pid alone does not register again, as only the bundle id is compared. If a report
        // without a process was stored in between, the same application is registered once more.
        if (!sameApplication) contentController_->registerApp(*process);
    }
    NowPlayingContainer container{*origin, std::move(process), std::move(info)};
    // The process stays visible while its information is dropped. This store is queued without
    // comparing, and the refresh asks the origin for a new report; the return prevents a second
    // store below.
    if (container.nowPlayingInfo && !isValid(*container.nowPlayingInfo, container)) {
        container.nowPlayingInfo.reset();
        storeLater(container);
        refreshLater(origin->id);
        return;
    }
    // A report that changes nothing ends here, so observers are not woken for it.
    if (!existing || container != *existing) storeLater(container);
}

void NowPlayingCenter::handleAvailableOrigins(const std::optional<std::vector<NowPlayingOriginData>>& origins) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (!origins) return;
    // Origins missing from the list keep their containers.
    for (const auto& origin : *origins) {
        // Known origins are skipped because an empty update would wipe their process and
        // information. A new one gets a container with neither, so it is listed before its first
        // report.
        if (!byID_.contains(origin.id))
            originInfoSubject_.send(OriginUpdate{origin, std::nullopt, std::nullopt, std::nullopt});
    }
}

// Reduces a group to its latest present entry. Absent entries are passed over, so the group "A,
// none" gives A, and only a group without any entry gives none.
std::optional<NowPlayingInfo> NowPlayingCenter::coalesceLocalInfo(const std::vector<std::optional<NowPlayingInfo>>& group) {
    std::vector<const NowPlayingInfo*> present;
    for (const auto& info : group)
        if (info) present.push_back(&*info);
    if (present.empty()) return std::nullopt;
    NowPlayingInfo result = *present.back();
    if (result.artwork.wrappedValue) return result;
    // An earlier report of the same item lends the artwork the latest lacks.
    const auto identity = result.displayItemIdentity();
    // For "A with artwork, A without", the result is the later A with the earlier artwork. For "A
    // with artwork, B without", B stays without, since the identities differ. The search runs from
    // the oldest entry and stops at the first match, and the key, image and data are copied
    // together so that they fit each other.
    for (const auto* info : present) {
        if (info->artwork.wrappedValue && info->displayItemIdentity() == identity) {
            result.artworkCacheKey = info->artworkCacheKey;
            result.artwork = info->artwork;
            result.artworkData = info->artworkData;
            break;
        }
    }
    return result;
}

// With policies switched off everything passes. With them on, information without a process is
// rejected, because there is no bundle id to choose a policy by. Policies for other applications
// are skipped, and one refusal among the matching ones is enough.
bool NowPlayingCenter::isValid(const NowPlayingInfo& info, const NowPlayingContainer& container) const {
    if (!policiesEnabled_) return true;
    if (!container.process) return false;
    const auto& bundleID = container.process->displayBundleIdentifier();
    for (const auto& policy : invalidationPolicies_) {
        if (!policy->bundleIdentifiers().contains(bundleID)) continue;
        if (!policy->isValid(info)) {
            logger_.log("Info invalidated by policy: " + policy->name());
            return false;
        }
    }
    return true;
}

// Each event pairs the previous local information with the current one, and equal values in a row
// are sent once. The stream carries events only inside the helper process.
WexFoundation::AsyncStream<NowPlayingCenter::Event> NowPlayingCenter::events() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    auto made = WexFoundation::AsyncStream<Event>::make();
    auto feed = made.second;
    // The termination handler is set before the subscription exists, so both share a token that is
    // filled in afterwards.
    auto token = std::make_shared<WexBase::Cancellable>();
    feed.onTermination([token] { token->cancel(); });
    *token = WexFoundation::removeDuplicates(coalescedLocalNowPlayingInfo_.publisher())
                 .sink([weak = weak_from_this(), feed](const std::optional<NowPlayingInfo>& info) {
                     auto center = weak.lock();
                     // Outside the helper, or once the center is gone, the first delivery ends the
                     // stream without an event.
                     if (!center || !center->runningInHelper_) return feed.finish();
                     (void)feed.yield(Event{center->previousLocalInfo_, info});
                 });
    return std::move(made.first);
}

// Waits for the first present value; empty ones are ignored, and after the time-out the completion
// gets nullopt. It activates the center itself, so it can be the first call made. If the center is
// gone, the answer is nullopt at once.
void NowPlayingCenter::fetchLocalNowPlayingInfo(std::function<void(std::optional<NowPlayingInfo>)> completion) {
    mainQueue_.async([weak = weak_from_this(), completion = std::move(completion), queue = mainQueue_] {
        auto center = weak.lock();
        if (!center) return completion(std::nullopt);
        center->activate();
        // Touched on the main queue only: the first of value and time-out wins.
        struct Fetch {
            std::function<void(std::optional<NowPlayingInfo>)> completion;
            WexBase::Cancellable token;
            std::optional<platform::dispatch::WorkItem> timeout;
            // A value and the time-out can both get here. The completion is taken out before it is
            // called, so whoever comes second finds it empty and returns. Callers hold their own
            // reference to the fetch, as cancelling the token releases the one held by the
            // subscription.
            void finish(std::optional<NowPlayingInfo> info) {
                if (!completion) return;
                token.cancel();
                if (timeout) timeout->cancel();
                timeout.reset();
                std::exchange(completion, nullptr)(std::move(info));
            }
        };
        auto fetch = std::make_shared<Fetch>();
        fetch->completion = completion;
        fetch->timeout = queue.asyncAfter(std::chrono::duration_cast<platform::dispatch::Clock::Duration>(fetchTimeout),
                                          [weak = std::weak_ptr<Fetch>(fetch)] {
                                              // The subscription keeps the fetch alive until it ends.
                                              if (auto pending = weak.lock()) pending->finish(std::nullopt);
                                          });
        fetch->token = center->coalescedLocalNowPlayingInfo_.sink([fetch, queue](const std::optional<NowPlayingInfo>& info) {
            // If a value is delivered during the sink call itself, fetch->token is not assigned
            // yet. The hop through the queue lets finish run after the assignment, so that it
            // cancels the real subscription.
            if (info) queue.async([fetch, info] { fetch->finish(info); });
        });
    });
}

// Blocks the calling thread until the other overload answers. It must not be called on the main
// queue: the work is queued there and could never run while this call waits. The promise is shared
// because std::function needs a callable that can be copied.
std::optional<NowPlayingInfo> NowPlayingCenter::fetchLocalNowPlayingInfo() {
    auto promise = std::make_shared<std::promise<std::optional<NowPlayingInfo>>>();
    auto result = promise->get_future();
    fetchLocalNowPlayingInfo([promise](std::optional<NowPlayingInfo> info) { promise->set_value(std::move(info)); });
    return result.get();
}

// Support is checked before the request, so an unsupported system reports that even when the
// request is missing. Both failures throw and nothing is sent.
void NowPlayingCenter::playRequest(const std::optional<NowPlayingSystemPlaybackQueueRequest>& request) {
    if (!dovezMusicSupported_) throw LodoFoundation::TextError("Not Supported");
    if (!request) throw LodoFoundation::TextError("System playback queue request generation failed");
    client_->performPlaybackRequest(*request);
}

// Needs a stored local container to know the origin's id. Before the first local report or origin
// list there is none, and the call only logs an error.
void NowPlayingCenter::refreshLocalOrigin() {
    logger_.log("Refreshing local origin");
    const auto local = localContainer_.value();
    if (!local) {
        logger_.errorLog("Couldn't find local origin for refresh");
        return;
    }
    client_->refreshOriginID(local->id());
}

NowPlayingCenter::CommandResult NowPlayingCenter::send(const NowPlayingCommand& command, const NowPlayingContainer& container) {
    return send(command, container.id());
}

// If the client returns no result, the caller gets a default-constructed one, so a missing answer
// is not reported as an error here.
NowPlayingCenter::CommandResult NowPlayingCenter::send(const NowPlayingCommand& command, std::int64_t originID) {
    return client_->sendCommand(command, originID).value_or(CommandResult{});
}

} // namespace WexNowPlaying
