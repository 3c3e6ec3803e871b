/*
 * Carries device action requests to the helper over XPC or, when an override service is given, to
 * that service in process, and gives each request that expects an answer exactly one. A public
 * method packs its arguments, a decoder for the reply and the equivalent override call, then
 * passes them to request() for a completion, to await() to block and throw on failure, or to
 * send() when no answer is wanted. await() is built on request(), where a shared Once settles the
 * race between reply, error and time-out. Connection states pass through setState() on the main
 * queue, which needs the client to be owned by a shared_ptr.
 */
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"

#include "WexUI/DeviceActions/DeviceActionsWire.hpp"
#include "WexUI/WexUILog.hpp"

#include "WexCore/Feeds/DeviceFeedsClient.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <future>

namespace WexUI {

using platform::xpc::XPCConnectionState;
using platform::xpc::XPCError;
using platform::xpc::XPCObject;

namespace {

// Maps transport errors to the errors callers see. A remoteFailure carries the helper's own error,
// which is unpacked; codes not named here fall to the default and count as an unreadable answer.
DeviceActionsError translate(const XPCError& error) {
    using Code = DeviceActionsError::Code;
    switch (error.errorCode()) {
    case XPCError::Code::remoteFailure: return DeviceActionsError(DeviceActionsWire::helperError(error));
    case XPCError::Code::timedOut: return DeviceActionsError(Code::timedOut, "The helper did not answer in time");
    case XPCError::Code::refused: return DeviceActionsError(Code::refused, error.errorDescription());
    // A connection that broke and one that cannot be used are the same to a caller: the helper was
    // not reached.
    case XPCError::Code::interrupted:
    case XPCError::Code::invalid: return DeviceActionsError(Code::notConnected, "The helper is not reachable: " + error.errorDescription());
    default: return DeviceActionsError(Code::invalidReply, "The helper's answer cannot be read: " + error.errorDescription());
    }
}

// The decoder of requests without a value. It ignores whatever the reply holds, so the arrival of
// a reply is itself the success.
std::monostate nothing(const XPCObject::Array&) { return {}; }

template <class T>
T decodeReply(const XPCObject::Array& values, const char* what) {
    // Only the first value is read. An empty reply throws, and request() turns the throw into
    // invalidReply; with "The device" as `what`, the text is "The device is missing".
    if (values.empty()) throw XPCError(XPCError::Code::replyInvalid, std::string(what) + " is missing");
    return DeviceActionsWire::decodeRecord<T>(values.front(), what);
}

// The address travels as its data representation, not as text, in each request that names a
// headset by address.
XPCObject addressArgument(const WexFoundation::WCBluetoothAddress& address) {
    return XPCObject::data(address.dataRepresentation());
}

// An override's member that answers with nothing, as a request's answer.
template <class Member>
auto doneAsMonostate(Member member) {
    // The member is copied into the returned function because request() runs it later, from a main
    // queue block, when the caller's temporaries are gone.
    return [member](DeviceActionsService& service, DeviceActionsClient::Completion<WexBase::Outcome<std::monostate>> done) {
        member(service, [done] { done(std::monostate{}); });
    };
}

// The same for a member that answers none when done, else its failure.
template <class Member>
auto doneOrFailureAsMonostate(Member member) {
    return [member](DeviceActionsService& service, DeviceActionsClient::Completion<WexBase::Outcome<std::monostate>> done) {
        member(service, [done](WexBase::Outcome<void> outcome) {
            // The failure is handed on as the outcome's error, so request() resolves with it just
            // as it does for an override that answers with a value.
            if (const auto* failure = outcome.error()) return done(*failure);
            done(std::monostate{});
        });
    };
}

} // namespace

// The one answer of a request: the first of the helper's reply, the error
// and the time-out wins and runs on the main queue; the rest are dropped.
template <class T>
class DeviceActionsClient::Once : public std::enable_shared_from_this<Once<T>> {
public:
    // `answerOn` sets the exception to the main queue rule: with answeringThread the completion
    // runs directly on whichever thread resolves first. `finish` may be empty.
    Once(platform::dispatch::DispatchQueue mainQueue, Completion<Answer<T>> finish, AnswerOn answerOn)
        : mainQueue_(std::move(mainQueue)), finish_(std::move(finish)), answerOn_(answerOn) {}

