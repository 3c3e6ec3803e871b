/*
 * Stands in for a device-actions service in tests: a call is recorded by name and answered by
 * closures the test can time, repeat or turn into errors. Most members copy what the test stored,
 * build closures for a first answer, a second answer and a failure, and pass them to answer(),
 * where the current mode picks which run and when. Calls arrive in process or, after serve(), over
 * the bus, and take the same path. One mutex guards the stored values, the mode, the held answers,
 * the threads and the server; replies run outside it, so they may call the fake again.
 */
#include "WexUI/TestSupport/FakeHelper.hpp"

#include "WexUI/DeviceActions/DeviceActionsObject.hpp"
#include "WexUI/DeviceActions/DeviceActionsWire.hpp"

namespace WexUI {

// Serving stops before the threads are collected, so that bus calls stop adding to them first. The
// vector is swapped out and joined without the lock, because an answer still running may need
// mutex_ to finish, and joining it under the lock would then hang.
FakeHelper::~FakeHelper() {
    stopServing();
    std::vector<std::thread> threads;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
}

// Being static, it can be called from the failure closures without capturing the fake.
WexBase::DomainError FakeHelper::failure() { return WexBase::DomainError(kFailureDomain, kFailureCode, kFailureReason); }

// Affects calls that reach answer() from now on. One already held as late stays held after a
// switch to now, until releaseLateAnswers().
void FakeHelper::setAnswer(Answer answer) {
    WexBase::UnfairLockGuard lock(mutex_);
    answer_ = answer;
}

// Swapping empties late_ before any reply runs. A reply that makes another call while the mode is
// still late therefore adds to the fresh list, and that answer waits for the next release instead
// of extending this loop.
void FakeHelper::releaseLateAnswers() {
    std::vector<std::function<void()>> late;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        late.swap(late_);
    }
    for (const auto& give : late) give();
}

void FakeHelper::setWidgetEntry(std::optional<ZorPodsWidgetEntryV2> entry) {
    WexBase::UnfairLockGuard lock(mutex_);
    entry_ = std::move(entry);
}

void FakeHelper::setRelayedEndpoint(RelayedService service, platform::xpc::XPCEndpoint endpoint) {
    WexBase::UnfairLockGuard lock(mutex_);
    endpoints_[service] = std::move(endpoint);
}

namespace {

// Replies with the one value a member answers, or fails with its reason.
template <class T>
auto replyingWith(platform::xpc::XPCReply reply, platform::xpc::XPCObject (*wrap)(T)) {
    // The returned closure owns its copy of the reply, so it can answer after the bus handler has
    // returned, as the late and offThread modes require. Success sends an array of exactly one
    // wrapped value.
    return [reply, wrap](WexBase::Outcome<T> result) {
        if (const auto* failure = result.error()) return reply.fail(DeviceActionsWire::failure(*failure));
        reply({wrap(std::move(*result.value()))});
    };
}

platform::xpc::XPCObject dataObject(WexBase::Data data) { return platform::xpc::XPCObject::data(std::move(data)); }
platform::xpc::XPCObject endpointObject(platform::xpc::XPCEndpoint endpoint) {
    return platform::xpc::XPCObject::endpoint(std::move(endpoint));
}

} // namespace

// The fake must already be owned by a shared_ptr, otherwise shared_from_this() throws
// std::bad_weak_ptr. The two handlers added here hold it weakly, so they do not themselves keep
// alive the fake that owns the server.
void FakeHelper::serve(platform::xpc::BusServiceAddress service, platform::xpc::XPCServer::Options options) {
    auto object = makeDeviceActionsObject(shared_from_this());
    // The helper serves these members with its device feeds, on the same object.
    object->handle(DeviceActionsWire::kMobileStateSnapshot,
                   [weak = weak_from_this()](platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
                       // Goes through the ordinary member, so a bus call is recorded and follows
                       // the answer mode like one made in process. When the fake is already gone,
                       // the handler returns without using the reply.
                       if (const auto self = weak.lock()) self->mobileDevicesControllerStateSnapshotData(replyingWith(reply, &dataObject));
                   });
    object->handle(DeviceActionsWire::kMobileServiceEndpoint,
                   [weak = weak_from_this()](platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
                       if (const auto self = weak.lock()) self->mobileServiceEndpoint(replyingWith(reply, &endpointObject));
                   });
    auto server = std::make_unique<platform::xpc::XPCServer>(std::move(service), object, nullptr, std::move(options));
    // Resumed before it is stored and without the lock: if this throws, server_ keeps its earlier
    // value, and a call that arrives at once can take mutex_.
    server->resume();
    WexBase::UnfairLockGuard lock(mutex_);
    server_ = std::move(server);
}

