/*
 * Answers bus requests by running server programs and fans the lines of one shared events program
 * out to subscribed connections. An accepted invocation leaves the bus queue for a detached
 * thread, while subscribing, terminating and giving out the endpoint are handled in place.
 * Handlers, request threads, events callbacks and delayed exits share the state under lock_.
 * invalidate() is the counterpart to all of them: it sets invalidated_ first so that nothing new
 * starts, then waits until each kind of work has drained.
 */
#include "services/mobile-device-service/WexIMDService.hpp"

#include "WexIMD/ServiceClient/WexIMDServiceProtocol.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Runner/IMDSecurity.hpp"
#include "WexIMD/Source/Runner/IMDServerRunner.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"
#include "WexBase/Data.hpp"
#include "platform/log/Logger.hpp"
#include "platform/xpc/XPCError.hpp"
#include "wexlo/BuildSettings.hpp"

#include <fmt/format.h>

#include <thread>

namespace WexIMD {

using namespace platform::xpc;
using namespace std::chrono_literals;

namespace {

constexpr int kResourceLimitExitStatus = 24;

// Built on the first call; the language makes that initialisation happen once even when several
// threads log first at the same moment.
const platform::log::Logger& serviceLog() {
    static const platform::log::Logger log(std::string(wexlo::build::vendorPrefix) + ".WexIMD", "WexIMDService");
    return log;
}

// Admits the product's own executables only: the peer must meet the
// mobile-device requirement (the layer checks it before the first message).
class ServiceAuthenticator : public XPCConnectionAuthenticator {
public:
    XPCConnectionAuthorization authorize(XPCConnection& connection, const BusServiceAddress&) override {
        connection.setCodeSigningRequirement(IMDSecurityServiceCodeSigningRequirement());
        return XPCConnectionAuthorization::accept;
    }
};

} // namespace

// A final line end yields an empty last piece, which counts as one of the two kept. "a\nb\nc\n"
// splits into "a", "b", "c" and "", keeps "c" and "", and gives "c\n"; "x\ny\nz" gives "y\nz".
std::optional<std::string> WexIMDServerErrorBlob(const std::string& standardError) {
    if (standardError.empty()) return std::nullopt;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto end = standardError.find('\n', start);
        if (end == std::string::npos) {
            pieces.push_back(standardError.substr(start));
            break;
        }
        pieces.push_back(standardError.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() >= 3) pieces.erase(pieces.begin(), pieces.end() - 2);
    std::string joined;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) joined += '\n';
        joined += pieces[index];
    }
    return joined;
}

// The steady clock is read here, so the uptime reported later counts from construction, not from
// resume(), and does not jump when the system time is set.
WexIMDService::WexIMDService(ServerRunner runner, EventsStarter eventsStarter, Exit exit)
    : runner_(std::move(runner)), eventsStarter_(std::move(eventsStarter)), exit_(std::move(exit)),
      startTime_(std::chrono::steady_clock::now()), queue_("WexIMDService") {}

// Also correct after an explicit invalidate(): server_ is already empty, and the waits find
// nothing left to wait for.
WexIMDService::~WexIMDService() { invalidate(); }

void WexIMDService::resume(XPCServer::Options options) {
    auto object = std::make_shared<XPCExportedObject>();
    registerMembers(*object);
    // invalidate() drains queue_ with empty sync calls. Deliveries use that same queue when the
    // caller names none, which is how the runtime calls this.
    if (!options.queue) options.queue = queue_;
    auto server = std::make_unique<XPCServer>(BusServiceAddress::xpcService(kWexIMDServiceName), object,
                                              std::make_shared<ServiceAuthenticator>(), std::move(options));
    // A service whose bus is gone can serve nobody again: it ends, and the
    // bus starts a new one on the next request.
    server->setInvalidationHandler([this] {
        serviceLog().error("Lost the session bus; exiting.");
        exit_(0);
    });
    // Members and the invalidation handler are in place before serving begins, so neither the
    // first message nor an early loss of the bus can miss them. If this throws, server_ stays
    // empty.
    server->resume();
    // Started by the bus on demand, it ends once no client is left (the
    // events program with it); the next request starts it again.
    auto idle = server->observeIdle(platform::xpc::kOnDemandServiceIdleTime, [this] {
        serviceLog().notice("No client is left; exiting.");
        exit_(0);
    });
    WexBase::UnfairLockGuard lock(lock_);
    server_ = std::move(server);
    idleObservation_ = std::move(idle);
}

