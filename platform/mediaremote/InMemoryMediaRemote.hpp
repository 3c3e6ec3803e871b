#pragma once

// A scripted media-remote backend for the tests of its callers. The test
// sets origins, devices, clients, states, commands and playback queues;
// decides whether answers come at once, in an order it picks, or never;
// removes functions; posts notifications; and reads the commands sent.
//
// GUARANTEES
// - An answer is what the script held when the call was made, delivered
//   asynchronously on the call's queue.
// - AnswerMode::immediate delivers at once; AnswerMode::held keeps answers
//   until answer(i) or answerAll() delivers them, in the order the test picks.
//   neverAnswer(name) drops every later answer of that function.
// - post() reaches the notification centre only for kinds asked for.
//
//   InMemoryMediaRemote remote;
//   remote.addOrigin({.uniqueIdentifier = 1, .displayName = "Desk", .isLocal = true});
//   remote.setClients(1, {{.key = "a", .bundleIdentifier = "org.example.Player", .displayName = "Player"}});
//   remote.setAnswerMode(InMemoryMediaRemote::AnswerMode::held);
//   ... call ...; remote.answer(1); remote.answer(0);

#include "platform/mediaremote/MediaRemote.hpp"

#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::mediaremote {

class InMemoryMediaRemote final : public MediaRemote {
public:
    enum class AnswerMode { immediate, held };
    // The error a scripted look-up completes with; none: its value.
    using Failure = std::optional<WexBase::DomainError>;

    struct SentCommand {
        std::uint32_t command = 0;
        std::optional<WexBase::Value::Dictionary> options{};
        MRPlayerPathRef path{};
        std::uint32_t appOptions = 0;
    };

    // Notifications go to `center` (the process's default centre when null).
    explicit InMemoryMediaRemote(platform::dispatch::NotificationCenter* center = nullptr);

    // --- script
    // A look-up completes with the error scripted for it, else with its value;
    // an origin or player the script does not know (and a player without
    // scripted commands) completes with lookupError 35, "No such player".
    void addOrigin(MROrigin origin, std::optional<MRPairedDevice> device = std::nullopt,
                   Failure deviceError = std::nullopt);
    void removeOrigin(std::int32_t uniqueIdentifier);
    MROriginRef origin(std::int32_t uniqueIdentifier) const;
    // None: no active origin. failed: the question fails.
    void setActiveOrigin(std::optional<std::int32_t> uniqueIdentifier, bool failed = false);
    void setClients(std::int32_t origin, std::vector<MRNowPlayingClient> clients);
    void setClientsError(std::int32_t origin, WexBase::DomainError error);
    MRNowPlayingClientRef client(const std::string& key) const;
    // The system's own client of the origin (none: none), or an error.
    void setSystemClient(std::int32_t origin, std::optional<std::string> key, Failure error = std::nullopt);
    // The state of a client and of its player.
    void setPlaybackState(const std::string& clientKey, std::uint32_t state);
    void setResolveError(const std::string& clientKey, Failure error);
    void setSupportedCommands(const std::string& clientKey, std::optional<std::vector<MRCommandInfo>> commands,
                              Failure error = std::nullopt);
    void setPlaybackQueue(const std::string& clientKey, std::optional<MRPlaybackQueue> queue,
                          Failure error = std::nullopt);
    // What MRMediaRemoteSendCommandToPlayer returns and completes with.
    void setCommandOutcome(bool sent, WexBase::Outcome<WexBase::Value> answer = WexBase::Value());
    // What MRMediaRemoteSetSystemAppPlaybackQueue completes with for a queue
    // it takes (a missing queue or function: unsupportedCommand).
    void setSystemPlaybackQueueOutcome(WexBase::Outcome<void> answer);
    void removeFunction(std::string_view name);

    void setAnswerMode(AnswerMode mode);
    void neverAnswer(std::string_view function);
    // The functions whose answers are held, in call order.
    std::vector<std::string> pendingAnswers() const;
    // Delivers the held answer at `index` of pendingAnswers(); false when there is none.
    bool answer(std::size_t index);
    void answerAll();

    // Posts `name` with `userInfo` when its kind was asked for.
    void post(std::string_view name, UserInfo userInfo);

    // --- what happened
    std::vector<SentCommand> sentCommands() const;
    std::vector<MRSystemAppPlaybackQueue> submittedSystemPlaybackQueues() const;
    // Every call made, by function name, in order.
    std::vector<std::string> calls() const;
    bool wantsNowPlayingNotifications() const;

