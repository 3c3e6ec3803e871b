// The origin controller's content: the playing item, the supported commands,
// the observed-playing gate, the information update and the skip-backward
// nudge for players whose items carry no duration.

#include "now-playing/bridge/NowPlayingBuilders.hpp"
#include "now-playing/bridge/NowPlayingOriginController.hpp"
#include "now-playing/bridge/ProcessRunning.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"

#include <fmt/format.h>

#include <charconv>

namespace WexNowPlaying {

namespace mr = platform::mediaremote;
using MR = mr::MediaRemote;
using WexBase::Value;

namespace {

// Only for log lines: a missing dictionary, a missing title and a title that is not a string all
// give the placeholder.
std::string titleOf(const std::optional<Value::Dictionary>& info) {
    const auto* title = info ? info->find(mr::kMRMediaRemoteNowPlayingInfoTitle) : nullptr;
    return title && title->stringValue() ? *title->stringValue() : "<untitled item>";
}

// Two absent processes count as the same, while one absent and one present differ. The bundle
// identifier is compared along with the pid, so a pid reused by another application does not
// match.
bool isSameProcess(const std::optional<NowPlayingProcessData>& a, const std::optional<NowPlayingProcessData>& b) {
    if (!a || !b) return !a && !b;
    return a->pid == b->pid && a->clientBundleIdentifier == b->clientBundleIdentifier;
}

// Pid 412 of org.example.player gives "412|org.example.player". The pid must stay in front,
// because isLiveObservedPlayingKey reads it back from there, also out of keys held in the
// defaults.
std::string observedPlayingKey(std::int32_t processIdentifier, std::string_view bundleIdentifier) {
    return fmt::format("{}|{}", processIdentifier, bundleIdentifier);
}

// A key whose process (the number before the first "|") runs.
bool isLiveObservedPlayingKey(std::string_view key) {
    // Without a bar, find gives npos and substr takes the whole text, so "412" is read as pid 412.
    // Text that does not start with a number, or a number too large for 32 bits, gives an error
    // and counts as not live.
    const auto bar = key.find('|');
    std::int32_t pid = 0;
    const auto digits = key.substr(0, bar);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return error == std::errc() && pid > 0 && isProcessRunning(pid);
}

} // namespace

// The stored info stays in place while the gate holds the process back; only this view of it is
// empty. _isCurrentProcessSuppressed reads guarded fields without locking, so the lock has to be
// taken here and span both reads.
std::optional<NowPlayingOriginController::Info> NowPlayingOriginController::presentedNowPlayingInfo() const {
    WexBase::UnfairLockGuard guard(lock_);
    return _isCurrentProcessSuppressed() ? std::nullopt : currentNowPlayingInfo_;
}

// The discard messages below use this view too, so a process held back by the gate is described
// there as if there were none.
std::optional<NowPlayingProcessData> NowPlayingOriginController::presentedProcessData() const {
    WexBase::UnfairLockGuard guard(lock_);
    return _isCurrentProcessSuppressed() ? std::nullopt : currentNowPlayingProcessData_;
}

std::optional<std::vector<NowPlayingCommandData>> NowPlayingOriginController::presentedSupportedCommandsData() const {
    WexBase::UnfairLockGuard guard(lock_);
    return _isCurrentProcessSuppressed() ? std::nullopt : supportedCommandsData_;
}

// Guards against late answers: the process noted when a request was sent must still be the current
// one. A request sent without a process is current only while there still is none.
bool NowPlayingOriginController::_isResponseCurrent(const std::optional<NowPlayingProcessData>& requested) const {
    WexBase::UnfairLockGuard guard(lock_);
    return isSameProcess(requested, currentNowPlayingProcessData_);
}

// --- the playing item

void NowPlayingOriginController::_requestCurrentPlaybackQueueItemWithPlayerPath(const mr::MRPlayerPathRef& path) {
    // At most one item request runs at a time, and only the newest path waits. If A is running
    // when B and then C arrive, C replaces B and is the only one sent after A.
    std::optional<NowPlayingProcessData> requested;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (itemRequestInFlight_) {
            nextItemRequestPath_ = path;
            return;
        }
        // Set under the same lock as the check above, so two threads cannot both find the flag
        // clear and start a request each.
        itemRequestInFlight_ = true;
        requested = currentNowPlayingProcessData_;
    }
    auto request = MR::MRPlaybackQueueRequestCreateDefault();
    // The in-flight flag is already set, so even this early way out must pass through
    // _finishItemRequest. Otherwise later requests would only be parked and never sent.
    if (!request) return _finishItemRequest();
    MR::MRPlaybackQueueRequestSetIncludeSections(request, true);
    MR::MRPlaybackQueueRequestSetIncludeLyrics(request, true);
    MR::MRPlaybackQueueRequestSetIncludeArtwork(request, 600, 600);
    MR::MRPlaybackQueueRequestSetIncludeInfo(request, true);
    MR::MRPlaybackQueueRequestSetIncludeMetadata(request, true);
    MR::MRPlaybackQueueRequestSetIncludeLanguageOptions(request, true);
    // The callbacks hold the controller weakly, so a pending answer does not keep it alive; if it
    // is gone, the answer is dropped.
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    remote().MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync(
        path, request, queue_, [weak, path, requested](const WexBase::Outcome<mr::MRPlaybackQueueRef>& answer) {
            const auto self = weak.lock();
            if (!self) return;
            // A failed request is handled as a queue without items.
            auto playbackQueue = answer.value() ? *answer.value() : nullptr;
            // The state is fetched before the item is applied, because _processContentItem writes
            // the stored state into the info. Asking the other way round would pair the new item
            // with an old state.
            self->remote().MRMediaRemoteGetPlaybackStateForPlayer(
                path, self->queue_, [weak, requested, playbackQueue](std::uint32_t state) {
                    const auto self = weak.lock();
                    if (!self) return;
                    self->log_.debug(
                        [&] { return fmt::format("Received playback state callback with state {}", state); });
                    // Two asynchronous answers have passed since the request, so the process may
                    // have changed. The answer is dropped, but the request is still finished so
                    // that a waiting path gets its turn.
                    if (!self->_isResponseCurrent(requested)) {
                        self->diskLog_.betaLog([&] {
                            return fmt::format("Discarding playback queue response requested for {} since the current "
                                               "process is now {}",
                                               describeProcess(requested),
                                               describeProcess(self->presentedProcessData()));
                        });
                        return self->_finishItemRequest();
                    }
                    {
                        // A block of its own, as the calls that follow take the same lock
                        // themselves.
                        WexBase::UnfairLockGuard guard(self->lock_);
                        self->currentPlaybackState_ = state;
                    }
                    // The mark outlasts the playing state: when this process pauses later, the
                    // gate still lets its session through.
                    if (state == mr::kMRPlaybackStatePlaying && requested)
                        self->_markProcessObservedPlaying(requested->pid, requested->clientBundleIdentifier);
                    self->_handlePlaybackQueueResponse(playbackQueue);
                    self->_finishItemRequest();
                });
        });
}

