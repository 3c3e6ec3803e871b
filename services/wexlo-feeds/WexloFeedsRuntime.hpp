#pragma once

// What wexlo-feeds runs: the process's stores (the device knowledge
// installed as the catalogue of mobile device classes), then the device
// feeds and their service under the helper's name over them
// (WexCore::DeviceFeedsHost lists what that builds, in order, and how it
// stops), owned here for the life of main.
//
// GUARANTEES
// - start() serves and starts the feeds (throws XPCError when the helper's
//   name cannot be served).
// - stop() (and the destructor) ends every delivery, then takes the services
//   down in reverse order; false when something still runs after its bound:
//   main must then not let exit() run. Call it off the main queue.
//
//   WexloFeeds::WexloFeedsRuntime runtime({.say = say, .print = print});
//   runtime.start();
//   exitRequest.wait();
//   const bool ended = runtime.stop();

#include "WexCore/Feeds/DeviceFeedsHost.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

namespace WexloFeeds {

class WexloFeedsRuntime {
public:
    using Replay = WexCore::DeviceFeedsHost::Replay;
    using Options = WexCore::DeviceFeedsHost::Options;

    explicit WexloFeedsRuntime(Options options) : host_(stores_, std::move(options)) {}

    void start() { host_.start(); }
    [[nodiscard]] bool stop() {
        // A host that could not confirm its end may still use the threads.
        if (!host_.stop()) return false;
        threads_.stop();
        return true;
    }

private:
    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    WexCore::ProcessStores stores_;
    WexBase::SharedInstance<WexFoundation::DeviceKnowledgeManager>::ScopedOverride installedKnowledge_ =
        WexFoundation::DeviceKnowledgeManager::sharedInstance().install(stores_.knowledge);
    WexCore::DeviceFeedsHost host_;
};

} // namespace WexloFeeds
