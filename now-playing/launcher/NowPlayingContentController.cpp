/*
 * Keeps one launcher state current from three sources: the app provider's publishers, the music
 * library's permission and the recently played items. Each change goes through assign, which
 * copies the state, edits the copy and publishes it whole. A load runs as a task of its own: it
 * fetches items, converts them concurrently, publishes them on the main queue and then writes the
 * cache that the next start reads. A generation number ties each load to its slot, so a load that
 * ends late cannot clear a newer one.
 */
#include "now-playing/launcher/NowPlayingContentController.hpp"

#include "now-playing/launcher/MusicLibrary.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#include "WexFoundation/Concurrency/SequenceOperations.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Settings/DefaultsCoding.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <future>
#include <stdexcept>

namespace WexNowPlaying {

namespace {

using Authorization = NowPlayingLauncherState::DovezMusicAuthorization;

const platform::log::Logger& controllerLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("WexNowPlaying"),
                                           "NowPlayingContentController");
    return log;
}

} // namespace

std::shared_ptr<NowPlayingContentController> NowPlayingContentController::make(Options options) {
    // Only the presence of the answer is checked. A value of false is accepted and later makes
    // loadRecentlyPlayedItems return at once.
    if (!options.isDovezMusicSupported) throw std::invalid_argument("NowPlayingContentController needs isDovezMusicSupported");
    auto controller = std::make_shared<NowPlayingContentController>(Private{}, std::move(options));
    // The subscription needs weak_from_this, which is empty until the shared pointer exists, so
    // start cannot be called from the constructor.
    controller->start();
    return controller;
}

NowPlayingContentController::NowPlayingContentController(Private, Options options) : options_(std::move(options)) {
    // The store is settled before the default factory below copies it; in the other order the
    // provider would be given a null store.
    if (!options_.defaults) options_.defaults = WexFoundation::wexloGroupDefaultsInstance().get();
    if (!options_.makeAppProvider)
        options_.makeAppProvider = [defaults = options_.defaults] { return NowPlayingAppProvider::make({.defaults = defaults}); };
    if (!options_.musicLibrary) options_.musicLibrary = std::make_shared<UnavailableMusicLibrary>();
}

void NowPlayingContentController::start() {
    // When no list can be decoded, the state begins with an empty one. The cache is shown even
    // when the permission turns out to be denied.
    auto cached = WexFoundation::decodeDefault<std::vector<NowPlayingContentItem>>(*options_.defaults, recentsDefaultsKey);
    assign([&](auto& state) { state.recentlyPlayedContent = cached.value_or(std::vector<NowPlayingContentItem>{}); });
    refreshMusicAuthorization();
    appProvider_ = options_.makeAppProvider();
    // The flag is copied by hand because the subscription below delivers through the main queue,
    // and so later. Until then the state would keep its default of false, and fetchLauncherState
    // could complete with lists that are still empty.
    const bool loading = appProvider_->isLoading();
    assign([&](auto& state) { state.isLoadingApps = loading; });

    using Apps = std::vector<NowPlayingAppRecord>;
    // Both lists and the flag arrive as one value, ((known, suggested), loading), and are set in
    // one assignment. A subscriber that sees loading end therefore sees the lists belonging to
    // that moment.
    auto merged = WexFoundation::receiveOn(
        WexFoundation::combineLatest(
            WexFoundation::combineLatest(appProvider_->knownAppsPublisher(), appProvider_->suggestedAppsPublisher()),
            appProvider_->isLoadingPublisher()),
        platform::dispatch::mainQueue());
    // The controller owns this subscription, so a strong capture would keep the two alive through
    // each other.
    cancellables_.push_back(merged.sink([weak = weak_from_this()](const std::pair<std::pair<Apps, Apps>, bool>& value) {
        const auto self = weak.lock();
        if (!self) return;
        self->assign([&](auto& state) {
            state.knownApps = value.first.first;
            state.suggestedApps = value.first.second;
            state.isLoadingApps = value.second;
        });
    }));
}

// Reading, changing and setting are separate steps. Two overlapping calls would start from the
// same copy and one change would be lost, which is why callers come here on the main queue once
// construction is over.
void NowPlayingContentController::assign(const std::function<void(NowPlayingLauncherState&)>& change) {
    auto state = launcherState_.value();
    change(state);
    launcherState_.set(std::move(state));
}

bool NowPlayingContentController::hasMusicAuthorization() const {
    return launcherState().musicAuthorization == Authorization::authorized;
}

// This is not the opposite of hasMusicAuthorization: both are false while the permission is
// undetermined.
bool NowPlayingContentController::userDeniedMusicAuthorization() const {
    return launcherState().musicAuthorization == Authorization::denied;
}

void NowPlayingContentController::registerApp(const NowPlayingProcessInfo& process) { appProvider_->registerApp(process); }

void NowPlayingContentController::launch(const NowPlayingAppRecord& record) { appProvider_->launch(record); }

void NowPlayingContentController::refreshMusicAuthorization() {
    const auto authorization = NowPlayingLauncherState::authorization(options_.musicLibrary->currentStatus());
    assign([&](auto& state) { state.musicAuthorization = authorization; });
    controllerLog().debug("musicAuthorization = " + std::string(WexFoundation::caseName(authorization)));
}