// Ends the running request and starts the waiting one, if there is one. Each path through a
// started request must end here while the controller lives.
void NowPlayingOriginController::_finishItemRequest() {
    mr::MRPlayerPathRef next;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Taking the path and clearing the flag happen in one locked step, so a path parked by
        // another thread is either taken here or finds the flag clear.
        next = std::exchange(nextItemRequestPath_, nullptr);
        itemRequestInFlight_ = false;
    }
    // Called after the lock is released, since the request takes it again. If another request has
    // started in the meantime, this path is simply parked once more.
    if (next) _requestCurrentPlaybackQueueItemWithPlayerPath(next);
}

// An answer without a queue or without a first item leaves the current info as it was, and no
// update is sent.
void NowPlayingOriginController::_handlePlaybackQueueResponse(const mr::MRPlaybackQueueRef& playbackQueue) {
    if (!playbackQueue) return;
    const auto item = MR::MRPlaybackQueueGetContentItemAtOffset(playbackQueue, 0);
    // No item at offset 0: nothing to show from this answer.
    if (!item) return;
    _applyContentItem(item, Artwork::ofItem);
}

// Tries to use the item a notification brings along instead of asking for the queue. True means
// the item is applied or was applied before; false means nothing was changed here and the item
// still has to be fetched another way.
bool NowPlayingOriginController::_applyCarriedItem(const mr::UserInfo& info, const mr::MRPlayerPathRef& activePath) {
    const auto* item = userInfoValue<mr::MRContentItemRef>(info, mr::kMRNowPlayingContentItemUserInfoKey);
    const auto* state = userInfoValue<std::int64_t>(info, mr::kMRMediaRemotePlaybackStateUserInfoKey);
    const auto* path = userInfoValue<mr::MRPlayerPathRef>(info, mr::kMRNowPlayingPlayerPathUserInfoKey);
    // The order of the tests matters: each pointer is checked before it is followed, and the info
    // tested here is dereferenced below. The path must equal the active one, so an item of another
    // player is refused.
    if (!item || !*item || !(*item)->nowPlayingInfo || !state || !path || !*path ||
        !has("MRNowPlayingPlayerPathEqualToPlayerPath") || !remote().MRNowPlayingPlayerPathEqualToPlayerPath(*path, activePath))
        return false;
    const auto carriedState = static_cast<std::uint32_t>(*state);
    std::optional<NowPlayingProcessData> process;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // An answer on its way would land after this and undo it; another
        // item needs its artwork read.
        if (itemRequestInFlight_ ||
            !isSameNowPlayingInfoItemAsDictionary(*(*item)->nowPlayingInfo, currentNowPlayingInfo_))
            return false;
        // The layer carries one item in each of a change's notifications:
        // applied once already, with nothing changed since, it would give
        // the same info again.
        if (lastCarried_.item == *item && lastCarried_.state == carriedState &&
            lastCarried_.generation == infoGeneration_)
            return true;
        // Stored before _applyContentItem runs, which reads the state back from this field.
        currentPlaybackState_ = carriedState;
        // Copied so that the mark can be made after the lock is released, as
        // _markProcessObservedPlaying locks too.
        process = currentNowPlayingProcessData_;
    }
    if (*state == mr::kMRPlaybackStatePlaying && process)
        _markProcessObservedPlaying(process->pid, process->clientBundleIdentifier);
    // The check above has shown this to be the item already held, so the artwork held for it still
    // fits.
    _applyContentItem(*item, Artwork::keptFromCurrent);
    // The generation is read after applying, so it includes the step made by the apply itself.
    // With 7 before and 8 after, 8 is noted; the next change of info makes it 9 and the repeat
    // check no longer matches.
    WexBase::UnfairLockGuard guard(lock_);
    lastCarried_ = {.item = *item, .state = carriedState, .generation = infoGeneration_};
    return true;
}

