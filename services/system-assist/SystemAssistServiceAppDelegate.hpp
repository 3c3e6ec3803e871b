#pragma once

// The service process's start and end.
//
//   SystemAssistServiceAppDelegate delegate({.service = {...}});
//   delegate.applicationDidFinishLaunching();   // serves from now on
//   ...
//   delegate.applicationWillTerminate();

#include "services/system-assist/SystemAssistService.hpp"

#include "platform/log/Logger.hpp"

#include <memory>

namespace SystemAssist {

class SystemAssistServiceAppDelegate {
public:
    struct Options {
        SystemAssistService::Options service;
    };

    explicit SystemAssistServiceAppDelegate(Options options);

    // The service, made on first use.
    SystemAssistService& service();

    // Leaves the iCloud scope of the settings store out of this process. The
    // runtime does it before it builds the stores too, since a store reads it
    // when made.
    static void disableCloudScope();

    // In this order: logs "applicationDidFinishLaunching(_:)" (debug), leaves
    // the iCloud scope out, points the localisation at its own bundle (the
    // installed "SystemAssist"), makes
    // the service, makes the product's XPC configuration current and serves.
    // Throws XPCError when it cannot serve.
    void applicationDidFinishLaunching();
    // Logs "applicationWillTerminate(_:)" (debug) and calls the service's willTerminate().
    void applicationWillTerminate();

private:
    const platform::log::Logger logger_;
    Options options_;
    std::shared_ptr<SystemAssistService> service_;
};

} // namespace SystemAssist