    // The timer holds the answer until it fires or is cancelled, so a reply
    // that the helper drops still ends in a time-out.
    void startTimer(std::chrono::milliseconds timeout) {
        auto timer = mainQueue_.asyncAfter(timeout, [self = this->shared_from_this()] {
            self->resolve(DeviceActionsError(DeviceActionsError::Code::timedOut, "The helper did not answer in time"));
        });
        // With a very short time-out the timer can fire on the main queue before this lock is
        // taken. resolve() then found no timer_ to take, so the late timer is cancelled here
        // instead of being stored after the answer.
        WexBase::UnfairLockGuard lock(mutex_);
        if (answered_) timer.cancel();
        else timer_ = std::move(timer);
    }

    // Called by each contender, from any thread. The lock picks the winner and is released before
    // the timer is cancelled or the completion runs, so neither can come back to a held mutex_.
    void resolve(Answer<T> outcome) {
        std::optional<platform::dispatch::WorkItem> timer;
        {
            WexBase::UnfairLockGuard lock(mutex_);
            if (answered_) return;
            answered_ = true;
            // Taking the timer out also breaks the ownership loop in which the answer holds its
            // timer and the timer's block holds the answer.
            timer = std::exchange(timer_, std::nullopt);
        }
        if (timer) timer->cancel();
        // await() uses this path: its thread is blocked and its completion only fulfils a promise,
        // so a hop to the main queue would add a wait for nothing. finish_ needs no lock, since
        // only the caller that set answered_ gets this far.
        if (answerOn_ == AnswerOn::answeringThread) {
            if (finish_) finish_(outcome);
            return;
        }
        // Queued even when already on the main queue, so a completion does not run inside the call
        // that resolved it, for example within request() on an invalidated client. Moving finish_
        // out lets its captures go once the block has run.
        mainQueue_.async([finish = std::move(finish_), outcome = std::move(outcome)] {
            if (finish) finish(outcome);
        });
    }

private:
    const platform::dispatch::DispatchQueue mainQueue_;
    Completion<Answer<T>> finish_;
    const AnswerOn answerOn_;
    WexBase::UnfairLock mutex_;
    bool answered_ WEX_GUARDED_BY(mutex_) = false;
    std::optional<platform::dispatch::WorkItem> timer_ WEX_GUARDED_BY(mutex_);
};

// Exactly one of override_ and client_ is set, and the other methods branch on that. The
// initialiser of client_ reads override_ and options_, so both must stay declared before it in the
// class.
DeviceActionsClient::DeviceActionsClient(std::shared_ptr<DeviceActionsService> overrideService,
                                         platform::dispatch::DispatchQueue mainQueue, Options options)
    : override_(std::move(overrideService)),
      mainQueue_(std::move(mainQueue)),
      options_(std::move(options)),
      client_(override_ ? nullptr
                        : std::make_unique<platform::xpc::XPCClient>(
                              options_.service.value_or(WexFoundation::XPCServiceID::WexloHelper()),
                              platform::xpc::XPCClient::Options{.reconnectAutomatically = true,
                                                                .connectTimeout = options_.reachTimeout,
                                                                .transport = options_.transport,
                                                                .peerPolicy = options_.peerPolicy})) {}

DeviceActionsClient::~DeviceActionsClient() {
    // The observation is let go before the client is invalidated, so the resulting state change
    // finds no observer. A callback already under way fails to lock its weak pointer, as no owner
    // is left by now.
    stateObservation_ = {};
    if (client_) client_->invalidate();
}

// An override has no connection to watch, so it counts as connected at once. Otherwise the state
// is followed from here on; requests do not depend on this call.
void DeviceActionsClient::activate() {
    if (!client_) return setState(XPCConnectionState::connected);
    // Held weakly because the client itself stores the observation; a strong capture would keep
    // the client alive through its own member.
    stateObservation_ = client_->observeState([weak = weak_from_this()](XPCConnectionState state) {
        if (const auto self = weak.lock()) self->setState(state);
    });
    // The result is dropped: this only sets the client looking for the helper before the first
    // request, and request() and send() fetch the object again for themselves.
    client_->fetchServiceObject(platform::xpc::XPCServiceObjectSynchronicity::asynchronous, [](const auto&) {});
}

// Changes are compared and published in one main queue block, so repeated states are dropped and
// observers see each change once. Because of the hop, connectionState() can still give the old
// state just after activate() returns.
void DeviceActionsClient::setState(XPCConnectionState state) {
    mainQueue_.async([weak = weak_from_this(), state] {
        const auto self = weak.lock();
        if (!self || self->state_.value() == state) return;
        WexUILog::deviceActions().log(std::string("Helper connection: ") + platform::xpc::description(state));
        self->state_.set(state);
    });
}

XPCConnectionState DeviceActionsClient::connectionState() const { return state_.value(); }

WexFoundation::Publisher<XPCConnectionState> DeviceActionsClient::connectionStateChanges() const {
    return state_.publisher();
}

// Later requests end with notConnected and later sends are dropped. Override calls already queued
// still run, since the flag is read only when a request is made. The destructor invalidates the
// XPC client again.
void DeviceActionsClient::invalidate() {
    invalidated_ = true;
    if (client_) client_->invalidate();
}

// The path of each request that has an answer. `decode` reads the helper's reply and
// `callOverride` makes the same call on the override; both must yield the same T, so callers
// cannot tell the two routes apart.
template <class T>
void DeviceActionsClient::request(const char* member, XPCObject::Array arguments, std::chrono::milliseconds timeout,
                                  std::function<T(const XPCObject::Array&)> decode,
                                  std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<T>>)> callOverride,
                                  Completion<Answer<T>> finish, AnswerOn answerOn) {
    auto once = std::make_shared<Once<T>>(mainQueue_, std::move(finish), answerOn);
    // Refused through the same Once, so the completion still runs and await() still gets its
    // answer; no timer is needed for that.
    if (invalidated_) {
        return once->resolve(DeviceActionsError(DeviceActionsError::Code::notConnected, "The client was invalidated"));
    }
    // Started before the helper is looked for, so the limit covers reaching it as well. With a
    // time-out of 10 s and 3 s spent on reaching the helper, the call has 7 s left, although
    // callAsync below is given the full 10 s.
    once->startTimer(timeout);
    if (override_) {
        // Answers given from any thread, any number of times: the first counts.
        auto reply = [once](WexBase::Outcome<T> result) {
            // An outcome holds either a value or an error, so the error is there to read when the
            // value pointer is null.
            if (auto* value = result.value()) return once->resolve(std::move(*value));
            once->resolve(DeviceActionsError(*result.error()));
        };
        // The block shares ownership of the service, which therefore outlives a client destroyed
        // meanwhile. An override that blocks here also holds up the time-out, because the timer
        // runs on the same queue.
        mainQueue_.async([service = override_, callOverride = std::move(callOverride), reply] { callOverride(*service, reply); });
        return;
    }
    // The callbacks hold the Once and the arguments but not the client, so a request can finish
    // after the client has gone. `member` is kept as a bare pointer, so it must point to a
    // constant such as those in DeviceActionsWire.
    client_->fetchServiceObject(
        platform::xpc::XPCServiceObjectSynchronicity::asynchronous,
        [once, member, arguments = std::move(arguments), timeout, decode = std::move(decode)](auto result) {
            if (auto* error = std::get_if<XPCError>(&result)) return once->resolve(translate(*error));
            std::get<platform::xpc::XPCRemoteObject>(result).callAsync(
                member, arguments, timeout, [once, decode](platform::xpc::CallResult reply) {
                    if (auto* error = std::get_if<XPCError>(&reply)) return once->resolve(translate(*error));
                    // The decoders in this code report a missing or wrong value by throwing
                    // XPCError. It is caught here, on the reply's thread, and becomes the
                    // request's answer; resolve() has not run yet when a decoder throws.
                    try {
                        once->resolve(decode(std::get<XPCObject::Array>(reply)));
                    } catch (const XPCError& error) {
                        once->resolve(DeviceActionsError(DeviceActionsError::Code::invalidReply, error.errorDescription()));
                    }
                });
        });
}

