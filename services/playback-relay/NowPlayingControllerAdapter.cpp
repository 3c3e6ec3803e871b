/*
 * Lets the playback relay drive a NowPlayingController through the PlaybackRelayController
 * interface. Requests pass straight through to the controller, and completions are moved along
 * with them, so the controller answers the caller directly. Events travel the other way, through
 * callbacks that the adapter registers with the controller. The adapter adds no state, lock or
 * queue of its own, so threading and ordering are whatever the controller provides.
 */
#include "services/playback-relay/NowPlayingControllerAdapter.hpp"

#include "now-playing/bridge/NowPlayingController.hpp"

namespace WexNowPlaying {

namespace {

class Adapter final : public PlaybackRelayController {
public:
    explicit Adapter(NowPlayingController& controller) : controller_(controller) {}

    void setAvailableOriginsChanged(AvailableOriginsChanged callback) override {
        // The relay's callback takes an optional list, the controller reports a plain one. Through
        // this lambda the relay always receives a list, possibly an empty one, and never nullopt.
        // The lambda captures the callback alone, not the adapter, so it does not depend on the
        // adapter's lifetime.
        controller_.setAvailableOriginsChanged(
            [callback = std::move(callback)](const std::vector<NowPlayingOriginData>& origins) { callback(origins); });
    }
    void setActiveOriginChanged(ActiveOriginChanged callback) override {
        controller_.setActiveOriginChanged(std::move(callback));
    }
    void setOriginNowPlayingInfoChanged(OriginNowPlayingInfoChanged callback) override {
        // The controller passes references, while the relay's callback takes its arguments by
        // value. They are copied during this call, so the relay can keep a change until its batch
        // closes.
        controller_.setOriginNowPlayingInfoChanged(
            [callback = std::move(callback)](const NowPlayingOriginData& origin,
                                             const std::optional<WexBase::Value::Dictionary>& info,
                                             const std::optional<NowPlayingProcessData>& process,
                                             const std::optional<std::vector<NowPlayingCommandData>>& commands) {
                callback(origin, info, process, commands);
            });
    }
    void setPlaybackStateChanged(PlaybackStateChanged callback) override {
        controller_.setPlaybackStateChanged(std::move(callback));
    }
    void activate() override { controller_.activate(); }
    std::optional<WexBase::Value::Dictionary> latestNowPlayingInfoForOrigin(std::int64_t originID) override {
        return controller_.latestNowPlayingInfoForOrigin(originID);
    }
    void sendCommand(const NowPlayingCommandData& command, std::int64_t originID,
                     PlaybackRelayProtocol::CommandReply completion) override {
        controller_.sendCommand(command, originID, std::move(completion));
    }
    void refreshOriginID(std::int64_t originID) override { controller_.refreshOriginID(originID); }
    void pushCurrentStateForAllRegisteredOrigins() override { controller_.pushCurrentStateForAllRegisteredOrigins(); }
    void performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request,
                                PlaybackRelayProtocol::ErrorReply completion) override {
        // The controller makes sure Music runs first.
        controller_.performPlaybackRequest(request, std::move(completion));
    }

private:
    // Not owned: sharing the adapter does not keep the controller alive.
    NowPlayingController& controller_;
};

} // namespace

std::shared_ptr<PlaybackRelayController> makeNowPlayingControllerAdapter(NowPlayingController& controller) {
    return std::make_shared<Adapter>(controller);
}

} // namespace WexNowPlaying
