#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"

#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace WexIMDClient {

namespace {

// The one answer of a request: set by its completion, or by the destruction
// of the last copy of the completion when it was never called.
class PendingServiceReply {
public:
    ~PendingServiceReply() {
        const std::lock_guard lock(state_->mutex);
        if (!state_->reply) {
            state_->reply = WexIMD::IMDClientErrorResponse(
                WexIMD::IMDErrorCreateWithMessage("Failed to communicate with the server.", 2));
        }
        state_->arrived.notify_all();
    }

    void answer(MobileDeviceServiceClient::Reply reply) {
        const std::lock_guard lock(state_->mutex);
        if (!state_->reply) state_->reply = std::move(reply);
        state_->arrived.notify_all();
    }

    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<MobileDeviceServiceClient::Reply> reply;
    };
    std::shared_ptr<State> state() const { return state_; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

MobileDeviceServiceClient::Reply awaitServiceReply(
    std::shared_ptr<MobileDeviceServiceClient> client,
    const std::function<void(MobileDeviceServiceClient&, MobileDeviceServiceClient::ReplyHandler)>& request) {
    std::shared_ptr<PendingServiceReply::State> state;
    {
        auto pending = std::make_shared<PendingServiceReply>();
        state = pending->state();
        request(*client, [pending](MobileDeviceServiceClient::Reply reply) { pending->answer(std::move(reply)); });
    }
    std::unique_lock lock(state->mutex);
    state->arrived.wait(lock, [&] { return state->reply.has_value(); });
    return std::move(*state->reply);
}

} // namespace WexIMDClient
