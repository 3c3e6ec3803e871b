// The origin controller's command delivery: to the surfaced client, else to
// the layer's own client of the origin; every outcome completes once, on the
// main queue.

#include "now-playing/bridge/NowPlayingBuilders.hpp"
#include "now-playing/bridge/NowPlayingOriginController.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/ValueJSON.hpp"

#include <fmt/format.h>

#include <atomic>

namespace WexNowPlaying {

namespace mr = platform::mediaremote;
using MR = mr::MediaRemote;
using WexBase::Value;

namespace {

// Code -1 covers the outcomes decided here, "Cancelled" and "Couldn't send command", so only the
// description tells those apart. Errors the layer reports keep their own code.
WexBase::DomainError clientError(std::int64_t code, std::string description) {
    return WexBase::DomainError(std::string(kNowPlayingClientErrorDomain), code, std::move(description));
}

// Runs the completion once: whichever of the answer and the time-out comes
// first wins, the other is dropped.
class OnceCompletion {
public:
    explicit OnceCompletion(NowPlayingCommandCompletion completion) : completion_(std::move(completion)) {}

    // The time-out, the answer and a refused send share one instance through a shared_ptr.
    // Whichever calls first has its outcome passed on to the main queue.
    void complete(std::optional<Value::Dictionary> result, std::optional<WexBase::DomainError> error) {
        // exchange returns the previous value: the first caller reads false and goes on, later
        // ones read true and leave. The flag must be taken before completion_ is touched, because
        // the winner moves it out.
        if (done_.exchange(true)) return;
        platform::dispatch::mainQueue().async(
            [completion = std::move(completion_), result = std::move(result), error = std::move(error)] {
                if (completion) completion(result, error);
            });
    }

private:
    std::atomic<bool> done_{false};
    NowPlayingCommandCompletion completion_;
};

} // namespace

// For the paths that end before a OnceCompletion exists. The completion is copied into the block
// and runs later, so the caller is not re-entered from its own call.
void NowPlayingOriginController::_callSendCommandCompletionWithCancellationError(
    const NowPlayingCommandCompletion& completion) {
    platform::dispatch::mainQueue().async([completion] {
        if (completion) completion(std::nullopt, clientError(-1, "Cancelled"));
    });
}

void NowPlayingOriginController::sendCommand(std::int64_t command, std::optional<Value::Dictionary> options,
                                             NowPlayingCommandCompletion completion) {
    log_.debug([&] {
        return fmt::format("💌 Send command {} with options {}", command,
                           options ? WexBase::ValueJSON::write(Value(*options)) : "(null)");
    });
    // An unsupported environment is logged as such, but the caller receives the same "Cancelled"
    // error as for a controller that has gone.
    if (!environment_->isSupported) {
        log_.error(fmt::format("💌 Command {} is not supported", command));
        return _callSendCommandCompletionWithCancellationError(completion);
    }
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    queue_.async([weak, command, options = std::move(options), completion = std::move(completion)]() mutable {
        const auto self = weak.lock();
        // The completion is moved on only in the statement after this one, so here it is still
        // whole and can report the cancellation.
        if (!self) return _callSendCommandCompletionWithCancellationError(completion);
        self->_sendCommand(command, std::move(options), 1, std::move(completion));
    });
}

// Runs on queue_. It finds a client, builds the player path from origin and client, arms the
// time-out and then sends.
void NowPlayingOriginController::_sendCommand(std::int64_t command, std::optional<Value::Dictionary> options,
                                              std::uint32_t appOptions, NowPlayingCommandCompletion completion) {
    if (!origin_ || !environment_->mediaRemote) return _callSendCommandCompletionWithCancellationError(completion);
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    _resolveClientForCommand([weak, command, options = std::move(options), appOptions,
                              completion = std::move(completion)](mr::MRNowPlayingClientRef client) mutable {
        const auto self = weak.lock();
        // A null client means the lookup failed; its reason is only logged, and the caller sees
        // "Cancelled".
        if (!self || !client) return _callSendCommandCompletionWithCancellationError(completion);
        const auto path = MR::MRNowPlayingPlayerPathCreate(self->origin_, client, std::nullopt);
        // From here on completion is moved-from, so each later outcome has to go through once.
        auto once = std::make_shared<OnceCompletion>(std::move(completion));
        // A player that never answers must not leave the caller waiting. Armed before the
        // command goes out, so the time-out counts from the send, not from whenever the
        // layer hands control back.
        self->queue_.asyncAfter(self->environment_->commandTimeout,
                                [once] { once->complete(std::nullopt, clientError(-1, "Cancelled")); });
        const bool sent = self->remote().MRMediaRemoteSendCommandToPlayer(
            static_cast<std::uint32_t>(command), std::move(options), path, appOptions, self->queue_,
            [weak, once, command](const WexBase::Outcome<Value>& answer) {
                const auto self = weak.lock();
                // With the controller gone, even a successful answer is reported as "Cancelled".
                if (!self) return once->complete(std::nullopt, clientError(-1, "Cancelled"));
                // The layer's code (its CommandStatus or the player's own number) is the client error's.
                if (const auto* error = answer.error())
                    return once->complete(std::nullopt,
                                          clientError(error->code(), fmt::format("MediaRemote command error code {}",
                                                                                 error->code())));
                self->log_.debug([&] { return fmt::format("💌 MediaRemote command {} handled successfully", command); });
                const auto* array = answer.value()->arrayValue();
                // An answer whose value is not an array still counts as success, with an empty
                // "statuses" list.
                once->complete(Value::Dictionary{{"statuses", Value(array ? *array : Value::Array{})}}, std::nullopt);
            });
        if (!sent) {
            self->log_.error(fmt::format("💌 Send command {} returned false", command));
            // The time-out armed above is still pending; once makes it harmless after this error.
            return once->complete(std::nullopt, clientError(-1, "Couldn't send command"));
        }
        self->log_.debug([&] { return fmt::format("💌 Command {} sent", command); });
    });
}

// With an active client the completion runs before this returns; otherwise it runs later on
// queue_, with null when the layer gives no client.
void NowPlayingOriginController::_resolveClientForCommand(std::function<void(mr::MRNowPlayingClientRef)> completion) {
    if (auto active = activeClient()) {
        log_.info([&] {
            return fmt::format("💌 Using active client as destination for command: {}", describeClient(active));
        });
        return completion(std::move(active));
    }
    std::weak_ptr<NowPlayingOriginController> weak = weak_from_this();
    remote().MRMediaRemoteGetNowPlayingClientForOrigin(
        origin_, queue_,
        [weak, completion = std::move(completion)](const WexBase::Outcome<mr::MRNowPlayingClientRef>& answer) {
            const auto self = weak.lock();
            const auto* error = answer.error();
            // Null covers two cases, an error and a successful answer that holds no client. The
            // log below words the second as "no client".
            if (auto client = answer.value() ? *answer.value() : nullptr) {
                // The controller is needed only for logging here. The completion runs without it
                // too, so that the waiting command still gets its outcome.
                if (self)
                    self->log_.info([&] {
                        return fmt::format("💌 Resolved client as destination for command: {}", describeClient(client));
                    });
                return completion(std::move(client));
            }
            if (self)
                self->log_.error(fmt::format("💌 Error getting now playing client for command send: {}",
                                             error ? error->errorDescription() : "no client"));
            completion(nullptr);
        });
}

} // namespace WexNowPlaying
