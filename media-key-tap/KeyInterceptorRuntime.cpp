#include "media-key-tap/KeyInterceptorRuntime.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"

#include "platform/log/Logger.hpp"
#include "platform/posix/CurrentProcess.hpp"

#include <fmt/format.h>

#include <unistd.h>

namespace KeyInterceptor {

KeyInterceptorRuntime::KeyInterceptorRuntime(Options options)
    : service_(KeyInterceptorService::create(std::move(options.service))),
      hostLink_(KeyInterceptorHostLink::create(service_, std::move(options.hostLink))) {}

void KeyInterceptorRuntime::logStarting() {
    const platform::log::Logger logger(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor"), "Main");
    logger.notice(fmt::format("Starting (pid {})", platform::posix::currentProcessID()));
}

void KeyInterceptorRuntime::start() {
    hostLink_->queue().sync([&] { hostLink_->start(); });
}

void KeyInterceptorRuntime::park() {
    // The work runs on the queues and threads; the process ends from there.
    for (;;) ::pause();
}

} // namespace KeyInterceptor
