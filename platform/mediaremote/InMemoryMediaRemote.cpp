/*
 * Serves the media-remote calls from state that its owner sets beforehand. The setters fill
 * origins_ and players_ under lock_; a query copies its answer out under that lock and hands a
 * closure to respond(), which notes the call and then delivers, holds or drops it. Delivery puts
 * the completion on the caller's queue. The answer is fixed when the question is asked, so a
 * setter called later does not change one that is held. respond() takes the lock itself, which is
 * why the queries leave their locked block first.
 */
#include "platform/mediaremote/InMemoryMediaRemote.hpp"

#include "platform/mediaremote/MediaRemoteNames.hpp"

#include <algorithm>

namespace platform::mediaremote {

namespace {

// What an origin or player the script does not know completes with.
WexBase::DomainError notFound() { return lookupError(35, "No such player"); }

// A null path or a path without a client gives the empty key, so the callers need no null check of
// their own.
std::string pathKey(const MRPlayerPathRef& path) {
    return path && path->client ? path->client->key : std::string();
}

} // namespace

// Without a center the process-wide default is used. A given center is kept as a plain pointer and
// must outlive this object.
InMemoryMediaRemote::InMemoryMediaRemote(platform::dispatch::NotificationCenter* center)
    : center_(center ? center : &platform::dispatch::NotificationCenter::defaultCenter()) {}

void InMemoryMediaRemote::addOrigin(MROrigin origin, std::optional<MRPairedDevice> device, Failure deviceError) {
    // Read before the origin is moved from below.
    const auto id = origin.uniqueIdentifier;
    WexBase::UnfairLockGuard guard(lock_);
    // Adding an id again replaces the origin, the device and its error, but keeps the clients
    // already set and the place in the order.
    auto& entry = origins_[id];
    entry.origin = std::make_shared<const MROrigin>(std::move(origin));
    entry.device = device ? std::make_shared<const MRPairedDevice>(std::move(*device)) : nullptr;
    entry.deviceError = std::move(deviceError);
    if (std::find(originOrder_.begin(), originOrder_.end(), id) == originOrder_.end()) originOrder_.push_back(id);
}

// Clients listed under the origin go with its entry. Player settings stay, as they are kept by
// client key, and so does the active id, which then answers with a null origin.
void InMemoryMediaRemote::removeOrigin(std::int32_t uniqueIdentifier) {
    WexBase::UnfairLockGuard guard(lock_);
    origins_.erase(uniqueIdentifier);
    std::erase(originOrder_, uniqueIdentifier);
}

MROriginRef InMemoryMediaRemote::origin(std::int32_t uniqueIdentifier) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = origins_.find(uniqueIdentifier);
    return found == origins_.end() ? nullptr : found->second.origin;
}

// The id is not checked against the known origins. An absent id means a successful answer without
// an origin, while failed makes the question itself fail.
void InMemoryMediaRemote::setActiveOrigin(std::optional<std::int32_t> uniqueIdentifier, bool failed) {
    WexBase::UnfairLockGuard guard(lock_);
    activeOrigin_ = uniqueIdentifier;
    activeOriginFails_ = failed;
}

void InMemoryMediaRemote::setClients(std::int32_t origin, std::vector<MRNowPlayingClient> clients) {
    WexBase::UnfairLockGuard guard(lock_);
    // Creates an entry for an id that was not added. Client queries then find it, but the list of
    // available origins leaves it out, because it has no origin record and no place in the order.
    auto& entry = origins_[origin];
    entry.clients.clear();
    for (auto& client : clients) entry.clients.push_back(std::make_shared<const MRNowPlayingClient>(std::move(client)));
    // New clients end an earlier error, so the later of the two setters decides the answer.
    entry.clientsError.reset();
}

// The error hides the client list from queries for this origin without removing it, so client()
// and path resolving still find those clients.
void InMemoryMediaRemote::setClientsError(std::int32_t origin, WexBase::DomainError error) {
    WexBase::UnfairLockGuard guard(lock_);
    origins_[origin].clientsError = std::move(error);
}

// The caller must hold lock_. All origins are searched, and if two list the same key the first one
// met wins.
MRNowPlayingClientRef InMemoryMediaRemote::clientLocked(const std::string& key) const {
    for (const auto& [id, entry] : origins_)
        for (const auto& client : entry.clients)
            if (client->key == key) return client;
    return nullptr;
}

