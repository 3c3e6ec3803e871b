#include "classic-service/Process/ClassicPeerAgentRuntime.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace ClassicPeerAgent {

ClassicPeerAgentRuntime::ClassicPeerAgentRuntime(Options options) {
    platform::dispatch::waitOnMain(
        [&] { delegate_ = std::make_unique<BTClassicXPCServiceAppDelegate>(std::move(options)); });
}

ClassicPeerAgentRuntime::~ClassicPeerAgentRuntime() { stop(); }

void ClassicPeerAgentRuntime::start() {
    platform::dispatch::waitOnMain([this] { delegate_->applicationDidFinishLaunching(); });
}

void ClassicPeerAgentRuntime::stop() {
    if (!delegate_) return;
    platform::dispatch::waitOnMain([this] {
        delegate_->applicationWillTerminate();
        delegate_.reset();
    });
    // What the server and the integration posted before they went.
    platform::dispatch::waitOnMain([] {});
}

} // namespace ClassicPeerAgent