// Taking the server out under the lock makes a repeated call harmless: the second finds null and
// does nothing, so the destructor can follow an explicit stop. Invalidation runs without the lock,
// since a call being served may be waiting for mutex_.
void FakeHelper::stopServing() {
    std::unique_ptr<platform::xpc::XPCServer> server;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        server.swap(server_);
    }
    if (server) server->invalidate();
}

// The mode is read once per call, under the same lock that records it. Late, never and offThread
// use just `first`; error runs `failure` instead of it; twice runs `first` and then `second` on
// the calling thread. For disconnect() in twice mode, the caller gets true and then false.
void FakeHelper::answer(const std::string& member, std::function<void()> first, std::function<void()> second,
                        std::function<void()> failure) {
    Answer answer;
    {
        // Recorded with the answer held back, so a test that saw the call
        // can release it.
        WexBase::UnfairLockGuard lock(mutex_);
        calls_.push(member);
        answer = answer_;
        switch (answer) {
        case Answer::late: late_.push_back(std::move(first)); return;
        case Answer::never: kept_.push_back(std::move(first)); return;
        // The thread is started and stored under the lock, so the destructor finds it to join. If
        // its answer needs mutex_, it waits until this return releases the guard.
        case Answer::offThread: threads_.emplace_back(std::move(first)); return;
        default: break;
        }
    }
    // The remaining modes answer here, after the guard's scope has ended, so a reply may call back
    // into the fake.
    if (answer == Answer::error) return failure();
    first();
    if (answer == Answer::twice) second();
}

// The request is not examined. Each closure copies the reply, because the chosen one may run long
// after this call has returned.
void FakeHelper::connect(const WexCore::HeadsetConnectionRequest&, Reply<ConnectionResponse> reply) {
    answer(
        "connect", [reply] { reply(ConnectionResponse::success()); }, [reply] { reply(ConnectionResponse::cancelled()); },
        [reply] { reply(ConnectionResponse::failure(kFailureReason)); });
}

void FakeHelper::disconnect(const WexFoundation::WCBluetoothAddress&, Reply<bool> reply) {
    answer(
        "disconnect", [reply] { reply(true); }, [reply] { reply(false); }, [reply] { reply(false); });
}

// Done carries no result, so error mode looks the same as now to the caller, and twice simply
// calls it a second time.
void FakeHelper::cancelConnection(const WexFoundation::WCBluetoothAddress&, Done reply) {
    answer("cancelConnection", reply, reply, reply);
}

// One-way: it skips answer(), so the mode has no effect and there is nothing to hold back.
void FakeHelper::cancelPendingConnection() { calls_.push("cancelPendingConnection"); }

// The first answer is the given device in the new mode, the second the device unchanged. In twice
// mode, a client that wrongly accepts the second answer falls back to the old mode and so gives
// itself away. The device is copied, as the reference may not outlive a late answer.
void FakeHelper::setListeningMode(WexFoundation::ListeningMode mode, const WexFoundation::Device& device,
                                  Reply<WexBase::Outcome<WexFoundation::Device>> reply) {
    auto changed = device;
    changed.currentListeningMode = mode;
    answer(
        "setListeningMode", [reply, changed] { reply(changed); }, [reply, device] { reply(device); },
        [reply] { reply(failure()); });
}

void FakeHelper::performWidgetAction(const WUIWidgetDeepLink&, Reply<WexBase::Outcome<void>> reply) {
    answer(
        "performWidgetAction", [reply] { reply({}); }, [reply] { reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::failed, "second answer")); },
        [reply] { reply(failure()); });
}

void FakeHelper::configureBatteryAlerts(const WexFoundation::Device&, Reply<WexBase::Outcome<void>> reply) {
    answerDone("configureBatteryAlerts", std::move(reply));
}