MRNowPlayingClientRef InMemoryMediaRemote::client(const std::string& key) const {
    WexBase::UnfairLockGuard guard(lock_);
    return clientLocked(key);
}

// Stores the key rather than the client and looks it up when asked, so it may be set before the
// clients are.
void InMemoryMediaRemote::setSystemClient(std::int32_t origin, std::optional<std::string> key, Failure error) {
    WexBase::UnfairLockGuard guard(lock_);
    origins_[origin].systemClient = std::move(key);
    origins_[origin].systemClientError = std::move(error);
}

// Settings are kept by client key and need no such client to exist. They also survive a new call
// of setClients().
void InMemoryMediaRemote::setPlaybackState(const std::string& clientKey, std::uint32_t state) {
    WexBase::UnfairLockGuard guard(lock_);
    players_[clientKey].state = state;
}

void InMemoryMediaRemote::setResolveError(const std::string& clientKey, Failure error) {
    WexBase::UnfairLockGuard guard(lock_);
    players_[clientKey].resolveError = std::move(error);
}

// No list and an empty list differ: without a list or an error the query fails with "No such
// player", while an empty list succeeds with no commands.
void InMemoryMediaRemote::setSupportedCommands(const std::string& clientKey,
                                               std::optional<std::vector<MRCommandInfo>> commands,
                                               Failure error) {
    WexBase::UnfairLockGuard guard(lock_);
    players_[clientKey].commands = std::move(commands);
    players_[clientKey].commandsError = std::move(error);
}

// Without a queue or an error the query succeeds with a null queue, unlike the commands above,
// where nothing set is a failure.
void InMemoryMediaRemote::setPlaybackQueue(const std::string& clientKey, std::optional<MRPlaybackQueue> queue,
                                           Failure error) {
    WexBase::UnfairLockGuard guard(lock_);
    players_[clientKey].queue = std::move(queue);
    players_[clientKey].queueError = std::move(error);
}

// With sent false the send function returns false and its completion does not run, so the answer
// matters only when sent is true.
void InMemoryMediaRemote::setCommandOutcome(bool sent, WexBase::Outcome<WexBase::Value> answer) {
    WexBase::UnfairLockGuard guard(lock_);
    commandSent_ = sent;
    commandAnswer_ = std::move(answer);
}

void InMemoryMediaRemote::setSystemPlaybackQueueOutcome(WexBase::Outcome<void> answer) {
    WexBase::UnfairLockGuard guard(lock_);
    systemQueueAnswer_ = std::move(answer);
}

// hasFunction() then denies the name. Of the calls themselves, only
// MRMediaRemoteSetSystemAppPlaybackQueue looks at this set; the others go on answering.
void InMemoryMediaRemote::removeFunction(std::string_view name) {
    WexBase::UnfairLockGuard guard(lock_);
    missing_.emplace(name);
}

// Affects later questions only. Answers already held stay in pending_ until answer() or
// answerAll() delivers them.
void InMemoryMediaRemote::setAnswerMode(AnswerMode mode) {
    WexBase::UnfairLockGuard guard(lock_);
    mode_ = mode;
}

void InMemoryMediaRemote::neverAnswer(std::string_view function) {
    WexBase::UnfairLockGuard guard(lock_);
    silent_.emplace(function);
}

// Names come in the order the questions were held, and a position in this list is the index that
// answer() takes.
std::vector<std::string> InMemoryMediaRemote::pendingAnswers() const {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<std::string> names;
    for (const auto& pending : pending_) names.push_back(pending.function);
    return names;
}

// Delivers one held answer out of turn if wished: with A, B and C held, answer(1) delivers B and
// leaves A and C, with C now at index 1. Returns false when the index is past the end.
bool InMemoryMediaRemote::answer(std::size_t index) {
    std::function<void()> deliver;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (index >= pending_.size()) return false;
        // Moved out and erased under the lock, then run after its release, so that code reached by
        // the delivery may call this object again.
        deliver = std::move(pending_[index].deliver);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    deliver();
    return true;
}

void InMemoryMediaRemote::answerAll() {
    // Taking index 0 each time delivers in the order asked, and also covers questions that are
    // added to the held ones during the loop.
    while (answer(0)) {
    }
}