// The caller must hold lock_. Changes of the info have to go through here, because the generation
// is how _applyCarriedItem notices that something changed since its last item.
void NowPlayingOriginController::_setCurrentNowPlayingInfo(std::optional<Info> info) {
    currentNowPlayingInfo_ = std::move(info);
    ++infoGeneration_;
}

// Builds the info, stores it if it differs and then tells the host. The lock is taken twice rather
// than held throughout, because _processContentItem locks for itself.
void NowPlayingOriginController::_applyContentItem(const mr::MRContentItemRef& item, Artwork artwork) {
    std::optional<Value> keptArtwork;
    if (artwork == Artwork::keptFromCurrent) {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto* data = currentNowPlayingInfo_ ? currentNowPlayingInfo_->find(mr::kMRMediaRemoteNowPlayingInfoArtworkData)
                                                      : nullptr)
            keptArtwork = *data;
    }
    auto info = _processContentItem(item, std::move(keptArtwork));
    if (!info) return;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // The injected playback state is part of the comparison, so a pause of the same item still
        // counts as a change, while an identical answer causes no update.
        if (currentNowPlayingInfo_ && *currentNowPlayingInfo_ == *info) return;
        _setCurrentNowPlayingInfo(std::move(info));
    }
    // Must run unlocked: it takes the lock itself and calls out to the host.
    _sendInformationUpdate();
}

