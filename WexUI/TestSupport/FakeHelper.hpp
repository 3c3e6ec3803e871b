#pragma once

// A helper's device actions for tests: every member records its call and
// answers the way the test asks (now, late, never, twice, from another
// thread or with an error), in process as an override service or served on
// a test's private session bus.
//
//   auto helper = std::make_shared<WexUI::FakeHelper>();
//   helper->serve(address);                              // on the private bus in force
//   helper->setAnswer(WexUI::FakeHelper::Answer::late);
//   client->clearAssetCaches([&] { ... });
//   helper->calls().waitFor(1);
//   helper->releaseLateAnswers();

#include "WexUI/DeviceActions/DeviceActionsService.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "testing/Inbox.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace WexUI {

class FakeHelper : public DeviceActionsService, public std::enable_shared_from_this<FakeHelper> {
public:
    enum class Answer {
        // At once, on the calling thread.
        now,
        // When the test calls releaseLateAnswers().
        late,
        // Never: the reply is kept, uncalled, as long as the fake lives.
        never,
        // Twice at once, the second time with another value where there is one.
        twice,
        // At once, from a thread of the fake's own.
        offThread,
        // At once, with the member's failure.
        error,
    };

    // The failure it answers for Answer::error: a cause of its own domain,
    // which a client receives typed.
    static constexpr const char* kFailureReason = "The fake helper failed.";
    static constexpr const char* kFailureDomain = "org.wexlo.Testing.FakeHelper";
    static constexpr std::int64_t kFailureCode = 7;
    static WexBase::DomainError failure();

    FakeHelper() = default;
    // Stops serving and waits for the answers given from other threads.
    ~FakeHelper() override;

    void setAnswer(Answer answer);
    // Gives the answers held back so far, in the order they were asked, on this thread.
    void releaseLateAnswers();
    // The members called, in order (one-way members included).
    WexTesting::Inbox<std::string>& calls() { return calls_; }

    void setWidgetEntry(std::optional<ZorPodsWidgetEntryV2> entry);
    // What the now-playing fetches answer (none until set).
    void setNowPlayingInfo(std::optional<WexNowPlaying::NowPlayingInfo> info);
    void setNowPlayingWidgetEntry(std::optional<NowPlayingWidgetEntry> entry);
    void setLauncherState(std::optional<WexNowPlaying::NowPlayingLauncherState> state);
    void setRelayedEndpoint(RelayedService service, platform::xpc::XPCEndpoint endpoint);
    // The bytes mobileDevicesControllerStateSnapshotData() answers (none at first),
    // in process and, as the helper's "mobileStateSnapshot" member, on the bus.
    void setMobileStateSnapshotData(WexBase::Data data);
    // The endpoint mobileServiceEndpoint() answers (none at first: the
    // member's failure), in process and, as the helper's
    // "mobileServiceEndpoint" member, on the bus.
    void setMobileServiceEndpoint(std::optional<platform::xpc::XPCEndpoint> endpoint);

    // Serves the fake's members under service on the session bus in force
    // (a WexTesting::PrivateSessionBus); throws XPCError as
    // XPCServer::resume() does.
    void serve(platform::xpc::BusServiceAddress service, platform::xpc::XPCServer::Options options = {});
    // Releases the name, as a helper that quits.
    void stopServing();