void InMemoryMediaRemote::post(std::string_view name, UserInfo userInfo) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        // A notification nobody has asked for is dropped, not kept until someone does. The lock
        // ends with this block, because observers reached by the post may call back into this
        // object.
        if (!isWantedNotification(name, wantsOrigins_, wantsNowPlaying_, wantsCommands_)) return;
    }
    center_->post(platform::dispatch::Notification{.name = std::string(name),
                                                   .userInfo = std::nullopt,
                                                   .object = SharedUserInfo(std::make_shared<const UserInfo>(std::move(userInfo)))});
}

std::vector<InMemoryMediaRemote::SentCommand> InMemoryMediaRemote::sentCommands() const {
    WexBase::UnfairLockGuard guard(lock_);
    return sent_;
}

std::vector<MRSystemAppPlaybackQueue> InMemoryMediaRemote::submittedSystemPlaybackQueues() const {
    WexBase::UnfairLockGuard guard(lock_);
    return systemQueues_;
}

std::vector<std::string> InMemoryMediaRemote::calls() const {
    WexBase::UnfairLockGuard guard(lock_);
    return calls_;
}

bool InMemoryMediaRemote::wantsNowPlayingNotifications() const {
    WexBase::UnfairLockGuard guard(lock_);
    return wantsNowPlaying_;
}

bool InMemoryMediaRemote::hasFunction(std::string_view name) const {
    WexBase::UnfairLockGuard guard(lock_);
    // Removed names are tested first, since they are still in the fixed list of known functions.
    if (missing_.contains(name)) return false;
    return std::find(kMediaRemoteFunctions.begin(), kMediaRemoteFunctions.end(), name) != kMediaRemoteFunctions.end();
}

// The common end of the queries. The caller must not hold lock_, as it is taken here.
void InMemoryMediaRemote::respond(std::string function, std::function<void()> deliver) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Noted before the two early exits, so calls() also lists questions that are held or left
        // unanswered.
        calls_.push_back(function);
        // Comes before the held mode, so a silenced function does not appear among the pending
        // answers and answerAll() cannot release it.
        if (silent_.contains(function)) return;
        if (mode_ == AnswerMode::held) {
            pending_.push_back({std::move(function), std::move(deliver)});
            return;
        }
    }
    // Runs without the lock, for the same reason as in answer().
    deliver();
}

// The caller must hold lock_. Returns a copy, and a default entry for an unknown player, so a
// query can read its fields without adding anything to players_.
InMemoryMediaRemote::PlayerEntry InMemoryMediaRemote::playerLocked(const MRPlayerPathRef& path) const {
    const auto found = players_.find(pathKey(path));
    return found == players_.end() ? PlayerEntry{} : found->second;
}

void InMemoryMediaRemote::MRMediaRemoteSetWantsOriginChangeNotifications(bool wants) {
    WexBase::UnfairLockGuard guard(lock_);
    wantsOrigins_ = wants;
}
void InMemoryMediaRemote::MRMediaRemoteSetWantsNowPlayingNotifications(bool wants) {
    WexBase::UnfairLockGuard guard(lock_);
    wantsNowPlaying_ = wants;
}
// Route and volume wishes are not stored, because the filter in post() works from the other three
// flags.
void InMemoryMediaRemote::MRMediaRemoteSetWantsRouteChangeNotifications(bool) {}
void InMemoryMediaRemote::MRMediaRemoteSetWantsVolumeControlNotifications(bool) {}
void InMemoryMediaRemote::MRMediaRemoteSetWantsSupportedCommandsChangedNotifications(bool wants) {
    WexBase::UnfairLockGuard guard(lock_);
    wantsCommands_ = wants;
}

void InMemoryMediaRemote::MRMediaRemoteGetAvailableOrigins(Queue queue,
                                                           std::function<void(std::vector<MROriginRef>)> completion) {
    std::vector<MROriginRef> origins;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Follows the order in which origins were added rather than the order of the map of
        // entries.
        for (const auto id : originOrder_)
            if (const auto found = origins_.find(id); found != origins_.end() && found->second.origin)
                origins.push_back(found->second.origin);
    }
    // The closures copy the queue, the completion and the answer and use no member, so a delivery
    // does not depend on the state as it is by then.
    respond("MRMediaRemoteGetAvailableOrigins", [=] { queue.async([=] { completion(origins); }); });
}