// Copies the item's info and adds what the item holds outside it under the injected keys. An empty
// result means the info already held should stay.
std::optional<NowPlayingOriginController::Info> NowPlayingOriginController::_processContentItem(
    const mr::MRContentItemRef& item, std::optional<Value> keptArtwork) const {
    // A loading item is not used at all, so the previous item stays on show until a later answer
    // brings a finished one.
    if (MR::MRContentItemGetIsLoading(item)) {
        log_.notice(fmt::format("Ignoring content item update because the item is still loading: {}",
                                titleOf(MR::MRContentItemCopyNowPlayingInfo(item))));
        return std::nullopt;
    }
    auto info = MR::MRContentItemCopyNowPlayingInfo(item);
    if (!info) return std::nullopt;
    if (keptArtwork) info->set(std::string(mr::kMRMediaRemoteNowPlayingInfoArtworkData), std::move(*keptArtwork));
    info->set(std::string(kNowPlayingInfoInjectedMediaTypeKey), Value(MR::MRContentItemGetMediaType(item)));
    info->set(std::string(kNowPlayingInfoInjectedMediaSubtypeKey), Value(MR::MRContentItemGetMediaSubType(item)));
    info->set(std::string(kNowPlayingInfoInjectedStartTimeKey), Value(MR::MRContentItemGetStartTime(item)));
    info->set(std::string(kNowPlayingInfoInjectedElapsedTimeTimestampTimeKey),
              Value(MR::MRContentItemGetElapsedTimeTimestamp(item)));
    // Without user info the key is left out rather than set to an empty value.
    if (auto userInfo = MR::MRContentItemCopyUserInfo(item))
        info->set(std::string(kNowPlayingInfoInjectedUserInfoKey), Value(std::move(*userInfo)));
    std::uint32_t state = 0;
    {
        // The state comes from the controller and not from the item, which is why callers store
        // the new state before they apply an item.
        WexBase::UnfairLockGuard guard(lock_);
        state = currentPlaybackState_;
    }
    info->set(std::string(kNowPlayingInfoInjectedPlaybackStateKey), Value(state));
    // Looked up before the call, since the function may be absent; the key is then missing from
    // the info, which is not the same as false.
    if (has("MRContentItemGetIsLiked"))
        info->set(std::string(kNowPlayingInfoInjectedIsLikedKey), Value(remote().MRContentItemGetIsLiked(item)));
    else
        log_.fault("MRContentItemGetIsLiked SPI not available!");
    return info;
}

// --- supported commands