// Refused on the main queue, where an override's calls and the time-out run.
template <class T>
T DeviceActionsClient::await(const char* member, XPCObject::Array arguments, std::function<T(const XPCObject::Array&)> decode,
                             std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<T>>)> callOverride) {
    if (mainQueue_.isCurrent()) {
        throw DeviceActionsError(DeviceActionsError::Code::wrongQueue,
                                 "A blocking request to the helper cannot wait on the main queue, where its time-out runs");
    }
    // Shared because the completion must be copyable to fit a std::function, which a promise is
    // not, and because the answering thread may still be inside set_value() when the waiting
    // thread moves on. Once lets one answer through, so set_value() is not called twice.
    auto promise = std::make_shared<std::promise<Answer<T>>>();
    auto future = promise->get_future();
    request<T>(member, std::move(arguments), options_.requestTimeout, std::move(decode), std::move(callOverride),
               [promise](Answer<T> outcome) { promise->set_value(std::move(outcome)); }, AnswerOn::answeringThread);
    // Waits without a limit of its own. The timer from request() bounds it to requestTimeout,
    // which requires that the main queue keeps running while this thread blocks.
    auto outcome = future.get();
    // The error crosses threads as a value and is thrown on the caller's thread, so blocking
    // members report time-outs, refusals and unreadable replies alike as DeviceActionsError.
    if (auto* error = std::get_if<DeviceActionsError>(&outcome)) throw *error;
    return std::move(std::get<T>(outcome));
}