void NowPlayingContentController::requestAuthorization() {
    controllerLog().debug("requestAuthorization()");
    (void)options_.musicLibrary->requestAuthorization();
    // The answer to the request is dropped and the status read again, so that the mapping stays in
    // refreshMusicAuthorization alone. Capturing this is enough because the call waits; runInline
    // lets a caller already on the main queue go on without waiting for itself.
    platform::dispatch::waitOnMain([this] { refreshMusicAuthorization(); }, platform::dispatch::WhenOnMain::runInline);
}

void NowPlayingContentController::loadRecentlyPlayedItems() {
    controllerLog().debug("loadRecentlyPlayedItems()");
    // The dereference relies on make having refused options without a value.
    if (!*options_.isDovezMusicSupported) return;
    if (launcherState().musicAuthorization != Authorization::authorized) {
        controllerLog().notice("Not authorized for MusicKit access, skipping load");
        return;
    }
    std::optional<WexFoundation::Task<void>> running;
    // Looking at the slot and filling it happen in one main-queue step, so two callers cannot both
    // find it empty and start two loads. The block may write to the local variable because
    // waitOnMain returns after it has run.
    platform::dispatch::waitOnMain([&] {
        // A cancelled load is not joined, since it may end without publishing; a new one takes
        // over its slot.
        if (loadRecentsTask_ && !loadRecentsTask_->task.isCancelled()) {
            controllerLog().debug("Joining the running load of recently played items");
            running = loadRecentsTask_->task;
            return;
        }
        const auto generation = ++loadGeneration_;
        // The load holds the controller until it ends.
        loadRecentsTask_ = LoadSlot{generation, WexFoundation::Task<void>::start(
                                                    [self = shared_from_this(), generation](std::stop_token stop) {
                                                        self->load(generation, stop);
                                                    })};
    }, platform::dispatch::WhenOnMain::runInline);
    // Waiting on the main queue would hold up the load's own main-queue step.
    if (running && !platform::dispatch::mainQueue().isCurrent()) running->value();
}

// Each return goes through finishLoad. A slot left filled would make later requests join a
// finished task and load nothing. A failed fetch leaves both the published list and the cache as
// they were.
void NowPlayingContentController::load(std::uint64_t generation, std::stop_token stop) {
    std::vector<RecentlyPlayedMusicItem> items;
    try {
        items = options_.musicLibrary->recentlyPlayedItems(recentlyPlayedLimit);
    } catch (const std::exception& error) {
        controllerLog().error(std::string("Error loading recently played items: ") + error.what());
        finishLoad(generation);
        return;
    }
    controllerLog().debug("Fetched " + std::to_string(items.size()) + " item(s) from MusicKit");
    // A stop is looked for before the conversion, which may fetch tracks for each item, and again
    // before anything is published or stored.
    if (stop.stop_requested()) return finishLoad(generation);
    auto library = options_.musicLibrary;
    // Items that make turns down are left out: six fetched items with one of kind other give at
    // most five.
    auto content = WexFoundation::concurrentCompactMap(
        items, [library](const RecentlyPlayedMusicItem& item) { return NowPlayingContentItem::make(item, *library); });
    controllerLog().debug("Processed " + std::to_string(content.size()) + " content item(s)");
    if (stop.stop_requested()) return finishLoad(generation);
    platform::dispatch::waitOnMain([&] { assign([&](auto& state) { state.recentlyPlayedContent = content; }); });
    WexFoundation::encodeDefault(*options_.defaults, content, recentsDefaultsKey);
    finishLoad(generation);
}

void NowPlayingContentController::finishLoad(std::uint64_t generation) {
    platform::dispatch::mainQueue().async([self = shared_from_this(), generation] {
        // If load 1 is cancelled and load 2 has taken the slot, the end of load 1 finds generation
        // 2 there and leaves it alone.
        if (self->loadRecentsTask_ && self->loadRecentsTask_->generation == generation) self->loadRecentsTask_.reset();
    });
}

void NowPlayingContentController::fetchLauncherState(std::function<void(const NowPlayingLauncherState&)> completion) {
    platform::dispatch::mainQueue().async([self = shared_from_this(), completion = std::move(completion)] {
        // The callback and the code that subscribes share this record, because the callback can
        // run before sink has returned the token.
        struct Wait {
            bool done = false;
            WexBase::Cancellable token;
        };
        auto wait = std::make_shared<Wait>();
        auto token = self->launcherStatePublisher().sink([wait, completion](const NowPlayingLauncherState& state) {
            if (wait->done || state.isLoadingApps) return;
            wait->done = true;
            wait->token.cancel();
            completion(state);
        });
        // When the current state is already loaded, completion has run inside sink, where
        // wait->token was still empty and its cancel had nothing to end. The real token is then
        // cancelled here; otherwise it is kept for the callback to cancel.
        if (wait->done) {
            token.cancel();
        } else {
            wait->token = std::move(token);
        }
    });
}

NowPlayingLauncherState NowPlayingContentController::fetchLauncherState() {
    auto promise = std::make_shared<std::promise<NowPlayingLauncherState>>();
    auto future = promise->get_future();
    // On the main queue the wait below would block the very queue that has to run this completion.
    fetchLauncherState([promise](const NowPlayingLauncherState& state) { promise->set_value(state); });
    return future.get();
}

} // namespace WexNowPlaying
