#include "mobile-device-client/Service/MobileDeviceServiceClient.hpp"

#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <utility>

namespace WexIMDClient {

namespace {

// The one answer of a request: set by its completion, or by the destruction
// of the last copy of the completion when it was never called.
class PendingServiceReply {
public:
    ~PendingServiceReply() {
        const WexBase::UnfairLockGuard lock(state_->lock);
        if (!state_->reply) {
            state_->reply = WexIMD::IMDClientErrorResponse(
                WexIMD::IMDErrorCreateWithMessage("Failed to communicate with the server.", 2));
        }
        state_->arrived.notify_all();
    }

    void answer(MobileDeviceServiceClient::Reply reply) {
        const WexBase::UnfairLockGuard lock(state_->lock);
        if (!state_->reply) state_->reply = std::move(reply);
        state_->arrived.notify_all();
    }

    struct State {
        WexBase::UnfairLock lock;
        std::condition_variable_any arrived;
        std::optional<MobileDeviceServiceClient::Reply> reply WEX_GUARDED_BY(lock);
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
    WexBase::UnfairUniqueLock lock(state->lock);
    while (!state->reply) state->arrived.wait(lock);
    return std::move(*state->reply);
}

} // namespace WexIMDClient