// One-way: there is no timer, no answer and no error. The message is dropped silently when the
// client was invalidated or the helper cannot be fetched, so use it only where the caller can do
// without knowing.
void DeviceActionsClient::send(const char* member, XPCObject::Array arguments,
                               std::function<void(DeviceActionsService&)> callOverride) {
    if (invalidated_) return;
    if (override_) {
        mainQueue_.async([service = override_, callOverride = std::move(callOverride)] { callOverride(*service); });
        return;
    }
    client_->fetchServiceObject(platform::xpc::XPCServiceObjectSynchronicity::asynchronous,
                                [member, arguments = std::move(arguments)](auto result) {
                                    if (auto* service = std::get_if<platform::xpc::XPCRemoteObject>(&result)) {
                                        service->send(member, arguments);
                                    }
                                });
}

// Answers with a ConnectionResponse in every case, as errors of the request become a failure with
// the error's description as reason. `completion` is called without a check and must not be empty.
void DeviceActionsClient::connect(const WexCore::HeadsetConnectionRequest& request,
                                  Completion<ConnectionResponse> completion) {
    // The whole request travels as one data argument, a binary property list of its archive.
    const auto archive = WexBase::ValuePropertyList::write(request.archive(), WexBase::PropertyListFormat::binary);
    // The parameter `request` hides the member function, hence `this->`. Connecting has its own
    // time limit, connectTimeout, apart from the one the other requests use.
    this->request<ConnectionResponse>(
        DeviceActionsWire::kConnect, {XPCObject::data(archive)}, options_.connectTimeout,
        [](const XPCObject::Array& values) { return decodeReply<ConnectionResponse>(values, "The connection response"); },
        [request](DeviceActionsService& service, Completion<WexBase::Outcome<ConnectionResponse>> done) {
            service.connect(request, [done](ConnectionResponse response) { done(std::move(response)); });
        },
        [completion = std::move(completion)](Answer<ConnectionResponse> outcome) {
            if (auto* error = std::get_if<DeviceActionsError>(&outcome)) {
                return completion(ConnectionResponse::failure(error->errorDescription()));
            }
            completion(std::get<ConnectionResponse>(outcome));
        });
}

// The completion must not be empty. It learns only whether the headset was disconnected, not why
// it was not, and errors are not logged here.
void DeviceActionsClient::disconnect(const WexFoundation::WCBluetoothAddress& address, Completion<bool> completion) {
    request<bool>(
        DeviceActionsWire::kDisconnect, {addressArgument(address)}, options_.requestTimeout,
        [](const XPCObject::Array& values) {
            // An empty reply and a first value that is not a Boolean are treated alike: both give
            // no value and end as invalidReply.
            const auto disconnected = values.empty() ? std::nullopt : values.front().boolValue();
            if (!disconnected) throw XPCError(XPCError::Code::replyInvalid, "The answer to disconnect is not a Boolean");
            return *disconnected;
        },
        [address](DeviceActionsService& service, Completion<WexBase::Outcome<bool>> done) {
            service.disconnect(address, [done](bool disconnected) { done(disconnected); });
        },
        [completion = std::move(completion)](Answer<bool> outcome) {
            // True needs both an answer and a true one: a time-out, an unreachable helper and the
            // helper's own false all arrive as false.
            const auto* disconnected = std::get_if<bool>(&outcome);
            completion(disconnected && *disconnected);
        });
}