// The flag tells a failed question from an empty answer: true with a null origin means that none
// is active or that the active id is no longer known.
void InMemoryMediaRemote::MRMediaRemoteGetActiveOrigin(Queue queue, std::function<void(bool, MROriginRef)> completion) {
    bool answered = true;
    MROriginRef origin;
    {
        WexBase::UnfairLockGuard guard(lock_);
        answered = !activeOriginFails_;
        if (answered && activeOrigin_)
            if (const auto found = origins_.find(*activeOrigin_); found != origins_.end()) origin = found->second.origin;
    }
    respond("MRMediaRemoteGetActiveOrigin", [=] { queue.async([=] { completion(answered, origin); }); });
}

void InMemoryMediaRemote::MRMediaRemoteGetDeviceInfo(
    MROriginRef origin, Queue queue,
    std::function<void(const WexBase::Outcome<MRPairedDeviceRef>& answer)> completion) {
    // Stands unless the origin is found. A set error then takes precedence over the device, and an
    // origin added without a device succeeds with a null one.
    WexBase::Outcome<MRPairedDeviceRef> answer = notFound();
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = origins_.find(MROriginGetUniqueIdentifier(origin)); found != origins_.end()) {
            if (found->second.deviceError) answer = *found->second.deviceError;
            else answer = found->second.device;
        }
    }
    respond("MRMediaRemoteGetDeviceInfo", [=] { queue.async([=] { completion(answer); }); });
}

void InMemoryMediaRemote::MRMediaRemoteGetNowPlayingClientsForOrigin(
    MROriginRef origin, Queue queue,
    std::function<void(const WexBase::Outcome<std::vector<MRNowPlayingClientRef>>& answer)> completion) {
    WexBase::Outcome<std::vector<MRNowPlayingClientRef>> answer = notFound();
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = origins_.find(MROriginGetUniqueIdentifier(origin)); found != origins_.end()) {
            if (found->second.clientsError) answer = *found->second.clientsError;
            else answer = found->second.clients;
        }
    }
    respond("MRMediaRemoteGetNowPlayingClientsForOrigin", [=] { queue.async([=] { completion(answer); }); });
}

// Starts from success with a null client, so an unknown origin, no system client and a key that
// matches no client all give that same answer. Only a set error makes it fail.
void InMemoryMediaRemote::MRMediaRemoteGetNowPlayingClientForOrigin(
    MROriginRef origin, Queue queue,
    std::function<void(const WexBase::Outcome<MRNowPlayingClientRef>& answer)> completion) {
    WexBase::Outcome<MRNowPlayingClientRef> answer = MRNowPlayingClientRef();
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = origins_.find(MROriginGetUniqueIdentifier(origin)); found != origins_.end()) {
            if (found->second.systemClientError) answer = *found->second.systemClientError;
            else if (found->second.systemClient) answer = clientLocked(*found->second.systemClient);
        }
    }
    respond("MRMediaRemoteGetNowPlayingClientForOrigin", [=] { queue.async([=] { completion(answer); }); });
}

// The origin is ignored, since states are kept by client key alone. A null or unknown client gives
// 0.
void InMemoryMediaRemote::MRMediaRemoteGetPlaybackStateForClient(MROriginRef, MRNowPlayingClientRef client,
                                                                 Queue queue,
                                                                 std::function<void(std::uint32_t)> completion) {
    std::uint32_t state = 0;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (client)
            if (const auto found = players_.find(client->key); found != players_.end()) state = found->second.state;
    }
    respond("MRMediaRemoteGetPlaybackStateForClient", [=] { queue.async([=] { completion(state); }); });
}

// Completes a path from its client key. The client in the answer is the registered record, not the
// one passed in, and a missing player name becomes "MediaPlayer". A set error wins, and a key that
// no origin lists is not found.
void InMemoryMediaRemote::MRMediaRemoteNowPlayingResolvePlayerPath(
    MRPlayerPathRef path, Queue queue,
    std::function<void(const WexBase::Outcome<MRPlayerPathRef>& answer)> completion) {
    WexBase::Outcome<MRPlayerPathRef> answer = notFound();
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto player = playerLocked(path);
        auto client = path && path->client ? clientLocked(path->client->key) : nullptr;
        if (player.resolveError)
            answer = *player.resolveError;
        else if (path && client)
            answer = MRNowPlayingPlayerPathCreate(path->origin, client, path->player.value_or("MediaPlayer"));
    }
    respond("MRMediaRemoteNowPlayingResolvePlayerPath", [=] { queue.async([=] { completion(answer); }); });
}

