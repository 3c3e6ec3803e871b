/*
 * Keeps the agent process, its bus connection and its service in step with the set of wanted keys.
 * Control runs from the public methods onto State's serial queue, and from there to a start, a
 * stop or a call of the agent. Data runs the other way, from the server's delivery queue over the
 * same serial queue to the handlers on the main queue. Keys can be sent and the status asked only
 * after the agent's first accepted message has led to its service. Callbacks that may come late
 * hold State weakly and then do nothing or answer null.
 */
#include "media-key-tap/host/KeyInterceptorHost.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/KeyInterceptorProtocols.hpp"
#include "media-key-tap/host/KeyInterceptorAgentProcess.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/xpc/XPCError.hpp"

#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"
#include "wexlo/BuildSettings.hpp"

#include <fmt/format.h>

#include <string>

namespace KeyInterceptor {

using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;

namespace {

// The status in a reply of the agent's service, or none for an error or an ill-typed reply.
std::optional<KeyInterceptorStatus> statusFromReply(const std::string& member, const platform::xpc::CallResult& result) {
    // An error makes get_if answer null. The check against the declared reply comes before
    // front(), so the value is taken only from a reply of the declared shape.
    const auto* values = std::get_if<XPCObject::Array>(&result);
    const auto* entry = KeyInterceptorProtocols::service().find(member);
    if (values == nullptr || entry == nullptr || !ProtocolMember::conforms(*entry->reply, *values)) return std::nullopt;
    return keyInterceptorStatusFromRawValue(*values->front().int64Value());
}

} // namespace

// Lives apart from the host so that queued closures can outlast it. It must be owned by a
// shared_ptr before weak_from_this() is of use, which is why the constructor of the host, not this
// one, registers the message handlers.
struct KeyInterceptorHost::State : std::enable_shared_from_this<State> {
    // value_or() evaluates its argument in any case, so the installed path and the standard policy
    // are worked out even when the options give their own.
    explicit State(Options&& options)
        : exportObject(std::move(options.exportObject)), clients(std::move(options.clients)),
          executable(options.executable.value_or(KeyInterceptorAgentProcess::installedExecutable())),
          policy(options.peerPolicy.value_or(platform::xpc::PeerPolicy::standard())),
          callTimeout(options.callTimeout), pressHandler(std::move(options.pressHandler)),
          statusHandler(std::move(options.statusHandler)) {}

    // Host object members, on the server's delivery queue: typed here, checked
    // and handled on the host's queue.
    void onHostMessage(XPCMessage& message) {
        // This check lets handleAgentMessage() index and dereference the arguments without looking
        // again at their number and types.
        if (!KeyInterceptorProtocols::host().acceptsArguments(message.member, message.arguments)) {
            logger.error("Dropped an ill-typed " + message.member + " from " + message.sender.description());
            return;
        }
        queue.async([weak = weak_from_this(), message = std::move(message)] {
            if (auto self = weak.lock()) self->handleAgentMessage(message);
        });
    }

    void handleAgentMessage(const XPCMessage& message) {
        WEX_ASSERT_ON_QUEUE(queue);
        // The sender is checked here and not on the delivery queue, because agent and
        // agentConnection belong to this queue. A first message of either kind also links the
        // agent's service before its own content is handled.
        if (!acceptFromAgent(message.sender)) return;
        if (message.member == wire::kStatusDidChange) {
            if (auto status = keyInterceptorStatusFromRawValue(*message.arguments[0].int64Value())) publishStatus(*status);
            return;
        }
        // Only two members are registered on the host object, so what is not a status is a press.
        const auto type = mediaKeyTypeFromRawValue(*message.arguments[0].int64Value());
        if (!type) return;
        publishPress(Press{.keyType = *type,
                                   .isRepeat = *message.arguments[1].boolValue(),
                                   .modifierFlags = *message.arguments[2].uint64Value(),
                                   .keyboardIdentifier = *message.arguments[3].uint64Value(),
                                   .isDedicatedKey = *message.arguments[4].boolValue()});
    }

    // Why peer is not the agent this host runs; none when it is.
    std::optional<std::string> agentRefusal(const platform::xpc::XPCPeer& peer) const {
        if (!agent) return std::string("no media-key agent runs");
        if (peer.processID != agent->processID()) {
            return fmt::format("it is not the media-key agent this helper started (process {})", agent->processID());
        }
        // The matching id tells which process calls; the policy then judges what that process is
        // now, beyond the check of the file before the start.
        return policy.refusalReason(peer, KeyInterceptorIdentity::processCodeSigningRequirement());
    }