    void connect(const WexCore::HeadsetConnectionRequest& request, Reply<ConnectionResponse> reply) override;
    void disconnect(const WexFoundation::WCBluetoothAddress& address, Reply<bool> reply) override;
    void cancelConnection(const WexFoundation::WCBluetoothAddress& address, Done reply) override;
    void cancelPendingConnection() override;
    void setListeningMode(WexFoundation::ListeningMode mode, const WexFoundation::Device& device,
                          Reply<WexBase::Outcome<WexFoundation::Device>> reply) override;
    void performWidgetAction(const WUIWidgetDeepLink& link, Reply<WexBase::Outcome<void>> reply) override;
    void configureBatteryAlerts(const WexFoundation::Device& device, Reply<WexBase::Outcome<void>> reply) override;
    // Records the entry's device identifier and the point.
    void showHeadsetContextMenu(const DeviceListViewModel& entry, const std::optional<ScreenPoint>& at) override;
    std::vector<std::pair<std::string, std::optional<ScreenPoint>>> contextMenus() const;
    void fetchZorPodsWidgetEntry(Reply<WexBase::Outcome<std::optional<ZorPodsWidgetEntryV2>>> reply) override;
    void clearAssetCaches(Reply<WexBase::Outcome<void>> reply) override;
    void clearWidgetCaches(Reply<WexBase::Outcome<void>> reply) override;
    void relayedEndpoint(RelayedService service, Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) override;
    void mobileDevicesControllerStateSnapshotData(Reply<WexBase::Outcome<WexBase::Data>> reply) override;
    void mobileServiceEndpoint(Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply) override;
    // Answers the device {id "current"} in the mode asked.
    void setListeningModeOnCurrentHeadset(WexFoundation::ListeningMode mode,
                                          Reply<WexBase::Outcome<WexFoundation::Device>> reply) override;
    void nowPlayingFetchCurrentInfo(Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingInfo>>> reply) override;
    void nowPlayingFetchWidgetEntry(const NowPlayingWidgetEntryConfiguration& configuration,
                                    Reply<WexBase::Outcome<std::optional<NowPlayingWidgetEntry>>> reply) override;
    void nowPlayingFetchWidgetLauncherState(bool requestMusicAuthorization, const NowPlayingWidgetEntryConfiguration& configuration,
                                            Reply<WexBase::Outcome<std::optional<WexNowPlaying::NowPlayingLauncherState>>> reply) override;
    void nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command, Reply<WexBase::Outcome<void>> reply) override;
    void nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item, Reply<WexBase::Outcome<void>> reply) override;
    void nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app, Reply<WexBase::Outcome<void>> reply) override;
    void restoreMobileDevice(const std::string& id, const std::optional<WexBase::Data>& address,
                             Reply<WexBase::Outcome<void>> reply) override;

private:
    // Gives `first` (and `second` for Answer::twice) as the answer mode says;
    // `failure` for Answer::error.
    void answer(const std::string& member, std::function<void()> first, std::function<void()> second,
                std::function<void()> failure);
    // A member answered with a stored value (none for the second answer).
    template <class T>
    void answerStored(const std::string& member, std::optional<T> stored, Reply<WexBase::Outcome<std::optional<T>>> reply);
    void answerDone(const std::string& member, Reply<WexBase::Outcome<void>> reply);
    // An endpoint member: the endpoint, or the failure `missingReason` without one.
    void answerEndpoint(const std::string& member, std::optional<platform::xpc::XPCEndpoint> endpoint,
                        std::string missingReason, Reply<WexBase::Outcome<platform::xpc::XPCEndpoint>> reply);

    WexTesting::Inbox<std::string> calls_;
    mutable WexBase::UnfairLock mutex_;
    Answer answer_ WEX_GUARDED_BY(mutex_) = Answer::now;
    std::vector<std::function<void()>> late_ WEX_GUARDED_BY(mutex_);
    std::vector<std::function<void()>> kept_ WEX_GUARDED_BY(mutex_);
    std::vector<std::thread> threads_ WEX_GUARDED_BY(mutex_);
    std::optional<ZorPodsWidgetEntryV2> entry_ WEX_GUARDED_BY(mutex_);
    std::map<RelayedService, platform::xpc::XPCEndpoint> endpoints_ WEX_GUARDED_BY(mutex_);
    WexBase::Data mobileStateSnapshot_ WEX_GUARDED_BY(mutex_);
    std::optional<platform::xpc::XPCEndpoint> mobileServiceEndpoint_ WEX_GUARDED_BY(mutex_);
    std::optional<WexNowPlaying::NowPlayingInfo> info_ WEX_GUARDED_BY(mutex_);
    std::optional<NowPlayingWidgetEntry> nowPlayingEntry_ WEX_GUARDED_BY(mutex_);
    std::optional<WexNowPlaying::NowPlayingLauncherState> launcherState_ WEX_GUARDED_BY(mutex_);
    std::unique_ptr<platform::xpc::XPCServer> server_ WEX_GUARDED_BY(mutex_);
    std::vector<std::pair<std::string, std::optional<ScreenPoint>>> contextMenus_ WEX_GUARDED_BY(mutex_);
};

} // namespace WexUI
