#pragma once

// A scripted now-playing service for the client's tests (it records every
// request, answers from its script, and can hold replies back), and a client
// end that records what reaches it.

#include "now-playing/center/NowPlayingClientProtocol.hpp"
#include "now-playing/center/PlaybackRelayProtocol.hpp"

#include "testing/Inbox.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace WexNowPlayingTesting {

class ScriptedRelay final : public WexNowPlaying::PlaybackRelayProtocol {
public:
    // "activate", "latest #<id>", "command <command> enabled <0|1> #<id>", "playback <station>", "refresh #<id>".
    WexTesting::Inbox<std::string> requests;

    // Sent for whichever origin is asked about; unset means a reply without info, not an error.
    std::optional<WexBase::Value::Dictionary> info;
    std::optional<WexBase::Value::Dictionary> commandResult;
    std::optional<WexBase::DomainError> commandError;
    std::optional<WexBase::DomainError> playbackError;
    // Replies are kept, unanswered, while this is set.
    bool holdReplies = false;

    // Answers at once even while holdReplies is set, as performPlaybackRequest does; only commands
    // and refreshes can be held.
    void latestNowPlayingInfoForOrigin(std::int64_t originID, InfoReply reply) override {
        requests.push("latest #" + std::to_string(originID));
        reply(info);
    }
    void sendCommand(const WexNowPlaying::NowPlayingCommandData& command, std::int64_t originID,
                     CommandReply reply) override {
        requests.push("command " + std::to_string(command.command) + " enabled " + std::to_string(command.isEnabled) +
                      " #" + std::to_string(originID));
        // The stored closure owns a copy of reply, which therefore outlives this call without
        // having been answered.
        if (hold([reply] { reply(std::nullopt, std::nullopt); })) return;
        reply(commandResult, commandError);
    }
    void performPlaybackRequest(const WexNowPlaying::NowPlayingSystemPlaybackQueueRequest& request,
                                ErrorReply reply) override {
        requests.push("playback " + request.stationIdentifier.value_or("-"));
        reply(playbackError);
    }
    void refreshOrigin(std::int64_t originID, std::function<void()> reply) override {
        requests.push("refresh #" + std::to_string(originID));
        // Passes a copy, so reply can still be called below when nothing was held.
        if (hold(reply)) return;
        reply();
    }
    void activate() override { requests.push("activate"); }

    // Counts whole lines that are equal, so "refresh #1" does not match "refresh #12". It does not
    // wait: let the expected requests arrive first.
    std::size_t count(const std::string& request) {
        std::size_t found = 0;
        for (const auto& seen : requests.waitFor(0, std::chrono::milliseconds(0))) found += seen == request;
        return found;
    }

private:
    // True means that the reply is stored and the caller must not answer; false leaves the answer
    // to the caller. Requests may come in on different threads, hence the lock around the list.
    bool hold(std::function<void()> reply) {
        if (!holdReplies) return false;
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(reply));
        return true;
    }
    std::mutex mutex_;
    std::vector<std::function<void()>> held_;
};

// Records each push as a line: "origins <count>", "active #<id>",
// "info #<id> <the info's "title", or ->", "state #<id> <state>".
class RecordingClient final : public WexNowPlaying::NowPlayingClientProtocol {
public:
    WexTesting::Inbox<std::string> seen;
    // Holds the latest push only, and is empty both before the first push and after one without
    // info.
    std::optional<WexBase::Value::Dictionary> lastInfo;

    void nowPlayingAvailableOriginsChanged(std::vector<WexNowPlaying::NowPlayingOriginData> origins) override {
        seen.push("origins " + std::to_string(origins.size()));
    }
    void nowPlayingActiveOriginChanged(std::int64_t originID) override { seen.push("active #" + std::to_string(originID)); }
    void nowPlayingOriginNowPlayingInfoChanged(WexNowPlaying::NowPlayingOriginData origin,
                                               std::optional<WexBase::Value::Dictionary> info,
                                               std::optional<WexNowPlaying::NowPlayingProcessData>,
                                               std::optional<std::vector<WexNowPlaying::NowPlayingCommandData>>) override {
        // Stays null without info or without the key; a title that is not text also gives "-"
        // below.
        const auto* title = info ? info->find("title") : nullptr;
        const std::string line =
            "info #" + std::to_string(origin.id) + " " + (title && title->stringValue() ? *title->stringValue() : "-");
        // Moved only now, because title points into info and the line had to be built first. It is
        // set before the push so that a test woken by the line finds the new value.
        lastInfo = std::move(info);
        seen.push(line);
    }
    void nowPlayingPlaybackStateChanged(std::int64_t originID, WexNowPlaying::MRPlaybackState state) override {
        seen.push("state #" + std::to_string(originID) + " " + std::to_string(state));
    }
};

} // namespace WexNowPlayingTesting