// The entry is stored before the call is pushed, so a test that waits on calls() and then reads
// contextMenus() finds it there.
void FakeHelper::showHeadsetContextMenu(const DeviceListViewModel& entry, const std::optional<ScreenPoint>& at) {
    {
        WexBase::UnfairLockGuard lock(mutex_);
        contextMenus_.emplace_back(entry.device().id, at);
    }
    calls_.push("showHeadsetContextMenu");
}

std::vector<std::pair<std::string, std::optional<ScreenPoint>>> FakeHelper::contextMenus() const {
    WexBase::UnfairLockGuard lock(mutex_);
    return contextMenus_;
}

// The entry is copied when the call is made, not when it is answered: setWidgetEntry() during a
// late answer changes the next fetch, not the held one. An entry never set is a success holding
// none, not a failure.
void FakeHelper::fetchZorPodsWidgetEntry(Reply<WexBase::Outcome<std::optional<ZorPodsWidgetEntryV2>>> reply) {
    std::optional<ZorPodsWidgetEntryV2> entry;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        entry = entry_;
    }
    answer(
        "fetchZorPodsWidgetEntry", [reply, entry] { reply(entry); }, [reply] { reply(std::nullopt); },
        [reply] { reply(failure()); });
}

void FakeHelper::clearAssetCaches(Reply<WexBase::Outcome<void>> reply) {
    answerDone("clearAssetCaches", std::move(reply));
}

void FakeHelper::clearWidgetCaches(Reply<WexBase::Outcome<void>> reply) {
    answerDone("clearWidgetCaches", std::move(reply));
}

void FakeHelper::relayedEndpoint(RelayedService service, Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) {
    std::optional<platform::xpc::XPCEndpoint> endpoint;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        // Looked up with find(), since operator[] would insert a default endpoint for an unset
        // service and make it look available.
        if (const auto found = endpoints_.find(service); found != endpoints_.end()) endpoint = found->second;
    }
    answerEndpoint("relayedEndpoint", endpoint, "No endpoint for " + std::string(rawValue(service)), std::move(reply));
}

// Without an endpoint, the normal answer is a serviceUnavailable failure with the given reason.
// Twice mode gives the endpoint and then that failure, or the failure two times when there is no
// endpoint. Error mode gives failure() even when an endpoint is set.
void FakeHelper::answerEndpoint(const std::string& member, std::optional<platform::xpc::XPCEndpoint> endpoint,
                                std::string missingReason, Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) {
    const auto missing = DeviceActionsDomain::error(DeviceActionsDomain::Code::serviceUnavailable, std::move(missingReason));
    answer(
        member,
        [reply, endpoint, missing] {
            if (endpoint) return reply(*endpoint);
            reply(missing);
        },
        [reply, missing] { reply(missing); }, [reply] { reply(failure()); });
}

void FakeHelper::setMobileStateSnapshotData(WexBase::Data data) {
    WexBase::UnfairLockGuard lock(mutex_);
    mobileStateSnapshot_ = std::move(data);
}

// Unset bytes are answered as a success with empty data, unlike an unset endpoint, which is a
// failure. The second answer is empty too, so twice mode shows a difference just when bytes were
// set.
void FakeHelper::mobileDevicesControllerStateSnapshotData(Reply<WexBase::Outcome<WexBase::Data>> reply) {
    WexBase::Data data;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        data = mobileStateSnapshot_;
    }
    answer(
        "mobileDevicesControllerStateSnapshotData", [reply, data] { reply(data); }, [reply] { reply(WexBase::Data{}); },
        [reply] { reply(failure()); });
}

void FakeHelper::setMobileServiceEndpoint(std::optional<platform::xpc::XPCEndpoint> endpoint) {
    WexBase::UnfairLockGuard lock(mutex_);
    mobileServiceEndpoint_ = std::move(endpoint);
}

void FakeHelper::mobileServiceEndpoint(Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) {
    std::optional<platform::xpc::XPCEndpoint> endpoint;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        endpoint = mobileServiceEndpoint_;
    }
    answerEndpoint("mobileServiceEndpoint", endpoint, "No mobile-device service", std::move(reply));
}