// The order matters: refuse new work, end the bus server, stop the events program, drain the
// queue, wait for the work under way, and only then deal with the delayed exits. The call can last
// as long as the slowest server still running.
void WexIMDService::invalidate() {
    std::unique_ptr<XPCServer> server;
    {
        WexBase::UnfairLockGuard lock(lock_);
        invalidated_ = true;
        // Taken out under the lock but ended outside it, because handlers that may still be
        // running need lock_ to finish.
        server = std::move(server_);
        idleObservation_.cancel();
    }
    if (server) server->invalidate();
    eventsStop_.request_stop();
    // A handler still running sees invalidated_ and starts nothing more.
    if (!queue_.isCurrent()) queue_.sync([] {});
    std::vector<platform::dispatch::WorkItem> exits;
    {
        // The predicate is tested in a loop, since settled_ is told of every single reply and one
        // reply does not mean that all are done.
        WexBase::UnfairUniqueLock lock(lock_);
        while (eventsServerRunning_ || runningRequests_ > 0) settled_.wait(lock);
        exits = std::move(pendingExits_);
    }
    // A delayed exit that has not started never will; one running finishes first.
    for (const auto& item : exits) item.cancel();
    // A sync from the queue itself would wait for its own caller, hence the isCurrent() test.
    if (!queue_.isCurrent()) queue_.sync([] {});
}

void WexIMDService::registerMembers(XPCExportedObject& object) {
    object.handle(kWexIMDInvokeServerMember, [this](const XPCMessage& message, XPCReply reply) {
        const auto name = message.argument(0).stringValue();
        const auto* argumentObjects = message.argument(1).arrayElements();
        std::vector<std::string> arguments;
        // An empty array is accepted, while an argument that is no array is refused. One element
        // that is not text refuses the whole request; leaving it out would shift the arguments
        // after it.
        bool argumentsAreText = argumentObjects != nullptr;
        if (argumentObjects) {
            for (const auto& argument : *argumentObjects) {
                const auto text = argument.stringValue();
                if (!text) argumentsAreText = false;
                else arguments.push_back(*text);
            }
        }
        // Only the nine server names may be run: a name is never a path or
        // anything the tool folder does not hold by that name.
        if (!name || !IMDIsServerName(*name) || !argumentsAreText) {
            serviceLog().error("Refused a request for an unknown server or with arguments that are not text.");
            // The refusal is an ordinary reply dictionary holding an error with code 123, so the
            // client reads it the same way as an error from a server run.
            reply({IMDValueToXPCObject(IMDValue(IMDClientErrorResponse(
                IMDErrorCreateWithMessage("Invalid server name or arguments.", 123))))});
            return;
        }
        // Each request waits for its server on its own thread; invalidate()
        // waits for the thread's reply.
        {
            WexBase::UnfairLockGuard lock(lock_);
            if (invalidated_) return;
            // Counted under the same lock hold that tested invalidated_: invalidate() either finds
            // this request in the count or has already kept it from starting.
            ++runningRequests_;
        }
        // The thread is detached, so runningRequests_ takes the place of a join. It owns its name,
        // arguments and reply, because the handler returns before the server is done.
        std::thread([this, name = *name, arguments = std::move(arguments), reply] {
            auto run = runner_(name, arguments);
            // A run fails by its exit status or by an error in its reply, even with status 0.
            // Standard error of a successful run is neither logged nor returned.
            const bool failed = run.status != 0 || run.reply.contains(kIMDResponseErrorKey);
            if (failed) {
                if (auto blob = WexIMDServerErrorBlob(run.standardError)) {
                    const WexBase::Data bytes(run.standardError.begin(), run.standardError.end());
                    // The log gets the whole of standard error, in base64 so that line ends and
                    // odd bytes stay within one entry; the client gets the shortened blob.
                    serviceLog().notice(fmt::format("{} stderror: {}", name, WexBase::base64Encoded(bytes)));
                    run.reply[kIMDResponseServerErrorBlobKey] = IMDValue(std::move(*blob));
                }
            }
            reply({IMDValueToXPCObject(IMDValue(std::move(run.reply)))});
            // The count drops only after the reply has been given. The notice goes out while lock_
            // is held, because after its release a waiting invalidate() may return and settled_ be
            // destroyed.
            WexBase::UnfairLockGuard lock(lock_);
            --runningRequests_;
            settled_.notify_all();
        }).detach();
    });

    object.handle(kWexIMDSubscribeMember, [this](const XPCMessage& message, XPCReply reply) {
        // Events are matched to connections by bus name, so a sender without one could never be
        // sent a line.
        if (message.sender.busName.empty()) {
            serviceLog().fault(fmt::format("currentConnection returned nil in {}", kWexIMDSubscribeMember));
            reply({IMDErrorToXPCObject(
                IMDErrorCreateWithMessage("XPC connection not available for subscription registration.", 35))});
            return;
        }
        serviceLog().debug(fmt::format("Subscribing client connection to device connection events: {}",
                                       message.sender.description()));
        {
            WexBase::UnfairLockGuard lock(lock_);
            // Recorded before the events program starts, so that its first lines already find this
            // subscriber. A repeated subscription changes nothing in the set.
            subscribed_.insert(message.sender.busName);
        }
        const auto error = startEventsServerIfNeeded();
        // Null stands for success, including when the events program was already running.
        reply({error ? IMDErrorToXPCObject(*error) : XPCObject::null()});
    });

    object.handleOneWay(kWexIMDTerminateMember, [this](const XPCMessage&) {
        serviceLog().notice("Terminate requested");
        exitLater(100ms, 0);
    });

    object.handle(kWexIMDGetEndpointMember, [this](const XPCMessage&, XPCReply reply) {
        WexBase::UnfairLockGuard lock(lock_);
        // server_ is empty until resume() has stored it and again once invalidate() has taken it.
        if (!server_) return reply.fail(XPCError(XPCError::Code::invalid, "The service is not serving."));
        reply({XPCObject::endpoint(server_->getEndpoint())});
    });
}

