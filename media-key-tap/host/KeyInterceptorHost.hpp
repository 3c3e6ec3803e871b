#pragma once

// The helper's side of the media-key agent: it starts the agent when its
// owner wants keys, answers the agent's endpoint request, takes the agent's
// presses and statuses, and stops the agent again.
//
// GUARANTEES
// - The agent runs only while the wanted key set is not empty: the first
//   non-empty set starts it (KeyInterceptorAgentProcess: checked against
//   processCodeSigningRequirement before it runs); an empty set, the agent's
//   own end or invalidate() stops and reaps it. An agent that cannot start
//   is reported as status failed.
// - "getKeyInterceptorEndpoint:" (added to the helper's object by
//   addMembers()) answers the endpoint of the host object, served on the
//   helper's server, only to the process the host started, and only while
//   its peer (as the bus saw it) meets processCodeSigningRequirement; anyone
//   else gets null.
// - The host object takes "mediaKeyPressed:…" and "eventTapStatusDidChange:"
//   only from that process, and only from the first connection of it that
//   calls (the agent's host connection); ill-typed messages and unknown key
//   types or statuses are dropped.
// - Once that connection is known, the wanted key set is sent to the agent
//   ("setInterceptedKeyTypes:"), and again at each change.
// - Presses and statuses reach the press and status handlers on the main
//   queue, in the order the agent sent them. The press handler starts as
//   Options::pressHandler (the default actions) and the owner may replace it.
// - State lives on the host's own serial queue; every method may be called
//   on any thread. invalidate() waits for the agent's end (about two seconds
//   at most); no handler runs once it has returned (called off the main
//   queue, it waits there for a delivery under way). Nothing else waits on
//   the main queue.
//
//   auto host = KeyInterceptorHost::make({.exportObject = ..., .clients = ..., .pressHandler = defaults});
//   host->addMembers(helperObject);          // before the helper serves
//   host->setInterceptedKeyTypes({MediaKeyType::soundUp, MediaKeyType::mute});
//   ...
//   host->invalidate();                      // at quit

#include "media-key-tap/MediaKeyType.hpp"
#include "media-key-tap/KeyInterceptorController.hpp"
#include "platform/xpc/XPCEndpoint.hpp"
#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCPeer.hpp"
#include "platform/xpc/XPCRemoteObject.hpp"

#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace KeyInterceptor {

class KeyInterceptorHost {
public:
    using PressHandler = std::function<void(const Press&)>;
    using StatusHandler = std::function<void(KeyInterceptorStatus)>;
    // Runs on the main queue with the agent's status, or none when no agent
    // is connected or it did not answer.
    using StatusCompletion = std::function<void(std::optional<KeyInterceptorStatus>)>;

    struct Options {
        // The helper's server: serves an object to its connected clients
        // (XPCServer::exportObject) and lists its connected clients' objects
        // (XPCServer::clients). Both may throw XPCError while it does not serve.
        std::function<std::pair<platform::xpc::XPCEndpoint, WexBase::Cancellable>(
            std::shared_ptr<platform::xpc::XPCExportedObject>)>
            exportObject;
        std::function<std::vector<platform::xpc::XPCRemoteObject>()> clients;
        // The agent's executable and the check it and its connections pass;
        // defaults: KeyInterceptorAgentProcess::installedExecutable(),
        // PeerPolicy::standard().
        std::optional<std::filesystem::path> executable{};
        std::optional<platform::xpc::PeerPolicy> peerPolicy{};
        PressHandler pressHandler{};
        StatusHandler statusHandler{};
        // Bounds the calls to the agent that wait for a reply.
        std::chrono::milliseconds callTimeout{5000};
    };

    static std::shared_ptr<KeyInterceptorHost> make(Options options);
    ~KeyInterceptorHost();
    KeyInterceptorHost(const KeyInterceptorHost&) = delete;
    KeyInterceptorHost& operator=(const KeyInterceptorHost&) = delete;

    // Adds "getKeyInterceptorEndpoint:" to the helper's object.
    void addMembers(platform::xpc::XPCExportedObject& object);

    // The agent's service, as its owner uses it: the keys to swallow and
    // report (starting or stopping the agent), the accessibility check (the
    // reply is the agent's status after it) and the status.
    void setInterceptedKeyTypes(std::set<MediaKeyType> types);
    void checkAccessibilityPermission(bool prompt, StatusCompletion completion);
    void fetchStatus(StatusCompletion completion);

    void setPressHandler(PressHandler handler);
    void setStatusHandler(StatusHandler handler);

    // Stops the agent for good and drops the handlers: later key sets start
    // nothing. The destructor calls it.
    void invalidate();

    // The running agent's process id; for tests.
    std::optional<pid_t> agentProcessIDForTesting() const;

    struct State;

private:
    explicit KeyInterceptorHost(Options options);

    std::shared_ptr<State> state_;
};

} // namespace KeyInterceptor