namespace {

// A request without a value: the completion runs on the answer or the error
// (which is logged).
DeviceActionsClient::Completion<std::variant<std::monostate, DeviceActionsError>> logging(const char* member,
                                                                                         std::function<void()> completion) {
    // Also used with a null completion, just to write the log line, by the reporting members
    // below, which then run their own completion.
    return [member, completion = std::move(completion)](std::variant<std::monostate, DeviceActionsError> outcome) {
        if (auto* error = std::get_if<DeviceActionsError>(&outcome)) {
            WexUILog::deviceActions().errorLog(std::string(member) + " failed: " + error->errorDescription());
        }
        if (completion) completion();
    };
}

} // namespace

// The completion runs after a failure too, so it tells that the request is over, not that the
// connection was cancelled.
void DeviceActionsClient::cancelConnection(const WexFoundation::WCBluetoothAddress& address,
                                           std::function<void()> completion) {
    request<std::monostate>(DeviceActionsWire::kCancelConnection, {addressArgument(address)}, options_.requestTimeout,
                            nothing, doneAsMonostate([address](DeviceActionsService& service, std::function<void()> done) {
                                service.cancelConnection(address, done);
                            }),
                            logging(DeviceActionsWire::kCancelConnection, std::move(completion)));
}

// Sent one-way, so the caller does not learn whether anything was pending.
void DeviceActionsClient::cancelPendingConnection() {
    send(DeviceActionsWire::kCancelPendingConnection, {}, [](DeviceActionsService& service) { service.cancelPendingConnection(); });
}

// Blocks until the helper returns the device, and throws DeviceActionsError otherwise; it cannot
// be called on the main queue.
WexFoundation::Device DeviceActionsClient::setListeningMode(WexFoundation::ListeningMode mode,
                                                            const std::optional<WexFoundation::Device>& device) {
    XPCObject::Array arguments{XPCObject::int64(WexFoundation::rawValue(mode))};
    // A missing device is left out rather than sent as an empty value: [mode] means the current
    // headset, [mode, device] the given one. The override call below makes the same choice.
    if (device) arguments.push_back(DeviceActionsWire::record(*device));
    return await<WexFoundation::Device>(
        DeviceActionsWire::kSetListeningMode, std::move(arguments),
        [](const XPCObject::Array& values) { return decodeReply<WexFoundation::Device>(values, "The device"); },
        [mode, device](DeviceActionsService& service, Completion<WexBase::Outcome<WexFoundation::Device>> done) {
            if (!device) return service.setListeningModeOnCurrentHeadset(mode, done);
            service.setListeningMode(mode, *device, done);
        });
}

// Returns once the action was answered and throws if it failed, as the other members built on
// perform() do.
void DeviceActionsClient::performWidgetAction(const WUIWidgetDeepLink& link) {
    // The link is copied into the override call, not referenced: after a time-out this method has
    // already thrown, while the queued call may still run.
    perform(DeviceActionsWire::kPerformWidgetAction, {DeviceActionsWire::record(link)},
            [link](DeviceActionsService& service, Completion<WexBase::Outcome<void>> done) {
                service.performWidgetAction(link, done);
            });
}

void DeviceActionsClient::restoreMobileDevice(const std::string& id, const std::optional<WexBase::Data>& address) {
    XPCObject::Array arguments{XPCObject::string(id)};
    // As with the listening mode, an absent address shortens the argument list, so the helper sees
    // one argument or two.
    if (address) arguments.push_back(XPCObject::data(*address));
    perform(DeviceActionsWire::kRestoreMobileDevice, std::move(arguments),
            [id, address](DeviceActionsService& service, Completion<WexBase::Outcome<void>> done) {
                service.restoreMobileDevice(id, address, done);
            });
}

// A blocking request whose only news is failure: a normal return means success, and the failure of
// the helper or the override is thrown by await().
void DeviceActionsClient::perform(const char* member, XPCObject::Array arguments,
                                  std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<void>>)> callOverride) {
    await<std::monostate>(member, std::move(arguments), nothing,
                          [callOverride](DeviceActionsService& service, Completion<WexBase::Outcome<std::monostate>> done) {
                              callOverride(service, [done](WexBase::Outcome<void> outcome) {
                                  if (const auto* failure = outcome.error()) return done(*failure);
                                  done(std::monostate{});
                              });
                          });
}