void FakeHelper::setNowPlayingInfo(std::optional<WexNowPlaying::NowPlayingInfo> info) {
    WexBase::UnfairLockGuard lock(mutex_);
    info_ = std::move(info);
}

void FakeHelper::setNowPlayingWidgetEntry(std::optional<NowPlayingWidgetEntry> entry) {
    WexBase::UnfairLockGuard lock(mutex_);
    nowPlayingEntry_ = std::move(entry);
}

void FakeHelper::setLauncherState(std::optional<WexNowPlaying::NowPlayingLauncherState> state) {
    WexBase::UnfairLockGuard lock(mutex_);
    launcherState_ = std::move(state);
}

// T is deduced from `stored`, so callers pass a real std::optional<T> and not std::nullopt. The
// definition sits in this source file, which suffices while its callers do too.
template <class T>
void FakeHelper::answerStored(const std::string& member, std::optional<T> stored, Reply<WexBase::Outcome<std::optional<T>>> reply) {
    answer(
        member, [reply, stored] { reply(stored); }, [reply] { reply(std::optional<T>{}); },
        [reply] { reply(failure()); });
}

// For members without a value: success first, then a "second answer" error in twice mode, so a
// client that lets the later answer win ends up with a failure.
void FakeHelper::answerDone(const std::string& member, Reply<WexBase::Outcome<void>> reply) {
    answer(
        member, [reply] { reply({}); }, [reply] { reply(DeviceActionsDomain::error(DeviceActionsDomain::Code::failed, "second answer")); },
        [reply] { reply(failure()); });
}

// The device is built from scratch, with just its id and mode set here. Both answers are equal, so
// twice mode tests repeated delivery and not which value wins.
void FakeHelper::setListeningModeOnCurrentHeadset(WexFoundation::ListeningMode mode,
                                                  Reply<WexBase::Outcome<WexFoundation::Device>> reply) {
    WexFoundation::Device current;
    current.id = "current";
    current.currentListeningMode = mode;
    answer(
        "setListeningModeOnCurrentHeadset", [reply, current] { reply(current); }, [reply, current] { reply(current); },
        [reply] { reply(failure()); });
}

// The copy's lock is released before answerStored(), because answer() takes mutex_ itself.
void FakeHelper::nowPlayingFetchCurrentInfo(Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingInfo>>> reply) {
    std::optional<WexNowPlaying::NowPlayingInfo> stored;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        stored = info_;
    }
    answerStored("nowPlayingFetchCurrentInfo", std::move(stored), std::move(reply));
}

void FakeHelper::nowPlayingFetchWidgetEntry(const NowPlayingWidgetEntryConfiguration&,
                                            Reply<WexBase::Outcome<std::optional<NowPlayingWidgetEntry>>> reply) {
    std::optional<NowPlayingWidgetEntry> stored;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        stored = nowPlayingEntry_;
    }
    answerStored("nowPlayingFetchWidgetEntry", std::move(stored), std::move(reply));
}

// Neither the authorization flag nor the configuration affects the answer: any request gets the
// stored state.
void FakeHelper::nowPlayingFetchWidgetLauncherState(bool, const NowPlayingWidgetEntryConfiguration&,
                                                    Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingLauncherState>>> reply) {
    std::optional<WexNowPlaying::NowPlayingLauncherState> stored;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        stored = launcherState_;
    }
    answerStored("nowPlayingFetchWidgetLauncherState", std::move(stored), std::move(reply));
}

void FakeHelper::nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand&, Reply<WexBase::Outcome<void>> reply) {
    answerDone("nowPlayingSendCommand", std::move(reply));
}

void FakeHelper::nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem&, Reply<WexBase::Outcome<void>> reply) {
    answerDone("nowPlayingPlayContentItem", std::move(reply));
}

// The identifier and the optional address are ignored and not recorded; a test sees just the
// member's name in calls().
void FakeHelper::restoreMobileDevice(const std::string&, const std::optional<WexBase::Data>&,
                                     Reply<WexBase::Outcome<void>> reply) {
    answerDone("restoreMobileDevice", std::move(reply));
}

void FakeHelper::nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord&, Reply<WexBase::Outcome<void>> reply) {
    answerDone("nowPlayingLaunchApp", std::move(reply));
}

} // namespace WexUI