void InMemoryMediaRemote::MRMediaRemoteGetPlaybackStateForPlayer(MRPlayerPathRef path, Queue queue,
                                                                 std::function<void(std::uint32_t)> completion) {
    std::uint32_t state = 0;
    {
        WexBase::UnfairLockGuard guard(lock_);
        state = playerLocked(path).state;
    }
    respond("MRMediaRemoteGetPlaybackStateForPlayer", [=] { queue.async([=] { completion(state); }); });
}

void InMemoryMediaRemote::MRMediaRemoteGetSupportedCommandsForPlayer(
    MRPlayerPathRef path, Queue queue,
    std::function<void(const WexBase::Outcome<std::vector<MRCommandInfoRef>>& answer)> completion) {
    WexBase::Outcome<std::vector<MRCommandInfoRef>> answer = notFound();
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto player = playerLocked(path);
        if (player.commandsError) {
            answer = *player.commandsError;
        } else if (player.commands) {
            std::vector<MRCommandInfoRef> commands;
            // Gives each command its own shared record, so the answer does not point into the
            // stored settings.
            for (const auto& info : *player.commands) commands.push_back(std::make_shared<const MRCommandInfo>(info));
            answer = std::move(commands);
        }
    }
    respond("MRMediaRemoteGetSupportedCommandsForPlayer", [=] { queue.async([=] { completion(answer); }); });
}

// The request is not looked at: the whole stored queue comes back, whatever range or details were
// asked for.
void InMemoryMediaRemote::MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync(
    MRPlayerPathRef path, MRPlaybackQueueRequestRef, Queue queue,
    std::function<void(const WexBase::Outcome<MRPlaybackQueueRef>& answer)> completion) {
    WexBase::Outcome<MRPlaybackQueueRef> answer = MRPlaybackQueueRef();
    {
        WexBase::UnfairLockGuard guard(lock_);
        const auto player = playerLocked(path);
        if (player.queueError) answer = *player.queueError;
        else if (player.queue) answer = std::make_shared<const MRPlaybackQueue>(*player.queue);
    }
    respond("MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync",
            [=] { queue.async([=] { completion(answer); }); });
}

bool InMemoryMediaRemote::MRMediaRemoteSendCommandToPlayer(
    std::uint32_t command, std::optional<WexBase::Value::Dictionary> options, MRPlayerPathRef path,
    std::uint32_t appOptions, Queue queue,
    std::function<void(const WexBase::Outcome<WexBase::Value>& answer)> completion) {
    WexBase::Outcome<WexBase::Value> answer = WexBase::Value();
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Recorded before the outcome is decided, so sentCommands() also shows commands that are
        // refused.
        sent_.push_back({command, options, path, appOptions});
        if (!commandSent_) {
            // Written straight to calls_, because the lock is held here and respond() would take
            // it again. It would also deliver an answer, and a refused command gets none.
            calls_.emplace_back("MRMediaRemoteSendCommandToPlayer");
            return false;
        }
        answer = commandAnswer_;
    }
    respond("MRMediaRemoteSendCommandToPlayer", [=] { queue.async([=] { completion(answer); }); });
    // True means the command was accepted, not answered: the completion may still be held or
    // silenced.
    return true;
}

void InMemoryMediaRemote::MRMediaRemoteSetSystemAppPlaybackQueue(
    MRSystemAppPlaybackQueueRef playbackQueue, Queue queue,
    std::function<void(const WexBase::Outcome<void>& answer)> completion) {
    // Remains the answer for a null queue and for a function that was removed, and in both cases
    // nothing is recorded.
    WexBase::Outcome<void> answer = commandError(CommandStatus::unsupportedCommand);
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (playbackQueue && !missing_.contains("MRMediaRemoteSetSystemAppPlaybackQueue")) {
            // Stores a copy, since the caller's queue is shared and may be changed after the call.
            systemQueues_.push_back(*playbackQueue);
            answer = systemQueueAnswer_;
        }
    }
    respond("MRMediaRemoteSetSystemAppPlaybackQueue", [=] { queue.async([=] { completion(answer); }); });
}

} // namespace platform::mediaremote
