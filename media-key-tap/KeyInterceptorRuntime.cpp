#include "media-key-tap/KeyInterceptorRuntime.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/KeyInterceptorSandbox.hpp"

#include "platform/log/Logger.hpp"
#include "platform/posix/CurrentProcess.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include <unistd.h>

namespace KeyInterceptor {

namespace {

KeyInterceptorRuntimeOptions withExit(KeyInterceptorRuntimeOptions options) {
    if (options.exit) {
        if (!options.hostLink.exit) options.hostLink.exit = options.exit;
        if (!options.service.watchdog.exit) options.service.watchdog.exit = [exit = options.exit] { exit(1); };
    }
    return options;
}

} // namespace

KeyInterceptorRuntime::KeyInterceptorRuntime(Options options) {
    options = withExit(std::move(options));
    service_ = KeyInterceptorService::create(std::move(options.service));
    hostLink_ = KeyInterceptorHostLink::create(service_, std::move(options.hostLink));
}

void KeyInterceptorRuntime::logStarting() {
    const platform::log::Logger logger(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor"), "Main");
    logger.notice(fmt::format("Starting (pid {})", platform::posix::currentProcessID()));
}

void KeyInterceptorRuntime::start() {
    hostLink_->queue().sync([&] { hostLink_->start(); });
}

int KeyInterceptorRuntime::runUntilExit(platform::posix::ExitRequest& exitRequest, KeyInterceptorServiceOptions service) {
    logStarting();
    service.hostReached = [&exitRequest] {
        if (KeyInterceptorSandbox::confineConnectedOrReport()) return true;
        exitRequest.request(1);
        return false;
    };
    int status = 0;
    {
        KeyInterceptorRuntime runtime({.service = std::move(service),
                                       .exit = [&exitRequest](int code) { exitRequest.request(code); }});
        runtime.start();
        status = exitRequest.wait();
        if (!runtime.stop()) {
            // A fault, logged: a tap callback still runs. exit() must not
            // tear down what that thread uses; the kernel drops its grabs.
            std::fflush(nullptr);
            _exit(status);
        }
    }
    return status;
}

bool KeyInterceptorRuntime::stop() {
    const bool tapEnded = service_->queue().sync([&] { return service_->stop(kTapEndBound); });
    hostLink_->queue().sync([&] { hostLink_->stop(); });
    return tapEnded;
}

} // namespace KeyInterceptor