    // --- MediaRemote
    bool hasFunction(std::string_view name) const override;
    void MRMediaRemoteSetWantsOriginChangeNotifications(bool wants) override;
    void MRMediaRemoteSetWantsNowPlayingNotifications(bool wants) override;
    void MRMediaRemoteSetWantsRouteChangeNotifications(bool wants) override;
    void MRMediaRemoteSetWantsVolumeControlNotifications(bool wants) override;
    void MRMediaRemoteSetWantsSupportedCommandsChangedNotifications(bool wants) override;
    void MRMediaRemoteGetAvailableOrigins(Queue queue,
                                          std::function<void(std::vector<MROriginRef>)> completion) override;
    void MRMediaRemoteGetActiveOrigin(Queue queue, std::function<void(bool, MROriginRef)> completion) override;
    void MRMediaRemoteGetDeviceInfo(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<MRPairedDeviceRef>& answer)> completion) override;
    void MRMediaRemoteGetNowPlayingClientsForOrigin(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<std::vector<MRNowPlayingClientRef>>& answer)> completion) override;
    void MRMediaRemoteGetNowPlayingClientForOrigin(
        MROriginRef origin, Queue queue,
        std::function<void(const WexBase::Outcome<MRNowPlayingClientRef>& answer)> completion) override;
    void MRMediaRemoteGetPlaybackStateForClient(MROriginRef origin, MRNowPlayingClientRef client, Queue queue,
                                                std::function<void(std::uint32_t)> completion) override;
    void MRMediaRemoteNowPlayingResolvePlayerPath(
        MRPlayerPathRef path, Queue queue,
        std::function<void(const WexBase::Outcome<MRPlayerPathRef>& answer)> completion) override;
    void MRMediaRemoteGetPlaybackStateForPlayer(MRPlayerPathRef path, Queue queue,
                                                std::function<void(std::uint32_t)> completion) override;
    void MRMediaRemoteGetSupportedCommandsForPlayer(
        MRPlayerPathRef path, Queue queue,
        std::function<void(const WexBase::Outcome<std::vector<MRCommandInfoRef>>& answer)> completion) override;
    void MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync(
        MRPlayerPathRef path, MRPlaybackQueueRequestRef request, Queue queue,
        std::function<void(const WexBase::Outcome<MRPlaybackQueueRef>& answer)> completion) override;
    bool MRMediaRemoteSendCommandToPlayer(
        std::uint32_t command, std::optional<WexBase::Value::Dictionary> options, MRPlayerPathRef path,
        std::uint32_t appOptions, Queue queue,
        std::function<void(const WexBase::Outcome<WexBase::Value>& answer)> completion) override;
    void MRMediaRemoteSetSystemAppPlaybackQueue(
        MRSystemAppPlaybackQueueRef playbackQueue, Queue queue,
        std::function<void(const WexBase::Outcome<void>& answer)> completion) override;

private:
    struct OriginEntry {
        MROriginRef origin{};
        MRPairedDeviceRef device{};
        Failure deviceError;
        std::vector<MRNowPlayingClientRef> clients{};
        Failure clientsError;
        std::optional<std::string> systemClient{};
        Failure systemClientError;
    };
    struct PlayerEntry {
        std::uint32_t state = 0;
        Failure resolveError;
        std::optional<std::vector<MRCommandInfo>> commands{};
        Failure commandsError;
        std::optional<MRPlaybackQueue> queue{};
        Failure queueError;
    };
    struct Pending {
        std::string function{};
        std::function<void()> deliver;
    };

    // Records the call and delivers, holds or drops its answer.
    void respond(std::string function, std::function<void()> deliver);
    MRNowPlayingClientRef clientLocked(const std::string& key) const WEX_REQUIRES(lock_);
    PlayerEntry playerLocked(const MRPlayerPathRef& path) const WEX_REQUIRES(lock_);

    platform::dispatch::NotificationCenter* center_;
    mutable WexBase::UnfairLock lock_;
    std::map<std::int32_t, OriginEntry> origins_ WEX_GUARDED_BY(lock_);
    std::vector<std::int32_t> originOrder_ WEX_GUARDED_BY(lock_);
    std::optional<std::int32_t> activeOrigin_ WEX_GUARDED_BY(lock_);
    bool activeOriginFails_ WEX_GUARDED_BY(lock_) = false;
    std::map<std::string, PlayerEntry> players_ WEX_GUARDED_BY(lock_);
    bool commandSent_ WEX_GUARDED_BY(lock_) = true;
    WexBase::Outcome<WexBase::Value> commandAnswer_ WEX_GUARDED_BY(lock_) = WexBase::Value();
    WexBase::Outcome<void> systemQueueAnswer_ WEX_GUARDED_BY(lock_);
    std::set<std::string, std::less<>> missing_ WEX_GUARDED_BY(lock_);
    AnswerMode mode_ WEX_GUARDED_BY(lock_) = AnswerMode::immediate;
    std::set<std::string, std::less<>> silent_ WEX_GUARDED_BY(lock_);
    std::vector<Pending> pending_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> calls_ WEX_GUARDED_BY(lock_);
    std::vector<SentCommand> sent_ WEX_GUARDED_BY(lock_);
    std::vector<MRSystemAppPlaybackQueue> systemQueues_ WEX_GUARDED_BY(lock_);
    bool wantsOrigins_ WEX_GUARDED_BY(lock_) = false;
    bool wantsNowPlaying_ WEX_GUARDED_BY(lock_) = false;
    bool wantsCommands_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace platform::mediaremote