// Gives nullopt both after a successful start and when there was nothing to start. The lock is
// released before the starter is called, because the end handler takes it too.
std::optional<IMDError> WexIMDService::startEventsServerIfNeeded() {
    {
        // Testing and setting the flag is one step: one events program at most.
        WexBase::UnfairLockGuard lock(lock_);
        if (eventsServerRunning_ || invalidated_) return std::nullopt;
        eventsServerRunning_ = true;
    }
    serviceLog().notice("Starting events server.");
    auto error = eventsStarter_([this](const std::string& line) { forwardEventLine(line); },
                                [this](std::optional<IMDError> end) {
                                    if (end) {
                                        serviceLog().error(fmt::format("Events server terminated with error: {}",
                                                                       end->debugDescription()));
                                    } else {
                                        serviceLog().notice("Events server terminated.");
                                    }
                                    WexBase::UnfairLockGuard lock(lock_);
                                    // Clearing the flag lets the next subscription start the
                                    // program again; nothing else restarts it.
                                    eventsServerRunning_ = false;
                                    settled_.notify_all();
                                },
                                eventsStop_.get_token());
    if (error) {
        WexBase::UnfairLockGuard lock(lock_);
        // The flag was set before the attempt; left set after a failed start, it would keep
        // invalidate() waiting and block later starts.
        eventsServerRunning_ = false;
        settled_.notify_all();
    }
    return error;
}

void WexIMDService::forwardEventLine(const std::string& line) {
    std::vector<XPCRemoteObject> targets;
    {
        WexBase::UnfairLockGuard lock(lock_);
        if (!server_) return;
        // Subscribers that disconnected are dropped here: they get nothing
        // more, and their names do not pile up.
        std::set<std::string> stillConnected;
        // With ":1.5" and ":1.7" subscribed and ":1.7" and ":1.9" connected, only ":1.7" gets the
        // line, and subscribed_ shrinks to ":1.7".
        for (const auto& client : server_->clients()) {
            const auto& name = client.endpoint().busName;
            if (subscribed_.count(name) == 0) continue;
            stillConnected.insert(name);
            targets.push_back(client);
        }
        subscribed_ = std::move(stillConnected);
    }
    // Sent from the copied list after the lock is released, so a slow send does not hold up the
    // other users of lock_.
    for (const auto& client : targets) client.send(kWexIMDDeviceEventMember, {XPCObject::string(line)});
}

void WexIMDService::handleResourceLimit() {
    const std::chrono::duration<double> uptime = std::chrono::steady_clock::now() - startTime_;
    serviceLog().error(fmt::format(
        "Received SIGXCPU, terminating to preserve system resources. Service uptime: {:.2f}", uptime.count()));
    std::vector<XPCRemoteObject> clients;
    {
        WexBase::UnfairLockGuard lock(lock_);
        if (server_) clients = server_->clients();
    }
    // Goes to every connected client, subscribed or not, with the uptime in seconds.
    for (const auto& client : clients) client.send(kWexIMDResourceLimitMember, {XPCObject::double_(uptime.count())});
    exitLater(250ms, kResourceLimitExitStatus);
}

// Testing invalidated_ and storing the item happen under one lock hold, so invalidate() finds
// every exit scheduled before it and none is added afterwards.
void WexIMDService::exitLater(std::chrono::milliseconds delay, int status) {
    WexBase::UnfairLockGuard lock(lock_);
    if (invalidated_) return;
    pendingExits_.push_back(queue_.asyncAfter(delay, [this, status] { exit_(status); }));
}

} // namespace WexIMD