    // The first connection of the agent that calls the host object is its
    // host connection; only its messages count from then on.
    bool acceptFromAgent(const platform::xpc::XPCPeer& sender) {
        // Once a connection is taken, later messages are matched by bus name and process id alone.
        // A second connection of the same process fails on the name.
        if (agentConnection) return agent && sender.busName == *agentConnection && sender.processID == agent->processID();
        if (auto reason = agentRefusal(sender)) {
            logger.error("Ignored a message from " + sender.description() + ": " + *reason);
            return false;
        }
        // Set before attachAgentService(), which searches by this name. It stays set when no
        // service is found, so presses still count while keys cannot be sent.
        agentConnection = sender.busName;
        attachAgentService();
        return true;
    }

    void attachAgentService() {
        std::vector<platform::xpc::XPCRemoteObject> connected;
        try {
            // A failure leaves the list empty and so ends in the same "no service" branch as a
            // list without the agent.
            connected = clients();
        } catch (const platform::xpc::XPCError& error) {
            logger.error("The helper's clients cannot be listed: " + error.errorDescription());
        }
        for (const auto& client : connected) {
            if (client.endpoint().busName == *agentConnection) agentService = client;
        }
        if (!agentService) {
            logger.error("The media-key agent's connection " + *agentConnection + " serves no service object");
            return;
        }
        logger.notice("The media-key agent connected (" + *agentConnection + ")");
        // The set may have changed while the agent was starting, when setWanted() had no service
        // to send it to; this sends the current one.
        sendWantedKeys();
    }

    // Needs agentService to be set, which both callers check. The whole set goes out each time,
    // not the difference from the last one.
    void sendWantedKeys() const {
        XPCObject::Array raw;
        for (const auto type : wanted) raw.push_back(XPCObject::int64(rawValue(type)));
        agentService->send(wire::kSetInterceptedKeyTypes, {XPCObject::array(std::move(raw))});
    }

    // Every path replies exactly once, with null for a refusal or a failed export, so the agent is
    // not left waiting.
    void answerEndpoint(const platform::xpc::XPCPeer& sender, const platform::xpc::XPCReply& reply) {
        WEX_ASSERT_ON_QUEUE(queue);
        if (auto reason = agentRefusal(sender)) {
            logger.error("Refused the media-key endpoint to " + sender.description() + ": " + *reason);
            return reply({XPCObject::null()});
        }
        // The object is exported at the first accepted request; further requests of the same agent
        // get the same endpoint. clearAgent() drops it, so the next agent causes a new export.
        if (!endpoint) {
            try {
                auto [served, token] = exportObject(hostObject);
                endpoint = std::move(served);
                exportToken = std::move(token);
            } catch (const platform::xpc::XPCError& error) {
                logger.error("The media-key host object cannot be served: " + error.errorDescription());
                return reply({XPCObject::null()});
            }
        }
        reply({XPCObject::endpoint(*endpoint)});
    }

    // From an empty set, {mute} starts the agent, {mute, soundUp} is then sent to it, and {} stops
    // it. Between the start and the agent's first message a new set is only stored.
    void setWanted(std::set<MediaKeyType> types) {
        WEX_ASSERT_ON_QUEUE(queue);
        // A set queued behind invalidate() must not start an agent again.
        if (invalidated) return;
        wanted = std::move(types);
        if (wanted.empty()) return stopAgent();
        if (!agent) return startAgent();
        if (agentService) sendWantedKeys();
    }

    void startAgent() {
        // Ties the exit report to this start. The report crosses threads and may arrive after a
        // stop and a new start: one carrying 1 is ignored when the counter stands at 2.
        const auto generation = ++agentGeneration;
        try {
            // The exit handler runs on the watcher's thread and only posts to the queue. Clearing
            // the agent right there would make that thread join itself.
            agent = KeyInterceptorAgentProcess::start(
                executable, policy, [weak = weak_from_this(), generation](platform::posix::ProcessStatus status) {
                    if (auto self = weak.lock()) {
                        self->queue.async([weak, generation, status] {
                            if (auto strong = weak.lock()) strong->agentEnded(generation, status);
                        });
                    }
                });
            logger.notice(fmt::format("Started the media-key agent {} (pid {})", agent->executable().string(),
                                      agent->processID()));
        } catch (const KeyInterceptorAgentProcess::StartError& error) {
            logger.error(std::string("The media-key agent does not start: ") + error.what());
            // agent is still null here, so the next non-empty set tries to start it again.
            publishStatus(KeyInterceptorStatus::failed);
        }
    }