// For members that may have nothing to return. None and failure stay apart: none is returned as
// nullopt, a failure is thrown.
template <class T>
std::optional<T> DeviceActionsClient::fetchOptional(
    const char* member, XPCObject::Array arguments, const char* what,
    std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<std::optional<T>>>)> callOverride) {
    return await<std::optional<T>>(
        member, std::move(arguments),
        [what](const XPCObject::Array& values) -> std::optional<T> {
            // Here an empty reply is a valid answer, unlike in decodeReply(), where it is an
            // error. A value that is present must still decode.
            if (values.empty()) return std::nullopt;
            return DeviceActionsWire::decodeRecord<T>(values.front(), what);
        },
        std::move(callOverride));
}

std::optional<WexNowPlaying::NowPlayingInfo> DeviceActionsClient::nowPlayingFetchCurrentInfo() {
    using Info = WexNowPlaying::NowPlayingInfo;
    return fetchOptional<Info>(DeviceActionsWire::kNowPlayingFetchCurrentInfo, {}, "The now-playing information",
                               [](DeviceActionsService& service, Completion<WexBase::Outcome<std::optional<Info>>> done) {
                                   service.nowPlayingFetchCurrentInfo(done);
                               });
}

std::optional<NowPlayingWidgetEntry> DeviceActionsClient::nowPlayingFetchWidgetEntry(
    const NowPlayingWidgetEntryConfiguration& configuration) {
    // The configuration is both the wire argument and, copied, the override's parameter, so both
    // routes build the entry from the same settings.
    return fetchOptional<NowPlayingWidgetEntry>(
        DeviceActionsWire::kNowPlayingFetchWidgetEntry, {DeviceActionsWire::record(configuration)}, "The widget entry",
        [configuration](DeviceActionsService& service, Completion<WexBase::Outcome<std::optional<NowPlayingWidgetEntry>>> done) {
            service.nowPlayingFetchWidgetEntry(configuration, done);
        });
}

std::optional<WexNowPlaying::NowPlayingLauncherState> DeviceActionsClient::nowPlayingFetchWidgetLauncherState(
    bool requestMusicAuthorization, const NowPlayingWidgetEntryConfiguration& configuration) {
    using State = WexNowPlaying::NowPlayingLauncherState;
    // The arguments are positional, the Boolean first and the configuration second, so their order
    // is part of the agreement with the helper.
    return fetchOptional<State>(
        DeviceActionsWire::kNowPlayingFetchWidgetLauncherState,
        {XPCObject::boolean(requestMusicAuthorization), DeviceActionsWire::record(configuration)}, "The launcher state",
        [requestMusicAuthorization, configuration](DeviceActionsService& service, Completion<WexBase::Outcome<std::optional<State>>> done) {
            service.nowPlayingFetchWidgetLauncherState(requestMusicAuthorization, configuration, done);
        });
}

void DeviceActionsClient::nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command) {
    perform(DeviceActionsWire::kNowPlayingSendCommand, {DeviceActionsWire::record(command)},
            [command](DeviceActionsService& service, Completion<WexBase::Outcome<void>> done) {
                service.nowPlayingSendCommand(command, done);
            });
}

void DeviceActionsClient::nowPlayingPlayContentItem(const WexNowPlaying::NowPlayingContentItem& item) {
    perform(DeviceActionsWire::kNowPlayingPlayContentItem, {DeviceActionsWire::record(item)},
            [item](DeviceActionsService& service, Completion<WexBase::Outcome<void>> done) {
                service.nowPlayingPlayContentItem(item, done);
            });
}

void DeviceActionsClient::nowPlayingLaunchApp(const WexNowPlaying::NowPlayingAppRecord& app) {
    perform(DeviceActionsWire::kNowPlayingLaunchApp, {DeviceActionsWire::record(app)},
            [app](DeviceActionsService& service, Completion<WexBase::Outcome<void>> done) {
                service.nowPlayingLaunchApp(app, done);
            });
}