void NowPlayingOriginController::_updateSupportedCommandsWithPlayerPath(const mr::MRPlayerPathRef& path) {
    // Unlike item requests, these are not queued behind one another. Several may be on their way,
    // and each answer is checked against the process noted here.
    std::optional<NowPlayingProcessData> requested;
    {
        WexBase::UnfairLockGuard guard(lock_);
        requested = currentNowPlayingProcessData_;
    }
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    remote().MRMediaRemoteGetSupportedCommandsForPlayer(
        path, queue_,
        [weak, requested](const WexBase::Outcome<std::vector<mr::MRCommandInfoRef>>& answer) {
            const auto self = weak.lock();
            if (!self) return;
            // A failure keeps the commands already held. The return also matters for the code
            // below, which follows the value pointer without a check.
            if (const auto* error = answer.error()) {
                self->log_.error(fmt::format("Error getting supported commands: {}", error->errorDescription()));
                return;
            }
            const auto* commands = answer.value();
            if (!self->_isResponseCurrent(requested)) {
                self->diskLog_.betaLog([&] {
                    return fmt::format(
                        "Discarding supported commands response requested for {} since the current process is now {}",
                        describeProcess(requested), describeProcess(self->presentedProcessData()));
                });
                return;
            }
            self->log_.debug([&] {
                return fmt::format("Received supported commands response with {} command(s)", commands->size());
            });
            std::vector<mr::MRCommandInfo> array;
            std::vector<NowPlayingCommandData> list;
            for (const auto& info : *commands) {
                // Empty entries are left out of both lists, so the raw commands and the data made
                // from them keep matching positions.
                if (!info) continue;
                array.push_back(*info);
                list.push_back(commandDataWithCommandInfo(info));
            }
            {
                WexBase::UnfairLockGuard guard(self->lock_);
                // Repeats are recognised by the raw commands as received, not by the data derived
                // from them.
                if (self->cachedSupportedCommandsArray_ == array) return;
                self->cachedSupportedCommandsArray_ = std::move(array);
                // Past the repeat check a new list always counts as changed,
                // unless it and the held one are both empty.
                if (self->supportedCommandsData_ && self->supportedCommandsData_->empty() && list.empty()) return;
                self->supportedCommandsData_ = std::move(list);
            }
            self->_sendInformationUpdate();
        });
}

// --- the information update and the gate

void NowPlayingOriginController::_sendInformationUpdate() {
    // Works in three steps: decide under the lock whether the gate holds the process back, log
    // without the lock, then record under the lock what the host is about to see. With no callback
    // set, none of this happens and no skip-backward check is scheduled.
    Callback callback;
    bool suppressed = false;
    std::optional<NowPlayingProcessData> current;
    bool stillSuppressed = false;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (!didUpdateInformation_) return;
        callback = didUpdateInformation_;
        current = currentNowPlayingProcessData_;
        suppressed = current && _isCurrentProcessSuppressed();
        if (suppressed) {
            // The last process held back is remembered so that the plain log line appears once for
            // it; repeats go to the beta log.
            stillSuppressed = isSameProcess(lastSuppressedProcessData_, current);
            if (!stillSuppressed) lastSuppressedProcessData_ = current;
        }
    }
    if (suppressed) {
        if (stillSuppressed)
            diskLog_.betaLog([&] {
                return fmt::format("Still not surfacing session from process {} since it hasn't been observed playing",
                                   describeProcess(current));
            });
        else
            diskLog_.log(fmt::format("Not surfacing session from process {} since it hasn't been observed playing",
                                     describeProcess(current)));
    }
    {
        WexBase::UnfairLockGuard guard(lock_);
        // The host shows nothing already: say it once, not again.
        if (suppressed && hasDispatchedInformationUpdate_ && !lastSurfacedProcessData_) return;
        // Suppose A is on show and B arrives paused, never seen playing. The first update for B
        // still goes out, so the host can drop A, and leaves this field empty; the next one for B
        // stops at the check above.
        lastSurfacedProcessData_ = suppressed ? std::nullopt : currentNowPlayingProcessData_;
        hasDispatchedInformationUpdate_ = true;
    }
    // Called without the lock, so the host can use the presented getters, which take it.
    callback(*this);
    _scheduleSkipBackwardCheck();
}

// The caller must hold lock_. The gate applies to the local origin only, and only when the
// environment asks for it. No process, a playing state or an earlier mark each lift it.
bool NowPlayingOriginController::_isCurrentProcessSuppressed() const {
    if (!localOrigin_ || !environment_->shouldSuppressSessionsThatNeverPlayed) return false;
    if (!currentNowPlayingProcessData_ || currentPlaybackState_ == mr::kMRPlaybackStatePlaying) return false;
    // Compares with the last marked process first, which avoids formatting a key for the common
    // case.
    if (lastMarkedPlaying_.first == currentNowPlayingProcessData_->pid &&
        lastMarkedPlaying_.second == currentNowPlayingProcessData_->clientBundleIdentifier)
        return false;
    return !processesObservedPlaying_.contains(
        observedPlayingKey(currentNowPlayingProcessData_->pid, currentNowPlayingProcessData_->clientBundleIdentifier));
}