    void agentEnded(std::uint64_t generation, platform::posix::ProcessStatus status) {
        WEX_ASSERT_ON_QUEUE(queue);
        // The second test covers an agent that was stopped without a successor: its generation
        // still matches, but stopAgent() has already cleared it.
        if (generation != agentGeneration || !agent) return;
        logger.notice(fmt::format("The media-key agent ended by itself ({} {})",
                                  status.signalled() ? "signal" : "status", status.value));
        // Nothing restarts the agent here. wanted keeps its keys, and the next non-empty set finds
        // no agent and starts one.
        clearAgent();
    }

    void stopAgent() {
        WEX_ASSERT_ON_QUEUE(queue);
        if (!agent) return;
        // Holds up this queue until the agent is reaped; messages and calls queued meanwhile run
        // afterwards and find no agent.
        const auto status = agent->stop();
        logger.notice(fmt::format("Stopped the media-key agent ({} {})", status.signalled() ? "signal" : "status",
                                  status.value));
        clearAgent();
    }

    // The agent's connection and endpoint go with it; its owner hears that
    // nothing is intercepted any more.
    void clearAgent() {
        // All of these belong to one run of the agent. A connection name left over, for example,
        // would make acceptFromAgent() turn the next agent away.
        agent.reset();
        agentConnection.reset();
        agentService.reset();
        endpoint.reset();
        exportToken = WexBase::Cancellable();
        // A status that is inactive already is not announced again.
        if (status != KeyInterceptorStatus::inactive) publishStatus(KeyInterceptorStatus::inactive);
    }

    // The completion runs on the main queue either way, with nullopt when no service is linked, so
    // callers need no second path.
    void callAgent(const char* member, XPCObject::Array arguments, StatusCompletion completion) const {
        WEX_ASSERT_ON_QUEUE(queue);
        if (!agentService) {
            return platform::dispatch::postToMain([completion = std::move(completion)] { completion(std::nullopt); });
        }
        agentService->callAsync(member, std::move(arguments), callTimeout,
                                [member = std::string(member), completion = std::move(completion)](auto result) {
                                    platform::dispatch::postToMain([status = statusFromReply(member, result),
                                                                    completion] { completion(status); });
                                });
    }

    void publishStatus(KeyInterceptorStatus next) {
        status = next;
        deliverOnMain(&State::statusHandler, next);
    }

    void publishPress(const Press& press) const { deliverOnMain(&State::pressHandler, press); }

    // Runs the handler current at its turn on the main queue.
    template <class Handler, class Value>
    void deliverOnMain(Handler State::*handler, Value value) const {
        // Posts a pointer to the member and not a copy of the handler, so invalidate() can silence
        // deliveries that are already posted.
        platform::dispatch::postToMain([weak = weak_from_this(), handler, value] {
            auto self = weak.lock();
            if (!self) return;
            Handler current;
            {
                WexBase::UnfairLockGuard guard(self->handlersLock);
                // Copied under the lock but called outside it, so a handler may itself replace the
                // handlers without a deadlock.
                current = (*self).*handler;
            }
            if (current) current(value);
        });
    }

    const std::function<std::pair<platform::xpc::XPCEndpoint, WexBase::Cancellable>(
        std::shared_ptr<platform::xpc::XPCExportedObject>)>
        exportObject;
    const std::function<std::vector<platform::xpc::XPCRemoteObject>()> clients;
    const std::filesystem::path executable;
    const platform::xpc::PeerPolicy policy;
    const std::chrono::milliseconds callTimeout;
    const platform::log::Logger logger{std::string(wexlo::build::vendorPrefix) + ".WexloHelper", "KeyInterceptorHost"};
    const platform::dispatch::DispatchQueue queue{std::string(wexlo::build::vendorPrefix) +
                                                  ".WexloHelper.KeyInterceptorHost"};
    // Made once and kept across agents; only its export is renewed for each.
    std::shared_ptr<platform::xpc::XPCExportedObject> hostObject = std::make_shared<platform::xpc::XPCExportedObject>();

    // The handlers have a lock of their own instead of the queue, so setting one does not wait
    // while the queue stops an agent.
    mutable WexBase::UnfairLock handlersLock;
    PressHandler pressHandler WEX_GUARDED_BY(handlersLock);
    StatusHandler statusHandler WEX_GUARDED_BY(handlersLock);

