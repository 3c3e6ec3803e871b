/*
 * Connects WexIMDService to the real server tool by handing it two functions, one that runs a
 * server and waits, and one that starts the streaming events program on the two queues. The other
 * methods forward to the service, and stop() takes everything down in dependency order.
 */
#include "services/mobile-device-service/WexIMDServiceRuntime.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMD {

WexIMDServiceRuntime::WexIMDServiceRuntime(Options options)
    : bundle_(IMDServerBundle::main()), eventsServerQueue_(std::in_place, "EventsServer"),
      eventsCallbackQueue_(std::in_place, "EventsServerCallback") {
    service_ = std::make_unique<WexIMDService>(
        [bundle = bundle_](const std::string& name, const std::vector<std::string>& arguments) {
            WexIMDService::ServerRun run;
            std::int32_t status = 0;
            // The reply is the return value; standard error and the exit status come back through
            // the pointers.
            run.reply = IMDInvokeServer(name, bundle, arguments, &run.standardError, &status);
            run.status = status;
            return run;
        },
        [this](std::function<void(const std::string&)> onLine, std::function<void(std::optional<IMDError>)> onEnd,
               std::stop_token stop) {
            return IMDInvokeStreamingServer(
                kWexIMDRunnerEvents, bundle_, {}, *eventsServerQueue_, *eventsCallbackQueue_, std::move(onLine),
                [onEnd = std::move(onEnd)](const std::optional<IMDError>& error) { onEnd(error); }, std::move(stop));
        },
        std::move(options.exit));
}

WexIMDServiceRuntime::~WexIMDServiceRuntime() { stop(); }

void WexIMDServiceRuntime::start() { service_->resume(); }

void WexIMDServiceRuntime::handleResourceLimit() { service_->handleResourceLimit(); }

void WexIMDServiceRuntime::stop() {
    // An empty service_ marks a runtime already stopped, which lets the destructor follow an
    // explicit stop().
    if (!service_) return;
    service_->invalidate();
    service_.reset();
    // The queues may go only now: invalidate() has waited for the events program's end, which is
    // delivered through them.
    eventsCallbackQueue_.reset();
    eventsServerQueue_.reset();
    threads_.stop();
}

} // namespace WexIMD