// The completion runs whether or not the request succeeded, and a failure shows only in the log;
// configureBatteryAlertsReporting() makes the same request and passes the failure on.
void DeviceActionsClient::configureBatteryAlerts(const WexFoundation::Device& device, std::function<void()> completion) {
    request<std::monostate>(DeviceActionsWire::kConfigureBatteryAlerts, {DeviceActionsWire::record(device)},
                            options_.requestTimeout, nothing,
                            doneOrFailureAsMonostate([device](DeviceActionsService& service, auto done) {
                                service.configureBatteryAlerts(device, done);
                            }),
                            logging(DeviceActionsWire::kConfigureBatteryAlerts, std::move(completion)));
}

// The completion gets none on success, else the error's text. The failure is logged as well, so a
// caller need not do that.
void DeviceActionsClient::configureBatteryAlertsReporting(const WexFoundation::Device& device,
                                                          std::function<void(std::optional<std::string> failure)> completion) {
    request<std::monostate>(DeviceActionsWire::kConfigureBatteryAlerts, {DeviceActionsWire::record(device)},
                            options_.requestTimeout, nothing,
                            doneOrFailureAsMonostate([device](DeviceActionsService& service, auto done) {
                                service.configureBatteryAlerts(device, done);
                            }),
                            [completion = std::move(completion)](std::variant<std::monostate, DeviceActionsError> outcome) {
                                std::optional<std::string> failure;
                                // The text is copied before the outcome is moved into logging() on
                                // the next line, which must therefore stay second.
                                if (const auto* error = std::get_if<DeviceActionsError>(&outcome)) failure = error->errorDescription();
                                logging(DeviceActionsWire::kConfigureBatteryAlerts, nullptr)(std::move(outcome));
                                if (completion) completion(std::move(failure));
                            });
}

// One-way like cancelPendingConnection(): a menu that could not be shown is not reported back.
void DeviceActionsClient::showHeadsetContextMenu(const DeviceListViewModel& entry, const std::optional<ScreenPoint>& at) {
    send(DeviceActionsWire::kShowHeadsetContextMenu, DeviceActionsWire::contextMenuArguments(entry, at),
         [entry, at](DeviceActionsService& service) { service.showHeadsetContextMenu(entry, at); });
}

std::optional<ZorPodsWidgetEntryV2> DeviceActionsClient::fetchZorPodsWidgetEntry() {
    using Entry = std::optional<ZorPodsWidgetEntryV2>;
    return await<Entry>(
        DeviceActionsWire::kFetchZorPodsWidgetEntry, {},
        [](const XPCObject::Array& values) -> Entry {
            // An empty reply means there is no entry to show, the rule fetchOptional() follows
            // too.
            if (values.empty()) return std::nullopt;
            return DeviceActionsWire::decodeRecord<ZorPodsWidgetEntryV2>(values.front(), "The widget entry");
        },
        [](DeviceActionsService& service, Completion<WexBase::Outcome<Entry>> done) { service.fetchZorPodsWidgetEntry(done); });
}

WexBase::Data DeviceActionsClient::mobileDevicesControllerStateSnapshotData() {
    // Reads the reply with the feeds client's own decoder, so the snapshot has one reading in both
    // clients. The bytes are returned as they come, for the caller to interpret.
    return await<WexBase::Data>(DeviceActionsWire::kMobileStateSnapshot, {}, &WexCore::DeviceFeedsClient::stateSnapshotBytes,
                                [](DeviceActionsService& service, Completion<WexBase::Outcome<WexBase::Data>> done) {
                                    service.mobileDevicesControllerStateSnapshotData(done);
                                });
}

void DeviceActionsClient::clearAssetCaches(std::function<void()> completion) {
    // Wrapped in a lambda rather than passed on, because the completion may be empty and takes no
    // result.
    clearAssetCachesReporting([completion = std::move(completion)](bool) {
        if (completion) completion();
    });
}

void DeviceActionsClient::clearAssetCachesReporting(std::function<void(bool cleared)> completion) {
    request<std::monostate>(DeviceActionsWire::kClearAssetCaches, {}, options_.requestTimeout, nothing,
                            doneOrFailureAsMonostate([](DeviceActionsService& service, auto done) {
                                service.clearAssetCaches(done);
                            }),
                            [completion = std::move(completion)](std::variant<std::monostate, DeviceActionsError> outcome) {
                                // True only if the helper answered without a failure; a time-out
                                // gives false even if the caches are cleared later. It is read
                                // before the outcome is moved into logging().
                                const bool cleared = std::holds_alternative<std::monostate>(outcome);
                                logging(DeviceActionsWire::kClearAssetCaches, nullptr)(std::move(outcome));
                                if (completion) completion(cleared);
                            });
}