    // On queue (each method that touches them asserts it).
    std::set<MediaKeyType> wanted;
    // Set from a successful start until clearAgent(), including the short time when the process
    // has ended but its report is still queued.
    std::unique_ptr<KeyInterceptorAgentProcess> agent;
    std::uint64_t agentGeneration = 0;
    std::optional<platform::xpc::XPCEndpoint> endpoint;
    WexBase::Cancellable exportToken;
    std::optional<std::string> agentConnection;
    std::optional<platform::xpc::XPCRemoteObject> agentService;
    // The last status published here; fetchStatus() asks the agent itself instead of reading this.
    KeyInterceptorStatus status = KeyInterceptorStatus::inactive;
    bool invalidated = false;
};

std::shared_ptr<KeyInterceptorHost> KeyInterceptorHost::make(Options options) {
    return std::shared_ptr<KeyInterceptorHost>(new KeyInterceptorHost(std::move(options)));
}

KeyInterceptorHost::KeyInterceptorHost(Options options) : state_(std::make_shared<State>(std::move(options))) {
    // State owns the host object and that keeps these handlers, so a strong pointer in them would
    // form a cycle and State would never go.
    const std::weak_ptr<State> weak = state_;
    for (const auto* member : {wire::kMediaKeyPressed, wire::kStatusDidChange}) {
        state_->hostObject->handleOneWay(member, [weak](XPCMessage& message) {
            if (auto state = weak.lock()) state->onHostMessage(message);
        });
    }
}

KeyInterceptorHost::~KeyInterceptorHost() { invalidate(); }

void KeyInterceptorHost::addMembers(platform::xpc::XPCExportedObject& object) {
    // The object belongs to the helper and may outlive this host; a request that comes too late is
    // answered with null.
    object.handle(wire::kGetEndpoint, [weak = std::weak_ptr<State>(state_)](XPCMessage& message, platform::xpc::XPCReply reply) {
        auto state = weak.lock();
        if (!state) return reply({XPCObject::null()});
        state->queue.async([weak, sender = message.sender, reply] {
            if (auto strong = weak.lock()) strong->answerEndpoint(sender, reply);
            else reply({XPCObject::null()});
        });
    });
}

void KeyInterceptorHost::setInterceptedKeyTypes(std::set<MediaKeyType> types) {
    state_->queue.async([weak = std::weak_ptr<State>(state_), types = std::move(types)]() mutable {
        if (auto state = weak.lock()) state->setWanted(std::move(types));
    });
}

void KeyInterceptorHost::checkAccessibilityPermission(bool prompt, StatusCompletion completion) {
    // State is held strongly here, so the completion still runs when the host goes away before the
    // queue's turn; with the agent stopped it gets nullopt.
    state_->queue.async([state = state_, prompt, completion = std::move(completion)]() mutable {
        state->callAgent(wire::kCheckAccessibility, {XPCObject::boolean(prompt)}, std::move(completion));
    });
}

void KeyInterceptorHost::fetchStatus(StatusCompletion completion) {
    state_->queue.async([state = state_, completion = std::move(completion)]() mutable {
        state->callAgent(wire::kFetchStatus, {}, std::move(completion));
    });
}

void KeyInterceptorHost::setPressHandler(PressHandler handler) {
    WexBase::UnfairLockGuard guard(state_->handlersLock);
    state_->pressHandler = std::move(handler);
}

void KeyInterceptorHost::setStatusHandler(StatusHandler handler) {
    WexBase::UnfairLockGuard guard(state_->handlersLock);
    state_->statusHandler = std::move(handler);
}

void KeyInterceptorHost::invalidate() {
    // Key sets queued earlier are handled first, later ones find invalidated set. A second call,
    // such as the destructor's, finds no agent to stop.
    state_->queue.sync([&] {
        state_->invalidated = true;
        state_->wanted.clear();
        state_->stopAgent();
    });
    {
        // Dropped after the stop, so the inactive status that stopAgent() may have posted reaches
        // a handler only if the main queue gets to it before this.
        WexBase::UnfairLockGuard guard(state_->handlersLock);
        state_->pressHandler = {};
        state_->statusHandler = {};
    }
    // A delivery already under way on the main queue ends before this
    // returns, so no handler runs afterwards (on the main queue none can be
    // under way meanwhile).
    if (!platform::dispatch::mainQueue().isCurrent()) platform::dispatch::waitOnMain([] {});
}

std::optional<pid_t> KeyInterceptorHost::agentProcessIDForTesting() const {
    return state_->queue.sync([&]() -> std::optional<pid_t> {
        if (!state_->agent) return std::nullopt;
        return state_->agent->processID();
    });
}

} // namespace KeyInterceptor