// Remembers that a process has played. A pid of 0 or below is refused, as is an empty bundle
// identifier; the former could never pass the liveness check on its key.
void NowPlayingOriginController::_markProcessObservedPlaying(std::int32_t processIdentifier,
                                                             const std::string& bundleIdentifier) {
    if (!localOrigin_ || processIdentifier <= 0 || bundleIdentifier.empty()) return;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Every playing change of the surfaced process comes here: the last
        // one marked is known without making its key.
        if (lastMarkedPlaying_.first == processIdentifier && lastMarkedPlaying_.second == bundleIdentifier) return;
        // The key can be present already, for instance after being restored from the defaults.
        // Then only the shortcut is refreshed, with no log line and no write.
        const bool added = processesObservedPlaying_.insert(observedPlayingKey(processIdentifier, bundleIdentifier)).second;
        lastMarkedPlaying_ = {processIdentifier, bundleIdentifier};
        if (!added) return;
    }
    diskLog_.log(fmt::format("Process {} ({}) observed playing, its session can now be surfaced", bundleIdentifier,
                             processIdentifier));
    _persistProcessesObservedPlaying();
}

// Drops keys of ended processes from memory, then writes the rest to the defaults. Must be called
// without the lock. Without defaults, the clean-up in memory still takes place.
void NowPlayingOriginController::_persistProcessesObservedPlaying() {
    std::set<std::string, std::less<>> kept;
    {
        WexBase::UnfairLockGuard guard(lock_);
        for (const auto& key : processesObservedPlaying_)
            if (isLiveObservedPlayingKey(key)) kept.insert(key);
        processesObservedPlaying_ = kept;
        // The shortcut may name a process whose key was just dropped, and would go on lifting the
        // gate for it. Once cleared, the next lookup goes through the set.
        lastMarkedPlaying_ = {};
    }
    if (!environment_->defaults) return;
    // Entries of live processes that another controller stored stay.
    environment_->defaults->modifyValue(std::string(kWNPProcessesObservedPlaying),
                                        [&](const std::optional<Value>& stored) -> std::optional<Value> {
                                            // With 10|a kept here and 10|a, 20|b and 30|c stored,
                                            // where 30 has ended, the result is 10|a and 20|b. The
                                            // set removes duplicates.
                                            auto keys = kept;
                                            // A missing value or one that is not an array counts
                                            // as an empty list, and entries that are not strings
                                            // are dropped.
                                            if (const auto* array = stored ? stored->arrayValue() : nullptr)
                                                for (const auto& entry : *array)
                                                    if (const auto* text = entry.stringValue();
                                                        text && isLiveObservedPlayingKey(*text))
                                                        keys.insert(*text);
                                            Value::Array result;
                                            for (const auto& key : keys) result.emplace_back(key);
                                            return Value(std::move(result));
                                        });
}

// Brings back marks from an earlier run, so a paused player that is still running need not play
// again to be shown. Keys of ended processes are skipped.
void NowPlayingOriginController::_loadProcessesObservedPlaying() {
    if (!environment_->defaults) return;
    const auto stored = environment_->defaults->value(kWNPProcessesObservedPlaying);
    const auto* array = stored ? stored->arrayValue() : nullptr;
    if (!array) return;
    std::set<std::string, std::less<>> restored;
    for (const auto& entry : *array)
        if (const auto* text = entry.stringValue(); text && isLiveObservedPlayingKey(*text)) restored.insert(*text);
    if (restored.empty()) return;
    diskLog_.betaLog([&] {
        return fmt::format("Restored {} process(es) observed playing: {}", restored.size(), fmt::join(restored, ", "));
    });
    WexBase::UnfairLockGuard guard(lock_);
    // Replaces the whole set and does not merge, so loading belongs before the first mark is made.
    processesObservedPlaying_ = std::move(restored);
}

// --- the skip-backward nudge