// Runs the completion on failure too; callers that must know the result use
// clearWidgetCachesReporting().
void DeviceActionsClient::clearWidgetCaches(std::function<void()> completion) {
    clearWidgetCachesReporting([completion = std::move(completion)](bool) {
        if (completion) completion();
    });
}

void DeviceActionsClient::clearWidgetCachesReporting(std::function<void(bool cleared)> completion) {
    request<std::monostate>(DeviceActionsWire::kClearWidgetCaches, {}, options_.requestTimeout, nothing,
                            doneOrFailureAsMonostate([](DeviceActionsService& service, auto done) {
                                service.clearWidgetCaches(done);
                            }),
                            [completion = std::move(completion)](std::variant<std::monostate, DeviceActionsError> outcome) {
                                // The same rule as for the asset caches: an answer without an
                                // error is the only success.
                                const bool cleared = std::holds_alternative<std::monostate>(outcome);
                                logging(DeviceActionsWire::kClearWidgetCaches, nullptr)(std::move(outcome));
                                if (completion) completion(cleared);
                            });
}

// Blocks for an endpoint on which another service can be reached. Unlike fetchOptional(), it has
// no answer for none: an empty reply or another kind of value is thrown as invalidReply.
platform::xpc::XPCEndpoint DeviceActionsClient::fetchEndpoint(
    const char* member, XPCObject::Array arguments,
    std::function<void(DeviceActionsService&, Completion<WexBase::Outcome<platform::xpc::XPCEndpoint>>)> callOverride) {
    return await<platform::xpc::XPCEndpoint>(
        member, std::move(arguments),
        [](const XPCObject::Array& values) {
            const auto endpoint = values.empty() ? std::nullopt : values.front().endpointValue();
            if (!endpoint) throw XPCError(XPCError::Code::replyInvalid, "The answer is not an endpoint");
            return *endpoint;
        },
        std::move(callOverride));
}

// The service is named by its raw value on the wire, while the override gets the enumerator
// itself. The endpoint is wrapped as an address that a client of that service can connect to.
platform::xpc::BusServiceAddress DeviceActionsClient::relayedEndpoint(RelayedService relayed) {
    return platform::xpc::BusServiceAddress::endpoint(fetchEndpoint(
        DeviceActionsWire::kEndpoint, {XPCObject::string(rawValue(relayed))},
        [relayed](DeviceActionsService& service, Completion<WexBase::Outcome<platform::xpc::XPCEndpoint>> done) {
            service.relayedEndpoint(relayed, done);
        }));
}

std::shared_ptr<WexIMDClient::MobileDevicesPairingController> DeviceActionsClient::createMobileDevicePairingController(
    WexIMDClient::MobileDevicesPairingController::Options options) {
    // The mobile service has a member of its own and takes no service name. If the fetch throws,
    // no controller is made and `options` is left unused.
    auto endpoint = fetchEndpoint(DeviceActionsWire::kMobileServiceEndpoint, {},
                                  [](DeviceActionsService& service, Completion<WexBase::Outcome<platform::xpc::XPCEndpoint>> done) {
                                      service.mobileServiceEndpoint(done);
                                  });
    return WexIMDClient::MobileDevicesPairingController::make(std::move(endpoint), std::move(options));
}

// Despite their names, these four return addresses, not clients: the caller makes the client. Each
// call asks the helper anew, blocks, and can throw; nothing is cached here.
platform::xpc::BusServiceAddress DeviceActionsClient::createStatsClient() { return relayedEndpoint(RelayedService::stats); }
platform::xpc::BusServiceAddress DeviceActionsClient::createBluetoothClassicClient() {
    return relayedEndpoint(RelayedService::bluetoothClassic);
}
platform::xpc::BusServiceAddress DeviceActionsClient::createSystemAssistClient() {
    return relayedEndpoint(RelayedService::systemAssist);
}
platform::xpc::BusServiceAddress DeviceActionsClient::createWidgetManagerClient() {
    return relayedEndpoint(RelayedService::widgetManager);
}

} // namespace WexUI