void NowPlayingOriginController::_scheduleSkipBackwardCheck() {
    _debounceOnMain(&NowPlayingOriginController::pendingSkipBackwardCheck_, environment_->tickleDelay,
                    &NowPlayingOriginController::_performSkipBackwardTickleWorkaroundIfNeeded);
}

// An item with a duration is remembered. One without takes over the remembered duration if it is
// the same item; failing that, it gets one nudge, and none if it was the last item nudged.
void NowPlayingOriginController::_performSkipBackwardTickleWorkaroundIfNeeded() {
    Callback directUpdate;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (!currentNowPlayingInfo_) return;
        // A reference into the guarded field, valid only under this lock and until the info is
        // replaced.
        auto& info = *currentNowPlayingInfo_;
        if (const auto* duration = info.find(mr::kMRMediaRemoteNowPlayingInfoDuration)) {
            (void)duration;
            if (!isSameNowPlayingInfoItemAsDictionary(info, lastNowPlayingInfoWithDurationAvailable_)) {
                log_.debug("💌 ⏰ Updating last now playing info with duration available");
                lastNowPlayingInfoWithDurationAvailable_ = info;
            }
            return;
        }
        if (isSameNowPlayingInfoItemAsDictionary(info, lastNowPlayingInfoWithDurationAvailable_)) {
            log_.debug("💌 ⏰ Now playing item is same item as last item with duration available, updating duration "
                       "instead of performing tickle");
            // If the remembered info had a duration of 200 and the same item now comes without
            // one, the copy gets 200 back and no command is sent.
            auto copy = info;
            // The result of find can be followed because this field is only given dictionaries in
            // which a duration was found, in the branch above.
            copy.set(std::string(mr::kMRMediaRemoteNowPlayingInfoDuration),
                     *lastNowPlayingInfoWithDurationAvailable_->find(mr::kMRMediaRemoteNowPlayingInfoDuration));
            _setCurrentNowPlayingInfo(std::move(copy));
            directUpdate = didUpdateInformation_;
        } else if (isSameNowPlayingInfoItemAsDictionary(info, nowPlayingInfoWhenSkipBackwardTickleLastPerformed_)) {
            log_.debug("💌 ⏰ Now playing item is same item as last time tickle workaround performed, ignoring");
            return;
        }
    }
    // Goes straight to the host once the lock is released. It bypasses _sendInformationUpdate, so
    // it schedules no further check.
    if (directUpdate) return directUpdate(*this);
    // Asked only now, so the setting stops the command but not the reuse of a known duration. A
    // setting that is not stored counts as not disabled.
    if (environment_->defaults &&
        environment_->defaults->boolForKey(kWMDisableNowPlayingSkipBackwardTickeWorkaround).value_or(false)) {
        log_.debug("💌 ⏰ Skip backward tickle workaround disabled by WMDisableNowPlayingSkipBackwardTickeWorkaround");
        return;
    }
    log_.debug("💌 ⏰ Performing skip backward tickle workaround");
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Noted before the command is sent, so updates that follow from it find the same item here
        // and do not send another.
        nowPlayingInfoWhenSkipBackwardTickleLastPerformed_ = currentNowPlayingInfo_;
    }
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    queue_.async([weak] {
        const auto self = weak.lock();
        if (!self) return;
        // The interval of 0.001 keeps the skip tiny. The answer is only logged; nothing is stored
        // from it.
        self->_sendCommand(MRCommand::skipBackward.rawValue,
                           Value::Dictionary{{std::string(NowPlayingCommandOptionSkipInterval), Value(0.001)}}, 0,
                           [weak](std::optional<Value::Dictionary> result, std::optional<WexBase::DomainError> error) {
                               if (const auto self = weak.lock())
                                   self->log_.debug([&] {
                                       return fmt::format("💌 ⏰ Tickle workaround response: {} ({})",
                                                          result ? "statuses" : "none",
                                                          error ? error->errorDescription() : "no error");
                                   });
                           });
    });
}

} // namespace WexNowPlaying
